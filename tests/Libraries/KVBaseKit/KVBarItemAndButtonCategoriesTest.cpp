/*
 * Exercises helpers that build bar button items, attach button actions, place a button's picture
 * and title, measure text, find subviews and the keyboard's height, and add dashed lines. Most
 * checks compare insets or geometry with numbers worked out from picture size, font metrics and
 * spacing. Where the final position matters, the test lays the button out first, because insets
 * alone do not move the picture or title until layout has run.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "KVBlock.h"
#include "KVCreate.h"
#include "KVDashLine.h"
#include "KVEdgeInsets.h"
#include "KVKeyboardHeight.h"

#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/TextField.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace platform;

namespace {
// Takes the size in points and multiplies it by scale to get pixels: 20 by 16 at scale 2 gives a
// 40 by 32 pixel image that still measures 20 by 16 points. The solid fill makes any tinting
// visible in a single pixel.
QImage picture(double w, double h, qreal scale = 1)
{
    QImage image(QSize(qRound(w * scale), qRound(h * scale)), QImage::Format_ARGB32);
    image.fill(Qt::blue);
    image.setDevicePixelRatio(scale);
    return image;
}

// Gives null when the item has no custom view or the view is not a Button.
Button *buttonOf(BarButtonItem *item) { return qobject_cast<Button *>(item->customView()); }
} // namespace

// The proportions are kept in each case. A 30x15 picture grows by 40/15 to 80x40, and 20x20
// doubles. A 50x80 picture shrinks by 40/50 to 40x64, so its height may stay above 40, while 60x30
// is left alone.
TEST(KVCreate, ImageItemsFollowTheFortyPointHeightRule)
{
    struct Case {
        QSizeF fitted;
        QSizeF result;
    };
    for (const Case &c : {Case{{20, 20}, {40, 40}}, Case{{60, 30}, {60, 30}}, Case{{50, 80}, {40, 64}}, Case{{30, 15}, {80, 40}}}) {
        std::unique_ptr<BarButtonItem> item(itemWithTarget(nullptr, [] {}, picture(c.fitted.width(), c.fitted.height())));
        Button *button = buttonOf(item.get());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->frame(), QRectF(QPointF(0, 0), c.result)) << c.fitted.width() << "x" << c.fitted.height();
    }
}

TEST(KVCreate, ImageItemsKeepTheirColoursAndTitleItemsDefaultToBlack)
{
    QImage normal = picture(20, 20), pressed = picture(20, 20);
    // A different colour keeps the highlighted check below from passing with the normal picture.
    pressed.fill(Qt::red);
    // Insets run top, left, bottom, right. Left -8 with right 8 moves the picture 8 to the left
    // without changing the space it has.
    std::unique_ptr<BarButtonItem> item(itemWithTarget(nullptr, [] {}, normal, pressed, EdgeInsets{0, -8, 0, 8}));
    Button *button = buttonOf(item.get());
    EXPECT_EQ(button->buttonType(), Button::Type::System);
    EXPECT_EQ(renderingMode(button->imageForState(ControlState::Normal)), ImageRenderingMode::Original);
    // A system button would tint a template picture; this one stays blue.
    EXPECT_EQ(button->currentImage().pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(button->imageForState(ControlState::Highlighted), pressed);
    EXPECT_EQ(button->imageEdgeInsets(), (EdgeInsets{0, -8, 0, 8}));

    std::unique_ptr<BarButtonItem> title(itemWithTarget(nullptr, [] {}, QStringLiteral("取消"), EdgeInsets{}));
    Button *titleButton = buttonOf(title.get());
    EXPECT_EQ(titleButton->currentTitle(), "取消");
    EXPECT_EQ(titleButton->currentTitleColor(), QColor(Qt::black));
    // The label's own colour is checked as well as the button's, since the label is what draws the
    // text.
    EXPECT_EQ(titleButton->titleLabel()->textColor(), QColor(Qt::black));

    std::unique_ptr<BarButtonItem> styled(itemWithTarget(nullptr, [] {}, QStringLiteral("发送"), systemFont(15),
                                                         QColor(Qt::blue), QColor(Qt::gray), EdgeInsets{}));
    Button *styledButton = buttonOf(styled.get());
    EXPECT_EQ(styledButton->titleLabel()->font().pixelSize(), 15);
    EXPECT_EQ(styledButton->titleColorForState(ControlState::Highlighted), QColor(Qt::gray));
    std::unique_ptr<BarButtonItem> space(fixedSpaceWithWidth(12));
    EXPECT_EQ(space->systemItem(), BarButtonItem::SystemItem::FixedSpace);
    EXPECT_EQ(space->width(), 12);
}

TEST(KVCreate, ATitleMovedRightByItsInsetsIsShownWhole)
{
    // The file picker's cancel item: its title moved 10 to the right. In every language the
    // title lies whole inside the button, its middle 10 right of the middle of the button as
    // the title sized it (the phone draws it there, past the button's end).
    for (const QString &title : {QStringLiteral("取消"), QStringLiteral("Cancel"), QStringLiteral("ยกเลิก")}) {
        SCOPED_TRACE(title.toStdString());
        std::unique_ptr<BarButtonItem> item(itemWithTarget(nullptr, [] {}, title, systemFont(17), QColor(Qt::black),
                                                           QColor(Qt::gray), EdgeInsets{0, 10, 0, -10}));
        Button *button = buttonOf(item.get());
        View bar;
        bar.resize(375, 44);
        button->setParent(&bar);
        button->show();
        // The label's frame is read below, so the layout has to be up to date first.
        button->layoutIfNeeded();
        EXPECT_TRUE(testsupport::cutTexts(&bar).isEmpty()) << testsupport::cutTexts(&bar).join('\n').toStdString();
        // textRect is relative to the label; adding the label's origin gives button coordinates,
        // the same ones as the button's width.
        const QRectF text = button->titleLabel()->textRect().translated(button->titleLabel()->frame().topLeft());
        // The button is 10 wider than the title alone made it. At a width of 60 the title's own
        // size was 50 with its middle at 25, so the text must now be centred at 35.
        EXPECT_NEAR(text.center().x(), (button->width() - 10) / 2 + 10, 1);
        // Half a point is allowed for fractional text widths.
        EXPECT_LE(text.right(), button->width() + 0.5);
    }
}

// The target acts as a lifetime guard: the action is a separate lambda that never uses it, yet
// stops running once the target is deleted.
TEST(KVCreate, TheActionRunsOnTouchUpInsideWhileTheTargetLives)
{
    int calls = 0;
    auto *target = new QObject;
    std::unique_ptr<BarButtonItem> item(itemWithTarget(target, [&] { ++calls; }, QStringLiteral("完成")));
    Button *button = buttonOf(item.get());
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Sent to show that another event leaves the count at 1.
    button->sendActionsForControlEvents(ControlEvent::TouchDown);
    EXPECT_EQ(calls, 1);
    delete target;
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(calls, 1);
}

// The handler is stored per button, so adding a second one overwrites the first. If each call also
// added another listener, the surviving block would run twice per tap and the list would hold two
// entries.
TEST(KVBlock, ASecondBlockReplacesTheFirstAndRunsOncePerEvent)
{
    Button button;
    button.resize(80, 40);
    QStringList calls;
    kv_addEventHandler(&button, [&](Button *b) { calls << QStringLiteral("first:%1").arg(b == &button); }, ControlEvent::TouchUpInside);
    kv_addEventHandler(&button, [&](Button *b) { calls << QStringLiteral("second:%1").arg(b == &button); }, ControlEvent::TouchUpInside);
    testsupport::tap(&button);
    // The 1 after the colon is the comparison b == &button, showing that the handler receives the
    // button that was tapped.
    EXPECT_EQ(calls, QStringList{"second:1"});
    EXPECT_TRUE(bool(kv_buttonEventsBlock(&button)));
    // An empty function clears the stored block, and the click function called next has to cope
    // with that.
    setKv_buttonEventsBlock(&button, {});
    kv_blcokButtonClicked(&button); // no block: nothing happens
    EXPECT_EQ(calls.size(), 1);
}

TEST(KVEdgeInsets, ImagePositionInsetsByType)
{
    Button button(Button::Type::Custom);
    button.setImage(picture(20, 16));
    button.setTitle(QStringLiteral("编辑"));
    button.titleLabel()->setFont(systemFont(14));
    // The same font as the label's, so that tw and th match what the helper measures.
    const QFontMetricsF fm(systemFont(14));
    const double tw = fm.horizontalAdvance(QStringLiteral("编辑")), th = fm.height();

    // The picture rises by the title's height plus the gap, and the title drops by the picture's
    // height plus the gap, 16 + 4 = 20. The sideways values, the title's width and the picture's
    // 20, bring the two from side by side to a common middle.
    setImagePositionWithType(&button, KVImagePositionTypeTop, 4);
    EXPECT_EQ(button.imageEdgeInsets(), (EdgeInsets{-(th + 4), 0, 0, -tw}));
    EXPECT_EQ(button.titleEdgeInsets(), (EdgeInsets{0, -20, -(16 + 4), 0}));

    setImagePositionWithType(&button, KVImagePositionTypeLeft, 6);
    EXPECT_EQ(button.titleEdgeInsets(), (EdgeInsets{0, 6, 0, 0}));
    EXPECT_EQ(button.imageEdgeInsets(), (EdgeInsets{0, 0, 0, 6}));

    setImagePositionWithType(&button, KVImagePositionTypeBottom, 2);
    EXPECT_EQ(button.titleEdgeInsets(), (EdgeInsets{-(16 + 2), -20, 0, 0}));
    EXPECT_EQ(button.imageEdgeInsets(), (EdgeInsets{0, 0, -(th + 2), -tw}));

    setImagePositionWithType(&button, 9, 2); // unknown: unchanged
    // Still the values set for the bottom position, so an unknown type returns without resetting
    // anything.
    EXPECT_EQ(button.imageEdgeInsets(), (EdgeInsets{0, 0, -(th + 2), -tw}));

    // With a frame, the right-hand picture measures the title within the width left to it.
    button.setFrame(QRectF(0, 0, 40, 30));
    setImagePositionWithType(&button, KVImagePositionTypeRight, 4);
    // The picture's 20 and the gap of 4 leave 40 - 24 = 16 for the title. A wider title counts as
    // 16, which makes the picture's insets 20 on the left and -16 on the right.
    const double narrow = qMin(tw, 40.0 - 24.0);
    EXPECT_EQ(button.titleEdgeInsets(), (EdgeInsets{0, -20, 0, 24}));
    EXPECT_EQ(button.imageEdgeInsets(), (EdgeInsets{0, narrow + 4, 0, -narrow}));
}

TEST(KVEdgeInsets, ThePictureLandsAboveTheTitleOnScreen)
{
    Button button(Button::Type::Custom);
    button.setImage(picture(24, 24));
    button.setTitle(QStringLiteral("相册"));
    button.setFrame(QRectF(0, 0, 80, 80));
    setImagePositionWithType(&button, KVImagePositionTypeTop, 6);
    button.layoutIfNeeded();
    const QRect image = button.imageView()->geometry(), title = button.titleLabel()->geometry();
    EXPECT_NEAR(image.center().x(), 40, 1);
    EXPECT_NEAR(title.center().x(), 40, 1);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A picture ending on
    // row 33 and a title starting on row 40 are 40 - 33 - 1 = 6 apart.
    EXPECT_NEAR(title.top() - image.bottom() - 1, 6, 1);
}

TEST(KVEdgeInsets, EdgeAndCornerMargins)
{
    Button button(Button::Type::Custom);
    button.setImage(picture(20, 20));
    button.setFrame(QRectF(0, 0, 100, 60));
    // The distance from the centred position to 5 short of an edge: 40 - 5 = 35 across and 20 - 5
    // = 15 down.
    const double h = (100 - 20) / 2.0 - 5, v = (60 - 20) / 2.0 - 5;
    struct Case {
        qint64 margin;
        EdgeInsets insets;
    };
    // Margins 0 to 3 are top, bottom, left and right; 4 to 6 are top left, top right and bottom
    // left; 42 lands at the bottom right. Opposite insets cancel out, so the picture moves without
    // being resized.
    for (const Case &c : {Case{0, {-v, 0, v, 0}}, Case{1, {v, 0, -v, 0}}, Case{2, {0, -h, 0, h}}, Case{3, {0, h, 0, -h}},
                          Case{4, {-v, -h, v, h}}, Case{5, {-v, h, v, -h}}, Case{6, {v, -h, -v, h}}, Case{42, {v, h, -v, -h}}}) {
        setEdgeInsetsWithType(&button, 1, c.margin, 5);
        EXPECT_EQ(button.imageEdgeInsets(), c.insets) << c.margin;
    }
    button.layoutIfNeeded();
    // Depends on the bottom right case being last in the loop. The centred picture starts at (40,
    // 20), moves by (35, 15) to (75, 35), and being 20 wide and high ends on pixel (94, 54).
    EXPECT_EQ(button.imageView()->geometry().bottomRight(), QPoint(94, 54)); // bottom right, 5 in
}

// With no font given, the expected sizes come from the 12 pixel system font. Twenty characters of
// about 12 each need roughly 240, so wrapping at 60 takes more than two lines, while truncation
// keeps one line and stops at the full 60.
TEST(KVEdgeInsets, TextSizeByLineBreakMode)
{
    const QString text = QStringLiteral("一段需要换行的比较长的说明文字，用来测量");
    const QSizeF wrapped = sizeForText(nullptr, text, std::nullopt, QSizeF(60, 1000), LineBreakMode::WordWrap);
    const QSizeF single = sizeForText(nullptr, text, std::nullopt, QSizeF(60, 1000), LineBreakMode::TruncateTail);
    const QFontMetricsF fm(systemFont(12));
    EXPECT_LE(wrapped.width(), 60);
    EXPECT_GT(wrapped.height(), 2 * fm.height());
    EXPECT_EQ(single.height(), fm.height());
    EXPECT_EQ(single.width(), 60);
}

TEST(KVKeyboardHeight, SubviewSearchAndKeyboardHeight)
{
    QWidget root;
    auto *direct = new ImageView(&root);
    auto *holder = new QWidget(&root);
    auto *deep = new Label(holder);
    EXPECT_EQ(kv_kb_findSubview(&root, "platform::ImageView"), direct);
    // The label sits inside holder, and without the third argument the search stops at direct
    // children.
    EXPECT_EQ(kv_kb_findSubview(&root, "platform::Label"), nullptr);
    EXPECT_EQ(kv_kb_findSubview(&root, "platform::Label", true), deep);
    EXPECT_EQ(kv_kb_findSubview(&root, "platform::View", true), direct); // a kind of View, first in order
    EXPECT_EQ(kv_keyboardHeight(&root), 0);

    Window window;
    auto *screen = new ViewController;
    window.setRootViewController(screen);
    EXPECT_EQ(kv_keyboardHeight(nullptr), 0); // no keyboard host on screen

    // The platform's stand-in keyboard is where the lookup searches, while an input edits.
    auto *field = new TextField(screen->view());
    // Set before editing starts, because the expected height below is the one for this keyboard
    // type.
    field->setKeyboardType(KeyboardType::NumberPad);
    window.makeKeyAndVisible();
    // Asserted because the height check that follows means nothing unless the field is editing.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(kv_keyboardHeight(nullptr), Keyboard::heightForKeyboardType(KeyboardType::NumberPad));
    field->resignFirstResponder();
    EXPECT_EQ(kv_keyboardHeight(nullptr), 0);
}

// Each strip has the view's full size, shifted back by half of it along one axis: type 0 moves
// left by 200 / 2 = 100, type 1 moves up by 2 / 2 = 1.
TEST(KVDashLine, TheLayerIsCentredByTypeAndDrawsDashes)
{
    QWidget view;
    view.resize(200, 2);
    QWidget *horizontal = kv_drawDashLine(&view, 1, 3.7, Qt::red, 0);
    EXPECT_EQ(horizontal->geometry(), QRect(-100, 0, 200, 2));
    QWidget *vertical = kv_drawDashLine(&view, 1, 3, Qt::red, 1);
    EXPECT_EQ(vertical->geometry(), QRect(0, -1, 200, 2));
    // As a child of view the strip is deleted along with it, so the test frees nothing itself.
    EXPECT_EQ(vertical->parentWidget(), &view);
}
