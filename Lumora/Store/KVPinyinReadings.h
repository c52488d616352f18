#pragma once

#include <QtGlobal>

// The reading of every ideograph, made at build time from ICU's Han-Latin transliterator (see
// Lumora/Tools/make_pinyin_table.cpp): constant data, paged in only where looked up.
namespace kvpinyin {

// Nothing below this code point has a reading (U+3006 is the first ideograph).
constexpr char32_t kFirstWithReading = 0x3006;

// The readings' letters one after the other; reading n (from 1) is
// kReadingLetters[kReadingStarts[n - 1] .. kReadingStarts[n]).
extern const char *const kReadingLetters;
extern const quint32 *const kReadingStarts;

// The code points in blocks of 256: kBlockPages[codePoint >> 8] is the block's page in kPages,
// whose entry (codePoint & 255) is the reading's number, 0 for none. Page 0 holds no reading.
extern const quint16 *const kBlockPages; // 0x110000 >> 8 blocks
extern const quint16 (*const kPages)[256];

} // namespace kvpinyin
