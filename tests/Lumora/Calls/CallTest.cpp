// The call without its screen (KVCall): its signalling against the in-process server, the
// media client's callbacks with a recording client, and what it tells its screen, through a
// recording delegate that shows each message until its time is up (a newer one replaces it, as
// the overlay does), on the manual clock. And the account's calls ending with its session.
#include "KVAccountServices.h"
#include "KVApp.h"
#include "SignedInFixture.h"

#include "KVAccountCalls.h"
#include "KVAccountSession.h"
#include "KVBoundedRequest.h"
#include "KVCall.h"
#include "KVFaceTimeController.h"
#include "KVNotificationNames.h"
#include "KVSuspendFaceTimeWindow.h"

#include <LumoraWire.h>
#include <RTCAudioSession.h>
#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/CallObserver.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QJsonArray>
#include <QMetaEnum>

#include <atomic>
#include <thread>

using namespace platform;
using lumora::ServerReply;
using lumora::ServerRequest;
using EndReason = KVCall::EndReason;
using Hooks = QList<QPair<qint64, bool>>;

namespace {
constexpr char kCallRequestMethod[] = "translate.Msg.sendRequestVideo";
// The first field is the record id, and pushedEvent() uses the same "801" by default, so its
// events belong to calls opened with this configuration. The two values have to change together,
// or the call ignores the test's events as another record's.
const KVFaceTimeConfig kCallConfig{"801", "100801", "svc"};

// What the fixture's handler answers to a call request. Withheld still gets a reply on the wire,
// the superseded-session error, but the call under test hears nothing of it until its own time
// bound runs out.
enum class CallReply { Ok, Refused, Withheld };
// How far openIn() takes a call, which is not the same as KVCall::State. Incoming opens the
// callee's side; the other three open the caller's.
enum class CallState { Calling, Delivered, Connected, Incoming };

// The handletype goes out as text, as "3" for 3. The record is a QJsonValue so that a test can
// send it as text or as a number; the call takes both "801" and 801 as its own.
QJsonObject pushedEvent(qint64 handletype, const QJsonValue &record = QStringLiteral("801"))
{
    return QJsonObject{{"type", "210"}, {"handletype", QString::number(handletype)}, {"record_id", record}};
}

// The call acts on an event during the post itself: tests read its state or message on the next
// line without draining the main queue. The media client's callbacks differ, as they are queued
// and need drainEvents() first.
void postEvent(const QJsonObject &event)
{
    NotificationCenter::defaultCenter().post(QNNotificationKeyForVideoCallbackNoti, event);
}

// The screen as the call sees it: what it was told, in order, and the message on show.
class RecordingScreen {
public:
    using MessageKind = KVCall::MessageKind;
    struct Shown {
        MessageKind kind;
        QString text;
        double seconds;
        bool ownView;
    };
    // Both lists grow until clear(). A message goes into messages only, while the other signals go
    // into told, so a check of the whole told list says nothing about messages shown in between.
    QList<Shown> messages;
    QStringList told;

    QString shownText() const { return m_shown; }
    // The pointer goes into the messages list, so a later message or clear() can leave it
    // dangling. It is null when nothing was shown since the last clear().
    const Shown *last() const { return messages.isEmpty() ? nullptr : &messages.last(); }
    // Empties the history but leaves the message on show and its pending hide alone. After
    // clear(), shownText() can still return an earlier message until its time is up or another one
    // replaces it.
    void clear()
    {
        messages.clear();
        told.clear();
    }

    // Observes the call from now on (one call at a time).
    void follow(KVCall &call)
    {
        // Each connection below uses this object as its context. Replacing it destroys the old
        // one, which disconnects the previously followed call, so a screen reused for the next
        // call records nothing twice.
        m_context = std::make_unique<QObject>();
        QObject *c = m_context.get();
        // Booleans come out of arg() as 1 or 0, so the expected texts read "ownCamera 1" or
        // "switchedToVoice 0".
        const auto log = [this](const QString &what) { told << what; };
        QObject::connect(&call, &KVCall::messageShown, c,
                         [this](MessageKind kind, const QString &text, double seconds, bool ownView,
                                std::function<void()> hidden) { showMessage(kind, text, seconds, ownView, hidden); });
        QObject::connect(&call, &KVCall::messageHidden, c, [this](bool ownView) {
            told << QStringLiteral("hideMessage %1").arg(ownView);
            // Hiding on the call's demand drops the timer without running the message's callback.
            // The callback is for a message whose time ran out.
            m_hide.cancel();
            m_shown.clear();
        });
        QObject::connect(&call, &KVCall::stateChanged, c, [log](KVCall::State state) {
            log(QStringLiteral("state ") + QString::fromLatin1(QMetaEnum::fromType<KVCall::State>().valueToKey(int(state))));
        });
        QObject::connect(&call, &KVCall::peerChanged, c, [log] { log("peer"); });
        QObject::connect(&call, &KVCall::connected, c, [log] { log("connected"); });
        QObject::connect(&call, &KVCall::ownCameraToggled, c, [log](bool on) { log(QStringLiteral("ownCamera %1").arg(on)); });
        QObject::connect(&call, &KVCall::peerFirstFrame, c, [log] { log("firstFrame"); });
        QObject::connect(&call, &KVCall::peerVideoChanged, c,
                         [log](bool on, quint64 reason) { log(QStringLiteral("peerVideo %1 %2").arg(on).arg(reason)); });
        QObject::connect(&call, &KVCall::voiceChosen, c, [log] { log("voiceChosen"); });
        QObject::connect(&call, &KVCall::switchedToVoice, c,
                         [log](bool byPeer) { log(QStringLiteral("switchedToVoice %1").arg(byPeer)); });
        QObject::connect(&call, &KVCall::peerHangsUp, c, [log] { log("peerHangsUp"); });
        QObject::connect(&call, &KVCall::talkTimeTick, c, [log](qint32 seconds) { log(QStringLiteral("tick %1").arg(seconds)); });
        QObject::connect(&call, &KVCall::feeWarning, c, [log](const QString &content) { log("feeWarning " + content); });
        QObject::connect(&call, &KVCall::stopsTouches, c, [log] { log("stopsTouches"); });
        QObject::connect(&call, &KVCall::willClose, c, [log] { log("willClose"); });
        QObject::connect(&call, &KVCall::shouldGo, c, [log] { log("shouldGo"); });
    }

private:
    void showMessage(MessageKind kind, const QString &text, double seconds, bool ownView, std::function<void()> hidden)
    {
        messages.append({kind, text, seconds, ownView});
        // The replaced message's callback goes with its timer and never runs. The ends rely on
        // this: when "busy" replaces a failed join's message, the failed join's next step is
        // dropped and the busy one's runs instead.
        m_hide.cancel();
        m_shown = text;
        // An activity message has no time of its own. It stays until another message replaces it
        // or the call hides it, so no timer is set and its callback is not kept.
        if (kind == MessageKind::Activity)
            return;
        // The delay runs on the manual clock, so a message goes when a test advances far enough.
        // The text is cleared before the callback runs; the other way round, a message shown by
        // the callback would be wiped at once.
        m_hide = mainQueue().after(seconds, [this, hidden] {
            m_shown.clear();
            if (hidden)
                hidden();
        });
    }

    std::unique_ptr<QObject> m_context;
    QString m_shown;
    Cancelable m_hide;
};
} // namespace

// Runs one KVCall at a time against the signed-in fixture's server and recording media client.
// Tests open a call with open() or openIn(), trigger something, and compare the client's log, the
// screen's record and the requests the server received.
class Call : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        // The handler reads reply anew for each request, so a test can change the answer between
        // two calls without registering the method again.
        server->registerMethod(QString::fromLatin1(kCallRequestMethod), [this](const ServerRequest &) {
            switch (reply.load()) {
            case CallReply::Ok:
                return ServerReply::ok(QJsonObject{});
            case CallReply::Refused:
                return ServerReply::error(1, QStringLiteral("通话已结束"));
            case CallReply::Withheld:
                break;
            }
            // Reached by breaking out of the switch for Withheld. The request counts as settled on
            // the network, yet the call shows no result, which lets a test tell the end of the
            // exchange from the call's own time-out.
            return ServerReply::error(lumora::wire::reply::kSessionSuperseded, QStringLiteral("会话已被替换"));
        });
    }
    void TearDown() override
    {
        close();
        // These three hold process-wide state that single tests change: phone calls, an
        // interrupted session, refused permissions. Without the resets the next test would start
        // with them.
        CallObserver::reset();
        AudioSession::sharedInstance().reset();
        MediaAuthorization::reset();
        SignedInFixture::TearDown();
        // The handler reads this fixture's reply, which goes before the base's server: it is
        // taken out (and any run of it waited for) first.
        server->unregisterMethod(QString::fromLatin1(kCallRequestMethod));
    }

    // A call as its screen starts it (loaded, appeared), told to this test's recording screen.
    KVCall &open(qint64 type, bool originator, const KVFaceTimeConfig &config = kCallConfig)
    {
        // The earlier call is destroyed here, so a reference returned by an earlier open() or
        // openIn() must not be used after this point. Loops over cases take a new reference in
        // each round.
        close();
        KVCallLinks links = KVApp::shared().callLinks();
        links.factory = &callFactory;
        // The check goes through the shared manager, so what a test sets on MediaAuthorization
        // decides the outcome. The test of the refused camera depends on that.
        links.checkPermissions = [](std::function<void(qint64)> done) {
            KVFaceTimeManager::sharedManager().configAuthStatusWithComplite(std::move(done), false);
        };
        // The screen's record and endings start afresh with each call. bannerToVoice and
        // balancePrompts do not: they add up over the whole test, so a test that opens several
        // calls has to allow for earlier ones.
        screen.clear();
        endings = 0;
        // The call starts without a peer contact. This is why its requests carry "0" as toid until
        // an answer event brings a user_id.
        call = std::make_unique<KVCall>(nullptr, type, config, originator, std::move(links));
        // The account's calls as the other observer: the end, the peer's switch, the used-up
        // balance's prompt.
        QObject::connect(call.get(), &KVCall::willClose, call.get(), [this] { ++endings; });
        // The signal comes for a switch from either side; only the peer's is counted. A switch the
        // user asked for reports false and leaves bannerToVoice as it is.
        QObject::connect(call.get(), &KVCall::switchedToVoice, call.get(), [this](bool byPeer) {
            if (byPeer)
                ++bannerToVoice;
        });
        QObject::connect(call.get(), &KVCall::balanceUsedUp, call.get(), [this] { ++balancePrompts; });
        // The screen follows before the first lifecycle step, so signals from loading and
        // appearing are recorded too. A caller's opening leaves told empty, and some tests compare
        // the whole list on that basis.
        screen.follow(*call);
        call->willLoad();
        call->didLoad();
        call->didAppear();
        testsupport::drainEvents();
        // The first audio route is set on a queue of its own: made before the test goes on, it
        // never lands in a log the test has just cleared.
        KVCallClientFactory::waitForRouteChanges();
        return *call;
    }
    // Delivered is reached with event 1 and Connected with join code 0. The join is queued to the
    // main queue, so it must be drained here; otherwise the caller would get back a call that is
    // still calling.
    KVCall &openIn(CallState state, qint64 type = KVCall::FacetimeTypeVoice)
    {
        KVCall &c = open(type, state != CallState::Incoming);
        if (state == CallState::Delivered)
            postEvent(pushedEvent(1));
        if (state == CallState::Connected) {
            c.onJoin(0);
            testsupport::drainEvents();
        }
        return c;
    }
    void close()
    {
        if (!call)
            return;
        // Also runs for a call that has ended already, as after most cases of the end table.
        // Closing comes before the reset so that the call ends properly and is not destroyed in
        // mid-call.
        call->hideFacetimeViewWithDelay(false);
        call.reset();
        // Moves past what the closed call may have left on the clock: 21 s outlast the 20 s
        // message of an unanswered call and the one second before shouldGo. A leftover timer would
        // otherwise fire during the next call.
        clock.advance(21.0);
        testsupport::drainEvents();
    }
    // Returns the handletypes of the test's requests in the order the server got them. The list
    // spans all calls of the test, so a loop compares from a starting count or looks at the last
    // entry.
    QStringList signalsSent()
    {
        QStringList out;
        for (const QJsonObject &body : bodiesOf(kCallRequestMethod))
            out << body.value("handletype").toString();
        return out;
    }
    // The count is the total since the test began, not since the last call. Loops therefore pass a
    // running number, such as ++sent or sentBefore plus the expected requests.
    bool requestsSettled(int count) { return testsupport::waitUntil([&] { return settled(kCallRequestMethod, count); }); }
    // Runs a callback on a thread that is not the main one, as the media framework does, and joins
    // it before returning. The main thread stays blocked meanwhile, so work the callback moved to
    // the main queue is still waiting afterwards.
    static void onFrameworkThread(const std::function<void()> &run)
    {
        std::thread framework(run);
        framework.join();
    }

    testsupport::ManualClock clock;
    RecordingScreen screen;
    std::unique_ptr<KVCall> call;
    int endings = 0;
    int bannerToVoice = 0;
    int balancePrompts = 0;
    // Atomic because the test writes it while the server's handler may be reading it.
    std::atomic<CallReply> reply{CallReply::Ok};
};

// Each row is one way a call can end, from the state the call was in to what must follow. The
// state matters: event 4 reads "通话结束" when connected, "对方已取消" on an incoming call and "对方已拒绝"
// while calling.
TEST_F(Call, EveryEndShowsItsMessageRunsItsHookAndClosesAsItShould)
{
    using Trigger = std::function<void(KVCall &)>;
    // DelayedNow closes the call at the trigger and tells the screen to go a second later.
    // DelayedAfter closes it when the message has gone, then waits that second. ImmediateNow
    // closes and tells the screen to go in one step.
    enum class Close { DelayedNow, DelayedAfter, ImmediateNow };
    struct End {
        const char *trigger;
        CallState state;
        Trigger run;
        QString message;
        double seconds;
        // The pairs recordHooks() must hold in the end. An end with a message adds its pair when
        // the message hides, one without a message adds it at once, and a failed join with code 1
        // or 2 adds none.
        Hooks hooks;
        Close close;
        QStringList requests; // the hang-up request's handletype, when one goes
        EndReason reason;
    };
    const auto event = [](qint64 handletype) { return [handletype](KVCall &) { postEvent(pushedEvent(handletype)); }; };
    const auto closeCode = [](quint64 code) { return [code](KVCall &c) { c.onClose(code); }; };
    const auto joinCode = [](quint64 code) { return [code](KVCall &c) { c.onJoin(code); }; };
    const Trigger hangup = [](KVCall &c) { c.clickHangUpBtn(); };
    const Trigger waitSixty = [this](KVCall &) { clock.advance(60.0); };
    const End ends[] = {
        {"hang-up, connected", CallState::Connected, hangup, "", 0, {{3, true}}, Close::DelayedNow, {"5"}, EndReason::HungUp},
        {"hang-up, ringing", CallState::Delivered, hangup, "", 0, {{3, true}}, Close::DelayedNow, {"3"}, EndReason::HungUp},
        {"hang-up, calling", CallState::Calling, hangup, "", 0, {{3, true}}, Close::DelayedNow, {"5"}, EndReason::HungUp},
        {"no answer in 60 s", CallState::Delivered, waitSixty, "通话已取消", 20, {{3, true}}, Close::DelayedNow, {"3"}, EndReason::NoAnswer},
        {"join 1", CallState::Calling, joinCode(1), "未知错误", 1.2, {}, Close::DelayedAfter, {}, EndReason::JoinFailed},
        {"join 2", CallState::Calling, joinCode(2), "暂时无法接通", 1.2, {}, Close::DelayedAfter, {}, EndReason::JoinFailed},
        {"join 3", CallState::Delivered, joinCode(3), "对方已取消", 1.2, {{3, false}}, Close::DelayedAfter, {}, EndReason::JoinFailed},
        {"close 1", CallState::Connected, closeCode(1), "视频连接中断", 1.2, {{5, true}}, Close::DelayedNow, {}, EndReason::MediaLost},
        {"close 2, connected", CallState::Connected, closeCode(2), "通话结束", 1.0, {{5, false}}, Close::DelayedAfter, {}, EndReason::PeerClosed},
        {"close 2, calling", CallState::Calling, closeCode(2), "对方已拒绝", 1.0, {{5, false}}, Close::DelayedAfter, {}, EndReason::PeerClosed},
        {"event 5, incoming", CallState::Incoming, event(5), "对方已取消", 1.0, {{5, false}}, Close::DelayedAfter, {}, EndReason::PeerClosed},
        {"close 3", CallState::Connected, closeCode(3), "对方已掉线", 1.2, {{3, false}}, Close::DelayedAfter, {}, EndReason::PeerDropped},
        {"event 3, connected", CallState::Connected, event(3), "对方已挂断", 1.2, {{3, false}}, Close::DelayedAfter, {}, EndReason::PeerHungUp},
        {"event 3, ringing", CallState::Delivered, event(3), "对方已拒绝", 1.2, {{3, false}}, Close::DelayedAfter, {}, EndReason::PeerHungUp},
        {"event 4, connected", CallState::Connected, event(4), "通话结束", 1.0, {{4, false}}, Close::DelayedAfter, {}, EndReason::ServerEnded},
        {"event 4, incoming", CallState::Incoming, event(4), "对方已取消", 1.0, {{4, false}}, Close::DelayedAfter, {}, EndReason::ServerEnded},
        {"event 4, calling", CallState::Calling, event(4), "对方已拒绝", 1.0, {{4, false}}, Close::DelayedAfter, {}, EndReason::ServerEnded},
        {"event 6", CallState::Delivered, event(6), "对方忙线中", 1.2, {{6, false}}, Close::DelayedAfter, {}, EndReason::Busy},
        {"event 7, ringing", CallState::Delivered, event(7), "视频请求已在其他设备处理", 1.0, {{7, false}}, Close::DelayedAfter, {}, EndReason::HandledElsewhere},
        {"event 18", CallState::Connected, event(18), "", 0, {{3, true}}, Close::ImmediateNow, {}, EndReason::BalanceUsedUp},
    };
    // The clock moves on once the call's requests have their replies: their time-outs run on it,
    // and the server answers on the machine's time.
    const auto advance = [&](double seconds) {
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        clock.advance(seconds);
    };
    for (const End &end : ends) {
        SCOPED_TRACE(end.trigger);
        KVCall &c = openIn(end.state);
        // Taken after openIn(), since the list of requests grows over the rows. Only what this
        // row's trigger sends lies beyond this index.
        const int sentBefore = bodiesOf(kCallRequestMethod).size();
        // Cleared once the call has reached its state, so that the joining and ringing before the
        // trigger don't count as its effects.
        callFactory.clear();
        screen.clear();

        end.run(c);
        testsupport::drainEvents();
        EXPECT_EQ(screen.shownText(), end.message);
        const bool now = end.close != Close::DelayedAfter;
        EXPECT_EQ(c.isClosed(), now);
        EXPECT_EQ(c.state() == KVCall::State::Ended, now);
        EXPECT_EQ(endings, now ? 1 : 0); // the manager hears of the end as the call closes
        EXPECT_EQ(c.endReason(), end.reason);
        if (now) {
            EXPECT_TRUE(callFactory.log().contains("close"));
            EXPECT_TRUE(screen.told.contains("willClose"));
            // A message's hook runs when it hides.
            if (end.message.isEmpty()) {
                // Without a message there is nothing to wait for, so the hook has run by the time
                // the trigger returns. The unanswered call closes at once too, but its hook waits
                // out the 20 s message and is checked further down.
                EXPECT_EQ(c.recordHooks(), end.hooks);
            }
        } else {
            // The call is open while the message shows; it closes when the message has gone.
            advance(end.seconds - 0.05);
            EXPECT_EQ(screen.shownText(), end.message);
            EXPECT_FALSE(c.isClosed());
            EXPECT_TRUE(c.recordHooks().isEmpty());
            // With a 1.2 s message the clock has moved 1.15 s so far and the text is still up.
            // This step brings it to 1.25 s, so the message has hidden, and its callback has
            // closed the call.
            advance(0.1);
            EXPECT_TRUE(c.isClosed());
            EXPECT_EQ(endings, 1);
        }
        // Delayed: the screen is told to go a second after the close; immediate: at once.
        if (end.close == Close::ImmediateNow) {
            EXPECT_TRUE(screen.told.contains("shouldGo"));
        } else {
            // After a 1.2 s message the call closed at 1.2 s, so shouldGo is due at 2.2 s: the
            // clock goes from 1.25 s to 2.15 s here, then to 2.35 s. For a close at the trigger
            // the two steps reach 0.9 s and 1.1 s around the one second.
            advance(0.9);
            EXPECT_FALSE(screen.told.contains("shouldGo"));
            advance(0.2);
            EXPECT_TRUE(screen.told.contains("shouldGo"));
        }
        // Lets the longest message of the table, 20 s for the unanswered call, run out, so that
        // its hook is in the list as well. For the other rows it shows that no hook is added late.
        advance(20.0);
        EXPECT_EQ(c.recordHooks(), end.hooks);
        // Only the user's end and the server's forced one stop the screen's touches.
        EXPECT_EQ(screen.told.contains("stopsTouches"), (end.hooks == Hooks{{3, true}}));
        // The reply has to be in before the next row opens its call, or the late request would be
        // counted there. The text printed on failure lists what was sent and what is still
        // pending.
        ASSERT_TRUE(requestsSettled(sentBefore + int(end.requests.size())))
            << qPrintable(signalsSent().join(u',')) << " pending " << KVUdpNetwork::shared().pendingCount();
        EXPECT_EQ(signalsSent().mid(sentBefore), end.requests);
    }
}

TEST_F(Call, ACalleeWhoRefusesTheCameraEndsTheCallWithItsMessage)
{
    // Both kinds must be undecided so that opening the call asks for them. The refusal is set for
    // the camera alone, and it ends even a voice call.
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, AuthorizationStatus::NotDetermined);
    MediaAuthorization::setAuthorizationStatus(MediaType::Audio, AuthorizationStatus::NotDetermined);
    MediaAuthorization::setGrantsWhenAsked(MediaType::Video, false);
    KVCall &c = open(KVCall::FacetimeTypeVoice, false);
    // The answer to the permission question may come after open() has returned, so the test waits
    // for the close and does not check it directly.
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.isClosed(); }));
    EXPECT_EQ(screen.shownText(), "已拒绝");
    EXPECT_EQ(c.recordHooks(), (Hooks{{3, true}}));
    EXPECT_EQ(c.endReason(), EndReason::PermissionDenied);
    EXPECT_EQ(endings, 1);
    ASSERT_TRUE(requestsSettled(1));
    EXPECT_EQ(signalsSent(), QStringList{"3"}); // still ringing on this side
}

TEST_F(Call, OnlyDictionariesOfThisRecordWithAKnownHandletypeChangeTheCall)
{
    KVCall &c = open(KVCall::FacetimeTypeVoice, true);
    struct Ignored {
        const char *what;
        QVariant object;
    };
    // All rows go to the same call, since none of them may change it. The row that connects the
    // call has to stay last, as the earlier ones are meant for a call that is not connected yet.
    const Ignored ignored[] = {
        {"another record", QVariant(pushedEvent(3, "802"))},
        {"another record as a number", QVariant(pushedEvent(6, 802))},
        {"no record", QVariant(QJsonObject{{"handletype", "3"}})},
        {"a list", QVariant(QJsonArray{pushedEvent(3)})},
        {"a text", QVariant(QStringLiteral("{\"handletype\":\"3\",\"record_id\":\"801\"}"))},
        {"handletype 8", QVariant(pushedEvent(8))},
        {"handletype 16", QVariant(pushedEvent(16))},
        {"handletype 0", QVariant(pushedEvent(0))},
        {"handletype 19", QVariant(pushedEvent(19))},
        {"handletype 7 while connected", QVariant()},
    };
    for (const Ignored &i : ignored) {
        SCOPED_TRACE(i.what);
        // The row with an empty QVariant carries no event of its own. It marks the case that first
        // joins the call and then posts event 7, which ends a ringing call as handled elsewhere
        // but must leave a connected one alone.
        if (!i.object.isValid()) {
            c.onJoin(0);
            testsupport::drainEvents();
            postEvent(pushedEvent(7));
        } else {
            NotificationCenter::defaultCenter().post(QNNotificationKeyForVideoCallbackNoti, i.object);
        }
        // Longer than the 1.0 and 1.2 s messages of the pushed ends. An event wrongly taken as an
        // end would have closed the call by now, so a delayed close can't slip past the checks
        // below.
        clock.advance(1.5);
        testsupport::drainEvents();
        EXPECT_FALSE(c.isClosed());
        EXPECT_EQ(endings, 0);
        EXPECT_EQ(screen.shownText(), "");
        EXPECT_TRUE(c.recordHooks().isEmpty());
        EXPECT_EQ(c.endReason(), EndReason::None);
    }
    // The same record as a number is this call's.
    postEvent(pushedEvent(6, 801));
    EXPECT_EQ(screen.shownText(), "对方忙线中");
}

// The call screen and the banner follow one call: each hears every change of its state and of
// its switches, in the order they happened, each change reaching both before the next is made.
TEST_F(Call, TwoObserversSeeEveryStateAndMicrophoneChangeInOrder)
{
    KVCall &c = open(KVCall::FacetimeTypeVoice, true);
    QStringList both; // the two observers' reports as they came
    // The context ends the connections when the follower is destroyed. That happens as the test
    // returns, before TearDown closes the call, so no late signal writes into a follower that has
    // gone.
    struct Follower {
        QString name;
        QStringList seen;
        QObject context{nullptr};
    };
    Follower screenSide{"screen", {}}, bannerSide{"banner", {}};
    const auto follow = [&c, &both](Follower &f) {
        const auto note = [&f, &both](const QString &change) {
            f.seen << change;
            both << f.name + QLatin1Char(' ') + change;
        };
        QObject::connect(&c, &KVCall::stateChanged, &f.context, [note](KVCall::State state) {
            note(QStringLiteral("state ") + QString::fromLatin1(QMetaEnum::fromType<KVCall::State>().valueToKey(int(state))));
        });
        QObject::connect(&c, &KVCall::microphoneOnChanged, &f.context,
                         [note](bool on) { note(QStringLiteral("microphone %1").arg(on)); });
        QObject::connect(&c, &KVCall::loudSpeakerChanged, &f.context,
                         [note](bool on) { note(QStringLiteral("loudSpeaker %1").arg(on)); });
    };
    // Qt calls directly connected receivers in the order they were connected. The screen's
    // follower must come first here for the "screen, banner" order expected below.
    follow(screenSide);
    follow(bannerSide);

    c.setMicrophone(false); // muted while it rings
    postEvent(pushedEvent(1));
    c.setMicrophone(false); // no change: nobody is told
    c.setMicrophone(true);
    c.setMicrophone(false);
    c.onJoin(0);
    testsupport::drainEvents();
    c.setLoudSpeaker(true);
    c.setMicrophone(true);
    c.clickHangUpBtn();

    const QStringList changes{"microphone 0", "state Ringing",  "microphone 1", "microphone 0",
                              "state Connected", "loudSpeaker 1", "microphone 1", "state Ended"};
    EXPECT_EQ(screenSide.seen, changes);
    EXPECT_EQ(bannerSide.seen, changes);
    // Pairs each change with both names, as "screen microphone 0", "banner microphone 0", "screen
    // state Ringing" and so on. Comparing only the two separate lists would not notice a second
    // change made before the banner had heard of the first.
    QStringList interleaved;
    for (const QString &change : changes)
        interleaved << "screen " + change << "banner " + change;
    EXPECT_EQ(both, interleaved);
    // The call holds what they were told: the join kept the microphone muted while it rang.
    EXPECT_EQ(c.state(), KVCall::State::Ended);
    EXPECT_TRUE(c.microphoneOn());
    EXPECT_TRUE(c.loudSpeaker());
    EXPECT_FALSE(callFactory.log().contains("startSendAudio 0"));
}

// A message shown by two observers hides twice; the end it leads to happens once.
TEST_F(Call, AnEndsNextStepRunsOnceHoweverManyShowItsMessage)
{
    KVCall &c = openIn(CallState::Connected);
    // Shows the same messages as the fixture's screen with a timer of its own, so the call's
    // callback is invoked twice for one message. The call has to let the second invocation pass
    // without effect.
    RecordingScreen second;
    second.follow(c);
    postEvent(pushedEvent(3));
    EXPECT_EQ(screen.shownText(), "对方已挂断");
    EXPECT_EQ(second.shownText(), "对方已挂断");
    // Both screens' timers for the 1.2 s message fall due in this step, one after the other. A
    // repeated next step would show as a second hook or a second willClose.
    clock.advance(1.2);
    testsupport::drainEvents();
    EXPECT_EQ(c.recordHooks(), (Hooks{{3, false}}));
    EXPECT_EQ(screen.told.count("willClose"), 1);
    clock.advance(1.0);
    EXPECT_EQ(screen.told.count("shouldGo"), 1);
    EXPECT_EQ(second.told.count("shouldGo"), 1);
}

TEST_F(Call, ProgressEventsMoveTheStateAndTheAnswerNamesThePeer)
{
    KVCall &c = open(KVCall::FacetimeTypeVoice, true);
    EXPECT_EQ(c.state(), KVCall::State::Calling);
    postEvent(pushedEvent(1));
    EXPECT_EQ(c.state(), KVCall::State::Ringing);
    EXPECT_EQ(screen.told, QStringList{"state Ringing"});
    // The answer event carries the peer along with the handletype. The call builds its contact
    // from user_id, nickname and profile_photo, having had none since it was opened.
    QJsonObject answered = pushedEvent(2);
    answered.insert("user_id", 9001);
    answered.insert("nickname", QStringLiteral("王雅琳"));
    answered.insert("profile_photo", QStringLiteral("http://127.0.0.1:1/avatar/9001"));
    postEvent(answered);
    EXPECT_EQ(c.state(), KVCall::State::Connected);
    // Index 0 is the earlier "state Ringing". The peer has to be announced before the state, so
    // that a screen reacting to Connected can already show who answered.
    EXPECT_EQ(screen.told.mid(1), (QStringList{"peer", "state Connected"})); // the peer first
    ASSERT_TRUE(c.chatUser());
    EXPECT_EQ(c.chatUser()->contactId, 9001);
    EXPECT_EQ(c.chatUser()->nickname(), "王雅琳");
    EXPECT_EQ(c.chatUser()->avatarUrl, "http://127.0.0.1:1/avatar/9001");
    // The connected layout, the ring-back and the wait go on until the media link is up.
    EXPECT_FALSE(screen.told.contains("connected"));
    EXPECT_EQ(c.toneName(), "voice_tel_connecting");
    EXPECT_TRUE(c.hasWaitTimer());
    // Delivery after the answer leaves it connected.
    postEvent(pushedEvent(1));
    // Status 2 is the connected one. Events can arrive out of order, and a late delivery notice
    // must not take an answered call back to ringing.
    EXPECT_EQ(c.status(), 2);
    // The hang-up names the interpreter now.
    c.didHangupCall();
    ASSERT_TRUE(requestsSettled(1));
    EXPECT_EQ(bodiesOf(kCallRequestMethod).first().value("toid").toString(), "9001");
}

TEST_F(Call, ThePeersCloseEndsTheCallOnceWhicheverWayItComes)
{
    // The peer's close can arrive as pushed event 5, as the media client's close code 2, or as
    // both. Each case sends two ends half a second apart and expects the {5, false} hook once.
    struct Twice {
        const char *what;
        std::function<void(KVCall &)> first, second;
        QString secondMessage; // a second end of another kind still shows its own
    };
    const auto event5 = [](KVCall &) { postEvent(pushedEvent(5)); };
    const auto close2 = [](KVCall &c) { c.onClose(2); };
    const Twice cases[] = {
        {"event 5 twice", event5, event5, ""},
        {"close 2, then event 5", close2, event5, ""},
        {"event 5, then close 2", event5, close2, ""},
        {"event 3, then event 5", [](KVCall &) { postEvent(pushedEvent(3)); }, event5, "通话结束"},
    };
    for (const Twice &t : cases) {
        SCOPED_TRACE(t.what);
        KVCall &c = openIn(CallState::Connected);
        t.first(c);
        testsupport::drainEvents();
        const QString firstMessage = screen.shownText();
        EXPECT_FALSE(firstMessage.isEmpty());
        // The second end has to come while the first one's message is still up, and the shortest
        // lasts 1.0 s. Later the call would be closed already and the case would test nothing new.
        clock.advance(0.5);
        t.second(c);
        testsupport::drainEvents();
        EXPECT_EQ(screen.shownText(), t.secondMessage.isEmpty() ? firstMessage : t.secondMessage);
        // Covers the slowest case: event 3 is replaced by event 5 at 0.5 s, whose message runs for
        // 1.0 s and closes the call at 1.5 s. The clock stands at 2.0 s after this step.
        clock.advance(1.5);
        testsupport::drainEvents();
        EXPECT_EQ(c.recordHooks().count({5, false}), 1);
        EXPECT_TRUE(c.isOtherClosed());
        EXPECT_TRUE(c.isClosed());
    }
}

TEST_F(Call, NothingReachesAClosedCall)
{
    KVCall &c = openIn(CallState::Connected);
    c.didHangupCall();
    // Stays short of the one second after which shouldGo comes, and the clock does not move again
    // in this test. The told list must therefore stay empty from the clear() below to the end.
    clock.advance(0.5);
    testsupport::drainEvents();
    screen.clear();
    for (const qint64 handletype : {1, 2, 3, 4, 5, 6, 7, 15, 17, 18})
        postEvent(pushedEvent(handletype));
    c.onClose(3);
    c.onJoin(1);
    c.onNetStat(1);
    // The interruption reaches the call through the audio session and not through the call's own
    // methods, so a closed call must have stopped listening or must ignore the report.
    RTCAudioSession::sharedInstance().reportInterruption(true);
    testsupport::drainEvents();
    EXPECT_TRUE(screen.messages.isEmpty());
    EXPECT_TRUE(screen.told.isEmpty()) << qPrintable(screen.told.join(u','));
    EXPECT_EQ(balancePrompts, 0);
    EXPECT_EQ(c.recordHooks(), (Hooks{{3, true}}));
    EXPECT_EQ(c.facetimeType(), KVCall::FacetimeTypeVoice);
    EXPECT_EQ(c.endReason(), EndReason::HungUp);
}

TEST_F(Call, RequestBodiesCarryTheRecordTheUserThePeerAndTheKind)
{
    struct Body {
        const char *what;
        // 1 is voice and 0 is video. The value also goes into the request's mediaType as it
        // stands.
        qint64 type;
        CallState state;
        KVFaceTimeConfig config;
        QString handletype;
    };
    const Body cases[] = {
        {"voice, calling", 1, CallState::Calling, kCallConfig, "5"},
        {"voice, ringing", 1, CallState::Delivered, kCallConfig, "3"},
        {"voice, connected", 1, CallState::Connected, kCallConfig, "5"},
        {"video, ringing", 0, CallState::Delivered, kCallConfig, "3"},
        {"video, connected", 0, CallState::Connected, kCallConfig, "5"},
        {"incoming", 1, CallState::Incoming, kCallConfig, "3"},
        {"no record", 1, CallState::Calling, KVFaceTimeConfig{"", "100801", "svc"}, "5"},
    };
    int sent = 0;
    for (const Body &b : cases) {
        SCOPED_TRACE(b.what);
        // Not openIn(), because the configuration differs between rows; the steps to Delivered and
        // Connected are repeated below for that reason.
        KVCall &c = open(b.type, b.state != CallState::Incoming, b.config);
        if (b.state == CallState::Delivered)
            postEvent(pushedEvent(1));
        if (b.state == CallState::Connected) {
            c.onJoin(0);
            testsupport::drainEvents();
        }
        c.clickHangUpBtn();
        // Waiting for the running total makes sure that last() below is this row's request and not
        // the one of the row before.
        ASSERT_TRUE(requestsSettled(++sent));
        const QJsonObject body = bodiesOf(kCallRequestMethod).last();
        EXPECT_EQ(body.value("handletype").toString(), b.handletype);
        EXPECT_EQ(body.value("id").toString(), QString::number(uid));
        EXPECT_EQ(body.value("toid").toString(), "0"); // no peer contact yet
        EXPECT_EQ(body.value("client_type").toString(), "2");
        EXPECT_EQ(body.value("mediaType").toString(), QString::number(b.type));
        // Without a record the key is left out altogether; an empty string in its place would fail
        // this check.
        if (b.config.recordId.isEmpty())
            EXPECT_FALSE(body.contains("record_id"));
        else
            EXPECT_EQ(body.value("record_id").toString(), "801");
    }
}

TEST_F(Call, SwitchingToVoiceTurnsVideoOffOnlyWhenTheServerAgrees)
{
    struct Switch {
        const char *what;
        CallReply reply;
        CallState state;
        double waitSeconds; // past the reply, on the platform clock
        QString overlay;
        bool switched;
    };
    const Switch cases[] = {
        {"agreed, connected", CallReply::Ok, CallState::Connected, 0, "切换成功", true},
        {"agreed, incoming", CallReply::Ok, CallState::Incoming, 0, "切换成功", true},
        {"refused", CallReply::Refused, CallState::Connected, 0, "通话已结束", false},
        {"withheld", CallReply::Withheld, CallState::Connected, KVBoundedRequest::boundMs() / 1000.0, "请求超时，请稍后重试", false},
    };
    int sent = 0;
    for (const Switch &s : cases) {
        SCOPED_TRACE(s.what);
        // Set before the switch is requested, since the handler looks at it when the request
        // arrives.
        reply = s.reply;
        KVCall &c = openIn(s.state, KVCall::FacetimeTypeVideo);
        const qint64 statusBefore = c.status();
        callFactory.clear();
        screen.clear();
        c.reqForChangeVoice();
        // Read straight after the request: the activity message must be up before any reply.
        // Having no time of its own, it stays until the outcome replaces it.
        EXPECT_EQ(screen.shownText(), "切换语音中");
        EXPECT_EQ(screen.last()->kind, KVCall::MessageKind::Activity);
        EXPECT_TRUE(screen.last()->ownView);
        ASSERT_TRUE(requestsSettled(++sent));
        testsupport::drainEvents();
        EXPECT_EQ(bodiesOf(kCallRequestMethod).last().value("handletype").toString(), "15");
        EXPECT_EQ(bodiesOf(kCallRequestMethod).last().value("mediaType").toString(), "0");
        // Only the withheld case waits. Its request has settled on the network, but the call gives
        // up when its own bound, converted here from milliseconds to seconds, has passed on the
        // manual clock.
        if (s.waitSeconds > 0) {
            EXPECT_EQ(screen.shownText(), "切换语音中"); // nothing came back yet
            clock.advance(s.waitSeconds);
            testsupport::drainEvents();
        }
        EXPECT_EQ(screen.shownText(), s.overlay);
        EXPECT_EQ(screen.last()->kind, s.switched ? KVCall::MessageKind::Success : KVCall::MessageKind::Error);
        EXPECT_EQ(c.facetimeType(), s.switched ? 1 : 0);
        EXPECT_EQ(c.isMySideVideoOpen(), !s.switched);
        if (s.switched) {
            const QStringList log = callFactory.log();
            EXPECT_TRUE(log.contains("stopCapture"));
            EXPECT_TRUE(log.contains("setRemoteRenderer none"));
            EXPECT_TRUE(log.contains("loudSpeaker 0")); // the earpiece
            // Capture stops in both agreed cases, as the preview runs before the answer too.
            // Sending stops only for the connected call, because an incoming one sends no video
            // yet.
            EXPECT_EQ(log.contains("stopSendVideo 0"), s.state == CallState::Connected);
            EXPECT_EQ(screen.told, (QStringList{"voiceChosen", "switchedToVoice 0"}));
            // A callee's ringing stops; the status stays as it was.
            EXPECT_TRUE(c.toneName().isEmpty());
            EXPECT_EQ(c.status(), statusBefore);
        } else {
            EXPECT_TRUE(screen.told.isEmpty());
            EXPECT_FALSE(callFactory.log().contains("stopCapture"));
            EXPECT_FALSE(c.isClosed()); // the user may try again
        }
    }
    reply = CallReply::Ok;
}

TEST_F(Call, ThePeersSwitchTurnsTheCallToVoiceAndTheBannerWithIt)
{
    KVCall &c = openIn(CallState::Connected, KVCall::FacetimeTypeVideo);
    // Opens the peer's side by hand, since no first frame has arrived. Otherwise the check below
    // that the switch closes it would pass without the switch doing anything.
    c.setIsOtherSideVideoOpen(true);
    callFactory.clear();
    screen.clear();
    postEvent(pushedEvent(15));
    EXPECT_EQ(c.facetimeType(), 1);
    EXPECT_FALSE(c.isMySideVideoOpen());
    EXPECT_FALSE(c.isOtherSideVideoOpen());
    // The whole log is compared, so the order counts: capture stops, then sending, then the remote
    // renderer goes, and last the sound moves to the earpiece. An extra client call would fail the
    // test as well.
    EXPECT_EQ(callFactory.log(), (QStringList{"stopCapture", "stopSendVideo 0", "setRemoteRenderer none", "loudSpeaker 0"}));
    EXPECT_EQ(screen.told, (QStringList{"voiceChosen", "switchedToVoice 1"}));
    EXPECT_EQ(bannerToVoice, 1);
    EXPECT_FALSE(c.isClosed());
}

TEST_F(Call, TheFeeWarningLeavesTheCallAndTheUsedUpBalanceEndsItWithoutAHangUp)
{
    KVCall &c = openIn(CallState::Connected);
    // The balance and the minutes go into the text as they come: 12.5 and 3 give "12.5元" and
    // "3分钟".
    QJsonObject warning = pushedEvent(17);
    warning.insert("balance", 12.5);
    warning.insert("minute", 3);
    postEvent(warning);
    EXPECT_EQ(screen.told.last(), "feeWarning 当前费用余额12.5元，还可通话大约3分钟，请及时充值，费用用完系统将自动挂断。");
    EXPECT_FALSE(c.isClosed());
    callFactory.clear();
    screen.clear();
    postEvent(pushedEvent(18));
    // On a string list startsWith() compares the first entry: closing the media must be the first
    // thing asked of the client.
    EXPECT_TRUE(callFactory.log().startsWith("close"));
    // The full sequence arrives during the post, without draining or moving the clock. Compared
    // with a hang-up, the one second before shouldGo is missing.
    EXPECT_EQ(screen.told, (QStringList{"stopsTouches", "willClose", "state Ended", "shouldGo"}));
    EXPECT_EQ(balancePrompts, 1); // the app's top screen offers the recharge once the call has gone
    EXPECT_TRUE(c.isClosed());
    testsupport::drainEvents();
    EXPECT_TRUE(signalsSent().isEmpty()); // the server ended it: no hang-up request
}

TEST_F(Call, TheServersReasonForAnEndIsNotReplacedByItsRoomClosing)
{
    // The server ends a call and closes its room at once: the push and the media's report race.
    struct Race {
        const char *what;
        std::function<void(KVCall &)> first, second;
        QString message;
        Hooks hooks;
    };
    const auto busy = [](KVCall &) { postEvent(pushedEvent(6)); };
    const auto refused = [](KVCall &) { postEvent(pushedEvent(3)); };
    const auto roomClosed = [](KVCall &c) { c.onJoin(3); };
    const auto serviceSilent = [](KVCall &c) { c.onClose(1); };
    // The server's reason wins in either order. A pushed reason replaces the message of a closed
    // room, while a closed room or a silent service arriving second changes neither the message
    // nor the hook.
    const Race races[] = {
        {"busy, then the room closed", busy, roomClosed, "对方忙线中", {{6, false}}},
        {"the room closed, then busy", roomClosed, busy, "对方忙线中", {{6, false}}},
        {"refused, then the room closed", refused, roomClosed, "对方已拒绝", {{3, false}}},
        {"refused, then the service went silent", refused, serviceSilent, "对方已拒绝", {{3, false}}},
    };
    for (const Race &r : races) {
        SCOPED_TRACE(r.what);
        KVCall &c = openIn(CallState::Delivered);
        r.first(c);
        testsupport::drainEvents();
        // Puts the second report inside the first one's 1.2 s message, when the call is still open
        // and the two can compete.
        clock.advance(0.2);
        r.second(c);
        testsupport::drainEvents();
        EXPECT_EQ(screen.shownText(), r.message);
        EXPECT_FALSE(c.isClosed());
        // When "busy" comes second, its 1.2 s message starts at 0.2 s and closes the call at 1.4
        // s; this step reaches 1.45 s. When it comes first, its message is up from the start and
        // the call closes at 1.2 s.
        clock.advance(1.25);
        EXPECT_TRUE(c.isClosed());
        EXPECT_EQ(c.recordHooks(), r.hooks);
    }
}

// ---- The media client's callbacks, interruptions and activity ----

TEST_F(Call, EveryCallbackIsMovedToTheMainQueueBeforeItActs)
{
    // The acted check runs twice, before and after the main queue is drained. A new row needs a
    // check that is false in the state openIn() leaves, or the first expectation fails whatever
    // the callback does.
    struct Hop {
        const char *callback;
        CallState state;
        std::function<void(KVCall &)> call;
        std::function<bool(KVCall &)> acted;
    };
    // Keeps just the pointer to the text, so it must be given a string literal, which lives as
    // long as the program. The text is read as UTF-8.
    const auto shows = [this](const char *text) {
        return [this, text](KVCall &) { return screen.shownText() == QString::fromUtf8(text); };
    };
    const Hop hops[] = {
        {"onJoin 0", CallState::Calling, [](KVCall &c) { c.onJoin(0); }, [](KVCall &c) { return c.status() == 2; }},
        {"onJoin 2", CallState::Calling, [](KVCall &c) { c.onJoin(2); }, shows("暂时无法接通")},
        {"onChatStart", CallState::Connected, [](KVCall &c) { c.onChatStart(0); }, [](KVCall &c) { return c.hasChattingTimer(); }},
        {"onFirstFrame", CallState::Connected, [](KVCall &c) { c.onFirstFrame(); },
         [](KVCall &c) { return c.isOtherSideVideoOpen(); }},
        {"onNetStat 1", CallState::Connected, [](KVCall &c) { c.onNetStat(1); }, shows("我方网络质量不佳")},
        {"notifyMediaStart video", CallState::Connected, [](KVCall &c) { c.notifyMediaStart(true, 0); }, shows("对方开启视频")},
        {"notifyMediaStop audio", CallState::Connected, [](KVCall &c) { c.notifyMediaStop(false, 0); }, shows("对方关闭音频")},
        {"onNotify type 0", CallState::Connected, [](KVCall &c) { c.onNotify("{\"type\":\"0\"}"); },
         [](KVCall &c) { return c.toneName() == "voice_otherside_call"; }},
        {"onClose 2", CallState::Connected, [](KVCall &c) { c.onClose(2); }, shows("通话结束")},
        {"onClose 3", CallState::Connected, [](KVCall &c) { c.onClose(3); }, shows("对方已掉线")},
        {"interruption", CallState::Connected, [](KVCall &) { RTCAudioSession::sharedInstance().reportInterruption(true); },
         shows("通话暂停中 被其它应用中断")},
        {"interruption ended", CallState::Connected,
         [](KVCall &) { RTCAudioSession::sharedInstance().reportInterruption(false); }, shows("通话已恢复")},
    };
    for (const Hop &hop : hops) {
        SCOPED_TRACE(hop.callback);
        KVCall &c = openIn(hop.state, KVCall::FacetimeTypeVideo);
        onFrameworkThread([&] { hop.call(c); });
        // Queued, not run: nothing on the main thread has turned since the call returned.
        EXPECT_FALSE(hop.acted(c));
        testsupport::drainEvents();
        EXPECT_TRUE(hop.acted(c));
    }
}

TEST_F(Call, TheMediaLinkConnectsTheCallerAndKeepsAMicrophoneMutedWhileRinging)
{
    struct Join {
        const char *what;
        qint64 type;
        bool microphoneOn;
        QStringList sends; // what goes to the peer
    };
    const Join joins[] = {
        {"voice", 1, true, {"startSendAudio 0"}},
        {"voice, muted while ringing", 1, false, {}},
        {"video", 0, true, {"startSendAudio 0", "startSendVideo 0"}},
    };
    for (const Join &j : joins) {
        SCOPED_TRACE(j.what);
        KVCall &c = openIn(CallState::Delivered, j.type);
        // The wait has to last the full 20 s for the hint to appear. It gives the join something
        // to hide, which shows as "hideMessage 1" below.
        clock.advance(20.0); // the busy hint is up
        ASSERT_EQ(screen.shownText(), "翻译官正忙，建议稍后重试");
        EXPECT_EQ(screen.last()->kind, KVCall::MessageKind::PassThrough);
        // Done before the log is cleared, so the log holds what the join itself starts. With the
        // microphone off, the join must not start sending audio.
        c.setMicrophone(j.microphoneOn);
        callFactory.clear();
        screen.clear();
        c.onJoin(0);
        testsupport::drainEvents();
        EXPECT_EQ(c.state(), KVCall::State::Connected);
        EXPECT_TRUE(c.toneName().isEmpty());
        EXPECT_FALSE(c.hasWaitTimer());
        EXPECT_FALSE(c.hasChattingTimer()); // the talk time waits for the peer's media
        // The hint is hidden before the state changes, and the screen's connected signal comes
        // last, after the state is already Connected.
        EXPECT_EQ(screen.told, (QStringList{"hideMessage 1", "state Connected", "connected"})); // the hint goes
        EXPECT_EQ(screen.shownText(), "");
        // A voice call's sound goes where the loudspeaker button says.
        EXPECT_EQ(callFactory.log().contains("loudSpeaker 0"), j.type == 1);
        EXPECT_EQ(callFactory.log().filter("startSend"), j.sends);
        clock.advance(0.5);
        // The 20 s waited before the join stay readable; joining ends the wait timer but does not
        // set the count back.
        EXPECT_EQ(c.waitTime(), 20);
    }
}

TEST_F(Call, TheTalkTimeCountsOnAcrossASecondStart)
{
    KVCall &c = openIn(CallState::Connected);
    screen.clear();
    c.onChatStart(0);
    testsupport::drainEvents();
    clock.advance(3.0);
    EXPECT_EQ(screen.told.filter("tick"), (QStringList{"tick 1", "tick 2", "tick 3"}));
    clock.advance(0.5);
    // The second start comes at 3.5 s, half-way through a second. It must keep the 3 s counted so
    // far and replace the running timer instead of adding another.
    c.onChatStart(0);
    testsupport::drainEvents();
    // At 4.1 s the first timer would have ticked at 4.0 s, so a count of 3 shows that it has gone.
    // The new one ticks a second after its start, at 4.5 s, which the next step reaches.
    clock.advance(0.6);
    EXPECT_EQ(c.chattingTime(), 3); // the new timer starts its second anew
    clock.advance(0.4);
    EXPECT_EQ(c.chattingTime(), 4);
}

TEST_F(Call, NetworkNoticesStayThirtySecondsAndRecoveryShowsBriefly)
{
    struct Net {
        quint64 state;
        QString text;
        double seconds;
        KVCall::MessageKind kind;
    };
    using K = KVCall::MessageKind;
    // States 1, 2 and 3 name the own side, the peer and both. 0 and 7 alike come out as recovery,
    // with the plain message of 1.2 s in place of the notice of 30 s.
    const Net nets[] = {
        {1, "我方网络质量不佳", 30.0, K::Notice}, {2, "对方网络情况不好", 30.0, K::Notice}, {3, "双方网络情况不好", 30.0, K::Notice},
        {0, "网络已恢复", 1.2, K::Plain},           {7, "网络已恢复", 1.2, K::Plain},
    };
    KVCall &c = openIn(CallState::Connected);
    for (const Net &n : nets) {
        SCOPED_TRACE(n.state);
        c.onNetStat(n.state);
        testsupport::drainEvents();
        ASSERT_TRUE(screen.last());
        EXPECT_EQ(screen.last()->text, n.text);
        EXPECT_EQ(screen.last()->kind, n.kind);
        EXPECT_DOUBLE_EQ(screen.last()->seconds, n.seconds);
        EXPECT_FALSE(screen.last()->ownView);
        clock.advance(n.seconds + 0.05);
        EXPECT_EQ(screen.shownText(), "");
    }
    // A bad spell, then recovery: the notice gives way to the short message.
    c.onNetStat(2);
    testsupport::drainEvents();
    // Five of the notice's 30 s have passed, so it is still on show when the recovery arrives and
    // has to be replaced by it.
    clock.advance(5.0);
    c.onNetStat(0);
    testsupport::drainEvents();
    EXPECT_EQ(screen.shownText(), "网络已恢复");
    EXPECT_FALSE(c.isClosed());
}

TEST_F(Call, ThePeersMediaChangesAreAnnouncedOncePerChange)
{
    struct Change {
        const char *what;
        bool start;
        bool video;
        quint64 reason;
        QString message; // empty: no change, nothing shown
        bool otherVideo;
        bool remoteVoiceStopped;
    };
    // The rows run in order on one call, and each starts from what the row before left. "Video on
    // again" is silent because the peer's video is on already; moving or removing a row changes
    // what the later ones mean.
    const Change changes[] = {
        {"video on, reason 0", true, true, 0, "对方开启视频", true, false},
        {"video on again", true, true, 2, "", true, false},
        {"video off, reason 2", false, true, 2, "对方关闭视频", false, false},
        {"video off again", false, true, 2, "", false, false},
        {"video on, reason 1", true, true, 1, "对方开启视频", true, false},
        {"audio on while on", true, false, 0, "", true, false},
        {"audio off", false, false, 2, "对方关闭音频", true, true},
        {"audio off again", false, false, 2, "", true, true},
        {"audio on", true, false, 2, "对方开启音频", true, false},
    };
    KVCall &c = openIn(CallState::Connected);
    for (const Change &ch : changes) {
        SCOPED_TRACE(ch.what);
        // Lets the last row's message run out. screen.clear() does not blank the shown text, so
        // without this step a row that expects no message would still see the earlier one.
        clock.advance(1.5);
        callFactory.clear();
        screen.clear();
        if (ch.start)
            c.notifyMediaStart(ch.video, ch.reason);
        else
            c.notifyMediaStop(ch.video, ch.reason);
        testsupport::drainEvents();
        EXPECT_EQ(screen.shownText(), ch.message);
        EXPECT_EQ(c.isOtherSideVideoOpen(), ch.otherVideo);
        EXPECT_EQ(c.isRemoteVoiceStop(), ch.remoteVoiceStopped);
        // The screen hears of the peer's video changes with their reason.
        const bool videoChange = ch.video && !ch.message.isEmpty();
        // Compares the whole list, so audio changes and repeated reports must signal nothing. For
        // a real video change the text is "peerVideo 1 0": on or off first, then the reason as it
        // came.
        EXPECT_EQ(screen.told, videoChange ? QStringList{QStringLiteral("peerVideo %1 %2").arg(ch.start).arg(ch.reason)}
                                           : QStringList{});
        // The peer's video starting puts the sound on the loudspeaker.
        EXPECT_EQ(callFactory.log().contains("loudSpeaker 1"), ch.start && videoChange);
    }
}

TEST_F(Call, APeersPhoneCallPlaysItsToneOnceAndOnlyWhenConnected)
{
    struct Notify {
        const char *what;
        CallState state;
        QString text;
        bool tone;
    };
    // The type is accepted as the text "0" or the number 0. Other types, a missing type, a list
    // and text that is not JSON are ignored, and so is a valid notice before the call is
    // connected.
    const Notify notes[] = {
        {"connected", CallState::Connected, R"({"type":"0"})", true},
        {"connected, number", CallState::Connected, R"({"type":0})", true},
        {"still ringing", CallState::Delivered, R"({"type":"0"})", false},
        {"another type", CallState::Connected, R"({"type":"1"})", false},
        {"no type", CallState::Connected, R"({"kind":"0"})", false},
        {"a list", CallState::Connected, R"([{"type":"0"}])", false},
        {"not JSON", CallState::Connected, "type 0", false},
    };
    for (const Notify &n : notes) {
        SCOPED_TRACE(n.what);
        KVCall &c = openIn(n.state);
        // A ringing call is playing its ring-back tone at this point and a connected one has none.
        // An ignored notice must leave either as it was, so the name is compared and not expected
        // to be empty.
        const QString toneBefore = c.toneName();
        c.onNotify(n.text);
        testsupport::drainEvents();
        if (n.tone) {
            EXPECT_EQ(c.toneName(), "voice_otherside_call");
            // No extra loops, so the tone is heard once; the ring-back uses 20.
            EXPECT_EQ(c.audioPlayer()->numberOfLoops(), 0);
            EXPECT_DOUBLE_EQ(c.audioPlayer()->volume(), 1.0);
            EXPECT_TRUE(c.audioPlayer()->isPlaying());
        } else {
            EXPECT_EQ(c.toneName(), toneBefore);
        }
    }
}

// A call's tone is decoded once: the next call plays the same sound again, from its start and
// with its own loops, whether the last call ended while it rang or stopped it on the answer.
TEST_F(Call, TheNextCallPlaysTheSameToneFromItsStart)
{
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "stopped on the answer" : "ended while ringing");
        KVCall &first = open(KVCall::FacetimeTypeVoice, true);
        ASSERT_TRUE(first.audioPlayer());
        // Kept for comparing addresses only. The same address in the next call shows that the
        // player was reused and not made again; the pointer is not used to reach the player.
        const AudioPlayer *tone = first.audioPlayer();
        // Leaves the shared player in a state the next call must undo: half a second into the
        // sound and with 3 loops. The next call has to find position 0 and 20 loops.
        first.audioPlayer()->setCurrentTime(0.5);
        first.audioPlayer()->setNumberOfLoops(3);
        if (answered) {
            first.onJoin(0);
            testsupport::drainEvents();
            ASSERT_EQ(first.audioPlayer(), nullptr);
        }
        close();

        // Read before the clock moves on: the sink then takes the sound from its start.
        KVCall &next = open(KVCall::FacetimeTypeVoice, true, KVFaceTimeConfig{"802", "100802", "svc"});
        ASSERT_TRUE(next.audioPlayer());
        EXPECT_EQ(next.audioPlayer(), tone);
        EXPECT_EQ(next.toneName(), "voice_tel_connecting");
        EXPECT_DOUBLE_EQ(next.audioPlayer()->currentTime(), 0);
        EXPECT_EQ(next.audioPlayer()->numberOfLoops(), 20);
        EXPECT_TRUE(next.audioPlayer()->isPlaying());
        close();
    }
}

TEST_F(Call, AnInterruptionPausesTheCallAndAPhoneCallTellsThePeer)
{
    struct Interruption {
        const char *what;
        CallState state;
        bool phoneCall;
        bool tellsPeer;
    };
    // A phone call is announced to the peer, but only once the call is connected. An interruption
    // by another app pauses the call in the same way and sends nothing.
    const Interruption cases[] = {
        {"phone call, connected", CallState::Connected, true, true},
        {"phone call, ringing", CallState::Delivered, true, false},
        {"another app, connected", CallState::Connected, false, false},
    };
    for (const Interruption &i : cases) {
        SCOPED_TRACE(i.what);
        KVCall &c = openIn(i.state);
        callFactory.clear();
        // A phone call interrupts the audio session itself; another app is the session's report.
        if (i.phoneCall)
            CallObserver::setCalls({CallObserver::Call{QUuid::createUuid(), false, false}});
        else
            AudioSession::sharedInstance().beginInterruption();
        testsupport::drainEvents();
        EXPECT_EQ(screen.shownText(), "通话暂停中 被其它应用中断");
        EXPECT_EQ(screen.last()->kind, KVCall::MessageKind::Notice);
        // The text sent is the one the peer's call takes in onNotify(), where it starts the tone
        // for a peer who is on the phone. The two must stay in step.
        EXPECT_EQ(callFactory.log().filter("sendNotify"), i.tellsPeer ? QStringList{R"(sendNotify {"type":"0"})"} : QStringList{});
        clock.advance(15.0); // (a ringing call's busy hint comes at 20 s)
        EXPECT_EQ(screen.shownText(), "通话暂停中 被其它应用中断");
        if (i.phoneCall)
            CallObserver::setCalls({});
        else
            AudioSession::sharedInstance().endInterruption();
        testsupport::drainEvents();
        EXPECT_EQ(screen.shownText(), "通话已恢复");
        EXPECT_EQ(screen.last()->kind, KVCall::MessageKind::PassThrough);
        EXPECT_FALSE(c.isClosed());
    }
}

TEST_F(Call, OwnVideoPausesInTheBackgroundAndResumesUnlessTheCameraWentOff)
{
    Application &app = Application::shared();
    // Makes sure the first resignActive() is a real change of the application's state, whatever
    // the tests before have left.
    app.becomeActive();
    struct Activity {
        const char *what;
        std::function<void(KVCall &)> meanwhile; // between leaving and coming back
        QStringList back;                        // what coming back asks of the client
    };
    // Coming back restarts sending only if the camera is still on and nothing is being sent. The
    // last row starts sending through the client itself, so a second start on return would show up
    // in the log.
    const Activity cases[] = {
        {"camera on", {}, {"startSendVideo 1"}},
        {"camera turned off meanwhile", [](KVCall &c) { c.cameraOff(); }, {}},
        {"already sending again", [](KVCall &c) { c.existingClient()->startSendVideo(2); }, {}},
    };
    for (const Activity &a : cases) {
        SCOPED_TRACE(a.what);
        KVCall &c = openIn(CallState::Connected, KVCall::FacetimeTypeVideo);
        callFactory.clear();
        app.resignActive();
        EXPECT_EQ(callFactory.log(), QStringList{"stopSendVideo 1"}); // capture keeps running
        // Set on leaving so that coming back knows the pause was the call's own doing. It must be
        // cleared on return in all rows, also when sending is not resumed.
        EXPECT_TRUE(c.shouldReOpenMyVideo());
        if (a.meanwhile)
            a.meanwhile(c);
        // Comes after the step in between, so that the step's own startSendVideo is not taken for
        // something that coming back asked for.
        callFactory.clear();
        app.becomeActive();
        EXPECT_EQ(callFactory.log().filter("SendVideo"), a.back);
        EXPECT_FALSE(c.shouldReOpenMyVideo());
        // A second round trip with the camera off touches nothing.
        if (!c.isMySideVideoOpen()) {
            callFactory.clear();
            app.resignActive();
            app.becomeActive();
            EXPECT_TRUE(callFactory.log().filter("SendVideo").isEmpty());
        }
    }
    // Not connected yet: the own preview is not being sent, nothing to pause.
    openIn(CallState::Calling, KVCall::FacetimeTypeVideo);
    callFactory.clear();
    app.resignActive();
    app.becomeActive();
    EXPECT_TRUE(callFactory.log().filter("SendVideo").isEmpty());
}

// ---- The account's calls ----

class AccountCalls : public SignedInFixture {
protected:
    // Here the calls go through the manager, with their real window and controller, and not
    // through a bare KVCall. That needs a key window with a root view controller in place before
    // the first call is shown.
    void SetUp() override
    {
        SignedInFixture::SetUp();
        window.setRootViewController(new ViewController);
        window.makeKeyAndVisible();
        testsupport::drainEvents();
        server->registerMethod(QString::fromLatin1(kCallRequestMethod),
                               [](const ServerRequest &) { return ServerReply::ok(QJsonObject{}); });
    }
    testsupport::ManualClock clock;
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
};

TEST_F(AccountCalls, ACallInProgressEndsWithItsAccountAndTheNextAccountFindsNone)
{
    // Starts the account's session, which the call will belong to. Replacing the session later is
    // what ends the call.
    KVAccountSession::replaceCurrent(uid);
    manager.showFacetimeViewWithChatUser(nullptr, true, KVCall::FacetimeTypeVoice, kCallConfig);
    clock.advance(0.35);
    KVFaceTimeController *screen = KVAccountCalls::currentController();
    ASSERT_TRUE(screen);
    // QPointers turn null when their object is destroyed. The test uses them to see that the
    // window and the call have really gone, which a plain pointer could not tell.
    QPointer<KVCall> call(&screen->call());
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    call->onJoin(0);
    testsupport::drainEvents();
    ASSERT_EQ(call->state(), KVCall::State::Connected);
    ASSERT_TRUE(KVApp::shared().account().callsIfMade());
    callFactory.clear();

    // The account signs out: its session ends with its calls.
    KVAccountSession::replaceCurrent(0);
    // The call is closed but must still exist here: it goes together with its screen after the
    // window has slid away.
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->isClosed());
    // Closed, and not HungUp: the account's end is no hang-up by the user. It runs no hook and
    // sends no request, as the checks further down confirm.
    EXPECT_EQ(call->endReason(), EndReason::Closed);
    EXPECT_EQ(callFactory.log().mid(0, 2), (QStringList{"stopCapture", "close"})); // the media closed at once
    EXPECT_TRUE(call->recordHooks().isEmpty());
    // The window slides up in full screen, then goes with the screen and its call.
    clock.advance(0.31);
    testsupport::drainEvents();
    EXPECT_FALSE(callWindow);
    EXPECT_FALSE(call);

    // The next account finds no call, flag or configuration.
    KVAccountSession::replaceCurrent(uid + 1);
    EXPECT_EQ(KVApp::shared().account().callsIfMade(), nullptr);
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
    EXPECT_EQ(KVAccountCalls::currentController(), nullptr);
    EXPECT_EQ(KVAccountCalls::currentCall(), nullptr);
    EXPECT_FALSE(KVAccountCalls::currentConfig().has_value());
    EXPECT_TRUE(bodiesOf(kCallRequestMethod).isEmpty()); // no hang-up request for a sign-out
    // Ends the second account's session, so the test leaves no current account behind.
    KVAccountSession::replaceCurrent(0);
}
