#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// Chinese-to-pinyin conversion for contact search, as ICU's Han-Latin transliterator reads each
// character: no tone marks, "v" for ü, lower case, syllables joined with nothing between them.
// The readings come from a constant table made from that transliterator at build time
// (KVPinyinReadings.h), so no transliterator is built at run time. Any thread.
class KVPinyin {
public:
    // A text built without allocating while it stays short (names are).
    using Buffer = QVarLengthArray<char16_t, 128>;

    // Every character that has a reading becomes its first reading; others are kept.
    static QString fullPinyin(const QString &text);
    // The first letter of each character's reading, up to the first character without one.
    static QString initials(const QString &text);
    // Both keys at once, appended to the buffers (one look-up per character).
    static void appendKeys(QStringView text, Buffer &fullPinyin, Buffer &initials);
    // The reading of one character (one code point), or empty when it has none.
    static QString reading(char32_t codePoint);

    // The code point at i, moving i past it; a lone surrogate reads as U+FFFD (as a conversion
    // to UCS-4 gives it).
    static char32_t nextCodePoint(QStringView text, qsizetype &i)
    {
        const char16_t unit = text[i++].unicode();
        if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
            return QChar::surrogateToUcs4(unit, text[i++].unicode());
        return QChar::isSurrogate(unit) ? char32_t(QChar::ReplacementCharacter) : char32_t(unit);
    }
};
