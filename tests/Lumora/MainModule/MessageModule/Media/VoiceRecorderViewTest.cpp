// The voice panel and its state line, driven by touches on the manual clock with the tone source
// as the microphone: what they show and what they hand to their owner.
#include "TestSupport.h"

#include "KVNavigationController.h"
#include "KVVoiceRecordStateView.h"
#include "KVVoiceRecorderView.h"

#include <platform/Application.h>
#include <platform/AudioSession.h>
#include <platform/ClockAudio.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>

using platform::AudioSession;

#include "QStringPrinter.h"

namespace {

using State = KVVoiceRecordStateView;

// Views stand on whole points: a centre at 187.5 lands on 187 or 188.
::testing::AssertionResult near(const QRectF &actual, const QRectF &expected, double within = 0.5)
{
    // Holds four differences, not a real rectangle: x and y are the shifts of the corner, width
    // and height the growth in size, and each may be negative. The limit is inclusive, so 187
    // against an expected 187.5 differs by exactly 0.5 and still passes.
    const QRectF d(actual.topLeft() - expected.topLeft(), actual.size() - expected.size());
    if (std::abs(d.x()) <= within && std::abs(d.y()) <= within && std::abs(d.width()) <= within &&
        std::abs(d.height()) <= within)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ", " << actual.width() << ", "
                                         << actual.height() << ") is not near (" << expected.x() << ", " << expected.y()
                                         << ", " << expected.width() << ", " << expected.height() << ")";
}
::testing::AssertionResult near(const QPointF &actual, const QPointF &expected, double within = 0.5)
{
    // Points become rectangles of size zero, so the width and height differences are 0 and only
    // the position decides.
    return near(QRectF(actual, QSizeF(0, 0)), QRectF(expected, QSizeF(0, 0)), within);
}

// One view is led through the statuses in turn, and each block starts from what the one before
// left behind: the time of 75 s and level picture 5 set while recording are what the return from
// the bin is checked against. Moving or removing a block changes the later expectations.
TEST(VoiceRecordStateView, TimeAndLevelShowOnlyWhileRecordingOrOverTheBin)
{
    State view;
    // The width of 315 feeds the later numbers: the hint's centre at 157.5, and the cancel cover's
    // full width.
    view.setFrame(QRectF(0, 0, 315, 20));
    // Time and level before recording change nothing.
    view.updateVoiceRecorderViewDuration(9);
    // 1.0 would give picture 6 if it were taken, so picture 1 below proves that the level was
    // dropped.
    view.updateVoiceRecorderViewPeakPowerForChannel(1.0);
    // Null means that the label has not even been made, which is stronger than being hidden.
    EXPECT_EQ(view.durationLabelIfMade(), nullptr);
    EXPECT_EQ(view.levelImage(), QStringLiteral("icon_chat_recorder_volume1"));
    view.updateVoiceRecorderViewStatus(State::Preparing);
    view.updateVoiceRecorderViewDuration(9);
    EXPECT_EQ(view.durationLabelIfMade(), nullptr);
    EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("准备中..."));
    // While preparing, the text stands 15 points right of the middle, at 157.5 + 15 = 172.5, with
    // the indicator running. Back in the ready state it returns to 157.5.
    EXPECT_NEAR(view.stateLabel()->frame().center().x(), 315 / 2.0 + 15, 0.5);
    ASSERT_TRUE(view.indicatorViewIfMade());
    EXPECT_TRUE(view.indicatorViewIfMade()->isAnimating());

    view.updateVoiceRecorderViewStatus(State::Recording);
    EXPECT_FALSE(view.indicatorViewIfMade()->isAnimating());
    EXPECT_TRUE(view.stateLabel()->isHidden());
    ASSERT_TRUE(view.durationLabelIfMade());
    // The 9 seconds sent before and during the preparation must not surface here; the count starts
    // from zero.
    EXPECT_EQ(view.durationLabelIfMade()->text(), QStringLiteral("0:00"));
    // Minutes are not padded and seconds always take two digits: 75 is 1 minute and 15 seconds,
    // "1:15", and 600 is "10:00".
    const struct {
        qint32 seconds;
        const char *text;
    } times[] = {{0, "0:00"}, {9, "0:09"}, {10, "0:10"}, {60, "1:00"}, {75, "1:15"}, {600, "10:00"}};
    for (const auto &t : times) {
        view.updateVoiceRecorderViewDuration(t.seconds);
        EXPECT_EQ(view.durationLabelIfMade()->text(), QLatin1String(t.text));
    }
    view.updateVoiceRecorderViewDuration(75);
    view.updateVoiceRecorderViewPeakPowerForChannel(0.6);
    EXPECT_EQ(view.levelImage(), QStringLiteral("icon_chat_recorder_volume5"));

    // Over the bin the cover hides both; the time still counts under it; back, they stand as
    // they were.
    view.updateVoiceRecorderViewStatus(State::ReleaseToCancel);
    ASSERT_TRUE(view.cancelLabelIfMade());
    EXPECT_EQ(view.cancelLabelIfMade()->text(), QStringLiteral("松开取消发送"));
    // The cover has the size of the whole view, which is how it hides the time and the level
    // together.
    EXPECT_EQ(view.cancelLabelIfMade()->frame(), QRectF(0, 0, 315, 20));
    view.updateVoiceRecorderViewDuration(76);
    view.updateVoiceRecorderViewStatus(State::Recording);
    // Leaving the bin takes the cover away altogether: the accessor gives null again, not a hidden
    // label.
    EXPECT_EQ(view.cancelLabelIfMade(), nullptr);
    // The 76 sent under the cover was kept: 60 + 16 gives "1:16". A view that ignored the time
    // over the bin would still say "1:15".
    EXPECT_EQ(view.durationLabelIfMade()->text(), QStringLiteral("1:16"));
    EXPECT_EQ(view.levelImage(), QStringLiteral("icon_chat_recorder_volume5"));
    EXPECT_FALSE(view.levelViewIfMade()->isHidden());

    // 3 -> 0: the cover goes and the hint is back, centred.
    view.updateVoiceRecorderViewStatus(State::ReleaseToCancel);
    // Goes straight from the bin to ready without passing through recording, as happens when a
    // voice is cancelled, so this way out must remove the cover as well.
    view.updateVoiceRecorderViewStatus(State::Ready);
    EXPECT_EQ(view.cancelLabelIfMade(), nullptr);
    EXPECT_FALSE(view.stateLabel()->isHidden());
    EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("长按说话/点击录音"));
    EXPECT_NEAR(view.stateLabel()->frame().center().x(), 315 / 2.0, 0.5);
    EXPECT_TRUE(view.levelViewIfMade()->isHidden());
    EXPECT_TRUE(view.durationLabelIfMade()->isHidden());
    // Unknown values are kept and change nothing else.
    view.updateVoiceRecorderViewStatus(7);
    EXPECT_EQ(view.voiceRecorderViewStatus(), 7u);
    EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("长按说话/点击录音"));
}

TEST(VoiceRecordStateView, TheMeterNeverDropsAsTheLevelRises)
{
    const struct {
        double level;
        int digit;
    } rows[] = {{0.0, 1}, {0.1, 1}, {0.1001, 2}, {0.2, 2}, {0.25, 3}, {0.3, 3}, {0.35, 4}, {0.4, 4},
                {0.4001, 5}, {0.45, 5}, {0.5, 5}, {0.8, 5}, {0.8001, 6}, {1.0, 6}};
    int last = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.level);
        EXPECT_EQ(State::levelImageName(r.level), QStringLiteral("icon_chat_recorder_volume%1").arg(r.digit));
        // Compares the table's own digits, which the line above ties to the real names. The rows
        // must therefore stay sorted by rising level for the check to mean anything.
        EXPECT_GE(r.digit, last);
        last = r.digit;
    }
}

// One report of the panel's five blocks.
struct Outcomes {
    QStringList events; // "prepare", "begin", "finish:<seconds>", "cancel", "fail"
    QString path;
};

// Puts the panel into a window of 375 by 812 points and writes the calls of its blocks into one
// list, so a test can compare both which blocks ran and in what order. The recorder's sound
// follows the manual clock, while its start finishes off that clock; tests therefore step the
// clock for durations and wait for "begin".
class VoiceRecorderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this grant a press would end as cancelled or in the settings alert instead of
        // recording.
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                             platform::AuthorizationStatus::Authorized);
        // The app's window with its navigation, as the tips and alerts find the top screen.
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        window->setRootViewController(new KVNavigationController(root));
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
        panel = new KVVoiceRecorderView(root->view());
        // The layout has to run before the next line, which reads the height of the root view to
        // place the panel. With 812 points the panel's top comes to 812 - 34 - 240 = 538.
        window->layoutIfNeeded();
        panel->setFrame(QRectF(0, root->view()->height() - 34 - 240, 375, 240));
        panel->show();
        // The blocks capture the fixture and write into its log, so the fixture must outlive any
        // call from the panel. TearDown destroys the window while the members still exist.
        panel->preparebeginRecordBlock = [this] { out.events << QStringLiteral("prepare"); };
        panel->beginRecordBlock = [this] { out.events << QStringLiteral("begin"); };
        panel->finishRecordBlock = [this](const QString &path, qint32 seconds) {
            out.path = path;
            out.events << QStringLiteral("finish:%1").arg(seconds);
        };
        panel->cancelRecordBlock = [this] { out.events << QStringLiteral("cancel"); };
        panel->failRecordBlock = [this] { out.events << QStringLiteral("fail"); };
    }
    void TearDown() override
    {
        // The application holds a plain pointer to the window, so it is cleared first; the other
        // order would leave it pointing at a destroyed window.
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
    }

    QWidget *button() const { return panel->recordView(); }
    QString buttonImage() const { return KVVoiceRecorderView::imageNameOf(panel->recordView()); }
    // A point of the panel in the button's coordinates (touches that begin on the button).
    QPointF onButton(const QPointF &panelPoint) const { return button()->mapFrom(panel, panelPoint); }
    // Read afresh on each call, so it follows the bin's current frame as the bin grows.
    QPointF binCentre() const { return panel->rubishView()->frame().center(); }

    // Holds the button until the recorder runs.
    void hold()
    {
        // The 0.1 s on the clock turns the press into a hold; the recorder's start is then waited
        // for. The wait looks for any "begin" in the log, so clear the log before a second hold,
        // or an old entry ends the wait at once.
        testsupport::press(button());
        clock.advance(0.1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return out.events.contains(QStringLiteral("begin")); }));
    }
    void tapButton()
    {
        // Only delivers the tap: a caller that needs a running recorder waits for "begin" itself.
        // The clock moves on by the tap interval, and that time also counts towards a recording in
        // progress.
        testsupport::tap(button());
        // A tap waits out a double tap's interval before it counts.
        clock.advance(platform::TapGestureRecognizer::kTapInterval);
        testsupport::drainEvents();
    }
    QStringList toasts() const
    {
        // Each entry joins the title and the details of a visible message, so a text is found in
        // whichever of the two labels holds it, as long as the other is empty.
        QStringList texts;
        for (platform::ProgressHUD *hud : window->findChildren<platform::ProgressHUD *>())
            if (hud->isVisible())
                texts << hud->label()->text() + hud->detailsLabel()->text();
        return texts;
    }
    // Checks the whole resting state after any ending: button picture, state line, bin, shadow and
    // pan gesture. Block calls and whether touches are accepted are left to the caller.
    void expectIdleLook()
    {
        EXPECT_EQ(panel->voiceRecordState(), KVVoiceRecorderView::Idle);
        EXPECT_EQ(buttonImage(), QStringLiteral("icon_chat_record_gray_normal"));
        EXPECT_EQ(panel->stateView()->voiceRecorderViewStatus(), State::Ready);
        EXPECT_TRUE(panel->rubishView()->isHidden());
        EXPECT_TRUE(panel->deleteLineView()->isHidden());
        // The shadow is made on demand, so before the first recording there is none, and that
        // counts as hidden.
        EXPECT_TRUE(!panel->hudShadowViewIfMade() || panel->hudShadowViewIfMade()->isHidden());
        EXPECT_FALSE(panel->panGesture()->isEnabled());
        // A bin that grew under the finger, to as much as 60, must be back at 40 for the next
        // recording.
        EXPECT_EQ(panel->rubishView()->frame().size(), QSizeF(40, 40));
    }

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    KVVoiceRecorderView *panel = nullptr;
    Outcomes out;
};

TEST_F(VoiceRecorderViewTest, HoldToTalkShowsLevelAndTimeAndSendsOnRelease)
{
    // Silent for the first second, then full scale, so the two readings of the meter below fall on
    // either side of the change: at 0.5 s and at 0.5 + 1.2 = 1.7 s.
    platform::ToneAudioSource::setDefaultLevels({{0, 0.0}, {1.0, 1.0}});
    expectIdleLook();
    // The button is centred: 187.5 - 60 = 127.5. That is not a whole point, hence the tolerant
    // comparison.
    EXPECT_TRUE(near(panel->recordView()->frame(), QRectF(375 / 2.0 - 60, 60, 120, 120)));
    EXPECT_TRUE(near(panel->deleteLineView()->frame(), QRectF(375 / 2.0 + 60, 95, 50, 25)));
    EXPECT_TRUE(near(binCentre(), QPointF(375 / 2.0 + 127, 100)));
    EXPECT_TRUE(near(panel->stateView()->frame(), QRectF(30, 30, 315, 20)));
    hold();
    EXPECT_EQ(out.events, QStringList({QStringLiteral("prepare"), QStringLiteral("begin")}));
    EXPECT_EQ(panel->voiceRecordState(), KVVoiceRecorderView::HoldRecording);
    EXPECT_EQ(buttonImage(), QStringLiteral("icon_chat_record_gray_high"));
    EXPECT_FALSE(panel->rubishView()->isHidden());
    EXPECT_FALSE(panel->deleteLineView()->isHidden());
    EXPECT_TRUE(panel->panGesture()->isEnabled());
    ASSERT_TRUE(panel->hudShadowViewIfMade());
    EXPECT_FALSE(panel->hudShadowViewIfMade()->isHidden());
    EXPECT_EQ(panel->hudShadowViewIfMade()->window(), window.get());
    // The shadow fills what lies above the panel, 812 - 240 - 34 = 538 points, and stops at the
    // panel's top so that the button stays uncovered.
    EXPECT_TRUE(near(panel->hudShadowViewIfMade()->frame(), QRectF(0, 0, 375, 812 - 240 - 34)));
    EXPECT_EQ(panel->hudTitleLabelIfMade()->text(), QStringLiteral("正在说话，松开发送"));
    EXPECT_TRUE(near(panel->hudTitleLabelIfMade()->frame(), QRectF(375 / 2.0 - 80, (812 - 240 - 34) / 2.0, 160, 70)));
    EXPECT_EQ(panel->stateView()->voiceRecorderViewStatus(), State::Recording);

    // Silence first: the meter's lowest; the tone at full scale: its highest.
    clock.advance(0.5);
    EXPECT_EQ(panel->stateView()->levelImage(), QStringLiteral("icon_chat_recorder_volume1"));
    clock.advance(1.2);
    EXPECT_EQ(panel->stateView()->levelImage(), QStringLiteral("icon_chat_recorder_volume6"));
    // The time is rounded, not cut: 1.7 s shows as 2, and the release below hands over the same 2
    // seconds.
    EXPECT_EQ(panel->stateView()->durationLabelIfMade()->text(), QStringLiteral("0:02"));
    testsupport::screenshot(window.get(), QStringLiteral("voice_panel_hold_recording"));

    testsupport::release(button());
    // The result is there as soon as the finger lifts, with no clock step or wait in between.
    EXPECT_EQ(out.events.last(), QStringLiteral("finish:2"));
    EXPECT_TRUE(QFileInfo(out.path).size() > 0);
    expectIdleLook();
    EXPECT_TRUE(panel->isUserInteractionEnabled());
    // Later nothing more comes.
    const QStringList done = out.events;
    clock.advance(2);
    EXPECT_EQ(out.events, done);
}

// First moves the finger through a series of distances within one hold, then lets go at two points
// on either side of the cancelling edge. The first release ends that same hold; the second needs a
// new one.
TEST_F(VoiceRecorderViewTest, TheBinGrowsAsTheFingerNearsAndALetGoWithin30PointsCancels)
{
    // Distances straight left of the bin's centre, in the order the finger moves. Touches land
    // on whole points and a growing bin's centre on half ones, so the steps keep a point clear
    // of the edges (30 and 50); the edges themselves are let go on below.
    struct Step {
        double distance;
        quint32 status; // the state line afterwards
        double side;    // the bin's side
        bool dark;
    };
    // Between 50 and 30 points the side is 90 minus the distance: 45 gives 45, 35 gives 55.
    // Further out it stays 40, and inside 30 it stays 60 and turns dark. The state line depends on
    // the way taken: at 45 and 35 on the way in it still says recording, but at 40 on the way out
    // it keeps the cancel hint, which is gone at 60. The order of the rows therefore matters.
    const Step steps[] = {
        {80, State::Recording, 40, false},       {45, State::Recording, 45, false},
        {35, State::Recording, 55, false},       {29, State::ReleaseToCancel, 60, true},
        {10, State::ReleaseToCancel, 60, true},  {40, State::ReleaseToCancel, 50, false}, // the hint stays as it was
        {60, State::Recording, 40, false},
    };
    // An even width puts the bin's centre on a whole point, where touches land.
    panel->setFrame(QRectF(0, 812 - 34 - 240, 376, 240));
    // The exact comparison holds only because the width is even: 188 + 127 = 315.
    ASSERT_EQ(binCentre(), QPointF(376 / 2 + 127, 100));
    hold();
    clock.advance(1.5);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.distance);
        testsupport::moveTouch(button(), onButton(binCentre() - QPointF(s.distance, 0)));
        EXPECT_EQ(panel->stateView()->voiceRecorderViewStatus(), s.status);
        EXPECT_NEAR(panel->rubishView()->frame().width(), s.side, 1);
        EXPECT_EQ(KVVoiceRecorderView::imageNameOf(panel->rubishView()),
                  s.dark ? QStringLiteral("icon_chat_audio_delete_darkRound") : QStringLiteral("icon_chat_audio_delete_whiteRound"));
        EXPECT_EQ(KVVoiceRecorderView::imageNameOf(panel->rubishCenterView()),
                  s.dark ? QStringLiteral("icon_chat_audio_delete_whiteIcon") : QStringLiteral("icon_chat_audio_delete_darkIcon"));
        // The bin keeps its centre as it grows.
        EXPECT_TRUE(near(binCentre(), QPointF(376 / 2 + 127, 100), 0.5));
    }
    testsupport::moveTouch(button(), onButton(binCentre()));
    testsupport::screenshot(window.get(), QStringLiteral("voice_panel_over_the_bin"));
    // Moves away again, so that the first release below really jumps onto the edge instead of
    // ending a touch already over the bin.
    testsupport::moveTouch(button(), onButton(binCentre() - QPointF(80, 0)));

    // Let go (the finger jumping there from afar) exactly 30 from the centre: cancelled, the
    // file kept; a hair further (30.02): sent.
    const struct {
        // The offset is taken from the bin's centre. (30, 0) is exactly 30 away and still cancels;
        // (30, 1) is the root of 901, about 30.02, and sends. The 1.2 s recorded before it round
        // to "finish:1".
        QPointF offset;
        const char *outcome;
    } releases[] = {{QPointF(30, 0), "cancel"}, {QPointF(30, 1), "finish:1"}};
    for (const auto &r : releases) {
        SCOPED_TRACE(r.offset.y());
        out.events.clear();
        // The first row uses the hold still running from above. Its cancel leaves the panel idle,
        // so the second row starts a new recording; the log has just been cleared, as hold()
        // needs.
        if (panel->voiceRecordState() == KVVoiceRecorderView::Idle) {
            hold();
            clock.advance(1.2);
        }
        testsupport::release(button(), onButton(binCentre() - r.offset));
        ASSERT_FALSE(out.events.isEmpty());
        EXPECT_EQ(out.events.last(), QLatin1String(r.outcome));
        expectIdleLook();
    }
    EXPECT_TRUE(QFileInfo::exists(panel->recorder()->recordPath()));
}

TEST_F(VoiceRecorderViewTest, TapToStartAndTapAgainAfterASecondToSend)
{
    tapButton();
    EXPECT_EQ(panel->voiceRecordState(), KVVoiceRecorderView::TapRecording);
    EXPECT_EQ(buttonImage(), QStringLiteral("QN_红色录音"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return out.events.contains(QStringLiteral("begin")); }));
    EXPECT_EQ(panel->hudTitleLabelIfMade()->text(), QStringLiteral("正在录音，点击发送"));
    ASSERT_TRUE(panel->tapRubishViewIfMade());
    EXPECT_FALSE(panel->tapRubishViewIfMade()->isHidden());
    EXPECT_TRUE(panel->rubishView()->isHidden()) << "the hold mode's bin stays away";
    // This bin shares the hold bin's horizontal centre, 187.5 + 127 = 314.5, but sits 20 points
    // lower: its top is at 100, where the other has its centre. Its middle, 120, is level with the
    // button's.
    EXPECT_TRUE(near(panel->tapRubishViewIfMade()->frame(), QRectF(375 / 2.0 + 127 - 20, 100, 40, 40)));
    testsupport::screenshot(window.get(), QStringLiteral("voice_panel_tap_recording"));

    // Within the first second a tap is refused; a hold does nothing in tap mode.
    clock.advance(0.3);
    // The tap counts one tap interval later than the 0.3 s, and the sum must stay within the first
    // second for the refusal to be what is tested.
    tapButton();
    EXPECT_EQ(panel->voiceRecordState(), KVVoiceRecorderView::TapRecording);
    // Held for 0.5 s, longer than the 0.1 s that starts a recording from idle, so it is the tap
    // mode that makes the hold do nothing.
    testsupport::press(button());
    clock.advance(0.5);
    testsupport::release(button());
    EXPECT_EQ(panel->voiceRecordState(), KVVoiceRecorderView::TapRecording);
    EXPECT_FALSE(out.events.contains(QStringLiteral("finish:1")));

    clock.advance(1.0);
    tapButton();
    ASSERT_FALSE(out.events.isEmpty());
    // Only the prefix is compared, because the seconds include the intervals that the taps
    // themselves add to the clock.
    EXPECT_TRUE(out.events.last().startsWith(QStringLiteral("finish:"))) << out.events.join(',').toStdString();
    expectIdleLook();
    EXPECT_TRUE(panel->tapRubishViewIfMade()->isHidden());
    EXPECT_FALSE(panel->isTapDebouncing()) << "a finished recording clears the debounce";

    // Tap again, then the tap mode's bin: cancelled at once, the panel idle and ready.
    out.events.clear();
    tapButton();
    ASSERT_TRUE(testsupport::waitUntil([&] { return out.events.contains(QStringLiteral("begin")); }));
    // No time is let pass first: the bin accepts a tap in the first second, when the button would
    // refuse one. The outcome is "cancel" and not "fail", however short the recording is.
    testsupport::tap(panel->tapRubishViewIfMade());
    clock.advance(platform::TapGestureRecognizer::kTapInterval);
    testsupport::drainEvents();
    EXPECT_EQ(out.events, QStringList({QStringLiteral("prepare"), QStringLiteral("begin"), QStringLiteral("cancel")}));
    expectIdleLook();
    EXPECT_FALSE(panel->isTapDebouncing());
    EXPECT_TRUE(panel->isUserInteractionEnabled());
}

// Runs the endings one after another on the same panel, so each part also proves that the one
// before left it usable. The log is cleared between parts, and the settings of the shared session
// are put back before the next part relies on them.
TEST_F(VoiceRecorderViewTest, OutcomesThatEndWithoutAVoice)
{
    // Too short: the fail block and the message on the window, touches taken again.
    hold();
    // 0.3 s is below the half second a voice must exceed.
    clock.advance(0.3);
    testsupport::release(button());
    EXPECT_EQ(out.events.last(), QStringLiteral("fail"));
    EXPECT_TRUE(toasts().contains(QStringLiteral("按键时间太短"))) << toasts().join('|').toStdString();
    expectIdleLook();
    EXPECT_TRUE(panel->isUserInteractionEnabled());
    clock.advance(1.3);

    // The session cannot be set: the reason on the window, the panel idle.
    out.events.clear();
    AudioSession::sharedInstance().setCategoryFailure(QStringLiteral("会话不可用"));
    testsupport::press(button());
    clock.advance(0.1);
    // Waits for the message, since "begin" never comes on this path; hold() would run into its
    // time limit here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("会话不可用")); }));
    // The finger is still down when the start fails, and lifting it afterwards must add nothing:
    // the log below holds "prepare" alone, with neither "fail" nor "cancel".
    testsupport::release(button());
    AudioSession::sharedInstance().setCategoryFailure(QString());
    EXPECT_EQ(out.events, QStringList({QStringLiteral("prepare")}));
    expectIdleLook();
    EXPECT_TRUE(panel->isUserInteractionEnabled());
    clock.advance(1.3);

    // Another app plays: "准备中..." until the recorder has started.
    out.events.clear();
    AudioSession::sharedInstance().setOtherAudioPlaying(true);
    testsupport::press(button());
    clock.advance(0.1);
    // Must be read before the wait below: once "begin" has arrived the state line has moved on to
    // recording. That is why the press is written out here instead of calling hold().
    EXPECT_EQ(panel->stateView()->voiceRecorderViewStatus(), State::Preparing);
    EXPECT_EQ(panel->stateView()->stateLabel()->text(), QStringLiteral("准备中..."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return out.events.contains(QStringLiteral("begin")); }));
    EXPECT_EQ(panel->stateView()->voiceRecorderViewStatus(), State::Recording);
    // The owner goes away from the panel: cancelled.
    panel->cancelRecordVoice();
    EXPECT_EQ(out.events.last(), QStringLiteral("cancel"));
    // The touch outlives the cancelled recording, so the late release must leave the panel idle.
    testsupport::release(button());
    expectIdleLook();
    AudioSession::sharedInstance().setOtherAudioPlaying(false);

    // cancelRecordVoice while idle: nothing at all.
    out.events.clear();
    panel->cancelRecordVoice();
    EXPECT_TRUE(out.events.isEmpty());

    // The permission not decided yet: the question is put and the panel ends as cancelled.
    platform::MediaAuthorization::reset();
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                         platform::AuthorizationStatus::NotDetermined);
    testsupport::press(button());
    clock.advance(0.1);
    testsupport::release(button());
    // An undecided permission ends with the cancel block, while a refused one further down calls
    // no block after "prepare" and shows the alert instead.
    EXPECT_EQ(out.events, QStringList({QStringLiteral("prepare"), QStringLiteral("cancel")}));
    expectIdleLook();

    // Refused: idle, and the alert that leads to the settings.
    out.events.clear();
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio, platform::AuthorizationStatus::Denied);
    testsupport::press(button());
    clock.advance(0.1);
    testsupport::release(button());
    EXPECT_EQ(out.events, QStringList({QStringLiteral("prepare")}));
    expectIdleLook();
    auto *alert = qobject_cast<platform::AlertController *>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("无法使用麦克风"));
    EXPECT_EQ(alert->message(), QStringLiteral("请在设备的 设置-隐私-麦克风 中允许访问麦克风"));
    // Guards the use of the second action below.
    ASSERT_EQ(alert->actions().size(), 2);
    // "确定" asks whether the settings address can be opened; nothing opens it here.
    platform::Application &app = platform::Application::shared();
    QList<QUrl> asked;
    app.setCanOpenURLHandler([&](const QUrl &url) {
        asked << url;
        return false;
    });
    // Would let any address open, so the empty list of opened addresses below shows that the "no"
    // from the first handler is what stopped it.
    app.setOpenURLHandler([](const QUrl &) { return true; });
    EXPECT_EQ(alert->actions()[1]->title(), QStringLiteral("确定"));
    alert->tapAction(alert->actions()[1]);
    testsupport::drainEvents();
    EXPECT_EQ(asked, QList<QUrl>{platform::Application::openSettingsURL()});
    EXPECT_TRUE(app.openedURLs().isEmpty());
    // The first handler refers to the local list, so it must not stay on the shared application
    // after this test returns.
    app.reset();
}

// Steps the clock frame by frame through the button's spring while the finger stays down: out to
// 1.05 in about 0.2 s, then back to its normal size without waiting for the release.
TEST_F(VoiceRecorderViewTest, TheButtonSpringsOutAndBackOnTheClock)
{
    platform::Animation::setAnimationsEnabled(true);
    testsupport::press(button());
    clock.advance(0.1);
    double most = 1.0;
    for (int i = 0; i < 12; ++i) { // 0.2 s
        clock.advance(1.0 / 60);
        // Keeps the largest scale seen on any frame, so the growth is noticed whichever frame it
        // peaks on.
        most = std::max(most, panel->recordViewScale());
    }
    EXPECT_GT(most, 1.04);
    EXPECT_NEAR(panel->recordViewScale(), 1.05, 0.01);
    // The scale must reach the real frame as well: 120 * 1.05 is 126 points wide.
    EXPECT_NEAR(panel->recordView()->frame().width(), 120 * panel->recordViewScale(), 1);
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(panel->recordViewScale(), 1.0);
    EXPECT_TRUE(near(panel->recordView()->frame(), QRectF(375 / 2.0 - 60, 60, 120, 120)));
    // Gives the recorder time to finish starting, so that the release does not fall into the
    // middle of the preparation.
    testsupport::waitUntil([&] { return out.events.contains(QStringLiteral("begin")); });
    testsupport::release(button());
    // The switch is global, so it is turned off again for the tests that follow.
    platform::Animation::setAnimationsEnabled(false);
}

} // namespace
