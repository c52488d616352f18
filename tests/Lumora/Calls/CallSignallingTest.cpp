// The call screen's signalling against the in-process server, with a recording media client and
// the manual clock: the ends of a call (message, its time, the record hook, how the window goes),
// pushed events of this and other records, the hang-up and switch requests as the server got
// them, the fee prompt and the forced end with the recharge screen.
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
constexpr char kSignalMethod[] = "translate.Msg.sendRequestVideo";
const KVFaceTimeConfig kSignalConfig{"801", "100801", "svc"};

// How the scripted server answers the call's requests.
enum class SignalReply { Ok, Refused, Withheld };

enum class SignalState { Calling, Delivered, Connected, Incoming };

QJsonObject callEvent(qint64 handletype, const QJsonValue &record = QStringLiteral("801"))
{
    return QJsonObject{{"type", "210"}, {"handletype", QString::number(handletype)}, {"record_id", record}};
}

void pushEvent(const QJsonObject &event)
{
    NotificationCenter::defaultCenter().post(QNNotificationKeyForVideoCallbackNoti, event);
}
} // namespace

class CallSignalling : public SignedInFixture {
protected:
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
    void TearDown() override
    {
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
        Animation::setAnimationsEnabled(false);
        MediaAuthorization::reset();
        SignedInFixture::TearDown();
    }

    KVFaceTimeController *open(qint64 type, bool originator, const KVFaceTimeConfig &config = kSignalConfig)
    {
        manager.showFacetimeViewWithChatUser(nullptr, originator, type, config);
        clock.advance(0.35);
        KVFaceTimeController *screen = manager.currentController();
        if (screen && !originator) {
            // The banner's answer would bring a callee's window down.
            screen->setFaceTimeWindow(manager.curFaceTimeWindow());
            manager.curFaceTimeWindow()->setFrame(QRectF(0, 0, 375, 812));
        }
        testsupport::drainEvents();
        return screen;
    }
    KVFaceTimeController *openIn(SignalState state, qint64 type = KVFaceTimeManager::FacetimeTypeVoice)
    {
        KVFaceTimeController *screen = open(type, state != SignalState::Incoming);
        if (!screen)
            return nullptr;
        if (state == SignalState::Delivered)
            pushEvent(callEvent(1));
        if (state == SignalState::Connected) {
            screen->onJoin(0);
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
        QString text = hudText(view);
        if (text.startsWith(QChar(0xFFFC)))
            text = text.mid(1).trimmed();
        return text;
    }
    // What the app's screens present (the home stack or its top screen).
    ViewController *appPresented() const
    {
        if (ViewController *p = nav->presentedViewController())
            return p;
        return home->presentedViewController();
    }
    bool requestsSettled(int count) { return testsupport::waitUntil([&] { return settled(kSignalMethod, count); }); }

    testsupport::ManualClock clock;
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
    ViewController *home = nullptr;
    NavigationController *nav = nullptr;
    std::atomic<SignalReply> reply{SignalReply::Ok};
};

TEST_F(CallSignalling, EveryEndShowsItsMessageRunsItsHookAndRemovesTheWindowAsItShould)
{
    using Trigger = std::function<void(KVFaceTimeController *)>;
    enum class Hide { DelayedNow, DelayedAfter, ImmediateNow };
    struct End {
        const char *trigger;
        SignalState state;
        Trigger run;
        QString message;
        double seconds;
        QList<QPair<qint64, bool>> hooks;
        Hide hide;
        QStringList requests; // the hang-up request's handletype, when one goes
    };
    const auto event = [](qint64 handletype) {
        return [handletype](KVFaceTimeController *) { pushEvent(callEvent(handletype)); };
    };
    const auto closeCode = [](quint64 code) {
        return [code](KVFaceTimeController *s) { s->onClose(code); };
    };
    const auto joinCode = [](quint64 code) {
        return [code](KVFaceTimeController *s) { s->onJoin(code); };
    };
    const Trigger hangupButton = [](KVFaceTimeController *s) { testsupport::tap(s->menuView()->hangupBtn()); };
    const Trigger bannerHangup = [](KVFaceTimeController *s) { s->clickHangUpBtn(); };
    const Trigger waitSixty = [this](KVFaceTimeController *) { clock.advance(60.0); };
    const Trigger signOut = [](KVFaceTimeController *) {
        NotificationCenter::defaultCenter().post(KVUserDidUDPExistSuccessNotification);
    };
    const End ends[] = {
        {"hang-up button, connected", SignalState::Connected, hangupButton, "", 0, {{3, true}}, Hide::DelayedNow, {"5"}},
        {"banner hang-up, ringing", SignalState::Delivered, bannerHangup, "", 0, {{3, true}}, Hide::DelayedNow, {"3"}},
        {"banner hang-up, calling", SignalState::Calling, bannerHangup, "", 0, {{3, true}}, Hide::DelayedNow, {"5"}},
        {"no answer in 60 s", SignalState::Delivered, waitSixty, "通话已取消", 20, {{3, true}}, Hide::DelayedNow, {"3"}},
        {"join 1", SignalState::Calling, joinCode(1), "未知错误", 1.2, {}, Hide::DelayedAfter, {}},
        {"join 2", SignalState::Calling, joinCode(2), "暂时无法接通", 1.2, {}, Hide::DelayedAfter, {}},
        {"join 3", SignalState::Delivered, joinCode(3), "对方已取消", 1.2, {{3, false}}, Hide::DelayedAfter, {}},
        {"close 1", SignalState::Connected, closeCode(1), "视频连接中断", 1.2, {}, Hide::DelayedNow, {}},
        {"close 2, connected", SignalState::Connected, closeCode(2), "通话结束", 1.0, {{5, false}}, Hide::DelayedAfter, {}},
        {"close 2, calling", SignalState::Calling, closeCode(2), "对方已拒绝", 1.0, {{5, false}}, Hide::DelayedAfter, {}},
        {"event 5, incoming", SignalState::Incoming, event(5), "对方已取消", 1.0, {{5, false}}, Hide::DelayedAfter, {}},
        {"close 3", SignalState::Connected, closeCode(3), "对方已掉线", 1.2, {{3, false}}, Hide::DelayedAfter, {}},
        {"event 3, connected", SignalState::Connected, event(3), "对方已挂断", 1.2, {{3, false}}, Hide::DelayedAfter, {}},
        {"event 3, ringing", SignalState::Delivered, event(3), "对方已拒绝", 1.2, {{3, false}}, Hide::DelayedAfter, {}},
        {"event 4, connected", SignalState::Connected, event(4), "通话结束", 1.0, {{4, false}}, Hide::DelayedAfter, {}},
        {"event 4, incoming", SignalState::Incoming, event(4), "对方已取消", 1.0, {{4, false}}, Hide::DelayedAfter, {}},
        {"event 4, calling", SignalState::Calling, event(4), "对方已拒绝", 1.0, {{4, false}}, Hide::DelayedAfter, {}},
        {"event 6", SignalState::Delivered, event(6), "对方忙线中", 1.2, {{6, false}}, Hide::DelayedAfter, {}},
        {"event 7, ringing", SignalState::Delivered, event(7), "视频请求已在其他设备处理", 1.0, {{7, false}}, Hide::DelayedAfter, {}},
        {"event 18", SignalState::Connected, event(18), "", 0, {{3, true}}, Hide::ImmediateNow, {}},
        {"sign-out", SignalState::Connected, signOut, "", 0, {}, Hide::ImmediateNow, {}},
    };
    for (const End &end : ends) {
        SCOPED_TRACE(end.trigger);
        KVFaceTimeController *screen = openIn(end.state);
        ASSERT_TRUE(screen);
        QPointer<KVFaceTimeController> alive(screen);
        QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
        const int sentBefore = bodiesOf(kSignalMethod).size();
        callFactory.clear();

        end.run(screen);
        testsupport::drainEvents();
        if (!end.message.isEmpty()) {
            EXPECT_EQ(shownText(screen->view()), end.message);
        }
        const bool now = end.hide != Hide::DelayedAfter;
        EXPECT_EQ(screen->isClosed(), now);
        EXPECT_EQ(manager.isFacetimeDisplaying(), !now);
        if (now) {
            EXPECT_TRUE(callFactory.log().contains("close"));
            if (end.message.isEmpty() || end.seconds > 2) {
                EXPECT_EQ(screen->recordHooks(), end.hooks);
            }
        } else {
            // The call is open while the message shows; it ends when the message has gone.
            clock.advance(end.seconds - 0.05);
            EXPECT_EQ(shownText(screen->view()), end.message);
            EXPECT_FALSE(screen->isClosed());
            EXPECT_TRUE(screen->recordHooks().isEmpty());
            clock.advance(0.05 + ProgressHUD::kAnimationDuration + 0.01);
            ASSERT_TRUE(alive);
            EXPECT_TRUE(screen->isClosed());
            EXPECT_FALSE(manager.isFacetimeDisplaying());
            EXPECT_EQ(screen->recordHooks(), end.hooks);
        }
        // Delayed: the window waits 1.0 s, then slides up in 0.3 s; immediate: it slides now.
        if (end.hide == Hide::ImmediateNow) {
            clock.advance(0.31);
        } else {
            clock.advance(0.95);
            EXPECT_TRUE(callWindow);
            clock.advance(0.05 + 0.31);
        }
        testsupport::drainEvents();
        EXPECT_FALSE(callWindow);
        EXPECT_FALSE(alive);
        ASSERT_TRUE(requestsSettled(sentBefore + int(end.requests.size())))
            << qPrintable(signalsSent().join(u',')) << " pending " << KVUdpNetwork::shared().pendingCount();
        EXPECT_EQ(signalsSent().mid(sentBefore), end.requests);
        kv_hideHUD(&window);
        if (ViewController *prompt = appPresented())
            prompt->presentingViewController()->dismissViewControllerAnimated(false);
        clock.advance(21);
        testsupport::drainEvents();
    }
}

TEST_F(CallSignalling, ACalleeWhoRefusesTheCameraEndsTheCallWithItsMessage)
{
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, AuthorizationStatus::NotDetermined);
    MediaAuthorization::setAuthorizationStatus(MediaType::Audio, AuthorizationStatus::NotDetermined);
    MediaAuthorization::setGrantsWhenAsked(MediaType::Video, false);
    KVFaceTimeController *screen = open(KVFaceTimeManager::FacetimeTypeVoice, false);
    ASSERT_TRUE(screen);
    QPointer<KVFaceTimeController> alive(screen);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alive || screen->isClosed(); }));
    ASSERT_TRUE(alive);
    EXPECT_EQ(shownText(screen->view()), "已拒绝");
    EXPECT_EQ(screen->recordHooks(), (QList<QPair<qint64, bool>>{{3, true}}));
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    ASSERT_TRUE(requestsSettled(1));
    EXPECT_EQ(signalsSent(), QStringList{"3"}); // still ringing on this side
    clock.advance(1.4);
    testsupport::drainEvents();
    EXPECT_FALSE(alive);
}

TEST_F(CallSignalling, OnlyDictionariesOfThisRecordWithAKnownHandletypeChangeTheCall)
{
    KVFaceTimeController *screen = open(KVFaceTimeManager::FacetimeTypeVoice, true);
    ASSERT_TRUE(screen);
    struct Ignored {
        const char *what;
        QVariant object;
    };
    const Ignored ignored[] = {
        {"another record", QVariant(callEvent(3, "802"))},
        {"another record as a number", QVariant(callEvent(6, 802))},
        {"no record", QVariant(QJsonObject{{"handletype", "3"}})},
        {"a list", QVariant(QJsonArray{callEvent(3)})},
        {"a text", QVariant(QStringLiteral("{\"handletype\":\"3\",\"record_id\":\"801\"}"))},
        {"handletype 8", QVariant(callEvent(8))},
        {"handletype 16", QVariant(callEvent(16))},
        {"handletype 0", QVariant(callEvent(0))},
        {"handletype 19", QVariant(callEvent(19))},
        {"handletype 7 while connected", QVariant()},
    };
    for (const Ignored &i : ignored) {
        SCOPED_TRACE(i.what);
        if (!i.object.isValid()) {
            screen->onJoin(0);
            testsupport::drainEvents();
            pushEvent(callEvent(7));
        } else {
            NotificationCenter::defaultCenter().post(QNNotificationKeyForVideoCallbackNoti, i.object);
        }
        clock.advance(1.5);
        testsupport::drainEvents();
        EXPECT_FALSE(screen->isClosed());
        EXPECT_TRUE(manager.isFacetimeDisplaying());
        EXPECT_EQ(shownText(screen->view()), "");
        EXPECT_TRUE(screen->recordHooks().isEmpty());
    }
    // The same record as a number is this call's.
    pushEvent(callEvent(6, 801));
    testsupport::drainEvents();
    EXPECT_EQ(shownText(screen->view()), "对方忙线中");
}

TEST_F(CallSignalling, ProgressEventsMoveTheStatusAndTheAnswerNamesThePeer)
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
    ASSERT_TRUE(screen->chatUser());
    EXPECT_EQ(screen->chatUser()->contactId, 9001);
    EXPECT_EQ(screen->chatUser()->avatarUrl, "http://127.0.0.1:1/avatar/9001");
    // The panel keeps its calling layout and the ring-back goes on until the media link is up.
    EXPECT_EQ(screen->menuView()->menuStatus(), 0);
    EXPECT_EQ(screen->toneName(), "voice_tel_connecting");
    EXPECT_TRUE(screen->hasWaitTimer());
    // Delivery after the answer leaves it connected.
    pushEvent(callEvent(1));
    EXPECT_EQ(screen->infoView()->status(), 2);
    // The hang-up names the interpreter now.
    screen->didHangupCall();
    ASSERT_TRUE(requestsSettled(1));
    EXPECT_EQ(bodiesOf(kSignalMethod).first().value("toid").toString(), "9001");
}

TEST_F(CallSignalling, ThePeersCloseEndsTheCallOnceWhicheverWayItComes)
{
    struct Twice {
        const char *what;
        std::function<void(KVFaceTimeController *)> first, second;
        QString secondMessage; // a second end of another kind still shows its own
    };
    const auto event5 = [](KVFaceTimeController *) { pushEvent(callEvent(5)); };
    const auto close2 = [](KVFaceTimeController *s) { s->onClose(2); };
    const Twice cases[] = {
        {"event 5 twice", event5, event5, ""},
        {"close 2, then event 5", close2, event5, ""},
        {"event 5, then close 2", event5, close2, ""},
        {"event 3, then event 5", [](KVFaceTimeController *) { pushEvent(callEvent(3)); }, event5, "通话结束"},
    };
    for (const Twice &c : cases) {
        SCOPED_TRACE(c.what);
        KVFaceTimeController *screen = openIn(SignalState::Connected);
        ASSERT_TRUE(screen);
        c.first(screen);
        testsupport::drainEvents();
        const QString firstMessage = shownText(screen->view());
        EXPECT_FALSE(firstMessage.isEmpty());
        clock.advance(0.5);
        c.second(screen);
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), c.secondMessage.isEmpty() ? firstMessage : c.secondMessage);
        clock.advance(1.5);
        testsupport::drainEvents();
        // One end (or two of different kinds), and only the first of each kind.
        QList<QPair<qint64, bool>> hooks = screen->recordHooks();
        EXPECT_EQ(hooks.count({5, false}), 1);
        EXPECT_TRUE(screen->isOtherClosed());
        EXPECT_FALSE(manager.isFacetimeDisplaying());
        clock.advance(2.0);
        testsupport::drainEvents();
    }
}

TEST_F(CallSignalling, NothingReachesAClosedCall)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    QPointer<KVFaceTimeController> alive(screen);
    screen->didHangupCall();
    kv_hideHUD(screen->view());
    clock.advance(0.5);
    testsupport::drainEvents();
    for (const qint64 handletype : {1, 2, 3, 4, 5, 6, 7, 15, 17, 18})
        pushEvent(callEvent(handletype));
    screen->onClose(3);
    screen->onJoin(1);
    testsupport::drainEvents();
    ASSERT_TRUE(alive);
    EXPECT_EQ(shownText(screen->view()), "");
    EXPECT_EQ(screen->recordHooks(), (QList<QPair<qint64, bool>>{{3, true}}));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(appPresented(), nullptr); // no forced-end prompt on the app either
    EXPECT_EQ(screen->facetimeType(), KVFaceTimeManager::FacetimeTypeVoice);
}

TEST_F(CallSignalling, RequestBodiesCarryTheRecordTheUserThePeerAndTheKind)
{
    struct Body {
        const char *what;
        qint64 type;
        SignalState state;
        KVFaceTimeConfig config;
        QString handletype;
    };
    const Body cases[] = {
        {"voice, calling", 1, SignalState::Calling, kSignalConfig, "5"},
        {"voice, ringing", 1, SignalState::Delivered, kSignalConfig, "3"},
        {"voice, connected", 1, SignalState::Connected, kSignalConfig, "5"},
        {"video, ringing", 0, SignalState::Delivered, kSignalConfig, "3"},
        {"video, connected", 0, SignalState::Connected, kSignalConfig, "5"},
        {"incoming", 1, SignalState::Incoming, kSignalConfig, "3"},
        {"no record", 1, SignalState::Calling, KVFaceTimeConfig{"", "100801", "svc"}, "5"},
    };
    int sent = 0;
    for (const Body &c : cases) {
        SCOPED_TRACE(c.what);
        manager.showFacetimeViewWithChatUser(nullptr, c.state != SignalState::Incoming, c.type, c.config);
        clock.advance(0.35);
        KVFaceTimeController *screen = manager.currentController();
        ASSERT_TRUE(screen);
        if (c.state == SignalState::Delivered)
            pushEvent(callEvent(1));
        if (c.state == SignalState::Connected) {
            screen->onJoin(0);
            testsupport::drainEvents();
        }
        screen->clickHangUpBtn();
        ASSERT_TRUE(requestsSettled(++sent));
        const QJsonObject body = bodiesOf(kSignalMethod).last();
        EXPECT_EQ(body.value("handletype").toString(), c.handletype);
        EXPECT_EQ(body.value("id").toString(), QString::number(uid));
        EXPECT_EQ(body.value("toid").toString(), "0"); // no peer contact yet
        EXPECT_EQ(body.value("client_type").toString(), "2");
        EXPECT_EQ(body.value("mediaType").toString(), QString::number(c.type));
        if (c.config.recordId.isEmpty()) {
            EXPECT_FALSE(body.contains("record_id"));
        }
        else {
            EXPECT_EQ(body.value("record_id").toString(), "801");
        }
        clock.advance(1.5);
        testsupport::drainEvents();
    }
}

TEST_F(CallSignalling, SwitchingToVoiceTurnsVideoOffOnlyWhenTheServerAgrees)
{
    struct Switch {
        const char *what;
        SignalReply reply;
        SignalState state;
        double waitSeconds; // past the reply, on the platform clock
        QString overlay;
        bool switched;
    };
    const Switch cases[] = {
        {"agreed, connected", SignalReply::Ok, SignalState::Connected, 0, "切换成功", true},
        {"agreed, incoming", SignalReply::Ok, SignalState::Incoming, 0, "切换成功", true},
        {"refused", SignalReply::Refused, SignalState::Connected, 0, "通话已结束", false},
        {"withheld", SignalReply::Withheld, SignalState::Connected, KVBoundedRequest::boundMs() / 1000.0, "请求超时，请稍后重试", false},
    };
    int sent = 0;
    for (const Switch &c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        KVFaceTimeController *screen = openIn(c.state, KVFaceTimeManager::FacetimeTypeVideo);
        ASSERT_TRUE(screen);
        const qint64 statusBefore = screen->infoView()->status();
        const qint64 panelBefore = screen->menuView()->menuStatus();
        callFactory.clear();
        screen->menuView()->didChangeVoiceBtnClickBlock(panelBefore); // the panel's switch button
        EXPECT_EQ(shownText(screen->view()), "切换语音中");
        ASSERT_TRUE(requestsSettled(++sent));
        testsupport::drainEvents();
        EXPECT_EQ(bodiesOf(kSignalMethod).last().value("handletype").toString(), "15");
        EXPECT_EQ(bodiesOf(kSignalMethod).last().value("mediaType").toString(), "0");
        if (c.waitSeconds > 0) {
            EXPECT_EQ(shownText(screen->view()), "切换语音中"); // nothing came back yet
            clock.advance(c.waitSeconds);
            testsupport::drainEvents();
        }
        EXPECT_EQ(shownText(screen->view()), c.overlay);
        EXPECT_EQ(screen->facetimeType(), c.switched ? 1 : 0);
        EXPECT_EQ(screen->isMySideVideoOpen(), !c.switched);
        if (c.switched) {
            const QStringList log = callFactory.log();
            EXPECT_TRUE(log.contains("stopCapture"));
            EXPECT_TRUE(log.contains("setRemoteRenderer none"));
            EXPECT_TRUE(log.contains("loudSpeaker 0")); // the earpiece
            EXPECT_EQ(log.contains("stopSendVideo 0"), c.state == SignalState::Connected);
            EXPECT_EQ(screen->menuView()->menuStatus(), 0);
            EXPECT_FALSE(screen->menuView()->isPlaybackSelected());
            // A callee's ringing stops; the status stays as it was.
            EXPECT_EQ(screen->toneName().isEmpty(), true);
            EXPECT_EQ(screen->infoView()->status(), statusBefore);
        } else {
            EXPECT_EQ(screen->menuView()->menuStatus(), panelBefore);
            EXPECT_FALSE(callFactory.log().contains("stopCapture"));
            EXPECT_TRUE(manager.isFacetimeDisplaying()); // the user may try again
        }
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    reply = SignalReply::Ok;
}

TEST_F(CallSignalling, ThePeersSwitchTurnsTheCallToVoiceInEitherForm)
{
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "small window" : "full screen");
        KVFaceTimeController *screen = openIn(SignalState::Connected, KVFaceTimeManager::FacetimeTypeVideo);
        ASSERT_TRUE(screen);
        screen->setIsOtherSideVideoOpen(true);
        screen->updateCaptureDisplayWithChangeSide(false);
        if (small) {
            screen->menuContainerView()->clickZoomBtnBlock();
            clock.advance(0.6);
        }
        callFactory.clear();
        pushEvent(callEvent(15));
        EXPECT_EQ(screen->facetimeType(), 1);
        EXPECT_FALSE(screen->isMySideVideoOpen());
        EXPECT_FALSE(screen->isOtherSideVideoOpen());
        EXPECT_TRUE(callFactory.log().contains("stopSendVideo 0"));
        EXPECT_TRUE(callFactory.log().contains("loudSpeaker 0"));
        EXPECT_EQ(screen->existingCameraView(), nullptr);
        clock.advance(0.6);
        if (small) {
            // The small voice window with the talk time.
            ASSERT_TRUE(screen->existingVoiceGrideView());
            EXPECT_TRUE(screen->existingVoiceGrideView()->isVisible());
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

TEST_F(CallSignalling, TheFeeWarningPromptsOverTheCallAndItsRechargeOpensOnANewStack)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    QJsonObject warning = callEvent(17);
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
    EXPECT_FALSE(screen->isClosed());
    testsupport::tap(buttonTitled(prompt->dialogView(), "立即充值"));
    clock.advance(1.0);
    testsupport::drainEvents();
    auto *stack = qobject_cast<KVNavigationController *>(screen->presentedViewController());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(qobject_cast<KVChargeAmountController *>(stack->topViewController()));
    EXPECT_EQ(stack->viewControllers().size(), 1);
    EXPECT_FALSE(screen->isClosed());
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
    EXPECT_FALSE(screen->isClosed());
}

TEST_F(CallSignalling, AUsedUpBalanceEndsTheCallAtOnceAndTheAppsTopScreenOffersTheRecharge)
{
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    callFactory.clear();
    pushEvent(callEvent(18));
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

// ---- Media callbacks, interruptions, activity and screenshots ----

class CallMedia : public CallSignalling {
protected:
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

TEST_F(CallMedia, EveryCallbackIsMovedToTheMainQueueBeforeItActs)
{
    struct Hop {
        const char *callback;
        SignalState state;
        std::function<void(KVFaceTimeController *)> call;
        std::function<bool(KVFaceTimeController *)> acted;
    };
    const auto shows = [](const char *text) {
        return [text](KVFaceTimeController *s) { return shownText(s->getHudDisplayView()) == QString::fromUtf8(text); };
    };
    const Hop hops[] = {
        {"onJoin 0", SignalState::Calling, [](KVFaceTimeController *s) { s->onJoin(0); },
         [](KVFaceTimeController *s) { return s->infoView()->status() == 2; }},
        {"onJoin 2", SignalState::Calling, [](KVFaceTimeController *s) { s->onJoin(2); }, shows("暂时无法接通")},
        {"onChatStart", SignalState::Connected, [](KVFaceTimeController *s) { s->onChatStart(0); },
         [](KVFaceTimeController *s) { return s->hasChattingTimer(); }},
        {"onFirstFrame", SignalState::Connected, [](KVFaceTimeController *s) { s->onFirstFrame(); },
         [](KVFaceTimeController *s) { return s->isOtherSideVideoOpen(); }},
        {"onNetStat 1", SignalState::Connected, [](KVFaceTimeController *s) { s->onNetStat(1); }, shows("我方网络质量不佳")},
        {"notifyMediaStart video", SignalState::Connected, [](KVFaceTimeController *s) { s->notifyMediaStart(true, 0); },
         shows("对方开启视频")},
        {"notifyMediaStop audio", SignalState::Connected, [](KVFaceTimeController *s) { s->notifyMediaStop(false, 0); },
         shows("对方关闭音频")},
        {"onNotify type 0", SignalState::Connected, [](KVFaceTimeController *s) { s->onNotify("{\"type\":\"0\"}"); },
         [](KVFaceTimeController *s) { return s->toneName() == "voice_otherside_call"; }},
        {"onClose 2", SignalState::Connected, [](KVFaceTimeController *s) { s->onClose(2); }, shows("通话结束")},
        {"onClose 3", SignalState::Connected, [](KVFaceTimeController *s) { s->onClose(3); }, shows("对方已掉线")},
        {"interruption", SignalState::Connected,
         [](KVFaceTimeController *) { RTCAudioSession::sharedInstance().reportInterruption(true); },
         shows("通话暂停中 被其它应用中断")},
        {"interruption ended", SignalState::Connected,
         [](KVFaceTimeController *) { RTCAudioSession::sharedInstance().reportInterruption(false); }, shows("通话已恢复")},
    };
    for (const Hop &hop : hops) {
        SCOPED_TRACE(hop.callback);
        KVFaceTimeController *screen = openIn(hop.state, KVFaceTimeManager::FacetimeTypeVideo);
        ASSERT_TRUE(screen);
        onFrameworkThread([&] { hop.call(screen); });
        // Queued, not run: nothing on the main thread has turned since the call returned.
        EXPECT_FALSE(hop.acted(screen));
        testsupport::drainEvents();
        EXPECT_TRUE(hop.acted(screen));
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
}

TEST_F(CallMedia, TheMediaLinkConnectsTheCallerAndKeepsAMicrophoneMutedWhileRinging)
{
    struct Join {
        const char *what;
        qint64 type;
        bool muteWhileRinging;
        QStringList sends; // what goes to the peer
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
        callFactory.clear();
        screen->onJoin(0);
        testsupport::drainEvents();
        EXPECT_EQ(screen->infoView()->status(), 2);
        EXPECT_TRUE(screen->toneName().isEmpty());
        EXPECT_FALSE(screen->hasWaitTimer());
        EXPECT_FALSE(screen->hasChattingTimer()); // the talk time waits for the peer's media
        EXPECT_EQ(screen->menuView()->menuStatus(), j.panel);
        QStringList sends;
        for (const QString &line : callFactory.log())
            if (line.startsWith("startSend"))
                sends << line;
        EXPECT_EQ(sends, j.sends);
        clock.advance(0.5);
        EXPECT_EQ(shownText(screen->view()), ""); // the hint went with the connection
        EXPECT_EQ(screen->waitTime(), 20);
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
}

TEST_F(CallMedia, NetworkNoticesStayThirtySecondsAndRecoveryShowsBriefly)
{
    struct Net {
        quint64 state;
        QString text;
        double seconds;
    };
    const Net nets[] = {
        {1, "我方网络质量不佳", 30.0}, {2, "对方网络情况不好", 30.0}, {3, "双方网络情况不好", 30.0},
        {0, "网络已恢复", 1.2},        {7, "网络已恢复", 1.2},
    };
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    for (const Net &n : nets) {
        SCOPED_TRACE(n.state);
        screen->onNetStat(n.state);
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), n.text);
        clock.advance(n.seconds - 0.1);
        EXPECT_EQ(shownText(screen->view()), n.text);
        clock.advance(0.1 + ProgressHUD::kAnimationDuration + 0.05);
        EXPECT_EQ(shownText(screen->view()), "");
    }
    // A bad spell, then recovery: the notice gives way to the short message.
    screen->onNetStat(2);
    testsupport::drainEvents();
    clock.advance(5.0);
    screen->onNetStat(0);
    testsupport::drainEvents();
    EXPECT_EQ(shownText(screen->view()), "网络已恢复");
    clock.advance(1.2 + ProgressHUD::kAnimationDuration + 0.05);
    EXPECT_EQ(shownText(screen->view()), "");
    // In the small window the notices go to the app's window.
    screen->menuContainerView()->clickZoomBtnBlock();
    clock.advance(0.6);
    screen->onNetStat(1);
    testsupport::drainEvents();
    EXPECT_EQ(shownText(&window), "我方网络质量不佳");
    EXPECT_TRUE(manager.isFacetimeDisplaying());
}

TEST_F(CallMedia, ThePeersMediaChangesAreAnnouncedOncePerChange)
{
    struct Change {
        const char *what;
        bool start;
        bool video;
        quint64 reason;
        QString message; // empty: no change, nothing shown
        bool otherVideo;
        bool remoteVoiceStopped;
        bool infoVisible;
    };
    // A connected voice call; the peer turns its camera and microphone on and off.
    const Change changes[] = {
        {"video on, reason 0", true, true, 0, "对方开启视频", true, false, true},
        {"video on again", true, true, 2, "", true, false, true},
        {"video off, reason 2", false, true, 2, "对方关闭视频", false, false, true},
        {"video off again", false, true, 2, "", false, false, true},
        {"video on, reason 1", true, true, 1, "对方开启视频", true, false, false},
        {"audio on while on", true, false, 0, "", true, false, false},
        {"audio off", false, false, 2, "对方关闭音频", true, true, false},
        {"audio off again", false, false, 2, "", true, true, false},
        {"audio on", true, false, 2, "对方开启音频", true, false, false},
    };
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    ASSERT_TRUE(screen);
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        kv_hideHUD(screen->view());
        clock.advance(0.5);
        callFactory.clear();
        if (c.start)
            screen->notifyMediaStart(c.video, c.reason);
        else
            screen->notifyMediaStop(c.video, c.reason);
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), c.message);
        EXPECT_EQ(screen->isOtherSideVideoOpen(), c.otherVideo);
        EXPECT_EQ(screen->isRemoteVoiceStop(), c.remoteVoiceStopped);
        EXPECT_EQ(screen->infoView()->isVisible(), c.infoVisible);
        // The peer's video starting puts the sound on the loudspeaker.
        EXPECT_EQ(callFactory.log().contains("loudSpeaker 1"), c.start && c.video && !c.message.isEmpty());
    }
    EXPECT_TRUE(manager.isFacetimeDisplaying());
}

TEST_F(CallMedia, APeersPhoneCallPlaysItsToneOnceAndOnlyWhenConnected)
{
    struct Notify {
        const char *what;
        SignalState state;
        QString text;
        bool tone;
    };
    const Notify notes[] = {
        {"connected", SignalState::Connected, R"({"type":"0"})", true},
        {"connected, number", SignalState::Connected, R"({"type":0})", true},
        {"still ringing", SignalState::Delivered, R"({"type":"0"})", false},
        {"another type", SignalState::Connected, R"({"type":"1"})", false},
        {"no type", SignalState::Connected, R"({"kind":"0"})", false},
        {"a list", SignalState::Connected, R"([{"type":"0"}])", false},
        {"not JSON", SignalState::Connected, "type 0", false},
    };
    for (const Notify &n : notes) {
        SCOPED_TRACE(n.what);
        KVFaceTimeController *screen = openIn(n.state);
        ASSERT_TRUE(screen);
        const QString toneBefore = screen->toneName();
        screen->onNotify(n.text);
        testsupport::drainEvents();
        if (n.tone) {
            EXPECT_EQ(screen->toneName(), "voice_otherside_call");
            EXPECT_EQ(screen->audioPlayer()->numberOfLoops(), 0);
            EXPECT_DOUBLE_EQ(screen->audioPlayer()->volume(), 1.0);
            EXPECT_TRUE(screen->audioPlayer()->isPlaying());
        } else {
            EXPECT_EQ(screen->toneName(), toneBefore);
        }
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
}

TEST_F(CallMedia, AnInterruptionPausesTheCallAndAPhoneCallTellsThePeer)
{
    struct Interruption {
        const char *what;
        SignalState state;
        bool phoneCall;
        bool tellsPeer;
    };
    const Interruption cases[] = {
        {"phone call, connected", SignalState::Connected, true, true},
        {"phone call, ringing", SignalState::Delivered, true, false},
        {"another app, connected", SignalState::Connected, false, false},
    };
    for (const Interruption &c : cases) {
        SCOPED_TRACE(c.what);
        KVFaceTimeController *screen = openIn(c.state);
        ASSERT_TRUE(screen);
        kv_hideHUD(screen->view());
        clock.advance(0.5);
        callFactory.clear();
        // A phone call interrupts the audio session itself; another app is the session's report.
        if (c.phoneCall)
            CallObserver::setCalls({CallObserver::Call{QUuid::createUuid(), false, false}});
        else
            AudioSession::sharedInstance().beginInterruption();
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), "通话暂停中 被其它应用中断");
        EXPECT_EQ(callFactory.log().filter("sendNotify"), c.tellsPeer ? QStringList{R"(sendNotify {"type":"0"})"} : QStringList{});
        clock.advance(15.0); // (a ringing call's busy hint comes at 20 s)
        EXPECT_EQ(shownText(screen->view()), "通话暂停中 被其它应用中断");
        if (c.phoneCall)
            CallObserver::setCalls({});
        else
            AudioSession::sharedInstance().endInterruption();
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), "通话已恢复");
        clock.advance(1.2 + ProgressHUD::kAnimationDuration + 0.05);
        EXPECT_EQ(shownText(screen->view()), "");
        EXPECT_TRUE(manager.isFacetimeDisplaying());
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    // An ended call is no longer told of interruptions.
    KVFaceTimeController *screen = openIn(SignalState::Connected);
    QPointer<KVFaceTimeController> alive(screen);
    screen->didHangupCall();
    kv_hideHUD(screen->view());
    clock.advance(0.5);
    AudioSession::sharedInstance().beginInterruption();
    testsupport::drainEvents();
    ASSERT_TRUE(alive);
    EXPECT_EQ(shownText(screen->view()), "");
}

TEST_F(CallMedia, OwnVideoPausesInTheBackgroundAndResumesUnlessTheCameraWentOff)
{
    Application &app = Application::shared();
    app.becomeActive();
    struct Activity {
        const char *what;
        std::function<void(KVFaceTimeController *)> meanwhile; // between leaving and coming back
        QStringList back;                                       // what coming back asks of the client
    };
    const Activity cases[] = {
        {"camera on", {}, {"startSendVideo 1"}},
        {"camera turned off meanwhile",
         [](KVFaceTimeController *s) { s->menuView()->didOpenCameraBtnClickBlock(5, false); }, {}},
        {"already sending again", [](KVFaceTimeController *s) { s->existingClient()->startSendVideo(2); }, {}},
    };
    for (const Activity &c : cases) {
        SCOPED_TRACE(c.what);
        KVFaceTimeController *screen = openIn(SignalState::Connected, KVFaceTimeManager::FacetimeTypeVideo);
        ASSERT_TRUE(screen);
        callFactory.clear();
        app.resignActive();
        EXPECT_EQ(callFactory.log(), QStringList{"stopSendVideo 1"}); // capture keeps running
        EXPECT_TRUE(screen->shouldReOpenMyVideo());
        if (c.meanwhile)
            c.meanwhile(screen);
        callFactory.clear();
        app.becomeActive();
        EXPECT_EQ(callFactory.log().filter("SendVideo"), c.back);
        EXPECT_FALSE(screen->shouldReOpenMyVideo());
        // A second round trip with the camera off touches nothing.
        if (!screen->isMySideVideoOpen()) {
            callFactory.clear();
            app.resignActive();
            app.becomeActive();
            EXPECT_TRUE(callFactory.log().filter("SendVideo").isEmpty());
        }
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    // Not connected yet: the own preview is not being sent, nothing to pause.
    KVFaceTimeController *screen = openIn(SignalState::Calling, KVFaceTimeManager::FacetimeTypeVideo);
    ASSERT_TRUE(screen);
    callFactory.clear();
    app.resignActive();
    app.becomeActive();
    EXPECT_TRUE(callFactory.log().filter("SendVideo").isEmpty());
}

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
    clock.advance(0.6);
    EXPECT_FALSE(screen->isSpreadFullScreen());
    EXPECT_EQ(callWindow->frame(), small);
}

TEST_F(CallMedia, NoticesAndPromptsOfACallAreDrawn)
{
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
    screen->dismissViewControllerAnimated(false);
    testsupport::drainEvents();

    screen->onNetStat(3);
    testsupport::drainEvents();
    clock.advance(0.5);
    shot("network-notice", [&] { return shownText(screen->view()) == "双方网络情况不好"; });
    screen->onNetStat(0);
    testsupport::drainEvents();
    clock.advance(0.5);
    shot("network-recovered", [&] { return shownText(screen->view()) == "网络已恢复"; });
    clock.advance(1.5);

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
    shot("forced-end", [&] { return qobject_cast<PopupAlertController *>(appPresented()) != nullptr && !manager.curFaceTimeWindow(); });
    if (ViewController *prompt = appPresented())
        prompt->presentingViewController()->dismissViewControllerAnimated(false);
}

TEST_F(CallSignalling, TheServersReasonForAnEndIsNotReplacedByItsRoomClosing)
{
    // The server ends a call and closes its room at once: the push and the media's report race.
    struct Race {
        const char *what;
        std::function<void(KVFaceTimeController *)> first, second;
        QString message;
        QList<QPair<qint64, bool>> hooks;
    };
    const auto busy = [](KVFaceTimeController *) { pushEvent(callEvent(6)); };
    const auto refused = [](KVFaceTimeController *) { pushEvent(callEvent(3)); };
    const auto roomClosed = [](KVFaceTimeController *s) { s->onJoin(3); };
    const auto serviceSilent = [](KVFaceTimeController *s) { s->onClose(1); };
    const Race races[] = {
        {"busy, then the room closed", busy, roomClosed, "对方忙线中", {{6, false}}},
        {"the room closed, then busy", roomClosed, busy, "对方忙线中", {{6, false}}},
        {"refused, then the room closed", refused, roomClosed, "对方已拒绝", {{3, false}}},
        {"refused, then the service went silent", refused, serviceSilent, "对方已拒绝", {{3, false}}},
    };
    for (const Race &r : races) {
        SCOPED_TRACE(r.what);
        KVFaceTimeController *screen = openIn(SignalState::Delivered);
        ASSERT_TRUE(screen);
        QPointer<KVFaceTimeController> alive(screen);
        r.first(screen);
        testsupport::drainEvents();
        clock.advance(0.2);
        r.second(screen);
        testsupport::drainEvents();
        EXPECT_EQ(shownText(screen->view()), r.message);
        EXPECT_FALSE(screen->isClosed());
        clock.advance(1.2 + ProgressHUD::kAnimationDuration + 0.05);
        ASSERT_TRUE(alive);
        EXPECT_TRUE(screen->isClosed());
        EXPECT_EQ(screen->recordHooks(), r.hooks);
        clock.advance(2.0);
        testsupport::drainEvents();
        EXPECT_FALSE(alive);
    }
}
