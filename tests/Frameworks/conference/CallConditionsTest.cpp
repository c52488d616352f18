#include "CallFixture.h"

#include <IMClient.h>
#include <LossyUdpRelay.h>
#include <ServiceDatabase.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtEndian>

#include <condition_variable>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::ConferenceTestPeer;

namespace {

QString throughPort(const QString &service, quint16 port)
{
    QStringList parts = service.split(u':');
    parts[1] = QString::number(port);
    return parts.join(u':');
}

// A plain UDP socket of the test's own, for datagrams a hostile host would send.
class RawSocket {
public:
    RawSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~RawSocket() { ::close(m_fd); }
    void send(quint16 port, const QByteArray &bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(m_fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }

private:
    int m_fd = -1;
};

class SignInRecorder : public IMClientDelegate {
public:
    std::atomic<bool> signedIn{false};
    void onNetStat(quint64 state) override
    {
        if (state == IMClient::SignedIn)
            signedIn = true;
    }
    void onMessage(const QString &) override {}
    void onOtherLogin(const QString &) override {}
};

} // namespace

// Loss on one member's way to the service (the direct path refused, so every packet takes it):
// lost in what a member sends, it hears 1 and its peer 2; lost on the way back, the other way
// round; once the loss ends both hear 0 again.
TEST_F(CallTest, LossEachWayGivesPoorNetStatThenGood)
{
    struct Case {
        const char *name;
        double towardsServer;
        double towardsClient;
        QString callerHears;
        QString calleeHears;
    };
    const std::vector<Case> cases{
        {"lost on the way out", 0.25, 0, QStringLiteral("onNetStat 1"), QStringLiteral("onNetStat 2")},
        {"lost on the way in", 0, 0.25, QStringLiteral("onNetStat 2"), QStringLiteral("onNetStat 1")},
    };
    blockDirectPath();
    quint32 room = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LossyUdpRelay relay(rooms().port());
        const auto path = onPath(relay);
        auto inv = open(++room);
        inv.callerService = throughPort(inv.callerService, relay.port());
        connectBoth(inv, room);
        runFor(2500);
        EXPECT_FALSE(caller->events().join(u' ').contains(QStringLiteral("onNetStat"))) << "poor before any loss";
        relay.setLoss(c.towardsServer, c.towardsClient);
        ASSERT_TRUE(runUntil([&] { return caller->has(c.callerHears) && callee->has(c.calleeHears); }, 20000))
            << qPrintable(caller->events().join(u", ")) << " / " << qPrintable(callee->events().join(u", "));
        // Media went on through the loss: no silent stretch ends the call.
        const int during = callee->media().receivedOf(0);
        runFor(1000);
        EXPECT_GT(callee->media().receivedOf(0), during);
        relay.setLoss(0, 0);
        ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onNetStat 0")) && callee->has(QStringLiteral("onNetStat 0")); }, 20000));
        EXPECT_FALSE(caller->has(QStringLiteral("onClose 1")) || caller->has(QStringLiteral("onClose 3")));
        caller.reset();
        callee.reset();
    }
}

// The media question is answered from the server's connections, never from its store: with
// every storage call of the server's threads held at its door (a store locked by a long write),
// a uid signed in with its session still gets its answer, and a wrong session its refusal.
TEST_F(CallTest, CheckMediaIsAnsweredWhileTheStoreIsHeld)
{
    const QString session = server->createSession(kCallee);
    open(kRoom, true);
    SignInRecorder recorder;
    IMClient messaging;
    messaging.setDelegate(&recorder);
    messaging.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), kCallee},
                                                                 {QStringLiteral("deviceid"), QStringLiteral("d")},
                                                                 {QStringLiteral("token"), session}})
                                          .toJson()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.signedIn && server->isSignedIn(kCallee); }));

    struct Held {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    } held;
    const auto testThread = std::this_thread::get_id();
    server.server().database().setRunObserver([&held, testThread](const char *) {
        if (std::this_thread::get_id() == testThread)
            return;
        std::unique_lock lock(held.mutex);
        held.cv.wait(lock, [&held] { return held.open; });
    });
    const auto release = [&] {
        {
            std::lock_guard lock(held.mutex);
            held.open = true;
        }
        held.cv.notify_all();
        server.server().database().setRunObserver({});
    };
    const auto ask = [&](const QString &sessionId) {
        RTCSettings::setSession(kCallee, sessionId);
        auto caller = std::make_shared<std::atomic<qint64>>(0);
        RTCP2pClient::checkMedia(rooms().serviceAddress(), kCallee,
                                 [caller](qint64 callerUid, qint64, const QString &) { *caller = callerUid; });
        EXPECT_TRUE(runUntil([&] { return caller->load() != 0; })) << "no answer";
        return caller->load();
    };
    EXPECT_EQ(ask(session), kCaller);
    EXPECT_EQ(ask(QStringLiteral("not-the-session")), -1);
    release();
    messaging.logout();
}

// The media question is answered only for a uid proven by a live messaging session: the
// caller, the kind and the call id while the room waits for that callee; -1 otherwise.
TEST_F(CallTest, CheckMediaAnswersOnlyAProvenUid)
{
    const QString session = server->createSession(kCallee);
    const QString address = rooms().serviceAddress();
    const auto inv = open(kRoom, true);
    struct Answer {
        std::atomic<bool> done{false};
        qint64 caller = 0;
        qint64 kind = 0;
        QString callId;
    };
    auto ask = [&](qint64 uid) {
        auto answer = std::make_shared<Answer>();
        RTCP2pClient::checkMedia(address, uid, [answer](qint64 callerUid, qint64 kind, const QString &callId) {
            answer->caller = callerUid;
            answer->kind = kind;
            answer->callId = callId;
            answer->done = true;
        });
        EXPECT_TRUE(runUntil([&] { return answer->done.load(); }));
        return answer;
    };
    // No session set: not even asked.
    EXPECT_EQ(ask(kCallee)->caller, -1);
    // A session id the server knows, but no messaging channel signed in with it.
    RTCSettings::setSession(kCallee, session);
    EXPECT_EQ(ask(kCallee)->caller, -1);

    SignInRecorder recorder;
    IMClient messaging;
    messaging.setDelegate(&recorder);
    messaging.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), kCallee},
                                                                 {QStringLiteral("deviceid"), QStringLiteral("d")},
                                                                 {QStringLiteral("token"), session}})
                                          .toJson()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.signedIn && server->isSignedIn(kCallee); }));
    const auto answer = ask(kCallee);
    EXPECT_EQ(answer->caller, kCaller);
    EXPECT_EQ(answer->kind, 1);
    EXPECT_EQ(answer->callId, QString::number(kRoom));
    // Another uid than the session's, and a wrong session id, are refused.
    EXPECT_EQ(ask(kCaller)->caller, -1);
    RTCSettings::setSession(kCallee, QStringLiteral("not-the-session"));
    EXPECT_EQ(ask(kCallee)->caller, -1);
    // A service that does not answer: -1 after the join time-out.
    RTCSettings::setSession(kCallee, session);
    RawSocket sink; // nobody reads it
    {
        QStringList parts = address.split(u':');
        parts[1] = QStringLiteral("9"); // discard
        auto answer = std::make_shared<Answer>();
        RTCP2pClient::checkMedia(parts.join(u':'), kCallee, [answer](qint64 c, qint64, const QString &) {
            answer->caller = c;
            answer->done = true;
        });
        ASSERT_TRUE(runUntil([&] { return answer->done.load(); }, 15000));
        EXPECT_EQ(answer->caller, -1);
    }
    // Once the callee joined, nothing waits for it.
    callee = std::make_unique<ConferenceTestPeer>(inv.calleeService, kCallee, qint32(kRoom));
    callee->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return rooms().room(kRoom) && rooms().room(kRoom)->callee.joined; }));
    EXPECT_EQ(ask(kCallee)->caller, -1);
    messaging.logout();
}

// Hostile traffic at the service and at a member while the call connects: garbage, cookie
// questions, hellos without a valid cookie, forged media for the room. The call still
// connects and carries media; the service counts what it refused.
TEST_F(CallTest, CallConnectsUnderHostileTraffic)
{
    const auto inv = open();
    RawSocket hostile;
    const quint16 port = rooms().port();
    auto *random = QRandomGenerator::global();
    QByteArray forged(14 + 40, '\0');
    forged[0] = char(0x10);
    qToLittleEndian<quint32>(kRoom, forged.data() + 1);
    // A burst at every step of the clock, far more than the call's own traffic.
    everyStep = [&] {
        for (int i = 0; i < 25; ++i) {
            QByteArray garbage(int(random->bounded(1, 1400)), '\0');
            random->fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
            hostile.send(port, garbage);
            QByteArray hello(41, '\0');
            hello[0] = char(0x03);
            hostile.send(port, hello);
            QByteArray ask(64, '\0');
            ask[0] = char(0x01);
            hostile.send(port, ask);
            forged[5] = char(random->bounded(2));
            hostile.send(port, forged);
        }
    };
    connectBoth(inv);
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onChatStart")) && callee->has(QStringLiteral("onChatStart")); }));
    runFor(1000);
    everyStep = {};
    EXPECT_GE(callee->media().receivedOf(0), 40);
    const auto stats = rooms().stats();
    EXPECT_GT(stats.refusedLinks, 0u);
    EXPECT_GT(stats.droppedDatagrams, 0u);
    EXPECT_GT(stats.relayRefused, 0u);
}

// Neither the service's room log nor the framework's log carries a service string, a ticket,
// a key or a session id.
TEST_F(CallTest, LogsCarryNoSecrets)
{
    const QString session = server->createSession(kCallee);
    RTCSettings::setSession(kCallee, session);
    const auto inv = open();
    connectBoth(inv);
    caller->run({QStringLiteral("hang up")});
    ASSERT_TRUE(runUntil([&] { return callee->has(QStringLiteral("onClose 2")); }));
    std::atomic<bool> answered{false};
    RTCP2pClient::checkMedia(rooms().serviceAddress(), kCallee, [&](qint64, qint64, const QString &) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered.load(); }));
    QStringList secrets{session, server.server().publicKey().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)};
    for (const QString &s : {inv.callerService, inv.calleeService})
        secrets << s << s.section(u':', 3);
    const QStringList lines = rooms().recentLog() + clientLines();
    ASSERT_GT(rooms().recentLog().size(), 4);
    ASSERT_GT(clientLines().size(), 4);
    for (const QString &line : lines)
        for (const QString &secret : secrets) {
            EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
        }
}

// Handshake, join and the first probes are resent until they get through: a member behind a
// third of its datagrams lost either way still joins, and the peer with it.
TEST_F(CallTest, JoinGetsThroughLoss)
{
    testsupport::LossyUdpRelay relay(rooms().port());
    const auto path = onPath(relay);
    relay.setLoss(0.33, 0.33);
    blockDirectPath();
    auto inv = open();
    inv.callerService = throughPort(inv.callerService, relay.port());
    connectBoth(inv);
    EXPECT_GT(relay.dropped(), 0u);
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onChatStart")) && callee->has(QStringLiteral("onChatStart")); }));
}

// Media that comes late past the threshold counts as poor as lost media does: held back on the
// caller's way out, the callee hears 2 (what it receives) and the caller 1 (what it sends), and
// both 0 once the packets flow on time again.
TEST_F(CallTest, LateMediaGivesPoorNetStatThenGood)
{
    blockDirectPath();
    testsupport::LossyUdpRelay relay(rooms().port());
    const auto path = onPath(relay);
    auto inv = open();
    inv.callerService = throughPort(inv.callerService, relay.port());
    connectBoth(inv);
    runFor(2500);
    // A second of the caller's packets, let go at once: a fifth of an interval late by up to a second.
    for (int round = 0; round < 2 && !callee->has(QStringLiteral("onNetStat 2")); ++round) {
        relay.holdTowardsServer(true);
        runFor(1000);
        relay.holdTowardsServer(false);
        runUntil([&] { return callee->has(QStringLiteral("onNetStat 2")); }, 2500);
    }
    EXPECT_TRUE(callee->has(QStringLiteral("onNetStat 2"))) << qPrintable(callee->events().join(u", "));
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onNetStat 1")); }, 5000)) << qPrintable(caller->events().join(u", "));
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onNetStat 0")) && callee->has(QStringLiteral("onNetStat 0")); }, 10000));
    EXPECT_EQ(relay.dropped(), 0u);
}
