#include "CallFixture.h"

#include <platform/AudioSession.h>

#include <QUdpSocket>

using testsupport::ConferenceTestPeer;
using testsupport::waitUntil;

namespace {
const QString kJoined = QStringLiteral("onJoin 0");
} // namespace

// Alone, a member hears the ring and nothing else; once the other is in, both are joined, the
// caller hears the answer, both verify the peer, and the first peer media starts the chat.
TEST_F(CallTest, AloneNothingThenBothJoinAndMediaFlowsDirectly)
{
    const auto inv = open();
    caller = std::make_unique<ConferenceTestPeer>(inv.callerService, kCaller, qint32(kRoom));
    caller->run({QStringLiteral("join"), QStringLiteral("audio on 0")});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onRequest %1").arg(kCallee)); }));
    // The ring came after the join was admitted: nothing more is due while alone.
    runFor(2000);
    EXPECT_EQ(caller->events(), QStringList{QStringLiteral("onRequest %1").arg(kCallee)});
    const auto ringing = rooms().room(kRoom);
    ASSERT_TRUE(ringing);
    EXPECT_TRUE(ringing->ringing);
    EXPECT_TRUE(ringing->caller.joined);
    EXPECT_FALSE(ringing->callee.joined);
    EXPECT_TRUE(ringing->caller.audio);

    callee = std::make_unique<ConferenceTestPeer>(inv.calleeService, kCallee, qint32(kRoom));
    callee->run({QStringLiteral("join"), QStringLiteral("audio on 0")});
    ASSERT_TRUE(runUntil([&] {
        return caller->has(QStringLiteral("onChatStart")) && callee->has(QStringLiteral("onChatStart"));
    }));
    for (auto *peer : {caller.get(), callee.get()}) {
        const QStringList events = peer->events();
        EXPECT_EQ(events.count(kJoined), 1);
        // The chat starts after the join, never before.
        EXPECT_LT(events.indexOf(kJoined), events.indexOf(QStringLiteral("onChatStart")));
    }
    EXPECT_TRUE(caller->has(QStringLiteral("onAccept %1").arg(kCallee)));
    EXPECT_TRUE(caller->has(QStringLiteral("onVerified %1 voice").arg(kCallee)));
    EXPECT_TRUE(callee->has(QStringLiteral("onVerified %1 voice").arg(kCaller)));
    EXPECT_FALSE(callee->has(QStringLiteral("onRequest %1").arg(kCaller)));

    // Audio keeps flowing both ways, every payload once and intact, directly between the peers.
    runFor(1000);
    // A second of the call's time is 50 payloads each way; the last sent may still be on the
    // loopback of a loaded machine: given real time, not the call's.
    testsupport::waitUntil([&] { return caller->media().receivedOf(0) >= 40 && callee->media().receivedOf(0) >= 40; }, 2000);
    for (auto *peer : {caller.get(), callee.get()}) {
        EXPECT_GE(peer->media().receivedOf(0), 40);
        EXPECT_EQ(peer->media().malformedCount(), 0u);
        EXPECT_EQ(peer->media().duplicateCount(), 0u);
        EXPECT_TRUE(peer->client().stats().direct);
    }
    const auto relayed = rooms().stats().relayed;
    runFor(1000);
    EXPECT_LT(rooms().stats().relayed - relayed, 10u) << "media went through the relay with the direct path open";
    const auto state = rooms().room(kRoom);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->connected);
    EXPECT_FALSE(state->ringing);
    const QStringList hooks = hookLines();
    EXPECT_TRUE(hooks.contains(QStringLiteral("joined %1 %2").arg(kRoom).arg(kCaller)));
    EXPECT_TRUE(hooks.contains(QStringLiteral("joined %1 %2").arg(kRoom).arg(kCallee)));
    EXPECT_EQ(hooks.count(QStringLiteral("connected %1").arg(kRoom)), 1);
}

// Media changes carry kind and reason; the peer's video gives a first frame per run, drawn into
// the renderer; notify texts arrive as sent; the room keeps each member's media state.
TEST_F(CallTest, MediaChangesFramesAndNotifyAreDelivered)
{
    connectBoth(open(kRoom, true));
    caller->run({QStringLiteral("video on 2")});
    ASSERT_TRUE(runUntil([&] {
        return callee->has(QStringLiteral("notifyMediaStart video 2")) && callee->has(QStringLiteral("onFirstFrame"))
            && callee->renderer().framesShown() > 0;
    }));
    EXPECT_TRUE(caller->client().isSendVideo());
    EXPECT_FALSE(callee->renderer().frame().isNull());
    const auto withVideo = rooms().room(kRoom);
    ASSERT_TRUE(withVideo);
    EXPECT_TRUE(withVideo->caller.video);
    EXPECT_FALSE(withVideo->callee.video);

    caller->run({QStringLiteral("video off 1"), QStringLiteral("audio off 1")});
    ASSERT_TRUE(runUntil([&] {
        return callee->has(QStringLiteral("notifyMediaStop video 1")) && callee->has(QStringLiteral("notifyMediaStop audio 1"));
    }));
    EXPECT_FALSE(caller->client().isSendVideo());
    // A new run of video gives a new first frame.
    caller->run({QStringLiteral("video on 0")});
    ASSERT_TRUE(runUntil([&] { return callee->count(QStringLiteral("onFirstFrame")) == 2; }));
    EXPECT_TRUE(callee->has(QStringLiteral("notifyMediaStart video 0")));

    const QStringList texts{QStringLiteral("{\"type\":\"0\"}"), QStringLiteral("你好, with spaces  and ünïcode")};
    for (const QString &t : texts)
        callee->run({QStringLiteral("notify ") + t});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onNotify ") + texts.last()); }));
    for (const QString &t : texts) {
        EXPECT_EQ(caller->count(QStringLiteral("onNotify ") + t), 1) << qPrintable(t);
    }
    EXPECT_EQ(rooms().room(kRoom)->caller.audio, false);
}

// The local camera's frames go to the startCapture view until capture stops; the engine hears
// the camera switch and the beauty level.
TEST_F(CallTest, CaptureDrawsLocalFramesIntoThePreview)
{
    connectBoth(open(kRoom, true));
    RTCEAGLVideoView preview;
    caller->client().startCapture(&preview);
    caller->client().setBeautyLevel(0.4);
    caller->client().useBackCamera(true);
    ASSERT_TRUE(runUntil([&] { return preview.framesShown() >= 2; }));
    {
        std::lock_guard lock(caller->media().mutex);
        EXPECT_TRUE(caller->media().capturing);
        EXPECT_TRUE(caller->media().backCamera);
        EXPECT_DOUBLE_EQ(caller->media().beauty, 0.4);
    }
    caller->client().stopCapture();
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(caller->media().mutex);
        return !caller->media().capturing;
    }));
    // Frames the framework handed over before capture stopped land on the view first.
    QString late;
    ASSERT_TRUE(conference::testing::waitForFramework(&late)) << qPrintable(late);
    testsupport::drainEvents();
    const quint64 shown = preview.framesShown();
    runFor(500);
    EXPECT_EQ(preview.framesShown(), shown);
}

// Whoever hangs up, the other hears the bye (onClose 2) and the room is left by bye and closed;
// the one who hung up hears nothing more.
TEST_F(CallTest, HangUpEitherSideGivesThePeerCloseTwo)
{
    for (const bool callerHangsUp : {true, false}) {
        SCOPED_TRACE(callerHangsUp ? "caller hangs up" : "callee hangs up");
        const quint32 room = callerHangsUp ? 11 : 12;
        connectBoth(open(room), room);
        ConferenceTestPeer &leaving = callerHangsUp ? *caller : *callee;
        ConferenceTestPeer &staying = callerHangsUp ? *callee : *caller;
        const int before = leaving.events().size();
        leaving.run({QStringLiteral("hang up")});
        ASSERT_TRUE(runUntil([&] { return staying.has(QStringLiteral("onClose 2")); }));
        ASSERT_TRUE(runUntil([&] { return hookLines().contains(QStringLiteral("closed %1 1").arg(room)); }));
        const qint64 leaver = callerHangsUp ? kCaller : kCallee;
        EXPECT_TRUE(hookLines().contains(QStringLiteral("left %1 %2 bye").arg(room).arg(leaver)));
        EXPECT_FALSE(rooms().room(room));
        runFor(500);
        EXPECT_EQ(leaving.events().size(), before);
        EXPECT_EQ(staying.count(QStringLiteral("onClose 2")), 1);
        caller.reset();
        callee.reset();
    }
}

// A member that vanishes (no bye) is timed out: the other gets onClose 3, the call code the
// "left" hook with the time-out.
TEST_F(CallTest, VanishedMemberTimesOut)
{
    connectBoth(open());
    callee->run({QStringLiteral("vanish")});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onClose 3")); }, 20000));
    EXPECT_TRUE(hookLines().contains(QStringLiteral("left %1 %2 timeout").arg(kRoom).arg(kCallee)));
    EXPECT_FALSE(caller->has(QStringLiteral("onClose 2")));
    EXPECT_FALSE(callee->has(QStringLiteral("onClose 3")));
}

// With the direct path refused (a firewall between the peers), media goes through the relay.
TEST_F(CallTest, RelayCarriesTheCallWhenTheDirectPathIsRefused)
{
    blockDirectPath();
    connectBoth(open());
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onChatStart")) && callee->has(QStringLiteral("onChatStart")); }));
    const auto relayedBefore = rooms().stats().relayed;
    runFor(1000);
    for (auto *peer : {caller.get(), callee.get()}) {
        EXPECT_FALSE(peer->client().stats().direct);
        EXPECT_GE(peer->media().receivedOf(0), 40);
        EXPECT_EQ(peer->media().duplicateCount(), 0u);
    }
    EXPECT_GE(rooms().stats().relayed - relayedBefore, 80u);
}

// Tampered and replayed media are dropped and counted, never handed to the media. The hook is
// the caller's alone: what the callee sends on the same framework thread arrives untouched.
TEST_F(CallTest, TamperedAndReplayedMediaAreDroppedAndCounted)
{
    connectBoth(open());
    callerHooks->setOutgoingMediaHook([](int, const QByteArray &packet) {
        QByteArray tamperedBody = packet;
        tamperedBody[tamperedBody.size() - 1] = char(tamperedBody.back() ^ 0x40);
        QByteArray tamperedHeader = packet;
        tamperedHeader[7] = char(tamperedHeader[7] ^ 0x01); // the sequence number, under the seal
        return QList<QByteArray>{tamperedBody, packet, packet, tamperedHeader};
    });
    const int before = callee->media().receivedOf(0);
    runFor(1000);
    // What the last steps sent may still be on its way on a loaded machine: given real time.
    testsupport::waitUntil([&] {
        const auto s = callee->client().stats();
        return callee->media().receivedOf(0) - before >= 40 && s.tampered >= 80u && s.replayed >= 40u;
    }, 2000);
    callerHooks->setOutgoingMediaHook({});
    const auto stats = callee->client().stats();
    EXPECT_GE(callee->media().receivedOf(0) - before, 40);
    EXPECT_GE(stats.tampered, 80u);
    EXPECT_GE(stats.replayed, 40u);
    EXPECT_EQ(callee->media().malformedCount(), 0u);
    EXPECT_EQ(callee->media().duplicateCount(), 0u);
    EXPECT_EQ(caller->client().stats().tampered, 0u);
    EXPECT_EQ(caller->client().stats().replayed, 0u);
}

// close() twice is one hang-up; once it returns no delegate call starts, even with the peer
// still sending and close() called from within a delegate call on the framework's thread.
TEST_F(CallTest, CloseIsIdempotentAndEndsDelegateCalls)
{
    connectBoth(open());
    // From within a callback: the caller closes as the first notify reaches it.
    std::atomic<bool> closedInside{false};
    caller->setOnEvent([&](const QString &event) {
        if (event.startsWith(QStringLiteral("onNotify"))) {
            caller->client().close();
            closedInside = true;
        }
    });
    callee->run({QStringLiteral("notify one"), QStringLiteral("notify two"), QStringLiteral("notify three")});
    ASSERT_TRUE(runUntil([&] { return closedInside.load(); }));
    const int seen = caller->events().size();
    caller->client().close();
    ASSERT_TRUE(runUntil([&] { return callee->has(QStringLiteral("onClose 2")); }));
    // The callee's later notifies were sent before its close was heard; none reached a delegate.
    runFor(500);
    EXPECT_EQ(caller->events().size(), seen);
    EXPECT_EQ(caller->count(QStringLiteral("onNotify one")), 1);
    EXPECT_EQ(callee->count(QStringLiteral("onClose 2")), 1);
    EXPECT_EQ(hookLines().count(QStringLiteral("left %1 %2 bye").arg(kRoom).arg(kCaller)), 1);
}

// A close racing the peer's media and notifies from the test's thread: after it returns, the
// delegate hears nothing, however the framework's thread interleaves.
TEST_F(CallTest, CloseFromAnotherThreadRacesDelegateCalls)
{
    connectBoth(open());
    for (int i = 0; i < 20; ++i)
        callee->run({QStringLiteral("notify n%1").arg(i), QStringLiteral("video %1 1").arg(i % 2 ? u"off" : u"on")});
    testsupport::waitUntil([&] { return caller->events().size() > 8; }, 50);
    caller->client().close();
    caller->client().close();
    const int seen = caller->events().size();
    ASSERT_TRUE(runUntil([&] { return callee->has(QStringLiteral("onClose 2")); }));
    runFor(500);
    EXPECT_EQ(caller->events().size(), seen);
    EXPECT_EQ(callee->count(QStringLiteral("onClose 2")), 1);
}

// The join failures: a ticket that is forged, expired, of another room or of another member is
// refused (1) and learns nothing of the room; a service that never answers, or one that cannot
// prove the key the string names, is silent (2); a room closed before the link is up is 3.
TEST_F(CallTest, JoinFailuresAreReportedWithTheirCodes)
{
    struct Case {
        const char *name;
        std::function<QString(const conference::RoomService::Invitation &)> service;
        qint64 uid;
        qint64 advanceFirstMs;
        QString expected;
    };
    auto forged = [](const QString &s) {
        QStringList parts = s.split(u':');
        QByteArray ticket = QByteArray::fromBase64(parts[3].toLatin1(), QByteArray::Base64UrlEncoding);
        ticket[20] = char(ticket[20] ^ 1); // a later expiry (same room and member), the MAC unchanged
        parts[3] = QString::fromLatin1(ticket.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        return parts.join(u':');
    };
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    auto silentService = [&](const QString &s) {
        QStringList parts = s.split(u':');
        parts[1] = QString::number(silent.localPort());
        return parts.join(u':');
    };
    auto otherKey = [](const QString &s) {
        QStringList parts = s.split(u':');
        parts[2] = QString::fromLatin1(QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        return parts.join(u':');
    };
    const auto otherRoom = rooms().openRoom(kRoom + 1, kCaller, kCallee, false);
    ASSERT_TRUE(otherRoom);
    const std::vector<Case> cases{
        {"forged ticket", [&](const auto &inv) { return forged(inv.calleeService); }, kCallee, 0, QStringLiteral("onJoin 1")},
        {"ticket of another member", [](const auto &inv) { return inv.callerService; }, kCallee, 0, QStringLiteral("onJoin 1")},
        {"ticket of another room", [&](const auto &) { return otherRoom->calleeService; }, kCallee, 0, QStringLiteral("onJoin 1")},
        {"unreadable service", [](const auto &) { return QStringLiteral("nonsense"); }, kCallee, 0, QStringLiteral("onJoin 1")},
        {"silent service", [&](const auto &inv) { return silentService(inv.calleeService); }, kCallee, 0, QStringLiteral("onJoin 2")},
        {"service without the key", [&](const auto &inv) { return otherKey(inv.calleeService); }, kCallee, 0, QStringLiteral("onJoin 2")},
    };
    const auto inv = open();
    caller = std::make_unique<ConferenceTestPeer>(inv.callerService, kCaller, qint32(kRoom));
    caller->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onRequest %1").arg(kCallee)); }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConferenceTestPeer intruder(c.service(inv), c.uid, qint32(kRoom));
        intruder.run({QStringLiteral("join")});
        ASSERT_TRUE(runUntil([&] { return !intruder.events().isEmpty(); }));
        runFor(300);
        EXPECT_EQ(intruder.events(), QStringList{c.expected});
    }
    // The member waiting alone heard none of them, and the room still waits for its callee.
    EXPECT_FALSE(caller->has(kJoined));
    EXPECT_FALSE(caller->events().join(u' ').contains(QStringLiteral("onAccept")));
    ASSERT_TRUE(rooms().room(kRoom));
    EXPECT_FALSE(rooms().room(kRoom)->callee.joined);
    EXPECT_GE(rooms().stats().refusedJoins, 3u);

    // The real callee still gets in.
    callee = std::make_unique<ConferenceTestPeer>(inv.calleeService, kCallee, qint32(kRoom));
    callee->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return caller->has(kJoined) && callee->has(kJoined); }));
}

TEST_F(CallTest, ExpiredTicketIsRefused)
{
    const auto inv = open();
    clock.advanceMs(conference::RoomLimits().ticketLifetimeMs + 1000);
    ConferenceTestPeer late(inv.calleeService, kCallee, qint32(kRoom));
    late.run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return !late.events().isEmpty(); }));
    EXPECT_EQ(late.events(), QStringList{QStringLiteral("onJoin 1")});
}

// A room closed before the link is up: the member waiting alone and a member joining later
// both hear 3; the call code hears the close.
TEST_F(CallTest, RoomClosedBeforeTheLinkIsUpIsThree)
{
    const auto inv = open();
    caller = std::make_unique<ConferenceTestPeer>(inv.callerService, kCaller, qint32(kRoom));
    caller->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onRequest %1").arg(kCallee)); }));
    rooms().closeRoom(kRoom);
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onJoin 3")); }));
    EXPECT_TRUE(hookLines().contains(QStringLiteral("closed %1 0").arg(kRoom)));
    callee = std::make_unique<ConferenceTestPeer>(inv.calleeService, kCallee, qint32(kRoom));
    callee->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return !callee->events().isEmpty(); }));
    EXPECT_EQ(callee->events(), QStringList{QStringLiteral("onJoin 3")});
    EXPECT_EQ(caller->events().count(QStringLiteral("onJoin 3")), 1);
}

// A room nobody answers expires: the waiting caller hears 3 and the call code the expiry.
TEST_F(CallTest, UnansweredRoomExpires)
{
    const auto inv = open();
    caller = std::make_unique<ConferenceTestPeer>(inv.callerService, kCaller, qint32(kRoom));
    caller->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onRequest %1").arg(kCallee)); }));
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onJoin 3")); }, conference::RoomLimits().unjoinedRoomMs + 5000, 250));
    EXPECT_TRUE(hookLines().contains(QStringLiteral("closed %1 2").arg(kRoom)));
    EXPECT_FALSE(rooms().room(kRoom));
}

// The loudspeaker sets the platform session's route; any thread.
TEST_F(CallTest, LoudSpeakerSetsThePlatformRoute)
{
    auto &session = platform::AudioSession::sharedInstance();
    session.reset();
    std::thread other([] { RTCP2pClient::setLoudSpeaker(true); });
    other.join();
    EXPECT_EQ(session.category(), platform::AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(session.outputPortOverride(), platform::AudioSession::PortOverride::Speaker);
    RTCP2pClient::setLoudSpeaker(false);
    EXPECT_EQ(session.outputPortOverride(), platform::AudioSession::PortOverride::None);
    EXPECT_EQ(session.category(), platform::AudioSession::Category::PlayAndRecord);
    session.reset();
}
