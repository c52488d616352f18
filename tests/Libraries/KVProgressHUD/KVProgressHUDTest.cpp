/*
 * Drives the overlay functions against a plain 375 by 600 view and checks what lands on it: mode,
 * texts, sizes, touch handling, completions and time on screen. The fixture supplies a clock that
 * the tests advance by hand, so durations of seconds or an hour pass without waiting. Tests show
 * an overlay, look it up again through the view, then advance the clock or hide it. Because a
 * later call may reuse the overlay already on the view, the order of calls within a test matters,
 * and several tests hide explicitly to get a fresh one.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "KVHexString.h"
#include "KVProgressHUD.h"

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;
using testsupport::ManualClock;

namespace {
// The clock is declared before the screen, so it is destroyed after it and outlives whatever the
// screen still holds.
struct Overlay : ::testing::Test {
    ManualClock clock;
    View screen;
    Button *button = nullptr;
    int buttonTaps = 0;

    void SetUp() override
    {
        screen.resize(375, 600);
        screen.setBackgroundColor(Qt::white);
        button = new Button(Button::Type::Custom, &screen);
        // The button covers y 250 to 350, so the tap at (187, 300) lands on it whenever the
        // overlay lets touches through.
        button->setFrame(QRectF(0, 250, 375, 100)); // under the overlay's panel
        button->addAction(ControlEvent::TouchUpInside, [this](Control *) { ++buttonTaps; });
        screen.show();
    }
    // Runs before the fixture's members are destroyed, so deletions still queued are carried out
    // while the screen and clock exist.
    void TearDown() override { testsupport::drainEvents(); }

    ProgressHUD *hud() { return ProgressHUD::HUDForView(&screen); }
    // Whether a tap on the middle of the screen reaches the button under the overlay.
    bool tapReachesButton()
    {
        // Compares with the count before the tap instead of resetting it, so the helper can be
        // called several times in one test.
        const int before = buttonTaps;
        testsupport::tap(&screen, QPointF(187, 300));
        return buttonTaps > before;
    }
};
} // namespace

TEST_F(Overlay, ErrorTextsOfEightOrMoreUnitsBecomeAThreeSecondToast)
{
    struct Case {
        QString text;
        bool panel;
    };
    // The limit counts UTF-16 units, not bytes: the first text has 7 units and keeps the icon
    // panel, the second has 8 and becomes a toast, and the digit strings show the same edge. A
    // null text counts as short.
    for (const Case &c : {Case{"呼叫失败请重试", true}, Case{"呼叫失败请稍后试", false}, Case{"1234567", true},
                          Case{"12345678", false}, Case{QString(), true}}) {
        bool completed = false;
        // The 1.2 seconds hold for the panel; the toast branch below expects 3 seconds despite it.
        kv_showError(&screen, c.text, 1.2, [&] { completed = true; });
        ProgressHUD *h = hud();
        ASSERT_NE(h, nullptr);
        const QString what = c.text.isNull() ? "(none)" : c.text;
        if (c.panel) {
            EXPECT_EQ(h->mode(), ProgressHUD::Mode::CustomView) << what.toStdString();
            auto *icon = qobject_cast<ImageView *>(h->customView());
            ASSERT_NE(icon, nullptr);
            EXPECT_FALSE(icon->image().isNull());
            EXPECT_EQ(h->detailsLabel()->text(), c.text);
            EXPECT_EQ(h->minSize(), QSizeF(110, 110));
            // Steps of 1.19 and 0.02 bracket the hide: still up at 1.19, gone by 1.21. The toast
            // branch does the same around 3 seconds with 2.99 and 3.01.
            clock.advance(1.19);
            EXPECT_FALSE(completed);
            clock.advance(0.02);
        } else {
            EXPECT_EQ(h->mode(), ProgressHUD::Mode::Text) << what.toStdString();
            EXPECT_EQ(h->detailsLabel()->text(), c.text);
            clock.advance(2.99);
            EXPECT_NE(hud(), nullptr);
            EXPECT_FALSE(completed);
            clock.advance(0.02);
        }
        // An empty view here also means the next case starts with a new overlay, not with
        // leftovers of this one.
        EXPECT_EQ(hud(), nullptr);
        EXPECT_TRUE(completed);
    }
}

TEST_F(Overlay, DurationZeroLeavesEveryTimedOverlayUpUntilHidden)
{
    // The custom view form is called without a duration, so its default is held to the same rule
    // as an explicit 0.
    const std::function<void()> shows[] = {
        [&] { kv_showMessage(&screen, "提示", 0); },
        [&] { kv_showSuccess(&screen, "成功", 0); },
        [&] { kv_showError(&screen, "失败", 0); },
        [&] { kv_showMessageWithGestureEnable(&screen, "提示", 0); },
        [&] { kv_showMessageCustomView(&screen, "提示", new View); },
        [&] { kv_showMeetingErrorActivityMessage(&screen, "网络不稳定", 0, 1); },
    };
    for (const auto &show : shows) {
        show();
        clock.advance(3600);
        ASSERT_NE(hud(), nullptr);
        EXPECT_FALSE(hud()->isHideScheduled());
        // The result tells whether there was an overlay to hide: true here, false after the loop
        // when the view is bare.
        EXPECT_TRUE(kv_hideHUD(&screen));
        EXPECT_EQ(hud(), nullptr);
    }
    EXPECT_FALSE(kv_hideHUD(&screen));
}

TEST_F(Overlay, HidingRunsTheCompletionOnceAfterTheFadeOnTheClock)
{
    // With animations on, hiding takes kAnimationDuration, which separates the moment the overlay
    // stops being the view's from the moment its completion runs.
    Animation::setAnimationsEnabled(true);
    int completions = 0;
    kv_showSuccess(&screen, "已保存", 1.0, [&] { ++completions; });
    QPointer<ProgressHUD> shown = hud();
    clock.advance(1.0);
    EXPECT_EQ(hud(), nullptr); // fading out: no longer the view's overlay
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(completions, 0);
    clock.advance(ProgressHUD::kAnimationDuration);
    EXPECT_EQ(completions, 1);
    // Deletion may wait for the event loop even after the completion has run, so events are
    // drained before the pointer is expected to be null.
    testsupport::drainEvents();
    EXPECT_TRUE(shown.isNull());
}

TEST_F(Overlay, ASpinnerOnALoadingPanelKeepsThePanelsSettings)
{
    ProgressHUD *loading = kv_showQZJMessage(&screen, "加载中");
    EXPECT_TRUE(loading->isSquare());
    // The spinner takes over the loading panel's object: mode, text and custom view change, while
    // square shape, margin 8 and the 110 minimum stay because this call leaves them alone.
    ProgressHUD *spinner = kv_showActivityMessage(&screen, "请稍候");
    EXPECT_EQ(spinner, loading);
    EXPECT_EQ(spinner->mode(), ProgressHUD::Mode::Indeterminate);
    EXPECT_TRUE(spinner->isSquare());
    EXPECT_EQ(spinner->margin(), 8);
    EXPECT_EQ(spinner->minSize(), QSizeF(110, 110));
    EXPECT_EQ(spinner->customView(), nullptr);
    EXPECT_EQ(spinner->detailsLabel()->text(), "请稍候");
    EXPECT_TRUE(spinner->indicator()->isAnimating());
    const QRectF panel = spinner->bezelFrame();
    EXPECT_EQ(panel.width(), panel.height());
    EXPECT_GE(panel.width(), 110);
}

TEST_F(Overlay, TouchHandlingIsKeptByCallsThatDoNotSetIt)
{
    // A fresh success panel takes the touches, as a fresh overlay does.
    kv_showSuccess(&screen, "成功", 0);
    EXPECT_TRUE(hud()->isUserInteractionEnabled());
    EXPECT_FALSE(tapReachesButton());
    kv_hideHUD(&screen);

    // After a toast on the same overlay, touches keep passing through.
    kv_showMessage(&screen, "提示", 0);
    EXPECT_TRUE(tapReachesButton());
    // The success call does not touch the interaction flag, so the value left by the toast
    // survives the reuse. The hide that follows discards it before the spinner is tested.
    kv_showSuccess(&screen, "成功", 0);
    EXPECT_FALSE(hud()->isUserInteractionEnabled());
    EXPECT_TRUE(tapReachesButton());
    kv_hideHUD(&screen);

    // A spinner keeps the screen from being touched.
    kv_showActivity(&screen);
    EXPECT_FALSE(tapReachesButton());
}

TEST_F(Overlay, ReuseClearsTextsAndAPendingHide)
{
    int toastCompletions = 0;
    kv_showMessage(&screen, "网络不给力", 1.2, [&] { ++toastCompletions; });
    ProgressHUD *first = hud();
    EXPECT_EQ(first->bezelView()->style(), HUDBackgroundView::Style::SolidColor);
    EXPECT_EQ(first->bezelView()->color(), colorWithHexString("#000000", 0.6));
    EXPECT_EQ(first->contentColor(), QColor(Qt::white));
    EXPECT_EQ(first->detailsLabel()->font().pixelSize(), 14);
    // The line spacing of 4 travels in the attributed text, so a reuse with plain text has to drop
    // it, as checked below.
    ASSERT_TRUE(first->detailsLabel()->attributedText().has_value());
    EXPECT_EQ(first->detailsLabel()->attributedText()->paragraphStyle().lineSpacing, 4);
    EXPECT_EQ(first->margin(), 16);

    // The spinner that follows stays up past the toast's time.
    ProgressHUD *spinner = kv_showActivityMessage(&screen, "正在提交");
    EXPECT_EQ(spinner, first);
    EXPECT_FALSE(spinner->detailsLabel()->attributedText().has_value());
    EXPECT_EQ(spinner->detailsLabel()->text(), "正在提交");
    // Five seconds is well past the toast's 1.2, so a hide left scheduled from the toast would
    // have removed the spinner.
    clock.advance(5);
    EXPECT_EQ(hud(), spinner);
    // Its completion is the toast's still: the spinner does not set one.
    kv_hideHUD(&screen);
    EXPECT_EQ(toastCompletions, 1);
    // Forms without a completion clear it.
    kv_showMessage(&screen, "a", 0, [&] { ++toastCompletions; });
    // Replaces the completion set with "a" by none, so the count stays at 1 after the hide instead
    // of reaching 2.
    kv_showMessage(&screen, "b", 0);
    kv_hideHUD(&screen);
    EXPECT_EQ(toastCompletions, 1);
}

TEST_F(Overlay, TheFreshToastReplacesTheOverlayAndUsesTheMainLabel)
{
    int completions = 0;
    kv_showSuccess(&screen, "成功", 0, [&] { ++completions; });
    ProgressHUD *before = hud();
    // Hides the current overlay and creates another instead of reusing it, so the earlier
    // completion runs during this call.
    kv_showMessageWithGestureEnable(&screen, "已复制到剪贴板", 1.0);
    EXPECT_NE(hud(), before);
    EXPECT_EQ(completions, 1); // the hidden overlay completed
    EXPECT_EQ(hud()->label()->text(), "已复制到剪贴板");
    EXPECT_EQ(hud()->mode(), ProgressHUD::Mode::Text);
    EXPECT_TRUE(tapReachesButton());
    clock.advance(1.0);
    EXPECT_EQ(hud(), nullptr);
}

TEST_F(Overlay, TheCallScreenNoticeAlwaysStartsFresh)
{
    int completions = 0;
    kv_showSuccess(&screen, "成功", 0, [&] { ++completions; });
    QPointer<ProgressHUD> before = hud();
    ProgressHUD *notice = kv_showMeetingErrorActivityMessage(&screen, "对方网络不稳定", 20, 2);
    EXPECT_NE(notice, before.data());
    // The old overlay is removed without completing, unlike with the toast that replaces it by
    // hiding.
    EXPECT_EQ(completions, 0);
    testsupport::drainEvents();
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(notice->bezelView()->color(), QColor::fromRgbF(0, 0, 0, 0.3f));
    EXPECT_EQ(notice->margin(), 10);
    EXPECT_EQ(notice->mode(), ProgressHUD::Mode::Text);
    EXPECT_EQ(notice->detailsLabel()->font().pixelSize(), 12);
    const auto text = notice->detailsLabel()->attributedText();
    ASSERT_TRUE(text.has_value());
    // The notice is one attributed string: a 14 by 14 icon as attachment, then the message with a
    // leading space that sets it off from the icon.
    ASSERT_EQ(text->runs().size(), 2);
    EXPECT_TRUE(text->runs()[0].isAttachment());
    EXPECT_EQ(text->runs()[0].attachment->bounds(), QRectF(0, -3, 14, 14));
    EXPECT_FALSE(text->runs()[0].attachment->image().isNull());
    EXPECT_EQ(text->runs()[1].text, " 对方网络不稳定");
    EXPECT_TRUE(tapReachesButton());
    clock.advance(20);
    EXPECT_EQ(hud(), nullptr);
}

TEST_F(Overlay, NoticeIconsByType)
{
    // Showing a notice replaces the one before, so the lookup afterwards reads the icon of the
    // type just asked for.
    auto iconOf = [&](quint64 type) {
        kv_showMeetingErrorActivityMessage(&screen, "x", 0, type);
        return hud()->detailsLabel()->attributedText()->runs()[0].attachment->image();
    };
    const QImage reminder = iconOf(0), unmuted = iconOf(2), white = iconOf(1);
    EXPECT_NE(reminder, unmuted);
    EXPECT_NE(reminder, white);
    EXPECT_NE(unmuted, white);
    // A type without an icon of its own falls back to the one for type 1.
    EXPECT_EQ(iconOf(7), white);
}

TEST_F(Overlay, TheLoadingPanelAnimatesSeventeenFramesIn085Seconds)
{
    ProgressHUD *h = kv_showQZJMessage(&screen, "加载中");
    auto *image = h->customView()->findChild<ImageView *>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->animationImages().size(), 17);
    EXPECT_DOUBLE_EQ(image->animationDuration(), 0.85);
    EXPECT_EQ(image->animationRepeatCount(), 0);
    for (const QImage &frame : image->animationImages()) {
        EXPECT_FALSE(frame.isNull());
    }
    EXPECT_TRUE(image->isAnimating());
    EXPECT_EQ(image->currentAnimationFrame(), 0);
    // 0.85 seconds over 17 frames is 0.05 per frame, so this step reaches frame 1 and a further
    // 0.80 completes the cycle.
    clock.advance(0.05);
    EXPECT_EQ(image->currentAnimationFrame(), 1);
    clock.advance(0.80);
    EXPECT_EQ(image->currentAnimationFrame(), 0); // one whole cycle
    h->layoutIfNeeded();
    h->customView()->resize(h->customView()->size()); // laid out at its own size
    // The 42 by 42 image is centred across the panel's content, 18 from the top; a content width
    // of 94 would put it at x = 26.
    EXPECT_EQ(image->geometry(), QRect((h->customView()->width() - 42) / 2, 18, 42, 42));
    EXPECT_TRUE(h->isSquare());
    EXPECT_EQ(h->margin(), 8);
}

TEST_F(Overlay, TheCustomViewPanelShowsTheCallersView)
{
    // Created without a parent; showing it makes the panel's bezel view its parent, and a Qt
    // parent deletes its children.
    auto *mine = new View;
    mine->resize(30, 20);
    bool done = false;
    ProgressHUD *h = kv_showMessageCustomView(&screen, "已收藏", mine, 0.8, [&] { done = true; });
    EXPECT_EQ(h->customView(), mine);
    EXPECT_EQ(h->mode(), ProgressHUD::Mode::CustomView);
    EXPECT_EQ(mine->parentWidget(), h->bezelView());
    clock.advance(0.8);
    EXPECT_TRUE(done);
}
