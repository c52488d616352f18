// What the call screen shows of its call's signalling and media, against the in-process server
// with a recording media client and the manual clock: the ends' messages on the screen and how
// its window goes, the progress in the info view, the switch to voice and the peer's in either
// form, the fee prompt and the forced end with the recharge screen, the peer's video, the
// screenshot key and the drawn notices. The call's own rules are tested without a screen
// (CallTest).
#include "KVAccountCalls.h"
#include "SignedInFixture.h"

#include "KVBoundedRequest.h"
#include "KVChargeAmountController.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVNavigationController.h"
#include "KVNotificationNames.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNCenterMixButton.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"

#include <LumoraWire.h>
#include <RTCAudioSession.h>
#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/CallObserver.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QKeyEvent>

#include <atomic>
#include <thread>

using namespace platform;
using lumora::ServerReply;
using lumora::ServerRequest;

namespace {
// The fixture registers its handler under this name, and bodiesOf and settled look requests up by
// it, so the scripted answers and the request counts concern the same method.
constexpr char kSignalMethod[] = "translate.Msg.sendRequestVideo";
// The first string equals callEvent's default record_id, so that pushed events name the call
// open() put up. Change the two together.
const KVFaceTimeConfig kSignalConfig{"801", "100801", "svc"};

// How the scripted server answers the call's requests.
enum class SignalReply { Ok, Refused, Withheld };

// How far openIn takes a call before the test begins: Calling leaves it as opened, Delivered
// pushes event 1, Connected joins the media link, and Incoming opens it as the called side.
enum class SignalState { Calling, Delivered, Connected, Incoming };

// Builds the event with handletype as a string, so callEvent(18) carries "18". Fields that belong
// to one event only, such as balance and minute for 17, are inserted by the test.
QJsonObject callEvent(qint64 handletype, const QJsonValue &record = QStringLiteral("801"))
{
    return QJsonObject{{"type", "210"}, {"handletype", QString::number(handletype)}, {"record_id", record}};
}

// Posts on the process's notification centre. Several tests read the screen on the next line
// without draining events, so they rely on the observers having run by the time post returns.
void pushEvent(const QJsonObject &event)
{
    NotificationCenter::defaultCenter().post(QNNotificationKeyForVideoCallbackNoti, event);
}
} // namespace

class CallSignalling : public SignedInFixture {
protected:
    // The base comes first because the window and the server used below are its own. Animations
    // are switched on only once the home stack is up, and from then on the tests measure slides
    // and fades with the manual clock.
    void SetUp() override
    {
        SignedInFixture::SetUp();
        home = new ViewController;
        home->setTitle(QStringLiteral("首页"));
        // The app's stacks are themed navigation controllers: the top screen is found in one.
        nav = new KVNavigationController(home);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        testsupport::drainEvents();
        Animation::setAnimationsEnabled(true);
        // The reply is read when a request is answered, not when the handler is registered. A test
        // can therefore change it between two requests without registering again.
        server->registerMethod(QString::fromLatin1(kSignalMethod), [this](const ServerRequest &) {
            switch (reply.load()) {
            case SignalReply::Ok:
                return ServerReply::ok(QJsonObject{});
            case SignalReply::Refused:
                return ServerReply::error(1, QStringLiteral("通话已结束"));
            case SignalReply::Withheld:
                break;
            }
            return ServerReply::error(lumora::wire::reply::kSessionSuperseded, QStringLiteral("会话已被替换"));
        });
    }
    // Takes down a call that a test left open, even one that stopped at a failed assertion. The
    // 2.0 s outlast the longest way out, a wait of 1.0 s and a slide of 0.3 s, so the window is
    // gone before the base tears down.
    void TearDown() override
    {
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
        Animation::setAnimationsEnabled(false);
        MediaAuthorization::reset();
        SignedInFixture::TearDown();
        // The handler reads this fixture's reply, which goes before the base's server: it is
        // taken out (and any run of it waited for) first.
        server->unregisterMethod(QString::fromLatin1(kSignalMethod));
    }

    // Shows a call and moves the clock 0.35 s so that its screen is up. The result is null when no
    // call screen came up, which is why callers assert on it before they use it.
    KVFaceTimeController *open(qint64 type, bool originator, const KVFaceTimeConfig &config = kSignalConfig)
    {
        manager.showFacetimeViewWithChatUser(nullptr, originator, type, config);
        clock.advance(0.35);
        KVFaceTimeController *screen = KVAccountCalls::currentController();
        if (screen && !originator) {
            // The banner's answer would bring a callee's window down.
            screen->setFaceTimeWindow(manager.curFaceTimeWindow());
            // Nobody answers the banner in a test, so the window is given the full-screen frame by
            // hand. The tests take 375 by 812 as the whole screen.
            manager.curFaceTimeWindow()->setFrame(QRectF(0, 0, 375, 812));
        }
        testsupport::drainEvents();
        return screen;
    }
    // Opens a call and brings it to the wanted state, or returns null if no screen came up.
    // Connected goes straight to the media join without event 1 or 2, so such a call has had no
    // signalling event when the test starts.
    KVFaceTimeController *openIn(SignalState state, qint64 type = KVFaceTimeManager::FacetimeTypeVoice)
    {
        KVFaceTimeController *screen = open(type, state != SignalState::Incoming);
        if (!screen)
            return nullptr;
        if (state == SignalState::Delivered)
            pushEvent(callEvent(1));
        if (state == SignalState::Connected) {
            // A join with 0 connects the call. The drain after it applies what the join queued, so
            // that a test never starts on a half-connected screen.
            screen->call().onJoin(0);
            testsupport::drainEvents();
        }
        return screen;
    }
    // The handletypes of the call requests the server has answered so far.
    QStringList signalsSent()
    {
        QStringList out;
        for (const QJsonObject &body : bodiesOf(kSignalMethod))
            out << body.value("handletype").toString();
        return out;
    }
    // The text of the overlay on a view, a call notice's icon left out.
    static QString shownText(QWidget *view)
    {
        // U+FFFC is the character that stands for an embedded object in a text, here the notice's
        // icon. It is dropped together with the space after it, so tests compare the bare words. A
        // view with no message compares equal to "".
        QString text = hudText(view);
        if (text.startsWith(QChar(0xFFFC)))
            text = text.mid(1).trimmed();
        return text;
    }
    // What the app's screens present (the home stack or its top screen).
    ViewController *appPresented() const
    {
        // The stack is asked first and the home screen second, since a prompt may hang on either.
        // The result is null when neither presents anything, and the clean-up in the first test
        // depends on that.
        if (ViewController *p = nav->presentedViewController())
            return p;
        return home->presentedViewController();
    }
    // The count is the total since the test began, not since the last wait. A test with several
    // rounds has to add up: the first round waits for 1, the second for 2.
    bool requestsSettled(int count) { return testsupport::waitUntil([&] { return settled(kSignalMethod, count); }); }

    // Built with the fixture, so it is in place before SetUp runs. Waits, fades and slides then
    // move on only when a test advances it, which makes the hundredths of a second in the checks
    // below exact.
    testsupport::ManualClock clock;
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
    ViewController *home = nullptr;
    NavigationController *nav = nullptr;
    // Atomic because the test writes it while the server's handler may be reading it in a run of
    // its own.
    std::atomic<SignalReply> reply{SignalReply::Ok};
};

// Runs one row for each way a window can go and checks three moments: right after the trigger,
// when the call closes, and when the window and its screen are deleted. The rows share one
// fixture, so each must leave no window, prompt or timer to the next.
TEST_F(CallSignalling, EachEndShowsItsMessageOnTheCallAndRemovesTheWindowAsItShould)
{
    using Trigger = std::function<void(KVFaceTimeController *)>;
    // DelayedNow closes the call at the trigger and leaves the window for a while. DelayedAfter
    // shows the message for its full time first, and only then closes the call and starts the same
    // wait. ImmediateNow closes the call and slides the window out without waiting.
    enum class Hide { DelayedNow, DelayedAfter, ImmediateNow };
    struct End {
        const char *trigger;
        SignalState state;
        Trigger run;
        QString message;
        // How long the message stays. It is read only for DelayedAfter rows, where the call's
        // closing waits for it.
        double seconds;
        Hide hide;
    };
    const Trigger hangupButton = [](KVFaceTimeController *s) { testsupport::tap(s->menuView()->hangupBtn()); };
    const Trigger signOut = [](KVFaceTimeController *) {
        NotificationCenter::defaultCenter().post(KVUserDidUDPExistSuccessNotification);
    };
    // One of each way a window goes; the call's own ends are tested on the call (CallTest).
    const End ends[] = {
        {"hang-up button, connected", SignalState::Connected, hangupButton, "", 0, Hide::DelayedNow},
        {"close 1", SignalState::Connected, [](KVFaceTimeController *s) { s->call().onClose(1); }, "视频连接中断", 1.2, Hide::DelayedNow},
        {"event 3, ringing", SignalState::Delivered, [](KVFaceTimeController *) { pushEvent(callEvent(3)); }, "对方已拒绝", 1.2,
         Hide::DelayedAfter},
        {"event 18", SignalState::Connected, [](KVFaceTimeController *) { pushEvent(callEvent(18)); }, "", 0, Hide::ImmediateNow},
        {"sign-out", SignalState::Connected, signOut, "", 0, Hide::ImmediateNow},
    };
    for (const End &end : ends) {
        SCOPED_TRACE(end.trigger);
        KVFaceTimeController *screen = openIn(end.state);
        ASSERT_TRUE(screen);
        // Both pointers turn null when their objects are deleted, which is how the end of the row
        // sees that nothing was left behind. The plain screen pointer must not be used once the
        // window may have gone.
        QPointer<KVFaceTimeController> alive(screen);
        QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();

        end.run(screen);
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), end.message);
        // True for two of the three ways. The manager stops reporting a call as soon as the call
        // closes, so isFacetimeDisplaying is already false while a delayed window can still be
        // seen.
        const bool now = end.hide != Hide::DelayedAfter;
        EXPECT_EQ(screen->call().isClosed(), now);
        EXPECT_EQ(manager.isFacetimeDisplaying(), !now);
        // For the row with 1.2 s the clock first goes to 1.15 s, where the message must still
        // stand and the call must still be open. The next step passes 1.2 s and the overlay's
        // fade.
        if (!now) {
            // The message shows its full time (and its overlay's fade) before the call closes.
            clock.advance(end.seconds - 0.05);
            EXPECT_EQ(shownText(screen->view()), end.message);
            EXPECT_FALSE(screen->call().isClosed());
            // The 0.05 s left of the message, the fade of the overlay, and 0.01 s so that the
            // check falls after the end and not on it.
            clock.advance(0.05 + ProgressHUD::kAnimationDuration + 0.01);
            ASSERT_TRUE(alive);
            EXPECT_TRUE(screen->call().isClosed());
            EXPECT_FALSE(manager.isFacetimeDisplaying());
        }
        // Delayed: the window waits 1.0 s, then slides up in 0.3 s; immediate: it slides now.
        if (end.hide == Hide::ImmediateNow) {
            // Just over the slide's 0.3 s. A window that waited first would still be there and
            // fail the check below.
            clock.advance(0.31);
        } else {
            // Stops 0.05 s short of the 1.0 s wait, where the window must still exist. The next
            // step ends the wait and adds 0.31 s for the slide, so a delay that is too short fails
            // here and one that is too long fails below.
            clock.advance(0.95);
            EXPECT_TRUE(callWindow);
            clock.advance(0.05 + 0.31);
        }
        // Objects released with deleteLater go only when events are processed, so the pointers are
        // checked after the drain.
        testsupport::drainEvents();
        EXPECT_FALSE(callWindow);
        EXPECT_FALSE(alive);
        EXPECT_EQ(KVAccountCalls::currentCall(), nullptr);
        kv_hideHUD(&window);
        // Event 18 leaves a recharge prompt on the app's own screens. It is dismissed here, or the
        // next row would start with it still up.
        if (ViewController *prompt = appPresented())
            prompt->presentingViewController()->dismissViewControllerAnimated(false);
        // Runs out timers the row may have left. The longest one these tests wait for is the busy
        // hint of a ringing call, which is up after 20 s.
        clock.advance(21);
        testsupport::drainEvents();
    }
}

// The status starts at 0, event 1 takes it to 1 and event 2 to 2. The name comes from the event
// itself, since the call was opened without a chat user.
TEST_F(CallSignalling, TheInfoViewShowsTheProgressAndThePeerWhoAnswered)
{
    KVFaceTimeController *screen = open(KVFaceTimeManager::FacetimeTypeVoice, true);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->infoView()->status(), 0);
    pushEvent(callEvent(1));
    EXPECT_EQ(screen->infoView()->status(), 1);
    EXPECT_EQ(screen->infoView()->statusLabel()->text(), "请求翻译...");
    QJsonObject answered = callEvent(2);
    answered.insert("user_id", 9001);
    answered.insert("nickname", QStringLiteral("王雅琳"));
    answered.insert("profile_photo", QStringLiteral("http://127.0.0.1:1/avatar/9001"));
    pushEvent(answered);
    EXPECT_EQ(screen->infoView()->status(), 2);
    EXPECT_EQ(screen->infoView()->nameLabel()->text(), "王雅琳");
    // The panel keeps its calling layout until the media link is up.
    EXPECT_EQ(screen->menuView()->menuStatus(), 0);
    // Event 1 repeated after the answer must not take the progress back: the status stays 2 and
    // does not return to 1.
    pushEvent(callEvent(1));
    EXPECT_EQ(screen->infoView()->status(), 2);
}

// The user's own switch needs the server's consent. The overlay first tells of the progress, then
// of the result, and the panel and the video view change only if the reply agrees.
TEST_F(CallSignalling, ASwitchToVoiceShowsItsProgressAndTheVoicePanelOnTheScreen)
{
    struct Switch {
        const char *what;
        SignalReply reply;
        QString overlay;
        bool switched;
    };
    const Switch cases[] = {
        {"agreed", SignalReply::Ok, "切换成功", true},
        {"refused", SignalReply::Refused, "通话已结束", false},
    };
    // Counts across both cases, because the server's list of requests is not emptied between them.
    int sent = 0;
    for (const Switch &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the button is pressed, since the handler reads it when the request arrives.
        reply = c.reply;
        KVFaceTimeController *screen = openIn(SignalState::Connected, KVFaceTimeManager::FacetimeTypeVideo);
        ASSERT_TRUE(screen);
        // Kept for the refused case, in which the panel must be exactly as it was before the
        // press.
        const qint64 panelBefore = screen->menuView()->menuStatus();
        screen->menuView()->didChangeVoiceBtnClickBlock(panelBefore); // the panel's switch button
        // Read before anything waits for the reply, so it is still the progress text. The reply's
        // own text is checked after the wait and the drain.
        EXPECT_EQ(shownText(screen->view()), "切换语音中");
        ASSERT_TRUE(requestsSettled(++sent));
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), c.overlay);
        if (c.switched) {
            // The user's own switch brings the panel to 0, whereas the peer's switch in the next
            // test brings it to 2. The two expectations are not interchangeable.
            EXPECT_EQ(screen->menuView()->menuStatus(), 0);
            EXPECT_FALSE(screen->menuView()->isPlaybackSelected());
            EXPECT_EQ(screen->existingCameraView(), nullptr);
        } else {
            EXPECT_EQ(screen->menuView()->menuStatus(), panelBefore);
        }
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    reply = SignalReply::Ok;
}

// Event 15 comes from the peer, so it changes the call without asking the server. The full screen
// goes back to the info view and the voice panel, and the small window to its narrow voice form.
TEST_F(CallSignalling, ThePeersSwitchTurnsTheCallToVoiceInEitherForm)
{
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "small window" : "full screen");
        KVFaceTimeController *screen = openIn(SignalState::Connected, KVFaceTimeManager::FacetimeTypeVideo);
        ASSERT_TRUE(screen);
        // The peer's video is turned on and the displays are laid out first, so that there is a
        // video view for event 15 to remove. Without this the null check below could pass for the
        // wrong reason.
        screen->call().setIsOtherSideVideoOpen(true);
        screen->updateCaptureDisplayWithChangeSide(false);
        if (small) {
            screen->menuContainerView()->clickZoomBtnBlock();
            clock.advance(0.6);
        }
        pushEvent(callEvent(15));
        // The video views go; what the call does with its media is the call's (CallTest).
        EXPECT_EQ(screen->existingCameraView(), nullptr);
        clock.advance(0.6);
        if (small) {
            // The small voice window with the talk time.
            ASSERT_TRUE(screen->existingVoiceGrideView());
            EXPECT_TRUE(screen->existingVoiceGrideView()->isVisible());
            // 69 is the width of the small voice window, the same as in the screenshot test, so a
            // window left in its video form would show here.
            EXPECT_EQ(manager.curFaceTimeWindow()->frame().width(), 69);
        } else {
            EXPECT_TRUE(screen->infoView()->isVisible());
            EXPECT_EQ(screen->menuView()->menuStatus(), 2);
        }
        EXPECT_TRUE(manager.isFacetimeDisplaying());
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
}

// The prompt is presented by the call's own screen and not by the app's stack, because the call is
// still running. Both buttons are tried in turn on the same call.
TEST_F(CallSignalling, TheFeeWarningPromptsOverTheCallAndItsRechargeOpensOnANewStack)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    QJsonObject warning = callEvent(17);
    // Given as numbers here and as strings in the drawing test below, so the prompt has to take
    // both. 12.5 and 3 appear in the text as they stand.
    warning.insert("balance", 12.5);
    warning.insert("minute", 3);
    pushEvent(warning);
    clock.advance(0.5);
    auto *prompt = qobject_cast<PopupAlertController *>(screen->presentedViewController());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(labelText(prompt->dialogView(), "title"), "费用提示");
    EXPECT_EQ(labelText(prompt->dialogView(), "content"), "当前费用余额12.5元，还可通话大约3分钟，请及时充值，费用用完系统将自动挂断。");
    // The call goes on behind it.
    EXPECT_TRUE(manager.isFacetimeDisplaying());
    EXPECT_FALSE(screen->call().isClosed());
    testsupport::tap(buttonTitled(prompt->dialogView(), "立即充值"));
    // Time for the prompt to go and for the new stack to come up in its place, both of them
    // animated on the manual clock.
    clock.advance(1.0);
    testsupport::drainEvents();
    auto *stack = qobject_cast<KVNavigationController *>(screen->presentedViewController());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(qobject_cast<KVChargeAmountController *>(stack->topViewController()));
    EXPECT_EQ(stack->viewControllers().size(), 1);
    EXPECT_FALSE(screen->call().isClosed());
    // Takes the recharge stack away so that the call's screen is free to present the second
    // warning.
    screen->dismissViewControllerAnimated(false);

    // "下次再充" only takes the prompt away.
    pushEvent(warning);
    clock.advance(0.5);
    prompt = qobject_cast<PopupAlertController *>(screen->presentedViewController());
    ASSERT_TRUE(prompt);
    testsupport::tap(buttonTitled(prompt->dialogView(), "下次再充"));
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(screen->call().isClosed());
}

// With the balance gone, the call's window is on its way out and cannot carry a prompt. The app's
// own screens present it, and the recharge stack that follows comes up over them.
TEST_F(CallSignalling, AUsedUpBalanceEndsTheCallAtOnceAndTheAppsTopScreenOffersTheRecharge)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    // Emptied so that the log begins with what event 18 causes. The check below can then ask for
    // "close" as the very first entry.
    callFactory.clear();
    pushEvent(callEvent(18));
    // The screen stops taking the mouse in the same step, before the slide begins, so a tap during
    // those 0.3 s reaches no button of an ended call.
    EXPECT_TRUE(screen->view()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(callFactory.log().startsWith("close"));
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    clock.advance(0.31); // the window slides out at once
    testsupport::drainEvents();
    EXPECT_FALSE(callWindow);
    auto *prompt = qobject_cast<PopupAlertController *>(appPresented());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(labelText(prompt->dialogView(), "title"), "费用提示");
    EXPECT_EQ(labelText(prompt->dialogView(), "content"), "余额不足，已终止通话");
    testsupport::tap(buttonTitled(prompt->dialogView(), "立即充值"));
    clock.advance(1.0);
    testsupport::drainEvents();
    auto *stack = qobject_cast<KVNavigationController *>(appPresented());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(qobject_cast<KVChargeAmountController *>(stack->topViewController()));
    EXPECT_EQ(nav->viewControllers().size(), 1); // the home stack is untouched
    EXPECT_TRUE(signalsSent().isEmpty());          // the server ended it: no hang-up request
}

// A small window has no room for the prompt, so the warning first spreads the call. The test then
// holds the prompt against the screenshot key, makes the call small again, spreads it with a tap
// and hangs up, once for voice and once for video.
TEST_F(CallSignalling, AFeeWarningInTheSmallWindowSpreadsTheCallAndTheRedButtonEndsIt)
{
    for (const qint64 type : {KVFaceTimeManager::FacetimeTypeVoice, KVFaceTimeManager::FacetimeTypeVideo}) {
        SCOPED_TRACE(type == KVFaceTimeManager::FacetimeTypeVoice ? "voice" : "video");
        // The number of requests from earlier rounds: 0 for voice, and 1 for video, since the
        // voice round ended with one hang-up request.
        const qsizetype sentBefore = signalsSent().size();
        KVFaceTimeController *screen = openIn(SignalState::Connected, type);
        ASSERT_TRUE(screen);
        KVSuspendFaceTimeWindow *callWindow = manager.curFaceTimeWindow();
        screen->menuContainerView()->clickZoomBtnBlock();
        clock.advance(0.6);
        ASSERT_FALSE(screen->isSpreadFullScreen());
        // A bound that suits both types. The voice window is 69 wide, and the video one only has
        // to be clearly small.
        ASSERT_LT(callWindow->frame().width(), 100);

        QJsonObject warning = callEvent(17);
        warning.insert("balance", 4.5);
        warning.insert("minute", 1);
        pushEvent(warning);
        clock.advance(0.6);
        testsupport::drainEvents();
        // The call takes the screen again and the prompt lies whole on it.
        EXPECT_TRUE(screen->isSpreadFullScreen());
        EXPECT_EQ(callWindow->frame(), QRectF(0, 0, 375, 812));
        auto *prompt = qobject_cast<PopupAlertController *>(screen->presentedViewController());
        ASSERT_TRUE(prompt);
        EXPECT_EQ(labelText(prompt->dialogView(), "content"), "当前费用余额4.5元，还可通话大约1分钟，请及时充值，费用用完系统将自动挂断。");
        // Checks that the prompt was laid out for the spread window. One measured while the window
        // was still small would be too narrow, and its texts would show up in the cut list below.
        EXPECT_EQ(prompt->view()->size(), callWindow->size());
        const QStringList cut = testsupport::cutTexts(prompt->view());
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        // While it is up, the screenshot key leaves the call on the whole screen.
        QKeyEvent print(QEvent::KeyPress, Qt::Key_Print, Qt::NoModifier);
        // The key goes to the app's window, not to the call's. In a full-screen call without a
        // prompt it would shrink the window, as the screenshot test shows.
        QCoreApplication::sendEvent(&window, &print);
        clock.advance(0.6);
        EXPECT_TRUE(screen->isSpreadFullScreen());
        EXPECT_EQ(callWindow->frame(), QRectF(0, 0, 375, 812));

        testsupport::tap(buttonTitled(prompt->dialogView(), "下次再充"));
        clock.advance(1.0);
        testsupport::drainEvents();
        ASSERT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_FALSE(screen->call().isClosed());
        // Small again, a tap on the window spreads it; the red button ends the call.
        screen->menuContainerView()->clickZoomBtnBlock();
        clock.advance(0.6);
        ASSERT_FALSE(screen->isSpreadFullScreen());
        testsupport::tap(callWindow, QPointF(20, callWindow->height() - 20));
        clock.advance(0.6);
        EXPECT_TRUE(screen->isSpreadFullScreen());
        EXPECT_EQ(callWindow->frame(), QRectF(0, 0, 375, 812));
        ASSERT_TRUE(screen->menuView()->hangupBtn()->isVisible());
        testsupport::tap(screen->menuView()->hangupBtn());
        ASSERT_TRUE(requestsSettled(int(sentBefore) + 1));
        // Only this round's part of the list is compared, and it must hold exactly one request,
        // the closing one. A second hang-up or a stray signal would fail here.
        EXPECT_EQ(signalsSent().mid(sentBefore), QStringList{QString::number(lumora::wire::handle::kClosed)});
        EXPECT_TRUE(screen->call().isClosed());
        // More than the 1.0 s wait and the 0.3 s slide of a delayed window, so the manager must
        // have let go of it.
        clock.advance(2.0);
        testsupport::drainEvents();
        EXPECT_FALSE(manager.isFacetimeDisplaying());
        EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
    }
}

// Differs from the full-screen case in how the window goes, while the prompt still lies on the
// app's screens. It must have the size of the app's window and not that of the small call window
// that has just gone.
TEST_F(CallSignalling, AUsedUpBalanceInTheSmallWindowEndsTheCallWithThePromptOnTheWholeScreen)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    screen->menuContainerView()->clickZoomBtnBlock();
    clock.advance(0.6);
    ASSERT_FALSE(screen->isSpreadFullScreen());
    callFactory.clear();
    pushEvent(callEvent(18));
    EXPECT_TRUE(callFactory.log().startsWith("close"));
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    clock.advance(0.5);
    testsupport::drainEvents();
    EXPECT_FALSE(callWindow); // gone at once, without sliding
    auto *prompt = qobject_cast<PopupAlertController *>(appPresented());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(labelText(prompt->dialogView(), "content"), "余额不足，已终止通话");
    EXPECT_EQ(prompt->view()->size(), window.size());
    const QStringList cut = testsupport::cutTexts(prompt->view());
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    testsupport::tap(buttonTitled(prompt->dialogView(), "立即充值"));
    clock.advance(1.0);
    testsupport::drainEvents();
    auto *stack = qobject_cast<KVNavigationController *>(appPresented());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(qobject_cast<KVChargeAmountController *>(stack->topViewController()));
    EXPECT_TRUE(signalsSent().isEmpty()); // the server ended it: no hang-up request
    // The recharge stack is dismissed by whoever presented it, so the fixture comes down with
    // nothing on the home screens.
    stack->presentingViewController()->dismissViewControllerAnimated(false);
}

// ---- Media callbacks, interruptions, activity and screenshots ----

class CallMedia : public CallSignalling {
protected:
    // The observed phone calls and the audio session are shared by the whole process, so they are
    // put back or the next test would start interrupted. This comes before the base takes down the
    // call, while the fixture is still whole.
    void TearDown() override
    {
        CallObserver::reset();
        AudioSession::sharedInstance().reset();
        CallSignalling::TearDown();
    }
    // Runs a delegate call as the framework does: on a thread of its own.
    static void onFrameworkThread(const std::function<void()> &call)
    {
        std::thread framework(call);
        framework.join();
    }
};

// The join is made by hand and not by openIn, because the busy hint and the mute have to come
// while the call is still ringing. Joining must then remove the hint and start sending only what
// the user left on.
TEST_F(CallMedia, TheMediaLinkConnectsThePanelAndAMicrophoneMutedWhileRingingStaysMuted)
{
    struct Join {
        const char *what;
        qint64 type;
        bool muteWhileRinging;
        QStringList sends; // what goes to the peer
        // The panel's status once connected: 2 for voice and 5 for video.
        qint64 panel;
    };
    const Join joins[] = {
        {"voice", 1, false, {"startSendAudio 0"}, 2},
        {"voice, muted while ringing", 1, true, {}, 2},
        {"video (no microphone button while calling)", 0, false, {"startSendAudio 0", "startSendVideo 0"}, 5},
    };
    for (const Join &j : joins) {
        SCOPED_TRACE(j.what);
        KVFaceTimeController *screen = openIn(SignalState::Delivered, j.type);
        ASSERT_TRUE(screen);
        clock.advance(20.0); // the busy hint is up
        ASSERT_EQ(shownText(screen->view()), "翻译官正忙，建议稍后重试");
        if (j.muteWhileRinging)
            testsupport::tap(screen->menuView()->silenceBtn());
        // Drops what ringing and muting logged, so the check sees only what the join started.
        callFactory.clear();
        screen->call().onJoin(0);
        testsupport::drainEvents();
        EXPECT_EQ(screen->infoView()->status(), 2);
        EXPECT_EQ(screen->menuView()->menuStatus(), j.panel);
        // Only the startSend entries are compared, in their order: sound before picture for a
        // video call, and an empty list for the muted one.
        EXPECT_EQ(callFactory.log().filter("startSend"), j.sends);
        clock.advance(0.5);
        EXPECT_EQ(shownText(screen->view()), ""); // the hint went with the connection
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
}

// All changes run on one voice call, so each row starts from the state the last one left. The
// message appears every time, but the info view gives way only to the start with reason 1.
TEST_F(CallMedia, ThePeersVideoHidesTheInfoViewOnlyForAVisibleChangeAndMessagesFollowTheForm)
{
    struct Change {
        const char *what;
        bool start;
        quint64 reason;
        QString message;
        bool infoVisible;
    };
    // A connected voice call; the peer turns its camera on and off.
    const Change changes[] = {
        {"video on, reason 0", true, 0, "对方开启视频", true},
        {"video off, reason 2", false, 2, "对方关闭视频", true},
        {"video on, reason 1", true, 1, "对方开启视频", false},
    };
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        // The last message is hidden and given 0.5 s to fade, so the text read below can only come
        // from this change.
        kv_hideHUD(screen->view());
        clock.advance(0.5);
        if (c.start)
            screen->call().notifyMediaStart(true, c.reason);
        else
            screen->call().notifyMediaStop(true, c.reason);
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), c.message);
        EXPECT_EQ(screen->infoView()->isVisible(), c.infoVisible);
    }
    // In the small window the call's messages go to the app's window.
    screen->menuContainerView()->clickZoomBtnBlock();
    clock.advance(0.6);
    screen->call().onNetStat(1);
    testsupport::drainEvents();
    EXPECT_EQ(shownText(&window), "我方网络质量不佳");
    EXPECT_TRUE(manager.isFacetimeDisplaying());
}

// The key shrinks the call as the zoom button does. The state changes at the key press itself, but
// the frame reaches its width only after the animation, so the two are checked at different
// moments.
TEST_F(CallMedia, TheScreenshotKeyShrinksAFullScreenCallToItsSmallWindow)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    KVSuspendFaceTimeWindow *callWindow = manager.curFaceTimeWindow();
    // Pictures the program takes of itself are no screenshot of the user's.
    testsupport::screenshot(&window, "call-before-screenshot-key");
    testsupport::drainEvents();
    EXPECT_TRUE(screen->isSpreadFullScreen());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Print, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_FALSE(screen->isSpreadFullScreen());
    clock.advance(0.6);
    EXPECT_EQ(callWindow->frame().width(), 69);
    // In the small window another screenshot changes nothing.
    const QRectF small = callWindow->frame();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Print, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &again);
    // The clock moves again before the comparison. A second shrink or a spread would need the time
    // to show in the frame.
    clock.advance(0.6);
    EXPECT_FALSE(screen->isSpreadFullScreen());
    EXPECT_EQ(callWindow->frame(), small);
}

// Walks one call through its notices in turn and takes a picture of each. Each step gives its
// notice time to appear, and the previous notice or prompt is first dismissed, replaced or left to
// run out.
TEST_F(CallMedia, NoticesAndPromptsOfACallAreDrawn)
{
    // Takes the picture, then checks the state it should show, so an empty picture and a missing
    // notice fail separately, each under its name.
    const auto shot = [&](const QString &name, const std::function<bool()> &shows) {
        const QImage image = testsupport::screenshot(&window, "call-" + name);
        EXPECT_FALSE(image.isNull()) << qPrintable(name);
        EXPECT_TRUE(shows()) << qPrintable(name);
    };
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    screen->menuContainerView()->configMenuTimeLabelWithTime(754);
    QJsonObject warning = callEvent(17);
    warning.insert("balance", "12.50");
    warning.insert("minute", "3");
    pushEvent(warning);
    clock.advance(0.5);
    shot("fee-warning", [&] {
        // A voice call shows no empty preview of its own.
        return qobject_cast<PopupAlertController *>(screen->presentedViewController()) != nullptr
               && !(screen->existingCameraView() && screen->existingCameraView()->isVisible());
    });
    // The prompt would otherwise lie over the call in the pictures of the notices that follow.
    screen->dismissViewControllerAnimated(false);
    testsupport::drainEvents();

    screen->call().onNetStat(3);
    testsupport::drainEvents();
    clock.advance(0.5);
    shot("network-notice", [&] { return shownText(screen->view()) == "双方网络情况不好"; });
    screen->call().onNetStat(0);
    testsupport::drainEvents();
    clock.advance(0.5);
    shot("network-recovered", [&] { return shownText(screen->view()) == "网络已恢复"; });
    clock.advance(1.5);

    // A phone call in the observer's list interrupts this call, and the empty list set further
    // down ends the interruption. Each change gets a drain before its notice is looked for.
    CallObserver::setCalls({CallObserver::Call{QUuid::createUuid(), false, false}});
    testsupport::drainEvents();
    clock.advance(0.5);
    shot("interruption-notice", [&] { return shownText(screen->view()) == "通话暂停中 被其它应用中断"; });
    CallObserver::setCalls({});
    testsupport::drainEvents();
    clock.advance(0.5);
    shot("interruption-ended", [&] { return shownText(screen->view()) == "通话已恢复"; });
    clock.advance(1.5);

    pushEvent(callEvent(18));
    clock.advance(1.0);
    testsupport::drainEvents();
    // Both conditions count: the prompt must be up on the app's screens, and the call's window
    // must have gone from behind it.
    shot("forced-end", [&] { return qobject_cast<PopupAlertController *>(appPresented()) != nullptr && !manager.curFaceTimeWindow(); });
    if (ViewController *prompt = appPresented())
        prompt->presentingViewController()->dismissViewControllerAnimated(false);
}

