/*
 * Drives buttons, labels, image views, gestures, animations and an alert sheet through simulated
 * touches and checks their events, geometry and rendered pixels. Small solid pictures make a
 * single sampled pixel enough to tell which picture is showing. Tests that depend on time create a
 * ManualClock before starting anything and then advance it by hand, so elapsed time is exact and
 * nothing sleeps. Labels are judged by comparison, either with a fresh label given the same
 * settings or with the same text laid out by a QTextDocument, and must agree in size, line count
 * and pixels.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Image.h>
#include <platform/ui/Style.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <cmath>
#include <iterator>

using namespace platform;
using testsupport::ManualClock;

namespace {
// One flat colour throughout, so a test can sample whichever point suits it and still recognise
// the picture after scaling.
QImage square(int side, const QColor &color)
{
    // A new QImage has undefined pixels; the fill has to follow before it is read or drawn.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}
} // namespace

// Only the normal state gets a colour and a picture, and only normal and selected get titles, so
// the other states have to borrow. Selected and highlighted together borrow from selected, not
// from normal.
TEST(Button, StatesFallBackToNormalAndLayoutFollowsTheInsets)
{
    Button button(Button::Type::Custom);
    button.setTitle("关注");
    button.setTitle("已关注", ControlState::Selected);
    button.setTitleColor(Qt::red);
    button.setImage(square(20, Qt::blue));
    EXPECT_EQ(button.currentTitle(), "关注");
    button.setHighlighted(true);
    EXPECT_EQ(button.currentTitle(), "关注"); // no highlighted title of its own
    EXPECT_EQ(button.currentTitleColor(), QColor(Qt::red));
    button.setSelected(true);
    EXPECT_EQ(button.currentTitle(), "已关注"); // selected and highlighted: the selected title
    // Both states are cleared before measuring, because the selected title is one character longer
    // and would shift the centred group.
    button.setHighlighted(false);
    button.setSelected(false);

    // The button is never shown, so the layout is asked for explicitly before the frames of its
    // parts are read.
    button.setFrame(QRectF(0, 0, 120, 44));
    button.layoutIfNeeded();
    const QRect image = button.imageView()->geometry(), title = button.titleLabel()->geometry();
    EXPECT_EQ(image.size(), QSize(20, 20));
    // QRect::right() is the last column inside the rectangle, left + width - 1, so the title
    // starts at right() + 1 when the two touch without a gap.
    EXPECT_EQ(title.left(), image.right() + 1); // side by side, centred as a group
    // The middle of the 120 wide button is 60. The tolerance of 1 takes up whole-pixel rounding
    // and right() being one less than the true edge.
    EXPECT_NEAR((image.left() + title.right()) / 2.0, 60, 1);
    // A left inset of 10 with a right inset of -10 moves the picture without squeezing it: both
    // edges go 10 to the right. The new position is read with no layout call in between, so
    // changing the insets must be enough to bring the geometry up to date.
    button.setImageEdgeInsets(EdgeInsets{0, 10, 0, -10});
    EXPECT_EQ(button.imageView()->geometry().left(), image.left() + 10);

    // A system button tints its template picture and fades when pressed.
    Button system(Button::Type::System);
    // The picture is black on purpose: as a template it lends only its shape, and the green read
    // back can come only from the tint.
    system.setImage(imageWithRenderingMode(square(10, Qt::black), ImageRenderingMode::Template));
    system.setTintColor(Qt::green);
    EXPECT_EQ(system.currentImage().pixelColor(5, 5), QColor(Qt::green));
    system.setHighlighted(true);
    EXPECT_LT(system.currentTitleColor().alphaF(), 0.5);
}

// Touches are followed from press to release. A release over the button ends in the inside event,
// one elsewhere in the outside event, and a disabled button reports neither these nor the press.
TEST(Button, TouchUpInsideOnlyForAReleaseOverTheButton)
{
    View screen;
    screen.resize(300, 300);
    auto *button = new Button(Button::Type::Custom, &screen);
    button->setFrame(QRectF(10, 10, 80, 40));
    QStringList events;
    button->addAction(ControlEvent::TouchDown, [&](Control *) { events << "down"; });
    button->addAction(ControlEvent::TouchUpInside, [&](Control *) { events << "inside"; });
    button->addAction(ControlEvent::TouchUpOutside, [&](Control *) { events << "outside"; });
    testsupport::tap(button);
    // This press starts a second touch after the complete tap, which already added "down" and
    // "inside". The highlight is checked while the touch is still held.
    testsupport::press(button, QPointF(5, 5));
    EXPECT_TRUE(button->isHighlighted());
    // The point is in the screen's coordinates, well clear of the button at 10 to 90 across and 10
    // to 50 down. The button that took the press must still learn of the release, or it would stay
    // highlighted.
    testsupport::release(&screen, QPointF(290, 290));
    EXPECT_EQ(events, QStringList({"down", "inside", "down", "outside"}));
    EXPECT_FALSE(button->isHighlighted());
    button->setEnabled(false);
    // The count stays at the 4 events of the two earlier touches, so not even the touch down gets
    // through.
    testsupport::tap(button);
    EXPECT_EQ(events.size(), 4);
}

// The function that makes the picture counts its calls in a shared counter. That shows both that
// it is not called early and that its result is kept for later presses.
TEST(Button, ABackgroundMadeOnFirstUseIsMadeOnceWhenItsStateFirstShows)
{
    View screen;
    screen.resize(100, 60);
    auto *button = new Button(Button::Type::Custom, &screen);
    button->setFrame(QRectF(0, 0, 100, 60));
    button->setBackgroundImage(square(10, Qt::green));
    int made = 0;
    button->setBackgroundImageOnFirstUse(
        [&made] {
            ++made;
            return square(10, Qt::red);
        },
        ControlState::Highlighted);
    screen.show();
    // Grabbing paints the button in its normal state, which must not call the function registered
    // for the highlighted one.
    EXPECT_EQ(button->grab().toImage().pixelColor(50, 30), QColor(Qt::green));
    EXPECT_EQ(made, 0) << "nothing pressed yet";

    testsupport::press(button);
    EXPECT_EQ(button->grab().toImage().pixelColor(50, 30), QColor(Qt::red));
    testsupport::release(button);
    EXPECT_EQ(button->grab().toImage().pixelColor(50, 30), QColor(Qt::green));
    // The second press shows red again while the counter stays at 1, so the picture came from the
    // first call.
    testsupport::press(button);
    EXPECT_EQ(button->grab().toImage().pixelColor(50, 30), QColor(Qt::red));
    testsupport::release(button);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(button->backgroundImageForState(ControlState::Highlighted).pixelColor(5, 5), QColor(Qt::red));

    // Asked for before it shows, it is made then; a picture set later replaces one not made yet.
    Button other(Button::Type::Custom);
    // The comma operator raises the counter and then returns the picture, so one expression does
    // both.
    other.setBackgroundImageOnFirstUse([&made] { return ++made, square(4, Qt::blue); }, ControlState::Selected);
    EXPECT_EQ(other.backgroundImageForState(ControlState::Selected).pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(made, 2);
    other.setBackgroundImageOnFirstUse([&made] { return ++made, square(4, Qt::blue); }, ControlState::Highlighted);
    // The plain picture takes the place of the function set just before it. That function never
    // runs, so the counter is still 2 after the picture is asked for.
    other.setBackgroundImage(square(4, Qt::yellow), ControlState::Highlighted);
    EXPECT_EQ(other.backgroundImageForState(ControlState::Highlighted).pixelColor(1, 1), QColor(Qt::yellow));
    EXPECT_EQ(made, 2);
    // Selected and highlighted together fall back on the selected picture, made or not.
    other.setSelected(true);
    other.setHighlighted(true);
    // The selected state already holds the blue picture made above; setting a new function must
    // drop it. The highlighted state has a yellow picture of its own, so cyan also proves that
    // selected wins when both are on. This one call brings the counter to 3.
    other.setBackgroundImageOnFirstUse([&made] { return ++made, square(4, Qt::cyan); }, ControlState::Selected);
    other.resize(4, 4);
    EXPECT_EQ(other.grab().toImage().pixelColor(1, 1), QColor(Qt::cyan));
    EXPECT_EQ(made, 3);
}

// The same text is measured at a fixed width under different line limits: one line by default, 0
// for no limit, and 2 as a cap on a text that needs at least three.
TEST(Label, LinesWrapAndAreLimited)
{
    Label label;
    label.setFont(systemFont(15));
    label.setText("第一行的文字很长很长很长很长很长，需要换到第二行甚至第三行才能放下全部内容");
    label.resize(120, 200);
    EXPECT_EQ(label.lineCount(), 1);
    const double oneLine = label.sizeThatFits({120, 1000}).height();
    label.setNumberOfLines(0);
    EXPECT_GE(label.lineCount(), 3);
    const double all = label.sizeThatFits({120, 1000}).height();
    // Three lines would be about 3 times the height of one; 2.5 leaves room for rounding and still
    // rules out two lines.
    EXPECT_GT(all, 2.5 * oneLine);
    label.setNumberOfLines(2);
    EXPECT_EQ(label.lineCount(), 2);
    EXPECT_NEAR(label.sizeThatFits({120, 1000}).height(), 2 * oneLine, 2);
    EXPECT_LE(label.sizeThatFits({120, 1000}).width(), 120);
}

TEST(Label, AfterEachChangeItMeasuresAndDrawsAsALabelMadeThatWay)
{
    // Changes applied one after the other to a label measured and drawn after each; a label
    // made with the same changes and nothing before must come out the same.
    AttributedString coloured;
    coloured.append(QStringLiteral("天安门"));
    TextAttributes red;
    red.foregroundColor = QColor(Qt::red);
    coloured.append(QStringLiteral("广场东侧的长安街"), red);
    // The order matters. Labels start with 0 lines allowed, so the last change is visible only
    // because the one before it set the limit to 1. A change that altered nothing on screen would
    // fail the comparison with the picture before it.
    const std::function<void(Label &)> changes[] = {
        [](Label &l) { l.setTextColor(Qt::blue); },
        [](Label &l) { l.setTextAlignment(TextAlignment::Center); },
        [](Label &l) { l.setText(QStringLiteral("北京市东城区东长安街，国家博物馆对面的路口")); },
        [](Label &l) { l.setFont(systemFont(19)); },
        [&](Label &l) { l.setAttributedText(coloured); },
        [](Label &l) { l.setNumberOfLines(1); },
        [](Label &l) { l.setNumberOfLines(0); },
    };
    // Gives a label the common starting settings and then the first upTo changes. With upTo 3 it
    // gets the colour, the alignment and the new text; with 0 just the starting settings.
    const auto made = [&](size_t upTo, Label &l) {
        l.setFont(systemFont(14));
        l.setNumberOfLines(0);
        l.setText(QStringLiteral("第一行的文字很长很长很长，需要换到第二行"));
        for (size_t i = 0; i < upTo; ++i)
            changes[i](l);
    };
    // Measures first and then sizes the label to that height, so the picture holds the whole text.
    // A wrong measurement therefore shows up in the image size as well.
    const auto look = [](Label &l) {
        const QSizeF measured = l.sizeThatFits({110, 1000});
        l.resize(110, qCeil(measured.height()));
        return std::make_pair(measured, l.grab().toImage());
    };
    Label changed;
    made(0, changed);
    // Measuring and drawing before the first change gives the label a layout to hold on to, so one
    // that is not renewed later would show as a difference.
    look(changed);
    for (size_t step = 1; step <= std::size(changes); ++step) {
        SCOPED_TRACE(step);
        const auto before = look(changed);
        changes[step - 1](changed);
        const auto after = look(changed);
        Label fresh;
        // The fresh label receives its settings without being measured or drawn in between, so
        // nothing from an earlier state can influence it.
        made(step, fresh);
        const auto expected = look(fresh);
        EXPECT_EQ(after.first, expected.first);
        EXPECT_EQ(after.second, expected.second);
        EXPECT_NE(after.second, before.second) << "the change shows";
        EXPECT_EQ(changed.lineCount(), fresh.lineCount());
    }
}

namespace {
// A text laid out and drawn by a text document, the way a label of any text can be: the
// reference for labels of plain runs, which lay their lines out without one.
struct DocumentText {
    // Only the first block is read below, so the text must be a single paragraph; a line break in
    // it would start another block whose lines are not counted.
    QTextDocument doc;
    // Height down to the bottom of the last line within the limit, not of the whole document.
    double height = 0;
    // Lines of the complete text, before the limit is applied; callers take the smaller of the two
    // themselves.
    int lines = 0;

    DocumentText(const AttributedString &text, const QFont &font, const QColor &color, int numberOfLines,
                 TextAlignment alignment, double width)
    {
        // A text document has a margin by default, which would offset the text and add to its
        // size.
        doc.setDocumentMargin(0);
        doc.setDefaultFont(font);
        QTextOption option;
        // Only a limit of exactly 1 turns wrapping off; 0 and 2 both wrap. Breaking anywhere is
        // the fallback for a word wider than the line.
        option.setWrapMode(numberOfLines != 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        const Qt::Alignment align = alignment == TextAlignment::Center  ? Qt::AlignHCenter
                                    : alignment == TextAlignment::Right ? Qt::AlignRight
                                                                        : Qt::AlignLeft;
        option.setAlignment(align);
        doc.setDefaultTextOption(option);
        doc.setTextWidth(width);
        QTextCursor cursor(&doc);
        QTextBlockFormat block;
        block.setAlignment(align);
        // The block format goes in before the text, so the runs inserted next land in a block that
        // is already aligned.
        cursor.setBlockFormat(block);
        for (const AttributedString::Run &run : text.runs()) {
            QTextCharFormat f;
            // A run without a font or colour of its own takes the label's, so a plain run and a
            // run with attributes can stand in one line.
            f.setFont(run.attributes.font.value_or(font));
            f.setForeground(run.attributes.foregroundColor.value_or(color));
            cursor.insertText(run.text, f);
        }
        doc.documentLayout();
        const QTextBlock b = doc.begin();
        const QRectF blockRect = doc.documentLayout()->blockBoundingRect(b);
        lines = b.layout()->lineCount();
        // Picks the last line to be shown. With 5 lines and a limit of 2 that is index 1; with a
        // limit of 0 it is index 4.
        const QTextLine last = b.layout()->lineAt((numberOfLines > 0 ? qMin(lines, numberOfLines) : lines) - 1);
        height = blockRect.top() + last.y() + last.height();
    }

    // Drawn into a label's bounds: centred vertically, one line aligned as a whole.
    QImage drawn(QSize size, int numberOfLines, TextAlignment alignment)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Text taller than the image starts at the top instead of above it, so its first line
        // stays visible.
        const double top = qMax(0.0, (size.height() - height) / 2.0);
        double x = 0;
        if (numberOfLines == 1) {
            if (alignment == TextAlignment::Center)
                x = (size.width() - doc.idealWidth()) / 2.0;
            else if (alignment == TextAlignment::Right)
                x = size.width() - doc.idealWidth();
            x = qMax(0.0, x);
        }
        p.translate(x, top);
        QAbstractTextDocumentLayout::PaintContext ctx;
        // The clip is in the translated coordinates, so it begins at -x to reach the left edge of
        // the image. Its height ends with the last line within the limit, which hides the
        // document's further lines.
        ctx.clip = QRectF(-x, 0, size.width(), qMin(height, double(size.height())));
        p.setClipRect(ctx.clip);
        doc.documentLayout()->draw(&p, ctx);
        return image;
    }
};

QImage labelPixels(QWidget &w)
{
    // Same format and transparent start as the reference picture, and the widget's own background
    // is left out, so the two images can be compared pixel for pixel.
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

// Combines 4 texts, 3 line limits, 3 alignments and 3 widths, 108 cases in all. Sizes are compared
// before pixels, so a failure tells whether the measuring or only the drawing differs.
TEST(Label, PlainRunsMeasureAndDrawAsATextDocumentOfThem)
{
    TextAttributes key;
    key.foregroundColor = QColor(0x1a, 0xad, 0x19);
    TextAttributes large;
    large.font = systemFont(22);
    large.foregroundColor = QColor(Qt::red);
    const auto runs = [](std::initializer_list<std::pair<QString, TextAttributes>> parts) {
        AttributedString s;
        for (const auto &[text, attributes] : parts)
            s.append(text, attributes);
        return s;
    };
    const struct {
        const char *what;
        AttributedString text;
    } texts[] = {
        {"one run", AttributedString(QStringLiteral("北京市东城区东长安街，国家博物馆对面的路口"))},
        {"a key in the middle", runs({{QStringLiteral("朝阳"), {}}, {QStringLiteral("公园"), key}, {QStringLiteral("南门停车场东侧"), {}}})},
        {"words and a larger run", runs({{QStringLiteral("Mixed 中文 and "), {}}, {QStringLiteral("bold words"), large}, {QStringLiteral(" after it  "), {}}})},
        {"one long word", AttributedString(QStringLiteral("Supercalifragilisticexpialidocious"))},
    };
    const int lineSettings[] = {1, 0, 2};
    const TextAlignment alignments[] = {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right};
    // At 12 even a short word has to be broken, while the wider two leave room for several
    // characters on a line.
    const int widths[] = {12, 110, 287};
    for (const auto &t : texts) {
        for (const int lines : lineSettings) {
            for (const TextAlignment alignment : alignments) {
                for (const int width : widths) {
                    SCOPED_TRACE(testing::Message() << t.what << ", lines " << lines << ", alignment " << int(alignment)
                                                    << ", width " << width);
                    Label label;
                    label.setFont(systemFont(15));
                    label.setTextColor(Qt::darkGray);
                    label.setNumberOfLines(lines);
                    label.setTextAlignment(alignment);
                    label.setAttributedText(t.text);
                    DocumentText reference(t.text, systemFont(15), Qt::darkGray, lines, alignment, width);
                    // The height offered is practically unlimited, so only the width and the line
                    // limit can shape the result.
                    const QSizeF measured = label.sizeThatFits({double(width), 1e6});
                    EXPECT_EQ(measured.height(), std::ceil(reference.height));
                    // Sizes are rounded up to whole points but never beyond the width offered: an
                    // ideal width of 95.3 gives 96 at width 110 and 12 at width 12.
                    EXPECT_EQ(measured.width(), qMin(std::ceil(reference.doc.idealWidth()), double(width)));
                    // A little taller than needed, so that the centring shows too.
                    label.resize(width, qCeil(measured.height()) + 7);
                    EXPECT_EQ(label.lineCount(), lines > 0 ? qMin(lines, reference.lines) : reference.lines);
                    EXPECT_EQ(labelPixels(label), reference.drawn(label.size(), lines, alignment));
                }
            }
        }
    }
}

// Four pictures in 0.4 seconds last 0.1 each. At 0.25 the third one shows, index 2; at 0.65 the
// second round is running; at 0.85 both rounds, 0.8 together, are over and the frame is -1.
TEST(ImageView, FrameAnimationRunsOnTheClockAndStopsAfterItsRepeats)
{
    ManualClock clock;
    ImageView view;
    view.setAnimationImages({square(4, Qt::red), square(4, Qt::green), square(4, Qt::blue), square(4, Qt::black)});
    view.setAnimationDuration(0.4);
    view.setAnimationRepeatCount(2);
    view.startAnimating();
    EXPECT_EQ(view.currentAnimationFrame(), 0);
    clock.advance(0.25);
    EXPECT_EQ(view.currentAnimationFrame(), 2);
    clock.advance(0.4);
    EXPECT_TRUE(view.isAnimating());
    clock.advance(0.2);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.currentAnimationFrame(), -1);
}

// A radius of 20 turns the 40 x 40 view into a circle. The pixel at 1, 1 lies about 26 from the
// centre, so it is cut away when the view clips and stays fully opaque when it does not.
TEST(ImageView, APictureIsCutToTheRoundedBoundsOnlyWhenTheViewClips)
{
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    for (const bool clips : {false, true}) {
        SCOPED_TRACE(clips);
        ImageView view(red);
        view.resize(40, 40);
        view.setCornerRadius(20);
        view.setClipsToBounds(clips);
        QImage shown(40, 40, QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
        view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::red));
        EXPECT_EQ(shown.pixelColor(1, 1).alpha(), clips ? 0 : 255);
    }
}

// The picture moves 12 steps a second, so 0.25 seconds is 3 steps. The step is read after starting
// and compared modulo 12, so the test holds whichever step it begins on.
TEST(ActivityIndicator, TurnsWhileAnimatingAndHidesWhenStopped)
{
    ManualClock clock;
    View host;
    auto *spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Large, &host);
    host.show();
    EXPECT_EQ(spinner->size(), QSize(37, 37));
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isVisible());
    const int step = spinner->currentStep();
    clock.advance(0.25);
    EXPECT_EQ(spinner->currentStep(), (step + 3) % 12);
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isVisible());
}

TEST(Gestures, TapDoubleTapAndLongPress)
{
    ManualClock clock;
    View view;
    view.resize(200, 200);
    QStringList fired;
    auto *single = new TapGestureRecognizer([&](GestureRecognizer *) { fired << "tap"; });
    auto *twice = new TapGestureRecognizer([&](GestureRecognizer *) { fired << "double"; }, 2);
    // Without this dependency the first touch of a double tap would already count as a single one.
    single->requireGestureRecognizerToFail(twice);
    // The handler can be called for later states of the same press too; counting only the
    // beginning gives one entry per hold.
    auto *hold = new LongPressGestureRecognizer([&](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Began)
            fired << "hold";
    });
    addGestureRecognizer(&view, single);
    addGestureRecognizer(&view, twice);
    addGestureRecognizer(&view, hold);

    testsupport::tap(&view);
    EXPECT_TRUE(fired.isEmpty()); // waiting to see whether a second tap comes
    clock.advance(TapGestureRecognizer::kTapInterval);
    EXPECT_EQ(fired, QStringList{"tap"});

    fired.clear();
    testsupport::tap(&view);
    // The second tap falls within the waiting time. The full second afterwards gives a wrongly
    // delayed single tap the chance to appear.
    clock.advance(0.1);
    testsupport::tap(&view);
    clock.advance(1);
    EXPECT_EQ(fired, QStringList{"double"});

    fired.clear();
    testsupport::press(&view);
    // By 0.6 seconds the long press has begun, so the release that follows must not count as a
    // tap.
    clock.advance(0.6);
    testsupport::release(&view);
    clock.advance(1);
    EXPECT_EQ(fired, QStringList{"hold"});
}

// The recognizer sits on the view but the touch starts on the button inside it. Once the pan takes
// over, the button gets a cancel instead of a click, and a later plain tap must work as usual.
TEST(Gestures, PanReportsTranslationAndVelocityAndCancelsTheButtonUnderIt)
{
    ManualClock clock;
    View view;
    view.resize(300, 300);
    auto *button = new Button(Button::Type::Custom, &view);
    button->setFrame(QRectF(0, 0, 300, 100));
    int clicks = 0;
    int cancels = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control *) { ++clicks; });
    button->addAction(ControlEvent::TouchCancel, [&](Control *) { ++cancels; });
    QList<GestureRecognizer::State> states;
    QPointF translation, velocity;
    auto *pan = new PanGestureRecognizer([&](GestureRecognizer *g) {
        states << g->state();
        translation = static_cast<PanGestureRecognizer *>(g)->translationInView();
        velocity = static_cast<PanGestureRecognizer *>(g)->velocityInView();
    });
    addGestureRecognizer(&view, pan);
    // Six moves of 20 points, one every 0.02 seconds, cover the 120 points of the expected
    // translation.
    testsupport::drag(button, QPointF(20, 50), QPointF(140, 50), 6, &clock, 0.02);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), GestureRecognizer::State::Began);
    EXPECT_EQ(states.last(), GestureRecognizer::State::Ended);
    EXPECT_EQ(translation, QPointF(120, 0));
    EXPECT_NEAR(velocity.x(), 1000, 50); // 20 points per 20 ms
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(cancels, 1);
    // A tap on the button is the button's.
    testsupport::tap(button);
    EXPECT_EQ(clicks, 1);
}

TEST(Animation, ZeroLengthWhenOffAndOnTheClockWhenOn)
{
    QList<double> steps;
    bool done = false;
    // This part relies on animations being off when the test starts. The single step at 1.0 and
    // the completion both happen inside the call, without a clock.
    Animation::animate(0.3, [&](double t) { steps << t; }, [&](bool) { done = true; });
    EXPECT_EQ(steps, QList<double>{1.0});
    EXPECT_TRUE(done);

    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    steps.clear();
    done = false;
    Cancelable c = Animation::animate(0.3, [&](double t) { steps << t; }, [&](bool) { done = true; });
    // Just short of the 0.3 seconds, so the animation must still be running; the next 0.01 reaches
    // the end, which has to deliver a final step of exactly 1.0.
    clock.advance(0.29);
    EXPECT_FALSE(done);
    EXPECT_GT(steps.size(), 5);
    clock.advance(0.01);
    EXPECT_TRUE(done);
    EXPECT_EQ(steps.last(), 1.0);

    done = false;
    // An animation may have no step function. After the cancel its completion must stay silent,
    // even when the clock runs far past the end.
    c = Animation::animate(0.3, {}, [&](bool) { done = true; });
    c.cancel();
    clock.advance(1);
    EXPECT_FALSE(done);
}

TEST(AlertController, AnActionSheetPutsCancelApartAndATapBesideItCancels)
{
    Window window;
    auto *root = new ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto *sheet = new AlertController("", "选择图片来源", AlertController::Style::ActionSheet);
    QStringList picked;
    for (const char *title : {"拍照", "从相册选择"})
        sheet->addAction(new AlertAction(title, AlertAction::Style::Default, [&](AlertAction *a) { picked << a->title(); }));
    sheet->addAction(new AlertAction("取消", AlertAction::Style::Cancel, [&](AlertAction *a) { picked << a->title(); }));
    root->presentViewController(sheet, false);
    // Actions keep the order in which they were added, so index 2 is the cancel action and index 0
    // the first choice.
    Button *cancel = sheet->buttonForAction(sheet->actions()[2]);
    Button *camera = sheet->buttonForAction(sheet->actions()[0]);
    // The buttons may sit in different parent views, so both frames are converted to window
    // coordinates before they are compared.
    const QRectF cancelFrame = convertRect(cancel, QRectF(cancel->rect()), &window);
    const QRectF cameraFrame = convertRect(camera, QRectF(camera->rect()), &window);
    EXPECT_GT(cancelFrame.top(), cameraFrame.bottom() + 7); // its own block below the others
    EXPECT_LE(cancelFrame.bottom(), 812 - 34);
    testsupport::screenshot(&window, "platform-action-sheet");
    // The point is beside the sheet's buttons. The tap has to run the cancel action's own handler
    // once and also dismiss the sheet.
    testsupport::tap(sheet->view(), QPointF(187, 200));
    EXPECT_EQ(picked, QStringList{"取消"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(ImageView, CapInsetsKeepTheEdgesAndRoundedCornersClip)
{
    // A 30 x 30 picture: a red frame 10 wide around a blue middle.
    QImage frame(30, 30, QImage::Format_ARGB32);
    frame.fill(Qt::red);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            frame.setPixel(x, y, QColor(Qt::blue).rgba());
    // Stretched to 100 x 60, the caps stay 10 wide and the blue middle spans 10 to 90 across and
    // 10 to 50 down. The points sampled below lie in the left cap, the right cap, the middle and
    // the bottom cap.
    ImageView view(resizableImageWithCapInsets(frame, EdgeInsets{10, 10, 10, 10}));
    view.resize(100, 60);
    // Renders the view again on each call, so a reading reflects its current state.
    auto pixel = [&](int x, int y) {
        const QImage shot = view.grab().toImage();
        return QColor(shot.pixel(x, y));
    };
    EXPECT_EQ(pixel(5, 30), QColor(Qt::red));   // the left cap keeps its 10 points
    EXPECT_EQ(pixel(95, 30), QColor(Qt::red));
    EXPECT_EQ(pixel(50, 30), QColor(Qt::blue)); // the middle stretches
    EXPECT_EQ(pixel(50, 55), QColor(Qt::red));

    ImageView round(square(40, Qt::red));
    round.resize(40, 40);
    // With a radius of 12 the corner pixel is about 17 from the centre of its arc, so it falls
    // outside and turns transparent.
    round.setCornerRadius(12);
    round.setClipsToBounds(true);
    const QImage clipped = round.grab().toImage();
    EXPECT_EQ(qAlpha(clipped.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(clipped.pixel(20, 20)), QColor(Qt::red));
    // The bottom left pixel at 0, 39 must be red now, while the top corner remains cut.
    round.setRoundsTopCornersOnly(true);
    const QImage top = round.grab().toImage();
    EXPECT_EQ(qAlpha(top.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(top.pixel(0, 39)), QColor(Qt::red));
}
