#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "KVContactItem.h"
#include "KVPinyin.h"
#include "QNVagueSearchHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

TEST(QNVagueSearchHelper, SingleTextsMatchByPinyinInitialsOrContainment)
{
    ASSERT_EQ(KVPinyin::fullPinyin("张小龙"), "zhangxiaolong");
    struct Case {
        const char *text;
        const char *search;
        bool expected;
    };
    const Case cases[] = {
        {"张小龙", "zxl", true},          // the initials
        {"张小龙", "ZXL", true},
        {"张小龙", "xiaol", true},        // part of the full pinyin, any case
        {"张小龙", "XiaoLong", true},
        {"张小龙", "zhangxiaolong", true},
        {"张小龙", "zxlo", false},        // neither key holds it
        {"张小龙", "小龙", true},          // Chinese: containment in the name itself
        {"张小龙", "xiao龙", false},       // with Chinese it never goes through pinyin
        {"张小龙", "", false},            // empty search: nothing
        {"Anna Li", "li", true},         // neither has Chinese: containment ignoring case
        {"Anna Li", "ANNA", true},
        {"Anna Li", "bob", false},
        {"Anna 李", "anna l", true},      // the full pinyin "Anna li" keeps the Latin part
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.search);
        EXPECT_EQ(QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(QString::fromUtf8(c.text), QString::fromUtf8(c.search)),
                  c.expected);
    }
    EXPECT_FALSE(QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(QString(), "a"));
    EXPECT_TRUE(QNVagueSearchHelper::hasChinese("ok 好"));
    EXPECT_TRUE(QNVagueSearchHelper::hasChinese(QString::fromUcs4(U"\U00020000"))); // outside the BMP
    EXPECT_FALSE(QNVagueSearchHelper::hasChinese("こんにちは"));

    // The keys: either one, any case; none without a full pinyin.
    EXPECT_TRUE(QNVagueSearchHelper::couldBeSearchFrom("wangfang", "wf", "FANG"));
    EXPECT_TRUE(QNVagueSearchHelper::couldBeSearchFrom("wangfang", "wf", "Wf"));
    EXPECT_FALSE(QNVagueSearchHelper::couldBeSearchFrom("wangfang", QString(), "wf"));
    EXPECT_FALSE(QNVagueSearchHelper::couldBeSearchFrom(QString(), "wf", "wf"));
    EXPECT_FALSE(QNVagueSearchHelper::couldBeSearchFrom("wangfang", "wf", ""));
}

TEST(QNVagueSearchHelper, ContactsMatchTheirNameInParenthesesOrTheirKeys)
{
    KVContactItem contact;
    contact.setNickname("王芳Fang");
    struct Case {
        const char *search;
        bool expected;
    };
    const Case cases[] = {
        {"芳F", true},       // exact containment first
        {"(王", true},       // the parentheses are part of the name
        {"Fang)", true},
        {"wf", true},        // initials key
        {"WANGFANG", true},  // full pinyin key, any case
        {"芳f", true},       // Chinese: containment ignoring case
        {"zhang", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(QNVagueSearchHelper::couldBeSearchFromItem(contact, QString::fromUtf8(c.search)), c.expected);
    }
    KVContactItem latin;
    latin.setNickname("Somchai");
    EXPECT_TRUE(QNVagueSearchHelper::couldBeSearchFromItem(latin, "CHAI"));
    EXPECT_TRUE(QNVagueSearchHelper::couldBeSearchFromItem(latin, ")"));
    KVContactItem nameless; // no nickname: nothing matches
    EXPECT_FALSE(QNVagueSearchHelper::couldBeSearchFromItem(nameless, "a"));
    EXPECT_FALSE(QNVagueSearchHelper::couldBeSearchFromItem(nameless, "("));
}

TEST(QNVagueSearchHelper, ListSearchKeepsEveryMatchInAnyOrder)
{
    const QStringList names{"张小龙", "李雷", "韩梅梅", "Lucy", "张伟", "林涛", "zhang"};
    QStringList found = QNVagueSearchHelper::vagueSearchFromArray(names, "zh");
    found.sort();
    QStringList expected{"张小龙", "张伟", "zhang"};
    expected.sort();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(QNVagueSearchHelper::vagueSearchFromArray(names, "").isEmpty());
    EXPECT_TRUE(QNVagueSearchHelper::vagueSearchFromArray({}, "zh").isEmpty());
    EXPECT_TRUE(QNVagueSearchHelper::vagueSearchFromArray(names, "qq").isEmpty());

    // A long list tested side by side finds exactly what a plain loop finds.
    QStringList many;
    const QStringList family{"王", "李", "张", "刘", "陈", "杨", "赵", "黄"}, given{"伟", "芳", "娜", "敏", "静", "丽", "强", "磊"};
    for (int i = 0; i < 5000; ++i)
        many << family[i % 8] + given[(i / 8) % 8] + given[(i / 64) % 8] + QString::number(i);
    QStringList parallel = QNVagueSearchHelper::vagueSearchFromArray(many, "wf");
    QStringList serial;
    for (const QString &n : many) {
        if (QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(n, "wf"))
            serial << n;
    }
    EXPECT_GT(serial.size(), 0);
    parallel.sort();
    serial.sort();
    EXPECT_EQ(parallel, serial);
}

TEST(QNVagueSearchHelper, ListSearchFindsEveryMatchAtAnyLengthWithDuplicates)
{
    // Lengths around the search's internal cut points; the same name may appear many times.
    const QStringList pool{"王芳", "张伟", "Wf", "李娜", "王芳", "Anna"};
    for (const int length : {1, 2, 62, 63, 64, 125, 126, 127, 200, 4097}) {
        SCOPED_TRACE(length);
        QStringList names;
        for (int i = 0; i < length; ++i)
            names << pool[(i * 7 + length) % pool.size()];
        QStringList expected;
        for (const QString &n : names) {
            if (QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(n, "wf"))
                expected << n;
        }
        QStringList found = QNVagueSearchHelper::vagueSearchFromArray(names, "wf");
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected);
    }
}

TEST(KVPinyinTest, ReadingsLookedUpFromManyThreadsAtOnceAgree)
{
    // Characters nobody has looked up yet in this process, first met on several threads at once.
    QString text;
    for (char32_t cp = 0x5000; cp < 0x5200; ++cp)
        text += QString::fromUcs4(&cp, 1);
    std::vector<QString> full(4), head(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < full.size(); ++t)
        threads.emplace_back([&, t] {
            full[t] = KVPinyin::fullPinyin(text);
            head[t] = KVPinyin::initials(text);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (size_t t = 1; t < full.size(); ++t) {
        EXPECT_EQ(full[t], full[0]);
        EXPECT_EQ(head[t], head[0]);
    }
    // The keys are made of the characters' own readings.
    QString expectedFull, expectedHead;
    bool headOpen = true;
    for (char32_t cp = 0x5000; cp < 0x5200; ++cp) {
        const QString r = KVPinyin::reading(cp);
        expectedFull += r.isEmpty() ? QString::fromUcs4(&cp, 1) : r;
        headOpen = headOpen && !r.isEmpty();
        if (headOpen)
            expectedHead += r.front();
    }
    EXPECT_EQ(full[0], expectedFull);
    EXPECT_EQ(head[0], expectedHead);
    EXPECT_GT(full[0].size(), 2 * text.size()) << "most of the block has readings";

    // A lone surrogate is kept as the replacement character; a pair outside the BMP is one
    // character, and stops the initials when it has no reading.
    const QString lone = QStringLiteral("王") + QChar(0xD800) + QStringLiteral("芳");
    EXPECT_EQ(KVPinyin::fullPinyin(lone), QStringLiteral("wang\uFFFDfang"));
    EXPECT_EQ(KVPinyin::initials(lone), QStringLiteral("w"));
    const QString emoji = QStringLiteral("王") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("芳");
    EXPECT_EQ(KVPinyin::fullPinyin(emoji), QStringLiteral("wang") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("fang"));
    EXPECT_EQ(KVPinyin::initials(emoji), QStringLiteral("w"));
}
