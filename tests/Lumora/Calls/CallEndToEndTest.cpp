// A whole call as the user makes it: the home tab's call button, lumora-server's call service
// with the scripted interpreter on its hook, the conference framework's own client in the app
// (a tone on each side), the messaging channel delivering the call's events, over real sockets
// on 127.0.0.1 with the platform clock manual. Every way a call ends, then the home tab's list
// and the balance.
#include "KVAccountCalls.h"
#include "SignedInFixture.h"

#include "KVFaceTimeController.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVHomePageBottomView.h"
#include "KVHomePageController.h"
#include "KVHomePageListItem.h"
#include "KVIMClientManager.h"
#include "KVNavigationController.h"
#include "KVMessageParserManager.h"
#include "KVNotificationNames.h"
#include "KVSuspendFaceTimeWindow.h"
#include "KVUdpNetwork.h"
#include "QNCenterMixButton.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"

#include <FrameworkWaits.h>
#include <ConferenceTestPeer.h>
#include <Money.h>
#include <RTCSettings.h>
#include <ScriptedInterpreter.h>
#include <ServerFaultHook.h>
#include <ServerTexts.h>

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>

#include <mutex>

using namespace platform;
using testsupport::PeerVoice;
using testsupport::ScriptedInterpreter;

namespace {
constexpr double kEndToEndLevel = -20;
constexpr double kAppToneHz = 440;
constexpr double kInterpreterToneHz = 1000;

// The room service's timers run on the platform clock: it is manual before the server starts.
struct EndToEndClockFirst {
    testsupport::ManualClock clock;
};

// Holds back the first reply the server has ready once armed, until released.
class HeldFirstReply : public lumora::ServerFaultHook {
public:
    bool takeReply(const lumora::ServerRequest &, const QByteArray &text,
                   std::function<void(quint64 code, const QByteArray &text)> send) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_armed || m_send)
            return false;
        m_send = [send = std::move(send), text] { send(0, text); };
        return true;
    }
    void arm()
    {
        std::lock_guard lock(m_mutex);
        m_armed = true;
    }
    bool holding()
    {
        std::lock_guard lock(m_mutex);
        return bool(m_send);
    }
    void release()
    {
        std::function<void()> send;
        {
            std::lock_guard lock(m_mutex);
            send = std::move(m_send);
            m_armed = false;
        }
        if (send)
            send();
    }

private:
    std::mutex m_mutex;
    bool m_armed = false;
    std::function<void()> m_send;
};
} // namespace

class CallEndToEnd : protected EndToEndClockFirst, public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        KVCallClientFactory::setCurrent(nullptr); // the conference framework's client
        RTCSettings::reset();
        // The manual clock is the call's time and waits for playback only: on a busy machine a
        // packet can arrive some frames late in real time, so received voice waits ten frames
        // before it plays instead of three (the buffer's own behaviour is the media tests').
        RTCSettings::setJitterBuffer(200, 200, 240);
        lumora::CallSettings settings;
        settings.pricePerMinuteCents = 300;
        settings.lowBalanceMinutes = 0;
        settings.warningMinutes = 3;
        settings.usedUpGraceSeconds = 5;
        methods.calls().setSettings(settings);
        const auto added = methods.calls().addInterpreter(QStringLiteral("王雅琳"));
        ASSERT_TRUE(added);
        interpreter = *added;
        desk = std::make_shared<ScriptedInterpreter>(methods.calls());
        methods.calls().setInterpreterDesk(desk);
        desk->setVoice(interpreterVoice);
        // The messaging channel brings the call's events to the parser.
        const KVAccountPtr account = KVAccountManager::currentAccount();
        KVIMClientManager::shared().loginWithUid(uid, account->sessionId);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
        }));
        page = new KVHomePageController(callFlowLinks());
        nav = new KVNavigationController(page); // as the tab bar's stacks
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        ASSERT_TRUE(runUntil([&] { return page->dataList().has_value() && !page->isListRequestInFlight(); }));
    }
    void TearDown() override
    {
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        runFor(2000);
        for (const auto &running : methods.calls().runningCalls())
            methods.calls().refuse(running.recordId);
        if (KVIMClientManager::shared().wantsSignedIn()) {
            KVIMClientManager::shared().logout();
            testsupport::waitUntil([&] { return !server->isSignedIn(uid); }, 3000);
        }
        methods.calls().setInterpreterDesk(nullptr);
        desk.reset();
        RTCSettings::reset();
        KVCallClientFactory::setCurrent(&callFactory);
        SignedInFixture::TearDown();
    }

    // Before the clock moves on, each step's packets cross, the app acts on what they brought,
    // and the replies it waits for arrive (their bound is on this clock). False once a crossing
    // ran out of its bound (the test has failed).
    bool settleStep()
    {
        const bool crossed = waits.packetsCrossed();
        testsupport::drainEvents();
        testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 3000);
        return crossed;
    }
    // Steps the clock until the condition holds.
    bool runUntil(const std::function<bool()> &condition, qint64 budgetMs = 15000, qint64 stepMs = 20)
    {
        for (qint64 spent = 0; spent <= budgetMs; spent += stepMs) {
            if (testsupport::waitUntil(condition, 4))
                return true;
            if (!settleStep())
                break;
            clock.advanceMs(stepMs);
        }
        return condition();
    }
    // Runs the call on for so much of its time, in steps its keepalives keep up with.
    void runFor(qint64 ms, qint64 stepMs = 250)
    {
        for (qint64 spent = 0; spent < ms && settleStep(); spent += stepMs)
            clock.advanceMs(stepMs);
        settleStep();
        testsupport::drainEvents();
    }
    // Talks for so long: each 20 ms step of the clock once both sides have played something new,
    // so a busy machine delays the media in real time only, never in the call's time.
    void talkFor(qint64 ms)
    {
        for (qint64 spent = 0; spent < ms; spent += 20) {
            const qsizetype app = appVoice->heardCount(), other = interpreterVoice->heardCount();
            clock.advanceMs(20);
            testsupport::waitUntil([&] { return appVoice->heardCount() > app && interpreterVoice->heardCount() > other; }, 1500);
        }
    }
    KVFaceTimeController *screen() const { return KVAccountCalls::currentController(); }
    qint64 balance() { return methods.users().user(uid)->balanceCents; }

    // The app gives its call the tone and the ear of the user's side.
    void appSpeaks()
    {
        RTCSettings::setCallDevicesFactory([voice = appVoice] {
            RTCSettings::CallDevices devices;
            devices.microphone = voice;
            devices.speaker = voice;
            return devices;
        });
    }
    // The call of the home tab's button, its record as the server opened it.
    qint64 callFromHomeTab()
    {
        appSpeaks();
        const qsizetype before = methods.calls().records(uid).size();
        testsupport::tap(page->bottomView()->callButton());
        if (!runUntil([&] { return screen() != nullptr && methods.calls().records(uid).size() > before; }))
            return 0;
        return methods.calls().records(uid).first().recordId;
    }
    bool connected()
    {
        return runUntil([&] {
            return screen() && screen()->infoView()->status() == 2 && screen()->menuView()->menuStatus() == 2;
        });
    }

    lumora::CallService::Interpreter interpreter;
    std::shared_ptr<ScriptedInterpreter> desk;
    std::shared_ptr<PeerVoice> appVoice = std::make_shared<PeerVoice>(kAppToneHz, kEndToEndLevel);
    std::shared_ptr<PeerVoice> interpreterVoice = std::make_shared<PeerVoice>(kInterpreterToneHz, kEndToEndLevel);
    KVHomePageController *page = nullptr;
    NavigationController *nav = nullptr;
    testsupport::FrameworkWaits waits; // a crossing that ran out of its bound ends the stepping
};

TEST_F(CallEndToEnd, ACallFromTheHomeTabRingsConnectsCarriesTonesBothWaysAndCountsTalkTime)
{
    desk->setScript({QStringLiteral("ring")});
    const qint64 record = callFromHomeTab();
    ASSERT_NE(record, 0);
    ASSERT_TRUE(runUntil([&] { return desk->has(QStringLiteral("ring %1").arg(record)); }));
    ASSERT_TRUE(runUntil([&] { return screen()->infoView()->status() == 1; }));
    EXPECT_EQ(screen()->infoView()->statusLabel()->text(), "请求翻译...");
    EXPECT_EQ(screen()->call().toneName(), "voice_tel_connecting");

    desk->cue({QStringLiteral("answer")});
    ASSERT_TRUE(connected());
    // The answer's details come with its push, the connection with the media link: either first.
    ASSERT_TRUE(runUntil([&] { return screen()->infoView()->nameLabel()->text() == "王雅琳"; }));
    EXPECT_TRUE(screen()->call().toneName().isEmpty());
    EXPECT_FALSE(screen()->call().hasWaitTimer());
    ASSERT_TRUE(runUntil([&] { return screen()->call().hasChattingTimer(); }));

    // A tone each way: each side hears the other's, none of its own.
    talkFor(3000);
    const qsizetype n = 24000; // the last half second each heard
    ASSERT_GE(appVoice->heardCount(), n);
    ASSERT_GE(interpreterVoice->heardCount(), n);
    EXPECT_NEAR(appVoice->levelDb(kInterpreterToneHz, appVoice->heardCount() - n, n), kEndToEndLevel, 3);
    EXPECT_LT(appVoice->levelDb(kAppToneHz, appVoice->heardCount() - n, n), kEndToEndLevel - 40);
    EXPECT_NEAR(interpreterVoice->levelDb(kAppToneHz, interpreterVoice->heardCount() - n, n), kEndToEndLevel, 3);
    EXPECT_LT(interpreterVoice->levelDb(kInterpreterToneHz, interpreterVoice->heardCount() - n, n), kEndToEndLevel - 40);
    // Talk time counts from the first media.
    EXPECT_GE(screen()->call().chattingTime(), 2);
    EXPECT_LE(screen()->call().chattingTime(), 3);
    EXPECT_EQ(screen()->menuContainerView()->timeLabel()->text(), QStringLiteral("00:0%1").arg(screen()->call().chattingTime()));
}

// The interpreter's side rings as the call is granted, so it may answer before the app has its
// reply: here the reply waits until the interpreter is in the room, before any call screen
// exists. The screen made then joins, the call connects, and the screen learns who answered.
TEST_F(CallEndToEnd, AnAnswerBeforeTheCallScreenExistsStillConnectsTheCall)
{
    auto hold = std::make_shared<HeldFirstReply>();
    server->setFaultHook(hold);
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    appSpeaks();
    const qsizetype before = methods.calls().records(uid).size();
    hold->arm();
    testsupport::tap(page->bottomView()->callButton());
    // Steps the clock without waiting for replies (the one held stays out).
    const auto stepUntil = [&](const std::function<bool()> &condition) {
        for (int step = 0; step < 500; ++step) {
            if (testsupport::waitUntil(condition, 20))
                return true;
            clock.advanceMs(20);
        }
        return condition();
    };
    ASSERT_TRUE(stepUntil([&] { return hold->holding() && methods.calls().records(uid).size() > before; }));
    const qint64 record = methods.calls().records(uid).first().recordId;
    ASSERT_TRUE(stepUntil([&] {
        const auto running = methods.calls().runningCall(record);
        return running && running->answered;
    }));
    EXPECT_EQ(screen(), nullptr);

    hold->release();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(runUntil([&] { return screen()->infoView()->nameLabel()->text() == "王雅琳"; }));
    EXPECT_TRUE(screen()->call().toneName().isEmpty());
    server->setFaultHook(nullptr);
}

TEST_F(CallEndToEnd, EveryEndLeavesTheRecordOnTheHomeTabWithItsLengthAndCostPaid)
{
    struct Case {
        const char *name;
        QStringList onRing;  // the interpreter's steps as the call rings
        qint64 balanceCents; // before the call
        qint64 talkMs;       // connected calls run so long before the end
        std::function<void()> end;
        QString message; // on the call screen as it ends
        qint64 minSeconds, maxSeconds;
        bool listed; // the home tab lists the record afterwards (a sign-out leaves no list to see)
    };
    const QStringList answer{QStringLiteral("ring"), QStringLiteral("answer")};
    const auto cue = [this](const QString &step) { return [this, step] { desk->cue({step}); }; };
    const auto hangUp = [this] { testsupport::tap(screen()->menuView()->hangupBtn()); };
    const QList<Case> cases = {
        {"the user hangs up", answer, 100000, 20000, hangUp, "", 20, 21, true},
        {"the interpreter hangs up", answer, 100000, 20000, cue(QStringLiteral("hang up")), "通话结束", 20, 21, true},
        {"refused", {QStringLiteral("ring"), QStringLiteral("refuse")}, 100000, 0, {}, "对方已拒绝", 0, 0, true},
        {"busy", {QStringLiteral("busy")}, 100000, 0, {}, "对方忙线中", 0, 0, true},
        {"no answer in 60 s", {QStringLiteral("ring")}, 100000, 0, [this] { runFor(60000); }, "通话已取消", 0,
         0, true},
        // The app's client notices the silence: the room's time-out is 10 s.
        {"the interpreter vanishes", answer, 100000, 20000, cue(QStringLiteral("vanish")), "对方已掉线", 29, 32, true},
        {"signed out mid-call", answer, 100000, 20000,
         [] { NotificationCenter::defaultCenter().post(KVUserDidExistForReqErrorNotification); }, "", 20, 21,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setBalanceCents(c.balanceCents);
        desk->setScript(c.onRing);
        const qint64 record = callFromHomeTab();
        ASSERT_NE(record, 0);
        QPointer<KVFaceTimeController> call(screen());
        ASSERT_TRUE(runUntil([&] { return desk->has(QStringLiteral("ring %1").arg(record)) || !call || call->call().isClosed(); }));
        if (c.onRing.contains(QStringLiteral("answer"))) {
            ASSERT_TRUE(connected());
            runFor(c.talkMs);
        }
        QWidget *messageView = call ? call->view() : nullptr;
        if (c.end)
            c.end();
        if (!c.message.isEmpty()) {
            QStringList seen;
            ASSERT_TRUE(runUntil([&] {
                const QString text = call ? hudText(messageView) : QString();
                if (seen.value(seen.size() - 1) != text)
                    seen << text;
                return text == c.message;
            }, 20000)) << qPrintable(seen.join(u'|'));
        }
        ASSERT_TRUE(runUntil([&] { return !KVFaceTimeManager::sharedManager().isFacetimeDisplaying(); }, 20000));
        ASSERT_TRUE(runUntil([&] { return !call; }, 5000));
        std::optional<lumora::CallService::CallRecord> finished;
        ASSERT_TRUE(runUntil([&] {
            finished = methods.calls().record(record);
            return finished && finished->durationSeconds >= 0;
        }, 30000));
        EXPECT_GE(finished->durationSeconds, c.minSeconds);
        EXPECT_LE(finished->durationSeconds, c.maxSeconds);
        const qint64 charge = (finished->durationSeconds + 59) / 60 * 300;
        EXPECT_EQ(finished->chargeCents, charge);
        EXPECT_EQ(balance(), c.balanceCents - charge);
        if (c.listed) {
            // The window's removal has the home tab reload its list: the record, length and cost.
            ASSERT_TRUE(runUntil([&] {
                return page->dataList() && !page->dataList()->isEmpty() && page->dataList()->first()->recordId == QString::number(record)
                       && !page->isListRequestInFlight();
            }));
            const auto &item = page->dataList()->first();
            EXPECT_EQ(item->duration, lumora::CallService::durationText(finished->durationSeconds, 0));
            EXPECT_EQ(item->totalCharge, lumora::money::format(charge));
            EXPECT_EQ(item->nickname, "王雅琳");
        }
        runFor(2000);
    }
}

TEST_F(CallEndToEnd, AShortBalanceWarnsDuringTheCallThenEndsItWithTheRechargePrompt)
{
    setBalanceCents(900); // three minutes
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const qint64 record = callFromHomeTab();
    ASSERT_NE(record, 0);
    ASSERT_TRUE(connected());
    QPointer<KVFaceTimeController> call(screen());
    // Two minutes left once the first has started: the fee warning over the call.
    ASSERT_TRUE(runUntil([&] { return call && qobject_cast<PopupAlertController *>(call->presentedViewController()); }));
    auto *warning = qobject_cast<PopupAlertController *>(call->presentedViewController());
    EXPECT_EQ(labelText(warning->dialogView(), "content"), "当前费用余额6元，还可通话大约2分钟，请及时充值，费用用完系统将自动挂断。");
    testsupport::tap(buttonTitled(warning->dialogView(), "下次再充"));
    runFor(1000);
    EXPECT_EQ(call->presentedViewController(), nullptr);
    EXPECT_FALSE(call->call().isClosed());
    // The fourth minute cannot be paid: the call ends at once, the home tab offers the recharge.
    runFor(170000);
    ASSERT_TRUE(runUntil([&] { return !KVFaceTimeManager::sharedManager().isFacetimeDisplaying(); }, 15000));
    ASSERT_TRUE(runUntil([&] { return page->presentedViewController() != nullptr; }));
    auto *prompt = qobject_cast<PopupAlertController *>(page->presentedViewController());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(labelText(prompt->dialogView(), "content"), "余额不足，已终止通话");
    std::optional<lumora::CallService::CallRecord> finished;
    ASSERT_TRUE(runUntil([&] {
        finished = methods.calls().record(record);
        return finished && finished->durationSeconds >= 0;
    }, 30000));
    EXPECT_EQ(finished->chargeCents, 900);
    EXPECT_EQ(balance(), 0);
    prompt->presentingViewController()->dismissViewControllerAnimated(false);
}

TEST_F(CallEndToEnd, AWarningThatFindsTheCallSmallSpreadsItAndTheRedButtonEndsIt)
{
    setBalanceCents(1200); // four minutes: the warning comes as the second starts
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const qint64 record = callFromHomeTab();
    ASSERT_NE(record, 0);
    ASSERT_TRUE(connected());
    QPointer<KVFaceTimeController> call(screen());
    KVSuspendFaceTimeWindow *callWindow = KVFaceTimeManager::sharedManager().curFaceTimeWindow();
    call->menuContainerView()->clickZoomBtnBlock();
    runFor(1000);
    ASSERT_FALSE(call->isSpreadFullScreen());
    ASSERT_EQ(call->presentedViewController(), nullptr);

    runFor(56000);
    ASSERT_EQ(call->presentedViewController(), nullptr);
    ASSERT_TRUE(runUntil([&] { return call && qobject_cast<PopupAlertController *>(call->presentedViewController()); }, 8000));
    auto *warning = qobject_cast<PopupAlertController *>(call->presentedViewController());
    EXPECT_EQ(labelText(warning->dialogView(), "content"), "当前费用余额6元，还可通话大约2分钟，请及时充值，费用用完系统将自动挂断。");
    runFor(1000);
    EXPECT_TRUE(call->isSpreadFullScreen());
    EXPECT_EQ(callWindow->frame(), QRectF(QPointF(0, 0), window.size()));
    EXPECT_EQ(warning->view()->size(), window.size());
    testsupport::tap(buttonTitled(warning->dialogView(), "下次再充"));
    runFor(1000);
    ASSERT_EQ(call->presentedViewController(), nullptr);
    testsupport::tap(call->menuView()->hangupBtn());
    ASSERT_TRUE(runUntil([&] { return !KVFaceTimeManager::sharedManager().isFacetimeDisplaying(); }, 5000));
    // The server ended the call at the hang-up: two started minutes paid, two left.
    std::optional<lumora::CallService::CallRecord> finished;
    ASSERT_TRUE(runUntil([&] {
        finished = methods.calls().record(record);
        return finished && finished->durationSeconds >= 0;
    }, 30000));
    EXPECT_GE(finished->durationSeconds, 60);
    EXPECT_LE(finished->durationSeconds, 64);
    EXPECT_EQ(finished->chargeCents, 600);
    EXPECT_EQ(balance(), 600);
    EXPECT_TRUE(methods.calls().runningCalls().isEmpty());
}

// Quitting during a call, as the app's main quits (the application's end, posted on the main
// thread): the call ends there and then, its link and media going before the process takes down
// what they use, and the server hears the caller leave.
TEST_F(CallEndToEnd, QuittingDuringACallEndsItThereAndThen)
{
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const qint64 record = callFromHomeTab();
    ASSERT_NE(record, 0);
    ASSERT_TRUE(connected());
    talkFor(200);
    platform::Application::shared().terminate();
    EXPECT_FALSE(KVFaceTimeManager::sharedManager().isFacetimeDisplaying()) << "ended within the quit";
    std::optional<lumora::CallService::CallRecord> finished;
    EXPECT_TRUE(runUntil([&] {
        finished = methods.calls().record(record);
        return finished && finished->durationSeconds >= 0;
    }, 30000)) << "the server never heard the call end";
    EXPECT_TRUE(methods.calls().runningCalls().isEmpty());
}
