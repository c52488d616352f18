// The pinyin reading table made at build time gives what ICU's Han-Latin transliterator gives at
// run time: for every character, and as the search keys a contact stores.
#include "KVContactItem.h"
#include "KVPinyin.h"
#include "KVPinyinReference.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// The keys as they were made with the transliterator at run time: each character's reading, the
// character itself when it has none; initials up to the first character without one.
void referenceKeys(icu::Transliterator &t, const QString &text, QString &full, QString &head)
{
    full = QString(QLatin1String(""));
    head = QString(QLatin1String(""));
    bool headOpen = true;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t cp = KVPinyin::nextCodePoint(text, i);
        const QString r = QString::fromStdString(kvpinyin_reference::reading(t, UChar32(cp)));
        if (r.isEmpty()) {
            full += QString::fromUcs4(&cp, 1);
            headOpen = false;
            continue;
        }
        full += r;
        if (headOpen)
            head += r.front();
    }
}

} // namespace

TEST(KVPinyinTableTest, EveryCharacterReadsAsTheTransliteratorReadsIt)
{
    const auto t = kvpinyin_reference::makeTransliterator();
    ASSERT_TRUE(t);
    int withReading = 0;
    int mismatches = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000)
            continue; // surrogates are never a character of their own here
        const std::string expected = kvpinyin_reference::reading(*t, UChar32(cp));
        const QString got = KVPinyin::reading(cp);
        withReading += !expected.empty();
        if (got != QString::fromStdString(expected) && ++mismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(cp) << ": table \"" << got.toStdString() << "\", ICU \""
                          << expected << "\"";
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(withReading, 20000) << "the unified ideographs have readings";
    EXPECT_TRUE(KVPinyin::reading(0x110000).isEmpty());
}

TEST(KVPinyinTableTest, StoredSearchKeysOfNamesAreThoseOfTheTransliterator)
{
    const auto t = kvpinyin_reference::makeTransliterator();
    ASSERT_TRUE(t);
    const QString names[] = {
        QStringLiteral("王雅琳"),
        QStringLiteral("吕女士"),                         // ü as v
        QStringLiteral("客服小李"),
        QStringLiteral("Customer Service"),
        QStringLiteral("Amy王"),
        QStringLiteral("王Amy"),
        QStringLiteral("李 四"),
        QString(),
        QString(QLatin1String("")),
        QStringLiteral("😀"),
        QStringLiteral("王😀芳"),
        QStringLiteral("𠀀𪚥"),                           // outside the basic plane
        QStringLiteral("〇々〆"),                         // ideographic signs beside the blocks
        QStringLiteral("ศศิธร"),
        QStringLiteral("王") + QChar(0xD800) + QStringLiteral("芳"), // a lone surrogate
        QStringLiteral("丨乙亅"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QString full, head;
        referenceKeys(*t, name, full, head);
        KVContactItem item;
        item.setNickname(name);
        EXPECT_EQ(item.mSearchPinYin, full);
        EXPECT_EQ(item.mSearchPinYinHead, head);
        EXPECT_FALSE(item.mSearchPinYin.isNull());
        EXPECT_FALSE(item.mSearchPinYinHead.isNull());
    }
}
