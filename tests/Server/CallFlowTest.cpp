#include "AsyncCaller.h"
#include "MethodsTest.h"

#include <CallService.h>
#include <FrameworkWaits.h>
#include <DemoInterpreter.h>
#include <InProcessDemo.h>
#include <ConferenceTestPeer.h>
#include <IMClient.h>
#include <LumoraWire.h>
#include <RTCSettings.h>
#include <RTCP2pClient.h>
#include <RoomService.h>
#include <ScriptedInterpreter.h>
#include <ServerPictures.h>
#include <TestSupport.h>

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <mutex>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;
using testsupport::ConferenceTestPeer;
using testsupport::ScriptedInterpreter;

// The call events the messaging channel delivers (type 210 contents), in order.
struct CallPushes : IMClientDelegate {
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        signedIn = signedIn || state == IMClient::SignedIn;
    }
    void onMessage(const QString &text) override
    {
        const QJsonObject envelope = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonObject content = QJsonDocument::fromJson(envelope.value(QStringLiteral("content")).toString().toUtf8()).object();
        std::lock_guard lock(mutex);
        if (envelope.value(QStringLiteral("code")).toInt() == lumora::wire::push::kRefresh
            && content.value(QStringLiteral("type")).toString() == QLatin1String("210"))
            events.append(content);
    }
    void onOtherLogin(const QString &) override {}
    // The handletypes pushed for a record, in order.
    QList<int> of(qint64 recordId)
    {
        std::lock_guard lock(mutex);
        QList<int> out;
        for (const QJsonObject &e : events)
            if (e.value(QStringLiteral("record_id")).toString() == QString::number(recordId))
                out.append(e.value(QStringLiteral("handletype")).toString().toInt());
        return out;
    }
    QJsonObject last(qint64 recordId, int handletype)
    {
        std::lock_guard lock(mutex);
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (it->value(QStringLiteral("record_id")).toString() == QString::number(recordId)
                && it->value(QStringLiteral("handletype")).toString().toInt() == handletype)
                return *it;
        return {};
    }
    std::mutex mutex;
    bool signedIn = false;
    QList<QJsonObject> events;
};

// A user calling an interpreter through the in-process server, as the app does: the call
// method over the request channel, the call's pushes over the messaging channel, the room joined
// with a call client (ConferenceTestPeer); the interpreter's side scripted on the call service's
// hook. Real datagrams on 127.0.0.1; the platform clock is manual and the test steps it.
// The manual clock is on before the server starts, so the room service's timers run on it.
struct ManualClockFirst {
    testsupport::ManualClock clock;
};

class CallFlowTest : protected ManualClockFirst, public MethodsTest {
protected:
    void SetUp() override
    {
        MethodsTest::SetUp();
        RTCSettings::reset();
        const auto made = methods.users().createUser(QStringLiteral("13912345678"), QStringLiteral("CN"),
                                                     lumora::ServerTexts::Language::Chinese);
        ASSERT_TRUE(made);
        uid = made->uid;
        session = client.signInAs(server.server(), uid);
        ASSERT_TRUE(methods.users().setBalance(uid, 100000));
        const auto added = methods.calls().addInterpreter(
            QStringLiteral("王雅琳"), lumora::ServerPictures::publish(server.server(), QStringLiteral("avatar/10")));
        ASSERT_TRUE(added);
        interpreter = *added;
        lumora::CallSettings settings;
        settings.pricePerMinuteCents = 300;
        settings.lowBalanceMinutes = 0;
        settings.warningMinutes = 3;
        settings.usedUpGraceSeconds = 5;
        methods.calls().setSettings(settings);
        desk = std::make_shared<ScriptedInterpreter>(methods.calls());
        methods.calls().setInterpreterDesk(desk);
        channel.setDelegate(&pushes);
        channel.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid},
                                                                  {QStringLiteral("token"), session},
                                                                  {QStringLiteral("deviceid"), QStringLiteral("device-a")}})
                                            .toJson()));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            std::lock_guard lock(pushes.mutex);
            return pushes.signedIn && server->isSignedIn(uid);
        }));
    }

    void TearDown() override
    {
        // Calls still running end while the test's clock runs, as their caller hangs up.
        client.useSession(uid, session);
        for (const auto &running : methods.calls().runningCalls())
            if (running.uid == uid)
                request(running.recordId, QStringLiteral("5"));
        caller.reset();
        methods.calls().setInterpreterDesk(nullptr);
        desk.reset();
        channel.setDelegate(nullptr);
        RTCSettings::reset();
    }

    struct Call {
        qint64 recordId = 0;
        quint32 room = 0;
        QString service;
    };
    // Asks for a call (which rings the interpreter); with join, the caller's client joins its room.
    Call startCall(bool join = true, std::shared_ptr<testsupport::PeerVoice> voice = {})
    {
        const QJsonObject reply = client.call(QLatin1String(method::kCallInterpreter),
                                              {{QStringLiteral("from"), QStringLiteral("CN")},
                                               {QStringLiteral("to"), QStringLiteral("TH")},
                                               {QStringLiteral("keep_call"), QStringLiteral("1")}});
        const QJsonObject data = MethodClient::dataOf(reply);
        EXPECT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), 0) << qPrintable(MethodClient::msgOf(reply));
        Call call{data.value(QStringLiteral("record_id")).toString().toLongLong(),
                  quint32(data.value(QStringLiteral("room_id")).toString().toUInt()), data.value(QStringLiteral("service")).toString()};
        caller.reset();
        if (join)
            joinAsCaller(call, std::move(voice));
        return call;
    }
    // The caller's client joins the call's room, and sends audio once the link is up.
    void joinAsCaller(const Call &call, std::shared_ptr<testsupport::PeerVoice> voice = {})
    {
        caller = voice ? std::make_unique<ConferenceTestPeer>(call.service, uid, qint32(call.room), voice)
                       : std::make_unique<ConferenceTestPeer>(call.service, uid, qint32(call.room));
        ConferenceTestPeer *peer = caller.get();
        peer->setOnEvent([peer](const QString &event) {
            if (event == QLatin1String("onJoin 0"))
                peer->client().startSendAudio(0);
        });
        peer->run({QStringLiteral("join")});
    }
    // Whether nothing of the record was pushed to the caller so far.
    bool nothingPushedYet(qint64 recordId) { return settlePushes() && pushes.of(recordId).isEmpty(); }
    // Waits until everything pushed so far has arrived: a marker pushed now arrives after it (one
    // channel, in order).
    bool settlePushes()
    {
        const qint64 marker = -(++markers);
        const QJsonObject content{{QStringLiteral("type"), QStringLiteral("210")},
                                  {QStringLiteral("handletype"), QStringLiteral("1")},
                                  {QStringLiteral("record_id"), QString::number(marker)}};
        server->pushText(uid, QString::fromUtf8(QJsonDocument(QJsonObject{
                                                                  {QStringLiteral("code"), lumora::wire::push::kRefresh},
                                                                  {QStringLiteral("content"),
                                                                   QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
                                                              })
                                                    .toJson(QJsonDocument::Compact)));
        return runUntil([&] { return !pushes.of(marker).isEmpty(); });
    }
    // The caller's request (the session the client uses now: the request channel's identity is
    // the process's, set by MethodClient::useSession).
    QJsonObject request(qint64 recordId, const QString &handletype)
    {
        return client.call(QLatin1String(method::kSendRequestVideo),
                         {{QStringLiteral("record_id"), QString::number(recordId)},
                          {QStringLiteral("id"), QString::number(uid)},
                          {QStringLiteral("toid"), QString::number(interpreter.id)},
                          {QStringLiteral("client_type"), QStringLiteral("2")},
                          {QStringLiteral("mediaType"), QStringLiteral("1")},
                          {QStringLiteral("handletype"), handletype}});
    }

    // Steps the clock until the condition holds, letting each step's packets cross first.
    bool runUntil(const std::function<bool()> &condition, qint64 budgetMs = 15000, qint64 stepMs = 20)
    {
        for (qint64 spent = 0; spent <= budgetMs; spent += stepMs) {
            if (testsupport::waitUntil(condition, 4))
                return true;
            clock.advanceMs(stepMs);
        }
        return condition();
    }
    // Runs the call on for so much of its time, in steps its keepalives keep up with.
    void runFor(qint64 ms, qint64 stepMs = 250)
    {
        for (qint64 spent = 0; spent < ms && waits.packetsCrossed(); spent += stepMs)
            clock.advanceMs(stepMs);
        waits.packetsCrossed();
    }
    bool answeredAndConnected(const Call &call)
    {
        return runUntil([&] {
            const auto running = methods.calls().runningCall(call.recordId);
            return caller->has(QStringLiteral("onJoin 0")) && running && running->connected;
        });
    }
    std::optional<lumora::CallService::CallRecord> finished(qint64 recordId)
    {
        std::optional<lumora::CallService::CallRecord> out;
        runUntil([&] {
            out = methods.calls().record(recordId);
            return out && out->durationSeconds >= 0;
        }, 30000);
        return out && out->durationSeconds >= 0 ? out : std::nullopt;
    }
    qint64 balance() { return methods.users().user(uid)->balanceCents; }

    qint64 uid = 0;
    QString session;
    lumora::CallService::Interpreter interpreter;
    std::shared_ptr<ScriptedInterpreter> desk;
    CallPushes pushes;
    IMClient channel;
    std::unique_ptr<ConferenceTestPeer> caller;
    qint64 markers = 0;
    testsupport::FrameworkWaits waits; // a crossing that ran out of its bound ends the stepping
};

// The whole of an answered call: the ring goes out with the grant, the caller hears nothing of the
// call before its client is in the room, then 1, 2 with the interpreter's details, the media
// link, talk time, the interpreter's hang-up (5); the record is finished once with the length
// from the connection, billed by the started minute.
TEST_F(CallFlowTest, AnsweredCallIsRungConnectedBilledAndEndedByTheInterpreter)
{
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const Call unjoined = startCall(false);
    ASSERT_TRUE(runUntil([&] {
        const auto running = methods.calls().runningCall(unjoined.recordId);
        return running && running->answered;
    })) << "not rung and answered before the caller was in the room";
    EXPECT_TRUE(nothingPushedYet(unjoined.recordId)) << "pushed before the caller was in the room";

    const qint64 before = balance();
    const Call call = startCall(); // the unjoined call ends as the caller starts another
    EXPECT_EQ(methods.calls().record(unjoined.recordId)->durationSeconds, 0);
    ASSERT_TRUE(answeredAndConnected(call)) << qPrintable(caller->events().join(u", "));
    EXPECT_EQ(desk->events(), (QStringList{QStringLiteral("ring %1").arg(unjoined.recordId),
                                           QStringLiteral("ended %1").arg(unjoined.recordId),
                                           QStringLiteral("ring %1").arg(call.recordId)}));
    EXPECT_EQ(desk->lastRing().interpreterId, interpreter.id);
    EXPECT_EQ(desk->lastRing().callerUid, uid);
    ASSERT_TRUE(runUntil([&] { return pushes.of(call.recordId).size() == 2; }));
    EXPECT_EQ(pushes.of(call.recordId), (QList<int>{1, 2}));
    const QJsonObject answered = pushes.last(call.recordId, 2);
    EXPECT_EQ(answered.value(QStringLiteral("user_id")).toString(), QString::number(interpreter.id));
    EXPECT_EQ(answered.value(QStringLiteral("nickname")).toString(), interpreter.nickname);
    EXPECT_EQ(answered.value(QStringLiteral("profile_photo")).toString(), server->fileUrl(interpreter.photo));

    runFor(61000);
    EXPECT_EQ(balance(), before) << "billed before the call ended";
    desk->cue({QStringLiteral("hang up")});
    const auto record = finished(call.recordId);
    ASSERT_TRUE(record);
    EXPECT_GE(record->durationSeconds, 61);
    EXPECT_LE(record->durationSeconds, 62);
    EXPECT_EQ(record->interpreterId, interpreter.id);
    EXPECT_EQ(record->chargeCents, 600);
    EXPECT_EQ(balance(), before - 600);
    ASSERT_TRUE(runUntil([&] { return pushes.of(call.recordId).size() == 3 && caller->has(QStringLiteral("onClose 2")); }));
    EXPECT_EQ(pushes.of(call.recordId), (QList<int>{1, 2, 5}));
    EXPECT_FALSE(methods.calls().runningCall(call.recordId));
    EXPECT_FALSE(server->rooms().room(call.room));
    EXPECT_TRUE(desk->has(QStringLiteral("ended %1").arg(call.recordId)));
    // What was held for the unjoined call went with it.
    EXPECT_TRUE(pushes.of(unjoined.recordId).isEmpty());
}

// The interpreter's side rings as the call is granted, so it may ring, answer, refuse or be busy
// before the caller's client is in the room; the app hears the call's pushes from its call
// screen only, which joins the room. Nothing is pushed before the caller is in; then what
// happened, in order, and the call goes on as it would have: an answer connects, a refusal or
// busy report ends the call (its room open till then, so the caller hears why), billing nothing.
TEST_F(CallFlowTest, WhatTheInterpreterDidBeforeTheCallerWasInReachesItOnceItJoins)
{
    struct Case {
        const char *name;
        QStringList steps;
        bool answered; // the interpreter is in the room before the caller
        QList<int> pushed;
        bool ends;
    };
    const QList<Case> cases = {
        {"rung", {QStringLiteral("ring")}, false, {1}, false},
        {"answered", {QStringLiteral("ring"), QStringLiteral("answer")}, true, {1, 2}, false},
        {"refused", {QStringLiteral("ring"), QStringLiteral("refuse")}, false, {1, 3}, true},
        {"busy", {QStringLiteral("busy")}, false, {6}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desk->setScript(c.steps);
        const qint64 before = balance();
        const Call call = startCall(false);
        // The server has seen the steps: their pushes wait for the caller (an end's push is not
        // among them), an end waits for it too.
        const int held = int(c.pushed.size()) - (c.ends ? 1 : 0);
        ASSERT_TRUE(runUntil([&] {
            const auto running = methods.calls().runningCall(call.recordId);
            return running && running->heldPushes == held && running->answered == c.answered && running->ending == c.ends;
        }));
        EXPECT_TRUE(nothingPushedYet(call.recordId));
        EXPECT_TRUE(server->rooms().room(call.room));
        if (c.ends) {
            EXPECT_FALSE(methods.calls().ringing(call.recordId)) << "a call ending is no running call to ring";
        }

        joinAsCaller(call);
        ASSERT_TRUE(runUntil([&] { return pushes.of(call.recordId).size() >= c.pushed.size(); }));
        EXPECT_EQ(pushes.of(call.recordId), c.pushed);
        if (c.ends) {
            const auto record = finished(call.recordId);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->durationSeconds, 0);
            EXPECT_EQ(balance(), before);
            ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onJoin 3")); })) << qPrintable(caller->events().join(u", "));
            EXPECT_FALSE(server->rooms().room(call.room));
        } else if (c.answered) {
            ASSERT_TRUE(answeredAndConnected(call)) << qPrintable(caller->events().join(u", "));
        } else {
            ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onRequest %1").arg(interpreter.id)); }))
                << qPrintable(caller->events().join(u", "));
            EXPECT_FALSE(methods.calls().runningCall(call.recordId)->answered);
        }
        if (!c.ends) {
            EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("5"))), 0);
            ASSERT_TRUE(finished(call.recordId));
        }
        // The interpreter's side hears of the end last.
        ASSERT_TRUE(runUntil([&] { return desk->has(QStringLiteral("ended %1").arg(call.recordId)); }));
        // Each held push went out once, and nothing after them; the end was told once.
        ASSERT_TRUE(settlePushes());
        EXPECT_EQ(pushes.of(call.recordId), c.pushed);
        EXPECT_EQ(desk->events().count(QStringLiteral("ended %1").arg(call.recordId)), 1);
    }
}

// Every way a call ends, as one table: what ends it, the pushes the caller got, whether it had
// connected (its length then from the connection), and that it ends once whatever follows.
TEST_F(CallFlowTest, EveryEndFinishesTheRecordOnceWithItsPush)
{
    struct Case {
        const char *name;
        QStringList onRing;        // the interpreter's steps as the call rings
        qint64 talkMs;             // then the call runs so long (connected calls)
        std::function<void(const Call &)> end;
        QList<int> pushed;
        qint64 minSeconds;
        qint64 maxSeconds;
    };
    auto cue = [this](const QString &step) { return [this, step](const Call &) { desk->cue({step}); }; };
    auto callerSends = [this](const QString &handletype) {
        return [this, handletype](const Call &c) { EXPECT_EQ(MethodClient::codeOf(request(c.recordId, handletype)), 0); };
    };
    auto callerRuns = [this](const QString &step) { return [this, step](const Call &) { caller->run({step}); }; };
    const QStringList answer{QStringLiteral("ring"), QStringLiteral("answer")};
    const QList<Case> cases = {
        {"refused while ringing", {QStringLiteral("ring"), QStringLiteral("refuse")}, 0, {}, {1, 3}, 0, 0},
        {"busy", {QStringLiteral("busy")}, 0, {}, {6}, 0, 0},
        {"the caller gives up while ringing", {QStringLiteral("ring")}, 2000, callerSends(QStringLiteral("3")), {1}, 0, 0},
        {"the interpreter hangs up", answer, 30000, cue(QStringLiteral("hang up")), {1, 2, 5}, 30, 31},
        {"the caller hangs up", answer, 30000, callerSends(QStringLiteral("5")), {1, 2}, 30, 31},
        {"the caller's client leaves", answer, 30000, callerRuns(QStringLiteral("hang up")),
         {1, 2}, 30, 31},
        // A member gone silent ends the call at the room's time-out (10 s), told by nobody: the
        // app's call client reports it.
        {"the interpreter vanishes", answer, 30000, cue(QStringLiteral("vanish")), {1, 2}, 39, 42},
        {"the caller vanishes", answer, 30000, callerRuns(QStringLiteral("vanish")),
         {1, 2}, 39, 42},
        // Nobody answers: the call ends at the answer deadline (before the room would expire
        // unconnected), no push.
        {"no answer", {QStringLiteral("ring")}, 0, [this](const Call &) { runFor(121000); }, {1}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desk->setScript(c.onRing);
        const qint64 before = balance();
        const Call call = startCall();
        ASSERT_TRUE(runUntil([&] { return desk->has(QStringLiteral("ring %1").arg(call.recordId)); }));
        // The desk hears of the call before its steps run: whatever ends a ringing call waits
        // until the server has the ring (its push reached the caller).
        if (c.pushed.contains(1)) {
            ASSERT_TRUE(runUntil([&] { return pushes.of(call.recordId).contains(1); }));
        }
        if (c.onRing.contains(QStringLiteral("answer"))) {
            ASSERT_TRUE(answeredAndConnected(call));
        }
        if (c.talkMs)
            runFor(c.talkMs);
        if (c.end)
            c.end(call);
        const auto record = finished(call.recordId);
        ASSERT_TRUE(record);
        EXPECT_GE(record->durationSeconds, c.minSeconds);
        EXPECT_LE(record->durationSeconds, c.maxSeconds);
        const qint64 charge = (record->durationSeconds + 59) / 60 * 300;
        EXPECT_EQ(record->chargeCents, charge);
        EXPECT_EQ(balance(), before - charge);
        EXPECT_FALSE(methods.calls().runningCall(call.recordId));
        ASSERT_TRUE(runUntil([&] { return !server->rooms().room(call.room); }));
        // Whatever else arrives for the call changes nothing: it ended once.
        EXPECT_FALSE(methods.calls().refuse(call.recordId));
        EXPECT_FALSE(methods.calls().ringing(call.recordId));
        EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("5"))), 0);
        runFor(1000);
        ASSERT_TRUE(settlePushes());
        EXPECT_EQ(pushes.of(call.recordId), c.pushed);
        EXPECT_EQ(methods.calls().record(call.recordId)->durationSeconds, record->durationSeconds);
        EXPECT_EQ(balance(), before - charge);
        EXPECT_EQ(desk->events().count(QStringLiteral("ended %1").arg(call.recordId)), 1);
    }
}

// The caller's requests: the session says who is asking, never the body's "id"; someone else's
// record is refused as an unknown one and left running; 15 switches the call to voice and tells
// the interpreter's side; after the end, a hang-up is answered and a switch refused.
TEST_F(CallFlowTest, RequestsAreTheCallersOwn)
{
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const Call call = startCall();
    ASSERT_TRUE(answeredAndConnected(call));

    const auto stranger = methods.users().createUser(QStringLiteral("13900000001"), QStringLiteral("CN"),
                                                     lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(stranger);
    const QString strangerSession = server->createSession(stranger->uid);
    client.useSession(stranger->uid, strangerSession);
    for (const QString &handletype : {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("15")}) {
        SCOPED_TRACE(qPrintable(handletype));
        // The body names the caller's id; the session is the stranger's.
        EXPECT_EQ(MethodClient::codeOf(request(call.recordId, handletype)), reply::kNotFound);
    }
    client.useSession(uid, session);
    EXPECT_EQ(MethodClient::codeOf(request(call.recordId + 1000, QStringLiteral("5"))), reply::kNotFound);
    for (const QString &bad : {QStringLiteral("4"), QStringLiteral("x"), QString()}) {
        EXPECT_EQ(MethodClient::codeOf(request(call.recordId, bad)), reply::kBadParameter) << qPrintable(bad);
    }
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendRequestVideo), {{QStringLiteral("handletype"), QStringLiteral("5")}})),
              reply::kBadParameter);
    ASSERT_TRUE(methods.calls().runningCall(call.recordId));
    EXPECT_FALSE(desk->has(QStringLiteral("ended %1").arg(call.recordId)));

    EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("15"))), 0);
    EXPECT_TRUE(desk->has(QStringLiteral("voice %1").arg(call.recordId)));
    EXPECT_FALSE(methods.calls().runningCall(call.recordId)->video);
    EXPECT_TRUE(methods.calls().runningCall(call.recordId)->connected);

    EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("3"))), 0);
    ASSERT_TRUE(finished(call.recordId));
    EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("15"))), reply::kNotFound);
    EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("5"))), 0);
    client.useSession(stranger->uid, strangerSession);
    EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("5"))), reply::kNotFound);
    client.useSession(uid, session);
}

// The balance during a call: 17 once when fewer minutes than the setting are left, 18 when the
// next started minute cannot be paid; billing stops where the paid minutes end, the room stays
// for the grace period (the app ends first), and no call takes the balance below zero, even when
// the balance falls while the call runs.
TEST_F(CallFlowTest, BalanceWarnsOnceAndEndsTheCallWhenUsedUp)
{
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    // Five minutes at 3.00: the warning as the third minute starts (two left after it).
    ASSERT_TRUE(methods.users().setBalance(uid, 1500));
    const Call call = startCall();
    ASSERT_TRUE(answeredAndConnected(call));
    runFor(119000);
    ASSERT_TRUE(settlePushes());
    EXPECT_FALSE(pushes.of(call.recordId).contains(17));
    ASSERT_TRUE(runUntil([&] { return pushes.of(call.recordId).contains(17); }, 3000, 250));
    const QJsonObject warning = pushes.last(call.recordId, 17);
    EXPECT_EQ(warning.value(QStringLiteral("balance")).toString(), QStringLiteral("6"));
    EXPECT_EQ(warning.value(QStringLiteral("minute")).toString(), QStringLiteral("2"));
    runFor(178000);
    ASSERT_TRUE(settlePushes());
    EXPECT_EQ(pushes.of(call.recordId), (QList<int>{1, 2, 17}));
    EXPECT_TRUE(methods.calls().runningCall(call.recordId));
    // The sixth minute starts at 300 s: it cannot be paid.
    ASSERT_TRUE(runUntil([&] { return pushes.of(call.recordId).contains(18); }, 3000, 250));
    EXPECT_EQ(pushes.of(call.recordId), (QList<int>{1, 2, 17, 18}));
    const auto usedUp = methods.calls().runningCall(call.recordId);
    ASSERT_TRUE(usedUp);
    EXPECT_TRUE(usedUp->usedUp);
    EXPECT_TRUE(server->rooms().room(call.room));
    runFor(4000);
    EXPECT_TRUE(server->rooms().room(call.room)) << "closed before the grace period";
    ASSERT_TRUE(runUntil([&] { return !server->rooms().room(call.room); }, 3000, 250));
    const auto record = finished(call.recordId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->durationSeconds, 300);
    EXPECT_EQ(record->chargeCents, 1500);
    EXPECT_EQ(balance(), 0);

    // Too little for a warning-free start: 17 at the connection; then the balance falls to
    // less than a minute and the caller hangs up between two checks: nothing is billed.
    ASSERT_TRUE(methods.users().setBalance(uid, 600));
    const Call second = startCall();
    ASSERT_TRUE(answeredAndConnected(second));
    ASSERT_TRUE(runUntil([&] { return pushes.of(second.recordId).contains(17); }));
    EXPECT_EQ(pushes.last(second.recordId, 17).value(QStringLiteral("minute")).toString(), QStringLiteral("1"));
    EXPECT_EQ(pushes.last(second.recordId, 17).value(QStringLiteral("balance")).toString(), QStringLiteral("3"));
    runFor(20000);
    ASSERT_TRUE(methods.users().setBalance(uid, 250));
    runFor(20000);
    EXPECT_EQ(MethodClient::codeOf(request(second.recordId, QStringLiteral("5"))), 0);
    const auto cut = finished(second.recordId);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->durationSeconds, 0);
    EXPECT_EQ(cut->chargeCents, 0);
    EXPECT_EQ(balance(), 250);
    ASSERT_TRUE(settlePushes());
    EXPECT_FALSE(pushes.of(second.recordId).contains(18));
}

// Interpreters: the one named, else the first in no call; one call per caller, an earlier call
// of the caller ending as a new one starts; nobody free, or the named one in a call: verdict 3.
TEST_F(CallFlowTest, InterpretersAreChosenFreeAndOneCallPerCaller)
{
    const auto second = methods.calls().addInterpreter(QStringLiteral("李明轩"));
    ASSERT_TRUE(second);
    // Each caller's session; the request channel's identity is switched before each call.
    struct Caller {
        qint64 uid;
        QString session;
    };
    auto callAs = [&](const Caller &as, const QString &named) {
        client.useSession(as.uid, as.session);
        QJsonObject body{{QStringLiteral("from"), QStringLiteral("CN")},
                         {QStringLiteral("to"), QStringLiteral("TH")},
                         {QStringLiteral("keep_call"), QStringLiteral("1")}};
        if (!named.isEmpty())
            body.insert(QStringLiteral("interpreter_id"), named);
        return client.call(QLatin1String(method::kCallInterpreter), body);
    };
    auto newCaller = [&](const QString &phone) {
        const auto u = methods.users().createUser(phone, QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
        EXPECT_TRUE(u);
        methods.users().setBalance(u->uid, 100000);
        return Caller{u->uid, server->createSession(u->uid)};
    };
    const Caller a{uid, session};
    auto recordOf = [](const QJsonObject &reply) {
        return MethodClient::dataOf(reply).value(QStringLiteral("record_id")).toString().toLongLong();
    };
    auto errorType = [](const QJsonObject &reply) { return MethodClient::dataOf(reply).value(QStringLiteral("error_type")).toInt(-1); };

    const QJsonObject first = callAs(a, {});
    ASSERT_EQ(errorType(first), 0);
    EXPECT_EQ(methods.calls().runningCall(recordOf(first))->interpreterId, interpreter.id);
    const Caller b = newCaller(QStringLiteral("13900000002"));
    const QJsonObject other = callAs(b, {});
    ASSERT_EQ(errorType(other), 0);
    EXPECT_EQ(methods.calls().runningCall(recordOf(other))->interpreterId, second->id);
    const Caller c = newCaller(QStringLiteral("13900000003"));
    const QJsonObject noneFree = callAs(c, {});
    EXPECT_EQ(errorType(noneFree), 3);
    EXPECT_FALSE(MethodClient::msgOf(noneFree).isEmpty());
    const QJsonObject namedBusy = callAs(c, QString::number(interpreter.id));
    EXPECT_EQ(errorType(namedBusy), 3);
    EXPECT_EQ(methods.calls().runningCalls().size(), 2);

    // The first caller calls again: the earlier call ends (unconnected: nothing billed) and
    // frees its interpreter for the new one.
    const QJsonObject again = callAs(a, {});
    ASSERT_EQ(errorType(again), 0);
    EXPECT_EQ(methods.calls().record(recordOf(first))->durationSeconds, 0);
    EXPECT_FALSE(methods.calls().runningCall(recordOf(first)));
    EXPECT_EQ(methods.calls().runningCall(recordOf(again))->interpreterId, interpreter.id);
    EXPECT_EQ(methods.calls().runningCalls().size(), 2);
    EXPECT_EQ(errorType(callAs(c, {})), 3);
}

// One account, one call: requests sent together from several connections get one call between
// them (the others are refused, never granted beside it), a call asked for while one runs ends
// the running one first, and every call that ran is billed: the balance is what it was less the
// charges of the account's records.
TEST_F(CallFlowTest, CallsAskedForTogetherGiveTheAccountOneCallAndEachCallThatRanIsBilled)
{
    for (const QString &name : {QStringLiteral("李明轩"), QStringLiteral("陈思远"), QStringLiteral("赵静怡")})
        ASSERT_TRUE(methods.calls().addInterpreter(name));
    const qint64 start = balance();
    const QJsonObject body{{QStringLiteral("from"), QStringLiteral("CN")},
                           {QStringLiteral("to"), QStringLiteral("TH")},
                           {QStringLiteral("keep_call"), QStringLiteral("1")}};
    QSet<qint64> granted;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        constexpr int kTogether = 3;
        std::vector<std::unique_ptr<AsyncCaller>> connections;
        for (int i = 0; i < kTogether; ++i)
            connections.push_back(std::make_unique<AsyncCaller>());
        for (int i = 0; i < kTogether; ++i)
            connections[i]->send(round * 10 + i + 1, QLatin1String(method::kCallInterpreter), body);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto &c : connections)
                if (c->replies().isEmpty())
                    return false;
            return true;
        }));
        int grantedNow = 0;
        for (const auto &c : connections) {
            const QJsonObject reply = QJsonDocument::fromJson(c->replies().first().second.toUtf8()).object();
            const QJsonObject data = MethodClient::dataOf(reply);
            const int errorType = data.value(QStringLiteral("error_type")).toInt(-1);
            if (errorType == 0) {
                ++grantedNow;
                granted.insert(data.value(QStringLiteral("record_id")).toString().toLongLong());
            } else {
                // Refused as the app shows any other verdict: with the server's message.
                EXPECT_EQ(errorType, 3);
                EXPECT_FALSE(MethodClient::msgOf(reply).isEmpty());
            }
        }
        EXPECT_GE(grantedNow, 1);
        // Never two calls of the account at once: the latest runs, every earlier one ended.
        QList<qint64> running;
        for (const auto &call : methods.calls().runningCalls())
            if (call.uid == uid)
                running.append(call.recordId);
        ASSERT_EQ(running.size(), 1);
        for (qint64 id : granted)
            if (id != running.first()) {
                EXPECT_GE(methods.calls().record(id)->durationSeconds, 0) << id;
            }
    }

    // The last call runs half a minute and is billed as it ends; so was every call before it
    // (unconnected: nothing), and the balance is the start less what the records charged.
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const Call last = startCall();
    granted.insert(last.recordId);
    ASSERT_TRUE(answeredAndConnected(last));
    runFor(30000);
    EXPECT_EQ(MethodClient::codeOf(request(last.recordId, QStringLiteral("5"))), 0);
    ASSERT_TRUE(finished(last.recordId));
    qint64 charged = 0;
    for (qint64 id : granted) {
        const auto record = methods.calls().record(id);
        ASSERT_TRUE(record);
        EXPECT_GE(record->durationSeconds, 0) << id;
        charged += record->chargeCents;
    }
    EXPECT_EQ(methods.calls().record(last.recordId)->chargeCents, 300);
    EXPECT_EQ(balance(), start - charged);
}

// A granted call holds its interpreter only while it is really placed: a caller who never joins
// its room loses the call within seconds, and a call nobody answers ends when the call screen
// itself would have given up; each frees its interpreter for the next caller, unbilled.
TEST_F(CallFlowTest, ACallNobodyTakesUpFreesItsInterpreter)
{
    lumora::CallSettings settings = methods.calls().settings();
    settings.callerJoinSeconds = 10;
    settings.answerSeconds = 70;
    methods.calls().setSettings(settings);
    const auto other = methods.users().createUser(QStringLiteral("13900000009"), QStringLiteral("CN"),
                                                  lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(other);
    ASSERT_TRUE(methods.users().setBalance(other->uid, 100000));
    const QString otherSession = server->createSession(other->uid);
    auto otherCalls = [&] {
        client.useSession(other->uid, otherSession);
        const QJsonObject reply = client.call(QLatin1String(method::kCallInterpreter),
                                              {{QStringLiteral("from"), QStringLiteral("CN")},
                                               {QStringLiteral("to"), QStringLiteral("TH")},
                                               {QStringLiteral("keep_call"), QStringLiteral("1")}});
        client.useSession(uid, session);
        return MethodClient::dataOf(reply);
    };

    struct Case {
        const char *name;
        bool callerJoins;
        QStringList onRing; // the interpreter's side
        qint64 heldMs;      // the call still runs after so long
        qint64 endsWithinMs; // and has ended this much later
    };
    const QList<Case> cases = {
        {"the caller never joins", false, {QStringLiteral("ring")}, 9000, 2000},
        {"nobody answers", true, {QStringLiteral("ring")}, 69000, 2000},
        {"nobody even rings", true, {}, 69000, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desk->setScript(c.onRing);
        const qint64 before = balance();
        const Call call = startCall(c.callerJoins);
        // The only interpreter is taken: another caller hears that nobody is free.
        EXPECT_EQ(otherCalls().value(QStringLiteral("error_type")).toInt(-1), 3);
        runFor(c.heldMs);
        ASSERT_TRUE(methods.calls().runningCall(call.recordId)) << "ended before its time";
        ASSERT_TRUE(runUntil([&] { return !methods.calls().runningCall(call.recordId); }, c.endsWithinMs, 250));
        const auto record = finished(call.recordId);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->durationSeconds, 0);
        EXPECT_EQ(balance(), before);
        ASSERT_TRUE(runUntil([&] { return !server->rooms().room(call.room); }));
        EXPECT_FALSE(pushes.of(call.recordId).contains(2));

        // The interpreter is free again.
        const QJsonObject granted = otherCalls();
        ASSERT_EQ(granted.value(QStringLiteral("error_type")).toInt(-1), 0);
        client.useSession(other->uid, otherSession);
        EXPECT_EQ(MethodClient::codeOf(request(granted.value(QStringLiteral("record_id")).toString().toLongLong(),
                                               QStringLiteral("5"))),
                  0);
        client.useSession(uid, session);
        caller.reset();
    }
}

// Accounts that call, never join and call again as each call ends (a few accounts holding every
// interpreter) wait longer after each such call: the first (10 s held) costs nothing, the second
// 10 s, then 20, 40, 80 s; a normal caller trying every 5 s meanwhile is granted within 30 s, and the
// hoarders get a few calls in two minutes, not one every 10 s.
TEST_F(CallFlowTest, CallsThatNeverHaveMediaMakeTheirCallerWaitSoOthersGetAnInterpreter)
{
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("李明轩")));
    desk->setScript({});
    struct Account {
        qint64 uid = 0;
        QString session;
        int granted = 0;
        int toldToWait = 0;
    };
    std::vector<Account> hoarders;
    for (const QString &phone : {QStringLiteral("13900000021"), QStringLiteral("13900000022")}) {
        const auto u = methods.users().createUser(phone, QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
        ASSERT_TRUE(u);
        ASSERT_TRUE(methods.users().setBalance(u->uid, 300)); // one minute's worth
        hoarders.push_back({u->uid, server->createSession(u->uid)});
    }
    auto callAs = [&](qint64 as, const QString &asSession) {
        client.useSession(as, asSession);
        const QJsonObject reply = client.call(QLatin1String(method::kCallInterpreter),
                                              {{QStringLiteral("from"), QStringLiteral("CN")},
                                               {QStringLiteral("to"), QStringLiteral("TH")},
                                               {QStringLiteral("keep_call"), QStringLiteral("1")}});
        client.useSession(uid, session);
        return reply;
    };
    auto hasCall = [&](qint64 of) {
        for (const auto &call : methods.calls().runningCalls())
            if (call.uid == of)
                return true;
        return false;
    };
    const QString waitText = lumora::ServerTexts::text("未接通的呼叫过多，请稍后再呼叫", lumora::ServerTexts::Language::Chinese);
    int normalGrantedAt = -1;
    for (int second = 0; second <= 120; ++second) {
        // The hoarders ask first, every second their last call has ended.
        for (Account &h : hoarders) {
            if (hasCall(h.uid))
                continue;
            const QJsonObject reply = callAs(h.uid, h.session);
            const int verdict = MethodClient::dataOf(reply).value(QStringLiteral("error_type")).toInt(-1);
            if (verdict == 0)
                ++h.granted;
            else if (verdict == 3 && MethodClient::msgOf(reply) == waitText)
                ++h.toldToWait;
        }
        if (normalGrantedAt < 0 && second % 5 == 0) {
            const QJsonObject reply = client.call(QLatin1String(method::kCallInterpreter),
                                                  {{QStringLiteral("from"), QStringLiteral("CN")},
                                                   {QStringLiteral("to"), QStringLiteral("TH")},
                                                   {QStringLiteral("keep_call"), QStringLiteral("1")}});
            if (MethodClient::dataOf(reply).value(QStringLiteral("error_type")).toInt(-1) == 0)
                normalGrantedAt = second;
        }
        clock.advanceMs(1000);
    }
    RecordProperty("normalGrantedAtSecond", normalGrantedAt);
    RecordProperty("hoarderGrants", QStringLiteral("%1 %2").arg(hoarders[0].granted).arg(hoarders[1].granted).toStdString());
    EXPECT_GE(normalGrantedAt, 0) << "the normal caller was never granted";
    EXPECT_LE(normalGrantedAt, 30);
    for (const Account &h : hoarders) {
        // Granted at 0, 10, 30, 60 and 110 s at most (12 times without the waits).
        EXPECT_LE(h.granted, 5) << h.uid;
        EXPECT_GE(h.granted, 2) << h.uid;
        EXPECT_GT(h.toldToWait, 30) << h.uid;
        // None of it was billed.
        EXPECT_EQ(methods.users().user(h.uid)->balanceCents, 300);
    }
}

// A caller in the room whose media link never comes up (here: it falls silent as the interpreter
// answers) loses the call mediaSeconds after both are in, unbilled, and the call counts against
// it: with a call it never joined after it, it is told to wait, and granted once the wait is over.
TEST_F(CallFlowTest, ACallJoinedWithoutMediaEndsAtItsDeadlineAndCountsAgainstTheCaller)
{
    lumora::CallSettings settings = methods.calls().settings();
    settings.mediaSeconds = 3;
    settings.callerJoinSeconds = 10;
    settings.missedCallWaitSeconds = 10;
    methods.calls().setSettings(settings);
    const qint64 before = balance();
    desk->setScript({QStringLiteral("ring")});
    const Call call = startCall();
    ASSERT_TRUE(runUntil([&] {
        const auto room = server->rooms().room(call.room);
        return room && room->caller.joined;
    }));
    caller->run({QStringLiteral("vanish")});
    desk->cue({QStringLiteral("answer")});
    ASSERT_TRUE(runUntil([&] {
        const auto running = methods.calls().runningCall(call.recordId);
        return running && running->answered;
    }));
    runFor(2000);
    const auto stillRunning = methods.calls().runningCall(call.recordId);
    ASSERT_TRUE(stillRunning) << "ended before its deadline";
    EXPECT_FALSE(stillRunning->connected);
    // Well before the room would time the silent caller out (10 s).
    ASSERT_TRUE(runUntil([&] { return !methods.calls().runningCall(call.recordId); }, 2000, 250));
    const auto record = finished(call.recordId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->durationSeconds, 0);
    EXPECT_EQ(balance(), before);
    caller.reset();

    // A call it never joins: the second in a row.
    desk->setScript({});
    const Call unjoined = startCall(false);
    runFor(11000);
    ASSERT_TRUE(finished(unjoined.recordId));
    const QJsonObject body{{QStringLiteral("from"), QStringLiteral("CN")},
                           {QStringLiteral("to"), QStringLiteral("TH")},
                           {QStringLiteral("keep_call"), QStringLiteral("1")}};
    const QJsonObject refused = client.call(QLatin1String(method::kCallInterpreter), body);
    EXPECT_EQ(MethodClient::dataOf(refused).value(QStringLiteral("error_type")).toInt(-1), 3);
    EXPECT_EQ(MethodClient::msgOf(refused),
              lumora::ServerTexts::text("未接通的呼叫过多，请稍后再呼叫", lumora::ServerTexts::Language::Chinese));
    clock.advanceMs(10000);
    const QJsonObject granted = client.call(QLatin1String(method::kCallInterpreter), body);
    EXPECT_EQ(MethodClient::dataOf(granted).value(QStringLiteral("error_type")).toInt(-1), 0) << qPrintable(MethodClient::msgOf(granted));
    EXPECT_EQ(balance(), before);
}

// A caller who joins and leaves before the interpreter answers has rung an interpreter for
// nothing, as one who never joins: it counts against the caller, whose next grant waits. A
// caller who waits for the answer, talks and hangs up is never told to wait, nor one who waited
// as long as the call screen does for an answer that never came. (Nothing is free here, so the
// first such call already counts.)
TEST_F(CallFlowTest, LeavingBeforeTheAnswerCountsAgainstTheCallerAndWaitingDoesNot)
{
    lumora::CallSettings settings = methods.calls().settings();
    settings.missedCallFreeSeconds = 0;
    settings.missedCallWaitSeconds = 10;
    methods.calls().setSettings(settings);
    const QString waitText = lumora::ServerTexts::text("未接通的呼叫过多，请稍后再呼叫", lumora::ServerTexts::Language::Chinese);
    const QJsonObject body{{QStringLiteral("from"), QStringLiteral("CN")},
                           {QStringLiteral("to"), QStringLiteral("TH")},
                           {QStringLiteral("keep_call"), QStringLiteral("1")}};
    auto inRoom = [&](const Call &call) {
        return runUntil([&] {
            const auto room = server->rooms().room(call.room);
            return room && room->caller.joined;
        });
    };

    // Waits for the answer, talks, hangs up: three times over, never told to wait.
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Call call = startCall();
        ASSERT_TRUE(answeredAndConnected(call));
        runFor(2000);
        EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("5"))), 0);
        ASSERT_TRUE(finished(call.recordId));
        caller.reset();
    }
    // Waits as long as the call screen does for an answer that never comes, then gives up.
    desk->setScript({QStringLiteral("ring")});
    {
        const Call call = startCall();
        ASSERT_TRUE(inRoom(call));
        runFor(60000);
        ASSERT_TRUE(methods.calls().runningCall(call.recordId));
        EXPECT_EQ(MethodClient::codeOf(request(call.recordId, QStringLiteral("5"))), 0);
        ASSERT_TRUE(finished(call.recordId));
        caller.reset();
    }

    // Joins, and leaves 1.5 s after the grant while it rings: the next grant waits.
    const Call left = startCall();
    ASSERT_TRUE(inRoom(left));
    runFor(1500);
    ASSERT_TRUE(methods.calls().runningCall(left.recordId));
    EXPECT_FALSE(methods.calls().runningCall(left.recordId)->answered);
    caller->run({QStringLiteral("hang up")});
    ASSERT_TRUE(runUntil([&] { return !methods.calls().runningCall(left.recordId); }));
    ASSERT_TRUE(finished(left.recordId));
    caller.reset();
    const QJsonObject refused = client.call(QLatin1String(method::kCallInterpreter), body);
    EXPECT_EQ(MethodClient::dataOf(refused).value(QStringLiteral("error_type")).toInt(-1), 3);
    EXPECT_EQ(MethodClient::msgOf(refused), waitText);
    clock.advanceMs(10000);
    const QJsonObject granted = client.call(QLatin1String(method::kCallInterpreter), body);
    EXPECT_EQ(MethodClient::dataOf(granted).value(QStringLiteral("error_type")).toInt(-1), 0) << qPrintable(MethodClient::msgOf(granted));
}

// A call running when the server stops outright (no end, no bill) is billed at the next start
// from what its room recorded: the link's start to the last time it was known up. The crash is
// the database as the running server has it, copied aside, and a server started on the copy.
TEST_F(CallFlowTest, ACallRunningAtACrashIsBilledAtTheNextStart)
{
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const qint64 before = balance();
    const Call call = startCall();
    ASSERT_TRUE(answeredAndConnected(call));
    runFor(75000);
    ASSERT_TRUE(methods.calls().runningCall(call.recordId));
    EXPECT_EQ(methods.calls().record(call.recordId)->durationSeconds, -1);

    QTemporaryDir crashed;
    for (const QString &name : {QStringLiteral("server.sqlite"), QStringLiteral("server.sqlite-wal")}) {
        const QString from = server.folder() + QLatin1Char('/') + name;
        if (QFile::exists(from)) {
            ASSERT_TRUE(QFile::copy(from, crashed.filePath(name))) << qPrintable(name);
        }
    }
    lumora::LumoraServer restarted(lumora::ServerConfig::inFolder(crashed.path()));
    lumora::ServerMethods restartedMethods(restarted);
    const auto record = restartedMethods.calls().record(call.recordId);
    ASSERT_TRUE(record);
    // Known up every 10 s: at least 70 of the 75 s, and no more than ran.
    EXPECT_GE(record->durationSeconds, 70);
    EXPECT_LE(record->durationSeconds, 76);
    EXPECT_EQ(record->chargeCents, 600);
    EXPECT_EQ(restartedMethods.users().user(uid)->balanceCents, before - 600);
    EXPECT_EQ(record->interpreterId, interpreter.id);
}

// Steps the clock 20 ms at a time for so long, each step once both clients' engines have sent
// something new and what was sent has arrived: a busy machine delays the media in real time only,
// never in the call's time.
void talkFor(testsupport::ManualClock &clock, RTCP2pClient &a, RTCP2pClient &b, qint64 ms)
{
    quint64 sentA = a.stats().mediaSent, sentB = b.stats().mediaSent;
    for (qint64 spent = 0; spent < ms; spent += 20) {
        testsupport::waitUntil([&] {
            const auto x = a.stats(), y = b.stats();
            return x.mediaSent > sentA && y.mediaSent > sentB && x.mediaReceived + y.mediaReceived >= x.mediaSent + y.mediaSent;
        }, 1500);
        sentA = a.stats().mediaSent;
        sentB = b.stats().mediaSent;
        clock.advanceMs(20);
    }
}

// Voices cross the call's room both ways: the caller's tone reaches the interpreter and the
// interpreter's tone the caller, each at its own frequency and level, none of its own back.
TEST_F(CallFlowTest, TonesCrossBothWays)
{
    constexpr double kLevel = -20;
    auto callerVoice = std::make_shared<testsupport::PeerVoice>(440, kLevel);
    auto interpreterVoice = std::make_shared<testsupport::PeerVoice>(1000, kLevel);
    desk->setVoice(interpreterVoice);
    desk->setScript({QStringLiteral("ring"), QStringLiteral("answer")});
    const Call call = startCall(true, callerVoice);
    ASSERT_TRUE(answeredAndConnected(call));
    ASSERT_TRUE(runUntil([&] { return desk->peer() && desk->peer()->has(QStringLiteral("onChatStart")) && caller->has(QStringLiteral("onChatStart")); }));
    talkFor(clock, caller->client(), desk->peer()->client(), 2000);
    const qsizetype n = 24000; // the last half second each heard
    ASSERT_GE(callerVoice->heardCount(), n);
    ASSERT_GE(interpreterVoice->heardCount(), n);
    EXPECT_NEAR(callerVoice->levelDb(1000, callerVoice->heardCount() - n, n), kLevel, 3);
    EXPECT_LT(callerVoice->levelDb(440, callerVoice->heardCount() - n, n), kLevel - 40);
    EXPECT_NEAR(interpreterVoice->levelDb(440, interpreterVoice->heardCount() - n, n), kLevel, 3);
    EXPECT_LT(interpreterVoice->levelDb(1000, interpreterVoice->heardCount() - n, n), kLevel - 40);

    // The interpreter falls silent on cue, and speaks again.
    desk->cue({QStringLiteral("tone off")});
    talkFor(clock, caller->client(), desk->peer()->client(), 1000);
    EXPECT_LT(callerVoice->levelDb(1000, callerVoice->heardCount() - n, n), kLevel - 40);
    desk->cue({QStringLiteral("tone on")});
    talkFor(clock, caller->client(), desk->peer()->client(), 1000);
    EXPECT_NEAR(callerVoice->levelDb(1000, callerVoice->heardCount() - n, n), kLevel, 3);
}

// The demo's interpreter as the call service's desk (lumora-demo runs it over the network): it
// rings at once, joins the call a few seconds later and plays its tone into it until the call ends.
TEST(DemoInterpreterTest, AnswersWithinSecondsAndPlaysATone)
{
    testsupport::ManualClock clock;
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    server.configureClients();
    lumora::ServerMethods methods(server.server());
    lumora::DemoSettings settings;
    settings.interpreterAnswerSeconds = 2;
    testsupport::InProcessDemo demo(server.scripted(), methods, settings);
    RTCSettings::reset();
    const auto user = methods.users().createUser(QStringLiteral("13912345678"), QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(user);
    ASSERT_TRUE(methods.users().setBalance(user->uid, 100000));
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("王雅琳")));
    MethodClient client;
    client.signInAs(server.server(), user->uid);
    const QJsonObject data = MethodClient::dataOf(client.call(QLatin1String(method::kCallInterpreter),
                                                              {{QStringLiteral("from"), QStringLiteral("CN")},
                                                               {QStringLiteral("to"), QStringLiteral("TH")},
                                                               {QStringLiteral("keep_call"), QStringLiteral("1")}}));
    ASSERT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), 0);
    const qint64 recordId = data.value(QStringLiteral("record_id")).toString().toLongLong();
    auto voice = std::make_shared<testsupport::PeerVoice>(1000, -20);
    voice->setTalking(false);
    ConferenceTestPeer caller(data.value(QStringLiteral("service")).toString(), user->uid,
                              qint32(data.value(QStringLiteral("room_id")).toString().toInt()), voice);
    caller.setOnEvent([&caller](const QString &event) {
        if (event == QLatin1String("onJoin 0"))
            caller.client().startSendAudio(0);
    });
    caller.run({QStringLiteral("join")});
    // Each step is acted on by the call framework's thread (both clients run there) before the
    // next: on a busy machine the clock would otherwise run ahead and the tone read as lost.
    testsupport::FrameworkWaits waits;
    auto step = [&](qint64 ms) {
        for (qint64 spent = 0; spent < ms && waits.packetsCrossed(); spent += 20) {
            clock.advanceMs(20);
            waits.frameworkCaughtUp();
        }
    };
    step(1500);
    EXPECT_FALSE(caller.has(QStringLiteral("onJoin 0"))) << "answered before its time";
    EXPECT_FALSE(methods.calls().runningCall(recordId)->answered);
    for (qint64 spent = 0; spent < 5000 && !caller.has(QStringLiteral("onChatStart")); spent += 20)
        step(20);
    ASSERT_TRUE(caller.has(QStringLiteral("onChatStart"))) << qPrintable(caller.events().join(u", "));
    EXPECT_TRUE(methods.calls().runningCall(recordId)->answered);
    EXPECT_EQ(demo.interpreter().activeCalls(), 1);
    step(2000);
    const qsizetype n = 24000;
    ASSERT_GE(voice->heardCount(), n);
    EXPECT_NEAR(voice->levelDb(lumora::DemoInterpreter::kToneHz, voice->heardCount() - n, n), lumora::DemoInterpreter::kToneDb, 3);

    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendRequestVideo),
                                               {{QStringLiteral("record_id"), QString::number(recordId)},
                                                {QStringLiteral("handletype"), QStringLiteral("5")}})),
              0);
    EXPECT_GE(methods.calls().record(recordId)->durationSeconds, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return demo.interpreter().activeCalls() == 0; }));
    caller.run({QStringLiteral("hang up")});
}

} // namespace
