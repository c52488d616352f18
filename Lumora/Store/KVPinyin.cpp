/*
 * Builds pinyin search keys from text by table look-up. appendKeys walks the text by code point,
 * finds each one's reading number and copies that reading's letters from one shared run.
 * fullPinyin and initials both run it and drop the buffer they do not need, so a caller wanting
 * both keys saves a pass by calling appendKeys itself.
 */
#include "KVPinyin.h"

#include "KVPinyinReadings.h"

namespace {

// The reading's number in the table, 0 for none. Text without ideographs never touches the
// table, so it stays out of memory.
int readingNumber(char32_t codePoint)
{
    if (codePoint < kvpinyin::kFirstWithReading || codePoint >= 0x110000)
        return 0;
    // U+4E2D takes the page of block 0x4e, then entry 0x2d in it. The bound above keeps the block
    // index below 0x1100.
    return kvpinyin::kPages[kvpinyin::kBlockPages[codePoint >> 8]][codePoint & 0xff];
}

int readingLength(int number)
{
    // With starts 0, 2, 5, reading 2 has 5 - 2 = 3 letters.
    return number ? int(kvpinyin::kReadingStarts[number] - kvpinyin::kReadingStarts[number - 1]) : 0;
}

void appendReading(int number, KVPinyin::Buffer &out)
{
    if (!number)
        return;
    const char *letters = kvpinyin::kReadingLetters + kvpinyin::kReadingStarts[number - 1];
    for (int i = 0, n = readingLength(number); i < n; ++i)
        out.append(char16_t(letters[i]));
}

void appendCodePoint(char32_t codePoint, KVPinyin::Buffer &out)
{
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar::highSurrogate(codePoint));
        out.append(QChar::lowSurrogate(codePoint));
    } else {
        out.append(char16_t(codePoint));
    }
}

QString toString(const KVPinyin::Buffer &buffer)
{
    if (buffer.isEmpty())
        return QString(QLatin1String("")); // empty, not null
    return QString(reinterpret_cast<const QChar *>(buffer.constData()), buffer.size());
}

} // namespace

QString KVPinyin::reading(char32_t codePoint)
{
    Buffer out;
    appendReading(readingNumber(codePoint), out);
    return QString(reinterpret_cast<const QChar *>(out.constData()), out.size());
}

void KVPinyin::appendKeys(QStringView text, Buffer &fullPinyin, Buffer &initials)
{
    bool initialsOpen = true;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        const int number = readingNumber(cp);
        if (number == 0) {
            appendCodePoint(cp, fullPinyin);
            // Closed for the rest of the text: 中a国 gives zhongaguo in full but only z as initials.
            initialsOpen = false;
            continue;
        }
        // The buffer may already hold text, so the new reading's first letter is found at the old
        // size.
        const qsizetype before = fullPinyin.size();
        appendReading(number, fullPinyin);
        if (initialsOpen)
            initials.append(fullPinyin.at(before));
    }
}

QString KVPinyin::fullPinyin(const QString &text)
{
    Buffer full, head;
    appendKeys(text, full, head);
    return toString(full);
}

QString KVPinyin::initials(const QString &text)
{
    Buffer full, head;
    appendKeys(text, full, head);
    return toString(head);
}
