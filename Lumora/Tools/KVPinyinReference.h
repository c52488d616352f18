#pragma once

// The reading of one character as ICU's Han-Latin transliterator gives it, reduced to the form
// contact search keeps: no tone marks, "v" for ü, lower case. The reading table the app carries
// is made from this at build time (make_pinyin_table.cpp), so the app never builds the
// transliterator (several MiB of rules kept for the process, ~80 ms); the store's tests check
// the table against it.

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace kvpinyin_reference {

// Han-Latin gives the reading with tone marks; ü becomes v before the marks are stripped.
inline const char *const kRules =
    ":: Han-Latin ;"
    ":: NFC ;"
    "[ǖǘǚǜüÜǕǗǙǛ] > v ;"
    ":: NFD ;"
    ":: [:Nonspacing Mark:] Remove ;"
    ":: NFC ;"
    ":: Lower ;";

// Nothing below this code point is ideographic (U+3006 is the first).
constexpr UChar32 kFirstIdeographic = 0x3006;
constexpr UChar32 kCodePoints = 0x110000;

// Null when ICU cannot build it.
inline std::unique_ptr<icu::Transliterator> makeTransliterator()
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
        "KVPinyin", icu::UnicodeString::fromUTF8(kRules), UTRANS_FORWARD, parseError, status));
    if (U_FAILURE(status))
        t.reset();
    return t;
}

// Whether a character is looked up at all: only ideographs have readings.
inline bool hasReadingCandidate(UChar32 codePoint)
{
    return codePoint >= kFirstIdeographic && codePoint < kCodePoints &&
           u_hasBinaryProperty(codePoint, UCHAR_IDEOGRAPHIC);
}

// The reading in lower-case Latin letters; empty when the character has none made of them.
inline std::string reading(icu::Transliterator &transliterator, UChar32 codePoint)
{
    if (!hasReadingCandidate(codePoint))
        return {};
    icu::UnicodeString text(codePoint);
    transliterator.transliterate(text);
    std::string utf8;
    text.trim().toUTF8String(utf8);
    for (const char ch : utf8) {
        if (ch < 'a' || ch > 'z')
            return {};
    }
    return utf8;
}

} // namespace kvpinyin_reference
