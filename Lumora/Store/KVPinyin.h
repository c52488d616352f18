#pragma once

#include <QString>

// Chinese-to-pinyin conversion for contact search, on ICU's Han-Latin transliterator: no tone
// marks, "v" for ü, lower case, syllables joined with nothing between them.
class KVPinyin {
public:
    // Every character that has a reading becomes its first reading; others are kept.
    static QString fullPinyin(const QString &text);
    // The first letter of each character's reading, up to the first character without one.
    static QString initials(const QString &text);
    // The reading of one character (one code point), or empty when it has none. Any thread.
    static QString reading(char32_t codePoint);

private:
    static QString sharedReading(char32_t codePoint);
};
