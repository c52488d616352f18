// The draggable unread bubble: sizing, the drag's states, the break distance decided at release,
// the sticky path's cases, the burst on the clock and what stays in the window.
#include "QNBubbleAnimationView.h"
#include "QNBubbleButton.h"
#include "Theme.h"

#include <TestSupport.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <cmath>

using testsupport::ManualClock;

namespace {

struct BubbleDrag : ::testing::Test {
    ManualClock clock;
    platform::Window window;
    platform::ViewController *root = new platform::ViewController;
    QPointer<QNBubbleButton> button;
    QStringList calls;
    const QPointF center{200, 300}; // in the window

    void SetUp() override
    {
        platform::Window::setAppDelegateWindow(&window);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        button = new QNBubbleButton(center, 18, 3, [this](QNBubbleButton *) { calls << "dismiss"; }, root->view());
        button->setMoveBeginBlock([this](QNBubbleButton *) { calls << "begin"; });
        button->setMoveCancelBlock([this](QNBubbleButton *) { calls << "cancel"; });
        button->switchBubbleBlueColor(false);
    }
    void TearDown() override
    {
        platform::Window::setAppDelegateWindow(nullptr);
        testsupport::drainEvents();
    }
    // Window points to the button's coordinates.
    QPointF at(const QPointF &windowPoint) const { return button->mapFrom(&window, windowPoint.toPoint()); }
    // A drag that starts at the badge, begins 11 points to the right and is let go `travel`
    // points further on (the pan begins once the finger has moved more than 10 points).
    void dragAndRelease(double travel)
    {
        testsupport::press(button, at(center));
        testsupport::moveTouch(button, at(center + QPointF(11, 0)));
        testsupport::moveTouch(button, at(center + QPointF(11 + travel, 0)));
        testsupport::release(button, at(center + QPointF(11 + travel, 0)));
    }
    QNBubbleAnimationView *drawing() { return button->bubbleAnimationView(); }
};

} // namespace

TEST(Bubble, SizingFollowsTheCountAndTheBadgeHeight)
{
    struct Case {
        double height;
        qint32 count;
        bool shown;
        double width;
        QString text;
        double fontSize;
    };
    const Case cases[] = {
        {18, 0, false, 18, {}, 12},       {18, -3, false, 18, {}, 12},      {18, 1, true, 18, "1", 12},
        {18, 9, true, 18, "9", 12},       {18, 10, true, 27, "10", 12},     {18, 99, true, 27, "99", 12},
        {18, 100, true, 27, "99+", 10},   {14, 9, true, 14, "9", 10},       {14, 10, true, 14, "10", 10},
        {14, 99, true, 14, "99", 10},     {14, 100, true, 27, "99+", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("height %1 count %2").arg(c.height).arg(c.count).toStdString());
        QWidget host;
        host.resize(100, 100);
        QNBubbleButton b(QPointF(50, 50), c.height, 1, {}, &host);
        host.show();
        b.setBagdeNumber(c.count);
        EXPECT_EQ(b.frame(), QRectF(30, 30, 40, 40));
        EXPECT_EQ(b.isVisibleTo(&host), c.shown);
        if (!c.shown)
            continue;
        // The body grows around the button's centre and stays a pill of radius h / 2.
        // Frames are whole points.
        EXPECT_EQ(b.bgView()->frame(), QRectF(QRectF(20 - c.width / 2, 20 - c.height / 2, c.width, c.height).toRect()));
        EXPECT_EQ(b.bgView()->cornerRadius(), c.height / 2);
        EXPECT_EQ(b.bagdeNumLabel()->frame(), QRectF(0, 0, c.width, c.height));
        EXPECT_EQ(b.bagdeNumLabel()->text(), c.text);
        EXPECT_EQ(b.bagdeNumLabel()->font().pixelSize(), c.fontSize);
        EXPECT_EQ(b.bgView()->image().pixelColor(0, 0), redPointColor());
    }
    QNBubbleButton blue(QPointF(20, 20), 18, 5, {});
    blue.switchBubbleBlueColor(true);
    EXPECT_EQ(blue.bgView()->image().pixelColor(0, 0), textLightGrayColor());
}

TEST_F(BubbleDrag, AReleaseAtTheBreakDistanceSnapsBackAndJustBeyondItBursts)
{
    // Exactly 8 × radius (72 points) from where the drag began: back to the badge.
    dragAndRelease(72);
    EXPECT_EQ(calls, QStringList({"begin", "cancel"}));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(drawing()->parentWidget(), nullptr);
    EXPECT_EQ(button->touchesStartPotin(), center + QPointF(11, 0));
    ASSERT_NE(button->bombImageView(), nullptr);
    EXPECT_FALSE(button->bombImageView()->isAnimating());

    // One point further: the burst at the finger, the owner told; the badge shows until the
    // owner sets the count.
    calls.clear();
    dragAndRelease(73);
    EXPECT_EQ(calls, QStringList({"begin", "dismiss"}));
    EXPECT_EQ(drawing()->parentWidget(), nullptr);
    platform::ImageView *bomb = button->bombImageView();
    EXPECT_EQ(bomb->parentWidget(), window.overlayLayer());
    EXPECT_EQ(bomb->frame(), QRectF(center.x() + 84 - 17, center.y() - 17, 34, 34));
    EXPECT_TRUE(bomb->isAnimating());
    EXPECT_EQ(button->bagdeNumber(), 3);
    EXPECT_TRUE(button->isVisible());

    // Five frames in 0.25 s on the clock, once.
    QList<int> frames;
    for (int i = 0; i < 5; ++i) {
        frames << bomb->currentAnimationFrame();
        clock.advance(0.05);
    }
    EXPECT_EQ(frames, QList<int>({0, 1, 2, 3, 4}));
    EXPECT_FALSE(bomb->isAnimating());
    EXPECT_EQ(bomb->animationImages().size(), 5);
}

TEST_F(BubbleDrag, TheDrawingFollowsTheFingerAndStaysBrokenOnceTheLinkBreaks)
{
    testsupport::press(button, at(center));
    testsupport::moveTouch(button, at(center + QPointF(0, 11)));
    // Begun: the badge hides and its drawing lies in the window's overlay, linked.
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(drawing()->parentWidget(), window.overlayLayer());
    EXPECT_EQ(drawing()->frame(), QRectF(window.rect()));
    EXPECT_EQ(drawing()->oringinCenter(), center);
    EXPECT_EQ(drawing()->radius(), 9);
    EXPECT_EQ(drawing()->maxDistance(), 72);
    EXPECT_EQ(drawing()->badgeNumber(), 3);
    EXPECT_EQ(drawing()->borderColor(), redPointColor());

    testsupport::moveTouch(button, at(center + QPointF(30, 40))); // 50 from the badge
    EXPECT_EQ(drawing()->currentState(), QNBubbleAnimationView::StateLinked);
    EXPECT_DOUBLE_EQ(drawing()->currentDistance(), 50);
    EXPECT_DOUBLE_EQ(drawing()->fromRadius(), 9 - 4.5);
    EXPECT_DOUBLE_EQ(drawing()->toRadius(), 9 - 2.5);
    EXPECT_DOUBLE_EQ(drawing()->viscosity(), 1 - 50.0 / 72);
    EXPECT_FALSE(drawing()->isBroken());

    testsupport::moveTouch(button, at(center + QPointF(0, 73)));
    EXPECT_EQ(drawing()->currentState(), QNBubbleAnimationView::StateBroken);
    testsupport::moveTouch(button, at(center + QPointF(0, 20)));
    EXPECT_EQ(drawing()->currentState(), QNBubbleAnimationView::StateBroken) << "broken until the next drag";
    EXPECT_TRUE(drawing()->isBroken());
    // Let go 9 points from where the drag began: back, though the link broke on the way.
    testsupport::release(button, at(center + QPointF(0, 20)));
    EXPECT_EQ(calls, QStringList({"begin", "cancel"}));

    // The next drag starts linked, with the shape of its own start, not the end of the last.
    testsupport::press(button, at(center));
    testsupport::moveTouch(button, at(center + QPointF(-11, 0)));
    EXPECT_EQ(drawing()->currentState(), QNBubbleAnimationView::StateLinked);
    EXPECT_EQ(drawing()->currentMovingPoint(), center);
    EXPECT_EQ(drawing()->currentDistance(), 0);
    EXPECT_EQ(drawing()->fromRadius(), 9);
    EXPECT_EQ(drawing()->toRadius(), 9);
    EXPECT_EQ(drawing()->viscosity(), 1);
    testsupport::release(button, at(center + QPointF(-11, 0)));
}

TEST_F(BubbleDrag, ACancelledDragAndAMissingDismissBlockBothLeaveTheBadgeAsItWas)
{
    testsupport::press(button, at(center));
    testsupport::moveTouch(button, at(center + QPointF(0, 20)));
    button->panGesture()->setEnabled(false); // the system takes the touch away
    EXPECT_EQ(calls, QStringList({"begin", "cancel"}));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(drawing()->parentWidget(), nullptr);
    testsupport::release(button, at(center + QPointF(0, 20)));
    button->panGesture()->setEnabled(true);

    calls.clear();
    button->setDismissCallBackBlock({});
    dragAndRelease(150);
    EXPECT_EQ(calls, QStringList({"begin"}));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->bagdeNumber(), 3);
    EXPECT_FALSE(button->bombImageView()->isAnimating());
    EXPECT_EQ(drawing()->parentWidget(), nullptr);
}

TEST_F(BubbleDrag, TheDrawingAndTheBurstLeaveTheWindowWithTheirButton)
{
    dragAndRelease(100);
    QPointer<platform::ImageView> bomb = button->bombImageView();
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->parentWidget(), window.overlayLayer());

    // Deleted in the middle of a drag.
    testsupport::press(button, at(center));
    testsupport::moveTouch(button, at(center + QPointF(0, 30)));
    QPointer<QNBubbleAnimationView> shown = drawing();
    ASSERT_EQ(shown->parentWidget(), window.overlayLayer());
    delete button.data();
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(bomb.isNull());
    EXPECT_TRUE(window.overlayLayer()->findChildren<QWidget *>().isEmpty());
    testsupport::release(root->view(), center + QPointF(0, 30)); // the root view lies at the window origin
}

TEST(BubblePath, TheStickyShapeOfTwoCircles)
{
    using V = QNBubbleAnimationView;
    const auto circle = [](QPointF c, double r) { return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r); };
    const auto near = [](const QRectF &a, const QRectF &b) {
        return std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01 &&
               std::abs(a.right() - b.right()) < 0.01 && std::abs(a.bottom() - b.bottom()) < 0.01;
    };
    struct Case {
        const char *name;
        QPointF a, b;
        double r1, r2;
        QRectF bounds;
    };
    const Case singles[] = {
        {"equal centres", {10, 10}, {10, 10}, 6, 4, circle({10, 10}, 6)},
        {"equal centres, the second larger", {10, 10}, {10, 10}, 3, 8, circle({10, 10}, 8)},
        {"the second inside the first", {0, 0}, {3, 0}, 10, 4, circle({0, 0}, 10)},
        {"the first inside the second", {3, 4}, {0, 0}, 2, 9, circle({0, 0}, 9)},
    };
    for (const Case &c : singles) {
        SCOPED_TRACE(c.name);
        const QPainterPath p = V::bezierPathWithFromPoint(c.a, c.b, c.r1, c.r2, 1);
        EXPECT_TRUE(near(p.boundingRect(), c.bounds)) << p.boundingRect().x() << "," << p.boundingRect().width();
    }

    // Overlapping: the far sides of both circles joined directly; the gap between them filled.
    {
        const QPainterPath p = V::bezierPathWithFromPoint({0, 0}, {12, 0}, 9, 8, 1);
        EXPECT_TRUE(near(p.boundingRect(), circle({0, 0}, 9).united(circle({12, 0}, 8))));
        for (QPointF inside : {QPointF(-8.5, 0), QPointF(19.5, 0), QPointF(6, 0), QPointF(6, -6), QPointF(0, 8.5)}) {
            EXPECT_TRUE(p.contains(inside)) << inside.x() << "," << inside.y();
        }
    }
    // Apart: a neck whose width follows the scale; in any direction.
    for (const QPointF b : {QPointF(40, 0), QPointF(-40, 0), QPointF(0, 40), QPointF(0, -40), QPointF(28.28, -28.28)}) {
        SCOPED_TRACE(QStringLiteral("to %1,%2").arg(b.x()).arg(b.y()).toStdString());
        const QPointF mid = b / 2;
        const QPointF across = QPointF(-b.y(), b.x()) / 40; // unit normal
        const QPainterPath full = V::bezierPathWithFromPoint({0, 0}, b, 6, 6, 1);
        const QPainterPath thin = V::bezierPathWithFromPoint({0, 0}, b, 6, 6, 0);
        EXPECT_TRUE(full.contains(mid + across * 5));
        EXPECT_TRUE(full.contains(mid - across * 5));
        EXPECT_FALSE(thin.contains(mid + across * 4));
        EXPECT_FALSE(thin.contains(mid - across * 4));
        EXPECT_TRUE(thin.contains(mid + across * 2));
        EXPECT_TRUE(thin.contains(b + (b / 40) * 5.5)) << "the far side of the dragged circle";
        EXPECT_TRUE(thin.contains(-(b / 40) * 5.5)) << "the far side of the origin's circle";
        EXPECT_FALSE(full.contains(mid + across * 7));
    }
}
