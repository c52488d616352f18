#include "TestSupport.h"

#include "KVRegularExpression.h"

#include <gtest/gtest.h>

TEST(KVRegularExpression, PatternsAsWrittenWithTheirQuirks)
{
    struct Case {
        const char *check;
        bool (*test)(const QString &);
        const char *text;
        bool expected;
    };
    using R = KVRegularExpression;
    const Case cases[] = {
        {"phone", R::isPhoneNumber, "13812345678", true},
        {"phone", R::isPhoneNumber, "19912345678", true},
        {"phone", R::isPhoneNumber, "12812345678", false},  // second digit 2
        {"phone", R::isPhoneNumber, "138123456789", false}, // twelve digits
        {"phone", R::isPhoneNumber, "1|812345678", true},   // "|" is a member of the set
        {"phone", R::isPhoneNumber, "1381234567a", false},
        {"email", R::detectionIsEmailQualified, "write to li.ming+a@mail.example.cn today", true}, // not anchored
        {"email", R::detectionIsEmailQualified, "li.ming@localhost", false},
        {"id card", R::detectionIsIdCardNumberQualified, "110101199001011234", true},
        {"id card", R::detectionIsIdCardNumberQualified, "110101900101123abc", true}, // begins with 15 digits
        {"id card", R::detectionIsIdCardNumberQualified, "id:110101199001011234", true}, // ends with 18
        {"id card", R::detectionIsIdCardNumberQualified, "11010119900101", false},
        {"password", R::detectionIsPasswordQualified, "abc123", false},               // six
        {"password", R::detectionIsPasswordQualified, "ab12345", true},               // seven
        {"password", R::detectionIsPasswordQualified, "abcdefghij0123456789", false}, // twenty
        {"password", R::detectionIsPasswordQualified, "abcdefghij012345678", true},   // nineteen
        {"password", R::detectionIsPasswordQualified, "1abcdefg", false},
        {"password", R::detectionIsPasswordQualified, "a中文密码很安全", true}, // \w takes Han letters
        {"ip", R::detectionIsIPAddress, "192.168.1.20", true},
        {"ip", R::detectionIsIPAddress, "999.1.1.1", true}, // the match starts at the second digit
        {"ip", R::detectionIsIPAddress, "host 10.0.0.1 up", true},
        {"ip", R::detectionIsIPAddress, "1.2.3", false},
        {"all number", R::detectionIsAllNumber, "20240101", true},
        {"all number", R::detectionIsAllNumber, "", true},
        {"all number", R::detectionIsAllNumber, "12a", false},
        {"all number", R::detectionIsAllNumber, "١٢٣", false}, // [0-9] only
        {"latin", R::detectionIsEnglishAlphabet, "Lumora", true},
        {"latin", R::detectionIsEnglishAlphabet, "", false},
        {"latin", R::detectionIsEnglishAlphabet, "Lumora1", false},
        {"url", R::detectionIsUrl, "see https://example.com/path for more", true},
        {"url", R::detectionIsUrl, "www.example.com", true},
        {"url", R::detectionIsUrl, "example.com", false},
        {"url", R::detectionIsUrl, "tkm:/home", true},
        {"chinese", R::detectionIsChinese, "hello 世界", true},
        {"chinese", R::detectionIsChinese, "hello", false},
        {"chinese", R::detectionIsChinese, "㐀", false},   // U+3400 lies outside the range
        {"chinese", R::detectionIsChinese, "龦", false},   // U+9FA6, just past it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.check) + ": " + c.text);
        EXPECT_EQ(c.test(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(KVRegularExpression, TheHighlightTextIsUsedAsAPatternUnescaped)
{
    struct Case {
        const char *normal;
        const char *highlight;
        bool expected;
    };
    const Case cases[] = {
        {"翻译员小李", "小李", true},
        {"caaaab", "a+", true},   // a repetition sign works as one
        {"axb", "a.b", true},     // so does a dot
        {"a.b", "a\\.b", true},
        {"axb", "a\\.b", false},
        {"(小李)", "(", false},    // does not compile: false
        {"abc", "[", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.normal) + " / " + c.highlight);
        EXPECT_EQ(KVRegularExpression::detectionNormalText(QString::fromUtf8(c.normal), QString::fromUtf8(c.highlight)),
                  c.expected);
    }
    // A match that runs away ends at the engine's limit and answers false, although the text
    // holds a match further on; a short text finds it.
    const QString pattern = "^(a|a)*b|x";
    EXPECT_TRUE(KVRegularExpression::detectionNormalText(QString(5, QLatin1Char('a')) + " x", pattern));
    EXPECT_FALSE(KVRegularExpression::detectionNormalText(QString(34, QLatin1Char('a')) + " x", pattern));
}
