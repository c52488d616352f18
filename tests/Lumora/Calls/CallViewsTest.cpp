// The call window and the views of the call screen: the control panel's states, the overlay's
// duration text and pass-through, the peer info view, and the dragging of the window and of the
// floating pictures, driven by touches on the manual clock.
#include "KVAccountManager.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVImageCache.h"
#include "KVLocalizedHelper.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNAssistiveTouchView.h"
#include "QNCenterMixButton.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"

#include <TestSupport.h>

#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace platform;
using Btn = QNFacetimeMenuView::Btn;

namespace {
// Rectangles compared to the point: frames are whole points on screen.
::testing::AssertionResult sameRect(const QRectF &got, const QRectF &want)
{
    const bool same = qAbs(got.x() - want.x()) <= 0.5 && qAbs(got.y() - want.y()) <= 0.5 &&
                      qAbs(got.width() - want.width()) <= 0.5 && qAbs(got.height() - want.height()) <= 0.5;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x() << ", " << got.y() << ", " << got.width() << ", "
                                         << got.height() << ") want (" << want.x() << ", " << want.y() << ", "
                                         << want.width() << ", " << want.height() << ")";
}

const char *name(Btn b)
{
    static const char *names[] = {"changeVoice", "voicePickup", "silence", "hangup", "pickup",
                                  "videoPickup", "playback", "changeCamera", "cameraOpen"};
    return names[b];
}

// The app's screen, shown, with animations on the manual clock.
struct Screen {
    Window window;
    Screen()
    {
        window.setRootViewController(new ViewController);
        Window::setAppDelegateWindow(&window);
        window.show();
    }
    ~Screen() { Window::setAppDelegateWindow(nullptr); }
};
} // namespace

class CallViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        Animation::setAnimationsEnabled(true);
    }
    void TearDown() override { Animation::setAnimationsEnabled(false); }
    testsupport::ManualClock clock;
};

TEST_F(CallViews, EachPanelStatePlacesItsButtonsInA375By250Panel)
{
    // S is 60 with a home indicator (the default screen): bottom row from y 96, upper row from -23.
    const double bottom = 250 - 60 - 94, upper = bottom - 25 - 94;
    const double left23 = 23, left50 = 50, right23 = 375 - 23 - 90, right50 = 375 - 50 - 90, centre = 142.5;
    using Frames = std::map<Btn, QRectF>;
    struct Case {
        qint64 state;
        Frames frames; // the buttons that exist afterwards, with their frames
        std::optional<bool> playbackSelected;
    };
    // Each row applies its state to a fresh panel that showed state 2 with the own camera on
    // (mute, hang-up, speaker and camera button placed), so removals and kept buttons show.
    const Frames afterTwo = {{QNFacetimeMenuView::Hangup, {centre, bottom, 90, 94}},
                             {QNFacetimeMenuView::Silence, {left23, upper, 90, 94}},
                             {QNFacetimeMenuView::Playback, {centre, upper, 90, 94}},
                             {QNFacetimeMenuView::CameraOpen, {right23, upper, 90, 94}}};
    const Case cases[] = {
        {0,
         {{QNFacetimeMenuView::Silence, {left23, bottom, 90, 94}},
          {QNFacetimeMenuView::Hangup, {centre, bottom, 90, 94}},
          {QNFacetimeMenuView::Playback, {right23, bottom, 90, 94}},
          {QNFacetimeMenuView::CameraOpen, {right23, upper, 90, 94}}},
         true},
        {1,
         {{QNFacetimeMenuView::Hangup, {left50, bottom, 90, 94}},
          {QNFacetimeMenuView::Pickup, {right50, bottom, 90, 94}},
          {QNFacetimeMenuView::Silence, {left23, upper, 90, 94}},
          {QNFacetimeMenuView::Playback, {centre, upper, 90, 94}},
          {QNFacetimeMenuView::CameraOpen, {right23, upper, 90, 94}}},
         true},
        {2, afterTwo, true},
        {3,
         {{QNFacetimeMenuView::ChangeCamera, {left23, bottom, 90, 94}},
          {QNFacetimeMenuView::Hangup, {centre, bottom, 90, 94}},
          {QNFacetimeMenuView::ChangeVoice, {right23, bottom, 90, 94}},
          {QNFacetimeMenuView::Silence, {left23, upper, 90, 94}},
          {QNFacetimeMenuView::Playback, {centre, upper, 90, 94}},
          {QNFacetimeMenuView::CameraOpen, {right23, upper, 90, 94}}},
         true},
        {4,
         {{QNFacetimeMenuView::Hangup, {left50, bottom, 90, 94}},
          {QNFacetimeMenuView::VideoPickup, {right50, bottom, 90, 94}},
          {QNFacetimeMenuView::VoicePickup, {right50, upper, 90, 94}},
          {QNFacetimeMenuView::Silence, {left23, upper, 90, 94}},
          {QNFacetimeMenuView::Playback, {centre, upper, 90, 94}},
          {QNFacetimeMenuView::CameraOpen, {right23, upper, 90, 94}}},
         true},
        {5,
         {{QNFacetimeMenuView::ChangeCamera, {left23, bottom, 90, 94}},
          {QNFacetimeMenuView::Hangup, {centre, bottom, 90, 94}},
          {QNFacetimeMenuView::CameraOpen, {right23, bottom, 90, 94}}},
         std::nullopt},
        {6, afterTwo, true},
        {-1, afterTwo, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        QNFacetimeMenuView panel;
        panel.resize(375, 250);
        panel.configMenuViewStatus(2, true, false);
        panel.configMenuViewStatus(c.state, false, false);
        EXPECT_EQ(panel.menuStatus(), c.state);
        for (int i = 0; i < QNFacetimeMenuView::BtnCount; ++i) {
            const Btn b = Btn(i);
            QNCenterMixButton *button = panel.existingButton(b);
            const auto want = c.frames.find(b);
            EXPECT_EQ(button != nullptr, want != c.frames.end()) << name(b);
            if (button && want != c.frames.end()) {
                EXPECT_TRUE(sameRect(button->frame(), want->second)) << name(b);
            }
        }
        // The camera button follows the own-camera flag in every state, where it exists.
        if (QNCenterMixButton *camera = panel.existingButton(QNFacetimeMenuView::CameraOpen)) {
            EXPECT_FALSE(camera->isSelected());
        }
        if (c.playbackSelected) {
            ASSERT_TRUE(panel.existingButton(QNFacetimeMenuView::Playback));
            EXPECT_EQ(panel.existingButton(QNFacetimeMenuView::Playback)->isSelected(), *c.playbackSelected);
        }
    }
}

TEST_F(CallViews, PanelFlagsFollowTheStatesAndButtonsMadeOutsideAStateShowNothing)
{
    QNFacetimeMenuView panel;
    panel.resize(375, 250);
    // A speaker made after it was disabled starts disabled; state 0 enables it again.
    panel.configPlaybackEnable(false);
    EXPECT_FALSE(panel.playbackBtn()->isEnabled());
    EXPECT_TRUE(panel.playbackBtn()->frame().isEmpty()); // no state placed it
    panel.configMenuViewStatus(0, false, false);
    EXPECT_TRUE(panel.playbackEnable());
    EXPECT_TRUE(panel.playbackBtn()->isEnabled());

    // State 5 drops mute and speaker; state 2 makes fresh ones: mute on, speaker off, then on
    // because a camera is on.
    panel.silenceBtn()->setSelected(false);
    panel.configMenuViewStatus(5, true, false);
    EXPECT_EQ(panel.existingButton(QNFacetimeMenuView::Silence), nullptr);
    EXPECT_TRUE(panel.cameraOpenBtn()->isSelected());
    panel.configMenuViewStatus(2, false, false);
    EXPECT_TRUE(panel.silenceBtn()->isSelected());
    EXPECT_EQ(panel.silenceBtn()->currentTitle(), QStringLiteral("麦克风已开"));
    EXPECT_FALSE(panel.isPlaybackSelected());
    panel.configMenuViewStatus(2, false, true);
    EXPECT_TRUE(panel.isPlaybackSelected());
    // ... and state 2 never unselects it.
    panel.configMenuViewStatus(2, false, false);
    EXPECT_TRUE(panel.isPlaybackSelected());
    EXPECT_FALSE(panel.cameraOpenBtn()->isSelected());

    // The speaker's selection reports only when asked to.
    QList<std::pair<qint64, bool>> reports;
    panel.didPlaybackBtnClickBlock = [&](qint64 s, bool on) { reports.append({s, on}); };
    panel.configPlaybackSelected(false, false);
    panel.configPlaybackSelected(true, true);
    EXPECT_EQ(reports, (QList<std::pair<qint64, bool>>{{2, true}}));
}

TEST_F(CallViews, TapsReportTheStateAndTheNewFlagAndAnAnswerButtonOnce)
{
    Screen screen;
    auto *panel = new QNFacetimeMenuView(screen.window.rootViewController()->view());
    panel->setFrame(QRectF(0, 562, 375, 250));
    panel->show();
    QStringList log;
    const auto plain = [&](const char *what) {
        return [&log, what](qint64 s) { log << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(s); };
    };
    const auto toggle = [&](const char *what) {
        return [&log, what](qint64 s, bool on) { log << QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(s).arg(on); };
    };
    panel->didChangeVoiceBtnClickBlock = plain("voice");
    panel->didVoicePickupBtnClickBlock = plain("voicePickup");
    panel->didHangupBtnClickBlock = plain("hangup");
    panel->didPickupBtnClickBlock = plain("pickup");
    panel->didChangeCameraBtnClickBlock = plain("camera");
    panel->didSilenceBtnClickBlock = toggle("mute");
    panel->didPlaybackBtnClickBlock = toggle("speaker");
    panel->didOpenCameraBtnClickBlock = toggle("cameraOn");

    panel->configMenuViewStatus(2, false, false);
    testsupport::tap(panel->silenceBtn());
    testsupport::tap(panel->silenceBtn());
    testsupport::tap(panel->playbackBtn());
    testsupport::tap(panel->cameraOpenBtn());
    testsupport::tap(panel->hangupBtn());
    panel->configMenuViewStatus(3, true, false);
    testsupport::tap(panel->changeCameraBtn());
    testsupport::tap(panel->changeVoiceBtn());
    panel->configMenuViewStatus(4, false, false);
    testsupport::tap(panel->voicePickupBtn());
    QNCenterMixButton *answer = panel->videoPickupBtn();
    testsupport::tap(answer);
    testsupport::tap(answer);
    EXPECT_EQ(log, (QStringList{"mute 2 0", "mute 2 1", "speaker 2 1", "cameraOn 2 1", "hangup 2", "camera 3", "voice 3",
                                "voicePickup 4", "pickup 4"}));
    // The answer button took no second tap and shows its 12-frame wait.
    EXPECT_FALSE(answer->isEnabled());
    EXPECT_TRUE(answer->imageView()->isAnimating());
    EXPECT_EQ(panel->amimatedImages().size(), 12);
    for (const QImage &frame : panel->amimatedImages()) {
        EXPECT_FALSE(frame.isNull());
    }

    // Without a callback the mute button still flips its title.
    panel->didSilenceBtnClickBlock = nullptr;
    panel->configMenuViewStatus(0, false, false);
    const QString before = panel->silenceBtn()->currentTitle();
    testsupport::tap(panel->silenceBtn());
    EXPECT_NE(panel->silenceBtn()->currentTitle(), before);
}

TEST_F(CallViews, TheDurationTextAndItsDefault)
{
    KVFaceTimeMenuContainerView container;
    EXPECT_EQ(container.facetimeChatTime(), QStringLiteral("00:01"));
    EXPECT_TRUE(container.timeLabel()->text().isEmpty());
    const std::pair<qint32, const char *> cases[] = {
        {0, "00:00"},         {1, "00:01"},         {65, "01:05"},          {3599, "59:59"},
        {3600, "01:00:00"},   {35999, "09:59:59"},  {36000, "10:00:00"},    {86399, "23:59:59"},
        {86400, "1天 00:00"}, {90061, "1天 01:01:01"}, {2 * 86400 + 59, "2天 00:59"},
    };
    for (const auto &[seconds, text] : cases) {
        container.configMenuTimeLabelWithTime(seconds);
        EXPECT_EQ(container.timeLabel()->text(), QString::fromUtf8(text)) << seconds;
        EXPECT_EQ(container.facetimeChatTime(), QString::fromUtf8(text)) << seconds;
    }
}

TEST_F(CallViews, TheOverlayLetsEverythingButItsControlsThrough)
{
    Screen screen;
    QWidget *root = screen.window.rootViewController()->view();
    int beneath = 0;
    addGestureRecognizer(root, new TapGestureRecognizer([&](GestureRecognizer *) { ++beneath; }));
    auto *container = new KVFaceTimeMenuContainerView(root);
    container->setFrame(QRectF(root->rect()));
    container->show();
    int zooms = 0;
    container->clickZoomBtnBlock = [&] { ++zooms; };
    QNFacetimeMenuView *panel = container->bottomMenuView();
    // The panel proper is the bottom 250 points; the frame reaches 23 higher, where the upper
    // row's tops stand, so that they are drawn whole.
    EXPECT_TRUE(sameRect(convertRect(panel, panel->panelRect(), container), QRectF(0, 812 - 250, 375, 250)));
    EXPECT_TRUE(sameRect(panel->frame(), QRectF(0, 812 - 250 - 23, 375, 250 + 23)));
    EXPECT_TRUE(container->zoomButton()->isHidden());
    EXPECT_TRUE(sameRect(container->zoomButton()->frame(), QRectF(10, 50, 39, 39)));
    EXPECT_TRUE(sameRect(container->timeLabel()->frame(), QRectF(87.5, 62, 200, 15)));
    int hangups = 0;
    panel->didHangupBtnClickBlock = [&](qint64) { ++hangups; };
    panel->configMenuViewStatus(2, false, false);

    struct Touch {
        QPointF at;
        int beneath;
        int hangups;
    };
    const Touch touches[] = {
        {QPointF(187, 300), 1, 0}, // the middle of the screen
        {QPointF(187, 64), 2, 0},  // on the duration label
        {QPointF(10, 800), 3, 0},  // the gradient beside the buttons
        {QPointF(187, 700), 3, 1}, // the hang-up button
        {QPointF(300, 545), 4, 1}, // the upper row's part above the panel takes no touch
    };
    for (const Touch &t : touches) {
        testsupport::tap(&screen.window, t.at);
        EXPECT_EQ(beneath, t.beneath) << t.at.x() << "," << t.at.y();
        EXPECT_EQ(hangups, t.hangups) << t.at.x() << "," << t.at.y();
    }
    // The same button's part inside the panel takes its touch.
    int cameraTaps = 0;
    panel->didOpenCameraBtnClickBlock = [&](qint64, bool) { ++cameraTaps; };
    testsupport::tap(&screen.window, QPointF(300, 600));
    EXPECT_EQ(cameraTaps, 1);
    EXPECT_EQ(beneath, 4);
    container->didClickZoomBtn();
    EXPECT_EQ(zooms, 1);
}

TEST_F(CallViews, TheInfoViewShowsThePeerOrTheUserAndItsTwoLayouts)
{
    auto account = std::make_shared<KVAccount>();
    account->uid = 7;
    account->avatarUrl = QStringLiteral("http://127.0.0.1:9/me.png");
    KVAccountManager::sharedManager().setAccount(account);
    QNFacetimeInfoView info;
    info.resize(375, 190);
    info.configInfo(nullptr, 0);
    EXPECT_EQ(info.nameLabel()->text(), QStringLiteral("我"));
    EXPECT_EQ(info.statusLabel()->text(), QStringLiteral("正在连接翻译官..."));
    EXPECT_FALSE(info.avatarView()->image().isNull()); // the placeholder while nothing loads
    // No layout until one is asked for.
    EXPECT_TRUE(info.nameLabel()->frame().isEmpty());

    auto peer = std::make_shared<KVContactItem>();
    peer->setNickname(QStringLiteral("阿南"));
    peer->avatarUrl = QString();
    info.configInfo(peer, 1);
    EXPECT_EQ(info.nameLabel()->text(), QStringLiteral("阿南"));
    EXPECT_EQ(info.statusLabel()->text(), QStringLiteral("请求翻译..."));
    info.setStatus(3);
    EXPECT_EQ(info.status(), 3);
    EXPECT_EQ(info.statusLabel()->text(), QStringLiteral("请求翻译..."));

    struct Layout {
        bool video;
        double margin;
    };
    for (const Layout l : {Layout{true, 10}, Layout{false, 15}}) {
        info.configInfoViewWithFacetimeType(1, l.video);
        EXPECT_EQ(info.isDisplayingVideoInfo(), l.video);
        EXPECT_TRUE(sameRect(info.avatarView()->frame(), QRectF(127.5, 0, 120, 120)));
        EXPECT_TRUE(sameRect(info.nameLabel()->frame(), QRectF(l.margin, 136, 375 - 2 * l.margin, 24)));
        EXPECT_TRUE(sameRect(info.statusLabel()->frame(), QRectF(l.margin, 168, 375 - 2 * l.margin, 17)));
    }
    // Status 1 writes its text again in the language of now; 0 and 2 leave the line.
    info.setStatus(1);
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("en"));
    info.configInfoViewWithFacetimeType(1, true);
    EXPECT_EQ(info.statusLabel()->text(), KVLocalizedString("请求翻译..."));
    EXPECT_NE(info.statusLabel()->text(), QStringLiteral("请求翻译..."));
    info.setStatus(2);
    info.statusLabel()->setText(QStringLiteral("kept"));
    info.configInfoViewWithFacetimeType(1, false);
    EXPECT_EQ(info.statusLabel()->text(), QStringLiteral("kept"));
    KVAccountManager::sharedManager().setAccount(nullptr);
}

TEST_F(CallViews, TheWindowDragsInsideItsMarginsAndGlidesToTheNearerSide)
{
    Screen screen;
    auto *window = new KVSuspendFaceTimeWindow(QRectF(0, -812, 375, 812), new ViewController);
    window->show();
    EXPECT_EQ(window->hoverEdgeInset().top, 44);
    EXPECT_EQ(window->hoverEdgeInset().left, 6);
    EXPECT_EQ(window->hoverEdgeInset().bottom, 34);
    EXPECT_EQ(window->hoverEdgeInset().right, 6);
    window->setFrame(QRectF(200, 300, 90, 166));
    int moves = 0;
    QPointF moved;
    window->moveWindowHandle = [&](QPointF origin) {
        ++moves;
        moved = origin;
    };

    // Touches are given in the screen's points: the finger goes from the window's centre to `to`.
    struct Drag {
        QRectF from;     // the window before the drag
        QPointF to;
        QPointF heldAt;  // the origin under the finger before it lifts
        QPointF settled; // after the glide
    };
    const Drag drags[] = {
        {QRectF(200, 300, 90, 166), QPointF(10, 383), QPointF(6, 300), QPointF(6, 300)},     // past the left edge
        {QRectF(6, 300, 90, 166), QPointF(370, 383), QPointF(279, 300), QPointF(279, 300)},  // past the right edge
        {QRectF(279, 300, 90, 166), QPointF(224, 5), QPointF(179, 44), QPointF(279, 44)},    // past the top
        {QRectF(279, 44, 90, 166), QPointF(100, 805), QPointF(55, 612), QPointF(6, 612)},    // past the bottom (34 above)
        {QRectF(100, 300, 91, 166), QPointF(187, 383), QPointF(142, 300), QPointF(278, 300)}, // centre on the middle: right
    };
    for (const Drag &d : drags) {
        window->setFrame(d.from);
        const QPointF start(std::floor(d.from.center().x()), std::floor(d.from.center().y()));
        testsupport::press(&screen.window, start);
        for (int i = 1; i <= 4; ++i) {
            clock.advance(0.016);
            testsupport::moveTouch(&screen.window, start + (d.to - start) * (i / 4.0));
        }
        EXPECT_TRUE(sameRect(window->frame(), QRectF(d.heldAt, d.from.size()))) << d.to.x() << "," << d.to.y();
        testsupport::release(&screen.window, d.to);
        clock.advance(0.3);
        EXPECT_TRUE(sameRect(window->frame(), QRectF(d.settled, d.from.size()))) << d.to.x() << "," << d.to.y();
        EXPECT_EQ(window->lastOrigin(), d.settled);
    }
    EXPECT_EQ(moves, 5);
    EXPECT_EQ(moved, QPointF(278, 300));

    // A second show replaces the recognizers: one of each, and a drag moves once per step.
    window->show();
    EXPECT_EQ(gestureRecognizers(window).size(), 2);
    EXPECT_EQ(window->lastOrigin(), QPointF(0, 0));
    window->setFrame(QRectF(100, 300, 90, 166));
    testsupport::drag(&screen.window, QPointF(145, 383), QPointF(175, 383), 3, &clock);
    EXPECT_TRUE(sameRect(window->frame(), QRectF(130, 300, 90, 166)));
    clock.advance(0.3);
    EXPECT_TRUE(sameRect(window->frame(), QRectF(6, 300, 90, 166)));

    // Collapse goes to the last origin; a tap spreads to full screen and turns both off.
    window->setFrame(QRectF(0, 0, 375, 812));
    window->collapseToSmallWindow();
    clock.advance(0.3);
    EXPECT_TRUE(sameRect(window->frame(), QRectF(6, 300, 90, 166)));
    EXPECT_TRUE(window->panGesture()->isEnabled());
    testsupport::tap(window);
    clock.advance(0.29);
    EXPECT_TRUE(window->tapGesture()->isEnabled());
    clock.advance(0.02);
    EXPECT_TRUE(sameRect(window->frame(), QRectF(0, 0, 375, 812)));
    EXPECT_FALSE(window->panGesture()->isEnabled());
    EXPECT_FALSE(window->tapGesture()->isEnabled());
    // A tap block, when set, runs instead.
    int tapped = 0;
    window->tapGestureHandle = [&] { ++tapped; };
    window->setRecognizersEnabled(true);
    window->setFrame(QRectF(6, 300, 90, 166));
    testsupport::tap(window);
    clock.advance(0.5);
    EXPECT_EQ(tapped, 1);
    EXPECT_TRUE(sameRect(window->frame(), QRectF(6, 300, 90, 166)));
    delete window;
}

TEST_F(CallViews, FloatingPicturesKeepInsideWhileDraggedAndSettleLeftOnATie)
{
    Screen screen;
    QWidget *root = screen.window.rootViewController()->view();
    auto *camera = new QNAssistiveTouchView(root);
    auto *peer = new QNRTCVideoAssistiveTouchView(root);
    for (AssistiveTouchBehaviour *t : {&camera->touch(), &peer->touch()}) {
        // Made with the plain set-up: one recognizer of each kind, both on; the flags read off.
        EXPECT_TRUE(t->tapGes()->isEnabled());
        EXPECT_TRUE(t->panGes()->isEnabled());
        EXPECT_FALSE(t->isTapEnable);
        EXPECT_FALSE(t->isPanEnable);
        t->autoEdgeInset = EdgeInsets{39, 15, 49, 15};
    }
    EXPECT_EQ(gestureRecognizers(camera).size(), 2);
    int taps = 0;
    camera->touch().didTapAssistiveTouchViewCallback = [&] { ++taps; };
    // 91 wide, so that a centre exactly on the window's middle can be reached in whole points.
    camera->setFrame(QRectF(200, 300, 91, 166));
    camera->show();
    camera->raise();

    struct Drag {
        QPointF by;
        QRectF held;    // while the finger is down, the keep-inside glide done
        QRectF settled; // after lifting
    };
    const Drag drags[] = {
        {QPointF(0, -360), QRectF(200, 39, 91, 166), QRectF(269, 39, 91, 166)},    // above the top margin
        {QPointF(0, 680), QRectF(269, 597, 91, 166), QRectF(269, 597, 91, 166)},   // below the bottom one
        {QPointF(-300, 0), QRectF(15, 597, 91, 166), QRectF(15, 597, 91, 166)},    // past the left edge
        {QPointF(127, -200), QRectF(142, 397, 91, 166), QRectF(15, 397, 91, 166)}, // centred: left
        {QPointF(128, 0), QRectF(143, 397, 91, 166), QRectF(269, 397, 91, 166)},   // a point right of it
    };
    for (const Drag &d : drags) {
        const QPointF start = camera->frame().center();
        testsupport::press(&screen.window, start);
        for (int i = 1; i <= 4; ++i) {
            clock.advance(0.016);
            testsupport::moveTouch(&screen.window, start + d.by * (i / 4.0));
        }
        clock.advance(0.3);
        EXPECT_TRUE(sameRect(camera->frame(), d.held)) << d.by.x() << "," << d.by.y();
        testsupport::release(&screen.window, start + d.by);
        clock.advance(0.3);
        EXPECT_TRUE(sameRect(camera->frame(), d.settled)) << d.by.x() << "," << d.by.y();
    }
    EXPECT_EQ(taps, 0); // no tap during or at the end of a drag
    EXPECT_TRUE(camera->touch().tapGes()->isEnabled());
    testsupport::tap(camera);
    EXPECT_EQ(taps, 1);

    // With dragging off, drags leave it; taps still come.
    camera->touch().setIsPanEnable(false);
    testsupport::drag(&screen.window, camera->frame().center(), camera->frame().center() - QPointF(100, 0), 4, &clock);
    clock.advance(0.3);
    EXPECT_TRUE(sameRect(camera->frame(), QRectF(269, 397, 91, 166)));
    testsupport::tap(camera);
    EXPECT_EQ(taps, 2);
}

TEST_F(CallViews, TheCoverTakesTheCachedAvatarOnlyAndKeepsIt)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:9/peer.png"));
    QImage avatar(40, 40, QImage::Format_ARGB32);
    avatar.fill(QColor(200, 30, 30));
    KVImageCache::sharedImageCache().storeImage(avatar, QByteArray(), KVImageCache::cacheKeyForURL(url), false);
    struct Case {
        bool withUser;
        bool cached;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, false}}) {
        QNRTCVideoAssistiveTouchView view;
        view.resize(90, 166);
        if (c.withUser) {
            view.chatUser = std::make_shared<KVContactItem>();
            view.chatUser->avatarUrl = c.cached ? url.toString() : QStringLiteral("http://127.0.0.1:9/none.png");
        }
        ImageView *cover = view.blurImageView();
        EXPECT_EQ(view.blurImageView(), cover); // built once
        EXPECT_TRUE(sameRect(cover->frame(), QRectF(0, 0, 90, 166)));
        const QColor centre = cover->image().pixelColor(cover->image().width() / 2, cover->image().height() / 2);
        if (c.cached) {
            EXPECT_EQ(centre, QColor(200, 30, 30));
        }
        else {
            EXPECT_EQ(centre, QColor(0xF1, 0xF1, 0xF1));
        }
        // A later peer does not change the picture.
        view.chatUser = nullptr;
        EXPECT_EQ(view.blurImageView()->image().pixelColor(0, 0), cover->image().pixelColor(0, 0));
    }
}
