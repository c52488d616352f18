#pragma once

#include <QtGlobal>

// The reading of every ideograph, made at build time from ICU's Han-Latin transliterator (see
// Lumora/Tools/make_pinyin_table.cpp): constant data, paged in only where looked up.
namespace kvpinyin {

// The readings' letters one after the other; reading n (from 1) is
// kReadingLetters[kReadingStarts[n - 1] .. kReadingStarts[n]).
extern const char kReadingLetters[];
extern const quint32 kReadingStarts[];

// The code points in blocks of 256: kBlockPages[codePoint >> 8] is the block's page in kPages,
// whose entry (codePoint & 255) is the reading's number, 0 for none. Page 0 holds no reading.
extern const quint16 kBlockPages[0x110000 >> 8];
extern const quint16 kPages[][256];

} // namespace kvpinyin
