/*
 * Checks number formatting and text measurement against values worked out by hand or taken from
 * QFontMetricsF. Measured sizes depend on the font in use, so the text test compares them with the
 * metrics of that same font and with the bound rather than with fixed pixel counts.
 */
#include "KVCalculateHelper.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

TEST(CalculateHelper, FormatFloatKeepsOnlyTheDecimalsItNeeds)
{
    // Binary rounding decides two rows: 2.675f is stored as about 2.67499995 and gives 2.67, and
    // 1.005f is stored as about 1.00499999 and gives 1.00. That last row keeps its zeros, while
    // 3.0f loses them.
    const std::pair<float, const char *> cases[] = {
        {3.0f, "3"},     {2.5f, "2.5"},   {1.25f, "1.25"}, {100.0f, "100"}, {0.1f, "0.1"},
        {0.0f, "0"},     {-1.5f, "-1.5"}, {2.675f, "2.67"}, {19.99f, "19.99"}, {1.005f, "1.00"},
        {1234567.0f, "1234567"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(KVCalculateHelper::formatFloat(value), QString::fromLatin1(text)) << value;
    }
}

TEST(CalculateHelper, TextSizeWrapsWithinTheBoundingWidth)
{
    const QFont font = KVCalculateHelper::systemFontOfSize(15);
    const QFontMetricsF metrics(font);
    const QSizeF bound(200, 10000);

    const QSizeF oneLine = KVCalculateHelper::calculateTextSize(QStringLiteral("Hello"), bound, 15.0f);
    EXPECT_GT(oneLine.width(), 0);
    EXPECT_LT(oneLine.width(), 200);
    EXPECT_DOUBLE_EQ(oneLine.height(), metrics.height());

    const QString paragraph = QStringLiteral("The interpreter joined the call and the conversation went on "
                                             "in three languages for about twenty minutes.");
    const QSizeF wrapped = KVCalculateHelper::calculateTextSize(paragraph, bound, 15.0f);
    EXPECT_LE(wrapped.width(), 200);
    EXPECT_GE(wrapped.height(), 2 * metrics.height());
    // Height divided by line height is the number of lines, so the unwrapped text has to fit into
    // that many lines of 200. Four lines, for instance, allow an advance below 800; too few lines
    // would mean lost text.
    EXPECT_LT(metrics.horizontalAdvance(paragraph), 200 * wrapped.height() / metrics.height());

    // Chinese wraps between characters.
    const QSizeF chinese = KVCalculateHelper::calculateTextSize(
        QStringLiteral("您的账号已在其他设备登录，请重新登录后继续使用翻译服务"), QSizeF(120, 10000), 15.0f);
    EXPECT_LE(chinese.width(), 120);
    EXPECT_GE(chinese.height(), 2 * metrics.height());

    // The font-size form is the font form with the system font of that size.
    EXPECT_EQ(wrapped, KVCalculateHelper::calculateTextSize(paragraph, bound, font));
    const QSizeF larger = KVCalculateHelper::calculateTextSize(paragraph, bound, 20.0f);
    EXPECT_GT(larger.height(), wrapped.height());
}
