// What a person sees of a label's text: whether it is cut (elided, clipped, lines lost), where it
// is drawn, and the small font a label that adjusts its font draws a long text in.
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace platform;

namespace {

struct CutCase {
    const char *name;
    QString text;
    QSizeF size;
    int lines;
    bool adjusts;
    bool cut;
};

// The rightmost column of the picture holding a dark pixel, or -1.
int lastInkColumn(const QImage &image)
{
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return x;
    return -1;
}

} // namespace

TEST(TextCut, ALabelKnowsWhenItsTextDoesNotFit)
{
    const QString tip = QStringLiteral("Photo you may want to send:");
    const CutCase cases[] = {
        {"a word with room", QStringLiteral("Cancel"), {80, 24}, 1, false, false},
        {"a word a few letters too wide", QStringLiteral("Cancel"), {30, 24}, 1, false, true},
        {"a line too low for its font", QStringLiteral("Cancel"), {80, 8}, 1, false, true},
        {"Chinese with room", QStringLiteral("取消"), {40, 24}, 1, false, false},
        {"Thai cut", QStringLiteral("ยกเลิก"), {20, 24}, 1, false, true},
        {"one line shrinking into its width", QStringLiteral("Cancel"), {30, 24}, 1, true, false},
        {"one line beyond even half its size", QStringLiteral("Cancel the whole thing now"), {30, 24}, 1, true, true},
        {"two lines that fit", QStringLiteral("Photo you may"), {120, 34}, 2, false, false},
        {"more words than two lines hold", tip, {60, 34}, 2, false, true},
        {"two lines taller than the label", tip, {100, 20}, 2, false, true},
        {"the same, shrinking to fit", tip, {60, 34}, 2, true, false},
        {"every line it needs, high enough", tip, {60, 200}, 0, false, false},
        {"every line it needs, too low", tip, {60, 20}, 0, false, true},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        View holder;
        holder.resize(400, 400);
        Label label(c.text, &holder);
        label.setFont(systemFont(12));
        label.setNumberOfLines(c.lines);
        label.setAdjustsFontSizeToFitWidth(c.adjusts);
        label.setFrame(QRectF(QPointF(0, 0), c.size));
        EXPECT_EQ(label.isTextCut(), c.cut);
        // The checker over a screen reports the same label, and nothing when it fits.
        EXPECT_EQ(testsupport::cutTexts(&holder).size(), c.cut ? 1 : 0);
    }
}

TEST(TextCut, ALabelShrinkingOverSeveralLinesDrawsTheWholeText)
{
    // Two lines of a long text in a small label: shrinking, its last word is drawn where the
    // lines end; not shrinking, the second line is cut at the label's bottom.
    const QString tip = QStringLiteral("Photo you may want to send:");
    QImage drawn[2];
    for (const bool adjusts : {false, true}) {
        Label label(tip);
        label.setFont(systemFont(12));
        label.setTextColor(Qt::black);
        label.setNumberOfLines(2);
        label.setAdjustsFontSizeToFitWidth(adjusts);
        label.setBackgroundColor(Qt::white);
        label.resize(60, 34);
        drawn[adjusts] = label.grab().toImage();
        EXPECT_EQ(label.isTextCut(), !adjusts);
    }
    EXPECT_NE(drawn[0], drawn[1]);
    // The shrunk text sits within the label, two lines high at most.
    Label shrunk(tip);
    shrunk.setFont(systemFont(12));
    shrunk.setNumberOfLines(2);
    shrunk.setAdjustsFontSizeToFitWidth(true);
    shrunk.resize(60, 34);
    const QRectF at = shrunk.textRect();
    EXPECT_GE(at.left(), 0);
    EXPECT_LE(at.right(), 60.5);
    EXPECT_LE(at.height(), 34 + 1);
    EXPECT_GT(lastInkColumn(drawn[1]), 20);
}

TEST(TextCut, AShrinkingLabelFitsItsFontOncePerSize)
{
    // Fitting tries sizes down in half points, a layout each: it happens when the label's size
    // or text changes, not at each paint, measure or check.
    for (const int lines : {1, 2}) {
        SCOPED_TRACE(lines);
        Label label(QStringLiteral("Photo you may want to send:"));
        label.setFont(systemFont(12));
        label.setNumberOfLines(lines);
        label.setAdjustsFontSizeToFitWidth(true);
        label.resize(60, 34);
        const quint64 before = Label::fontFittings();
        const QImage first = label.grab().toImage();
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(label.grab().toImage(), first);
            label.isTextCut();
            label.textRect();
        }
        EXPECT_EQ(Label::fontFittings() - before, 1u);
        label.resize(80, 34);
        label.grab();
        label.grab();
        EXPECT_EQ(Label::fontFittings() - before, 2u) << "a new size is fitted once";
        label.setText(QStringLiteral("Photos you may want to send:"));
        label.grab();
        label.isTextCut();
        EXPECT_EQ(Label::fontFittings() - before, 3u) << "a new text is fitted once";
    }
}

TEST(TextCut, AViewClipsTheTextThatReachesBeyondIt)
{
    // A button whose title is moved right by its insets past the button's end: the title fits
    // its own label, the button cuts its last letters.
    View screen;
    screen.resize(375, 100);
    Button button(Button::Type::System, &screen);
    button.setTitle(QStringLiteral("Cancel"));
    button.titleLabel()->setFont(systemFont(17));
    button.sizeToFit();
    button.setFrame(QRectF(10, 10, button.width(), 44));
    button.layoutIfNeeded();
    EXPECT_TRUE(testsupport::cutTexts(&screen).isEmpty());
    button.setTitleEdgeInsets(EdgeInsets{0, 10, 0, -10});
    button.layoutIfNeeded();
    const QStringList cut = testsupport::cutTexts(&screen);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut.first().contains(QStringLiteral("clipped"))) << cut.first().toStdString();

    // A label scrolled partly out of its scroll view is not cut: scrolling brings it back.
    View other;
    other.resize(200, 100);
    ScrollView scroll(&other);
    scroll.setFrame(QRectF(0, 0, 200, 100));
    scroll.setContentSize(QSizeF(200, 400));
    Label inside(QStringLiteral("Payment records"), scroll.contentView());
    inside.setFont(systemFont(15));
    scroll.setContentGeometry(&inside, QRectF(10, 90, 180, 24));
    EXPECT_TRUE(testsupport::cutTexts(&other).isEmpty()) << testsupport::cutTexts(&other).join('\n').toStdString();
    // ... while one wider than its view is.
    inside.setText(QStringLiteral("Payment records of the whole of this year"));
    EXPECT_EQ(testsupport::cutTexts(&other).size(), 1);
}
