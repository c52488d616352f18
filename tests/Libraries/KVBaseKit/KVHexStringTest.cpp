/*
 * Checks the colour helpers: hex text with or without a separate alpha, numbers, the reader for
 * one component, and random colours. The text readers never report an error; whatever they cannot
 * read becomes the clear colour, so the tests compare with that value. The two text forms accept
 * different spellings, and each has its own list of good and bad texts.
 */
#include "KVHexString.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>

namespace {
// Black with alpha 0. It is a valid QColor, so isValid() cannot tell a failed reading from a good
// one.
const QColor kClear(0, 0, 0, 0);
const QColor kRed(255, 0, 0);
} // namespace

TEST(KVHexString, ReadsEveryAcceptedForm)
{
    struct Case {
        const char *text;
        QColor expected;
    };
    // Four and eight digits carry alpha first. Short forms double each digit: "8F00" reads as
    // alpha 0x88, red 0xFF, green 0 and blue 0.
    const Case cases[] = {
        {"#F00", kRed},
        {"F00", kRed},
        {"#f00", kRed},
        {"FF0000", kRed},
        {"#ff0000", kRed},
        {"##FF0000#", kRed}, // every "#" goes
        {"80FF0000", QColor(255, 0, 0, 128)},
        {"#8F00", QColor(255, 0, 0, 0x88)},
        {"#123456", QColor(0x12, 0x34, 0x56)},
        {"A1B2C3D4", QColor(0xB2, 0xC3, 0xD4, 0xA1)},
        {"abc", QColor(0xAA, 0xBB, 0xCC)},
    };
    for (const Case &c : cases) {
        const QColor color = colorWithHexString(QString::fromLatin1(c.text));
        EXPECT_EQ(color.rgba(), c.expected.rgba()) << c.text;
    }
    EXPECT_DOUBLE_EQ(colorWithHexString(QStringLiteral("80FF0000")).alphaF(), float(128 / 255.0));
}

// Texts from the server reach this unchecked: any unreadable one is the clear colour, never a
// crash or a read past the end.
TEST(KVHexString, MalformedTextsGiveClearColour)
{
    // Some of these have an accepted length and fail on a character, such as "12 456" with its
    // space. "#FF#00#0" fails on length: without the "#" signs five digits remain.
    const char *texts[] = {
        "",      "#",       "##",     "F",        "FF",        "FFFFF",     "FFFFFFF",  "FFFFFFFFF",
        "GGG",   "#GG0000", "FF00ZZ", "12 456",   " FF0000",   "FF0000\n",  "0xFF0000", "-12345",
        "+FFF",  "ＦＦＦ",    "FF00é0", "#FF#00#0", "FFFFFFFFFFFFFFFF",
    };
    for (const char *text : texts) {
        EXPECT_EQ(colorWithHexString(QString::fromUtf8(text)), kClear) << text;
    }
    EXPECT_EQ(colorWithHexString(QString()), kClear);

    // Random texts of every length around the accepted ones: never a crash; a colour is given
    // only for 3, 4, 6 or 8 hexadecimal digits.
    auto *rng = QRandomGenerator::global();
    // QStringLiteral takes its length from the literal, so the NUL is part of the alphabet and
    // does not end it.
    const QString alphabet = QStringLiteral("0123456789abcdefABCDEF#xXgG \t\0é中");
    for (int i = 0; i < 5000; ++i) {
        QString text;
        // Gives 0 to 11, which covers empty texts and lengths past the longest accepted one.
        const int length = int(rng->bounded(12));
        for (int j = 0; j < length; ++j)
            text += alphabet.at(rng->bounded(alphabet.size()));
        const QColor color = colorWithHexString(text);
        ASSERT_TRUE(color.isValid()) << qPrintable(text);
        QString digits = text;
        digits.remove(QLatin1Char('#'));
        const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
        // Works out independently of the helper whether the text is readable. Readable texts are
        // only required to give a valid colour.
        const bool readable = QList<qsizetype>{3, 4, 6, 8}.contains(digits.size())
            && std::all_of(digits.begin(), digits.end(), [&](QChar c) { return hexDigits.contains(c); });
        if (!readable) {
            EXPECT_EQ(color, kClear) << qPrintable(text);
        }
    }
}

// This form trims white space and takes a "#" or "0X" prefix, but then wants exactly six digits,
// as alpha comes from the argument. "ABCDEFAB" is therefore refused here, though the form without
// alpha reads eight digits.
TEST(KVHexString, HexStringWithAlpha)
{
    EXPECT_EQ(colorWithHexString(QStringLiteral("0XFF0000"), 0.5).rgba(), QColor(255, 0, 0, 128).rgba());
    const QColor trimmed = colorWithHexString(QStringLiteral(" #ff0000 \n"), 0.25);
    EXPECT_EQ(trimmed.red(), 255);
    EXPECT_EQ(trimmed.green(), 0);
    // QColor stores alpha in 16 bits, so 0.25 comes back only nearly equal.
    EXPECT_NEAR(trimmed.alphaF(), 0.25, 1e-4);
    EXPECT_EQ(colorWithHexString(QStringLiteral("0x123456"), 1.0).rgba(), QColor(0x12, 0x34, 0x56).rgba());

    for (const char *text : {"FFF", "", "#FFFFF", "0XFFFFFFF", "#GG0000", "0X#12345", "ABCDEFAB"}) {
        EXPECT_EQ(colorWithHexString(QString::fromLatin1(text), 0.5), kClear) << text;
    }
    EXPECT_EQ(colorWithHexString(QString(), 1.0), kClear);
}

TEST(KVHexString, NumbersAndAlpha)
{
    EXPECT_EQ(colorWithHex(0x00FF00).rgba(), QColor(0, 255, 0).rgba());
    EXPECT_EQ(colorWithHex(0xFF123456).rgba(), QColor(0x12, 0x34, 0x56).rgba()); // high bits ignored
    EXPECT_NEAR(colorWithHex(0x0000FF, 0.5f).alphaF(), 0.5, 1e-4);

    const QColor black = colorWithColor(QColor(Qt::black), 0.3f);
    EXPECT_EQ(black.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(black.alphaF(), 0.3, 1e-4);
    const QColor fromHsv = colorWithColor(QColor::fromHsv(120, 255, 255), 0.5f);
    EXPECT_EQ(fromHsv.rgb(), QColor(0, 255, 0).rgb());
    EXPECT_NEAR(fromHsv.alphaF(), 0.5, 1e-4);
    // An invalid colour stays invalid and does not turn into black.
    EXPECT_FALSE(colorWithColor(QColor(), 1.0f).isValid());
}

TEST(KVHexString, ComponentReader)
{
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("F"), 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("80"), 0, 2), 128 / 255.0);
    // Position 1, length 1 picks "A", and a single digit is doubled: 0xAA is 170, and 170 / 255 is
    // about 0.667.
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("0A8"), 1, 1), 0xAA / 255.0);
    // Positions outside the text and non-hex characters read as 0.
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("F"), 0, 2), 0.0);
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("FF"), 5, 1), 0.0);
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("FF"), -1, 1), 0.0);
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("ZZ"), 0, 2), 0.0);
    // Only one or two digits make a component; three give 0 even though all are hex.
    EXPECT_DOUBLE_EQ(colorComponentFrom(QStringLiteral("FFF"), 0, 3), 0.0);
}

TEST(KVHexString, RandomColourIsOpaqueAndNeverFull)
{
    // The values are random, so many draws are made; each channel must stay at 254 or below.
    for (int i = 0; i < 200; ++i) {
        const QColor color = randomColor();
        EXPECT_EQ(color.alpha(), 255);
        EXPECT_LT(color.red(), 255);
        EXPECT_LT(color.green(), 255);
        EXPECT_LT(color.blue(), 255);
    }
}
