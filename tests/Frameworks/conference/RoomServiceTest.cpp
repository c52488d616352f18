#include <ConferenceTestPeer.h>
#include <RoomService.h>
#include <ServerEndpoint.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ServiceTest : public ::testing::Test {
protected:
    void start(const conference::RoomLimits &limits)
    {
        const auto keys = imclient::ServerKeyPair::generate();
        ASSERT_TRUE(service.start(QStringLiteral("127.0.0.1"), 0, keys.publicKey, keys.secretKey, limits));
        conference::RoomHooks hooks;
        hooks.closed = [this](quint32 room, conference::RoomHooks::ClosedBy how) {
            std::lock_guard lock(mutex);
            closed.append({room, how});
        };
        service.setHooks(hooks);
    }
    void TearDown() override { service.stop(); }

    bool runUntil(const std::function<bool()> &condition, qint64 budgetMs)
    {
        for (qint64 spent = 0; spent <= budgetMs; spent += 50) {
            if (testsupport::waitUntil(condition, 4))
                return true;
            clock.advanceMs(50);
        }
        return condition();
    }

    testsupport::ManualClock clock;
    conference::RoomService service;
    std::mutex mutex;
    QList<QPair<quint32, conference::RoomHooks::ClosedBy>> closed;
};

// A socket of the test's own that asks the service for a cookie and says hello with it.
struct Prober {
    int fd;
    // From a loopback address of the test's choice: 127.0.0.2 and up stand for other machines.
    explicit Prober(const char *from = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~Prober() { ::close(fd); }
    void send(quint16 port, const QByteArray &bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    QByteArray receive() const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return {};
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
    // Cookie, then a hello with it: the answer (a welcome) or nothing.
    QByteArray hello(quint16 port) const
    {
        QByteArray ask(64, '\0');
        ask[0] = char(0x01);
        send(port, ask);
        const QByteArray reply = receive();
        if (reply.size() != 17)
            return {};
        QByteArray hello(1, char(0x03));
        hello += reply.mid(9) + imclient::ServerKeyPair::generate().publicKey;
        send(port, hello);
        return receive();
    }
};

} // namespace

// Rooms: a taken number, a member calling itself, non-positive uids and a full service are
// refused; the cap counts open rooms only.
TEST_F(ServiceTest, OpenRoomRefusesWhatItCannotHold)
{
    conference::RoomLimits limits;
    limits.maxRooms = 2;
    start(limits);
    EXPECT_TRUE(service.openRoom(1, 10, 11, false));
    EXPECT_FALSE(service.openRoom(1, 12, 13, false)) << "a taken number";
    EXPECT_FALSE(service.openRoom(2, 10, 10, false)) << "a member calling itself";
    EXPECT_FALSE(service.openRoom(2, 0, 10, false)) << "no caller";
    EXPECT_TRUE(service.openRoom(2, 12, 13, true));
    EXPECT_FALSE(service.openRoom(3, 14, 15, false)) << "over the cap";
    service.closeRoom(1);
    ASSERT_TRUE(runUntil([&] { return !service.room(1); }, 100));
    EXPECT_TRUE(service.openRoom(3, 14, 15, false));
    // The two members' strings differ (each its own ticket) and name this service.
    const auto inv = service.openRoom(4, 1, 2, false);
    EXPECT_FALSE(inv) << "still over the cap";
    const auto room2 = service.room(2);
    ASSERT_TRUE(room2);
    EXPECT_TRUE(room2->video);
    EXPECT_TRUE(room2->ringing);
}

// A room nobody joins expires and its close reaches the call code.
TEST_F(ServiceTest, UnjoinedRoomsExpire)
{
    conference::RoomLimits limits;
    limits.unjoinedRoomMs = 3000;
    start(limits);
    ASSERT_TRUE(service.openRoom(5, 10, 11, false));
    clock.advanceMs(2500);
    EXPECT_TRUE(service.room(5));
    ASSERT_TRUE(runUntil([&] { return !service.room(5); }, 2000));
    std::lock_guard lock(mutex);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].first, 5u);
    EXPECT_EQ(closed[0].second, conference::RoomHooks::ClosedBy::Expired);
}

// Links that never join are held to the per-address cap (the oldest making way for a new one)
// and dropped at the handshake deadline; a hello without a valid cookie gets nothing.
TEST_F(ServiceTest, UnprovenLinksAreCappedAndExpire)
{
    conference::RoomLimits limits;
    limits.maxUnprovenPerAddress = 3;
    limits.handshakeDeadlineMs = 2000;
    start(limits);
    std::vector<std::unique_ptr<Prober>> probers;
    for (int i = 0; i < 5; ++i)
        probers.push_back(std::make_unique<Prober>());
    int welcomed = 0;
    for (auto &p : probers)
        welcomed += p->hello(service.port()).startsWith(char(0x04));
    EXPECT_EQ(welcomed, 5);
    // The service counts a link just after it sends the welcome.
    EXPECT_TRUE(testsupport::waitUntil([&] { return service.stats().links == 3 && service.stats().evictedLinks == 2; }));
    EXPECT_EQ(service.stats().evictedLinks, 2u);
    EXPECT_EQ(service.stats().refusedLinks, 0u);

    Prober forger;
    QByteArray hello(41, '\0');
    hello[0] = char(0x03);
    forger.send(service.port(), hello);
    // The cookie question after it is answered, so the forged hello was handled before it.
    QByteArray ask(64, '\0');
    ask[0] = char(0x01);
    forger.send(service.port(), ask);
    EXPECT_EQ(forger.receive().size(), 17);
    EXPECT_EQ(service.stats().refusedLinks, 1u);

    ASSERT_TRUE(runUntil([&] { return service.stats().links == 0; }, 3000));
    Prober late;
    EXPECT_TRUE(late.hello(service.port()).startsWith(char(0x04)));
}

// Unproven links from many addresses, renewed as fast as they are dropped, never lock out a
// member with a valid ticket from another address: every join is answered, and a member who
// joined is never dropped to make way for them.
TEST_F(ServiceTest, AFloodOfUnprovenLinksLocksOutNoJoin)
{
    conference::RoomLimits limits;
    limits.maxUnprovenPerAddress = 4;
    limits.maxUnproven = 8;
    start(limits);
    const char *attackers[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<Prober>> flood;
    auto renew = [&] {
        for (int i = 0; i < 8; ++i)
            for (const char *from : attackers) {
                flood.push_back(std::make_unique<Prober>(from));
                flood.back()->hello(service.port());
            }
    };
    renew();
    // The service counts a link just after it sends the welcome.
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.stats().links == 8; }));

    std::vector<std::unique_ptr<testsupport::ConferenceTestPeer>> members;
    for (quint32 room = 1; room <= 5; ++room) {
        SCOPED_TRACE(room);
        const auto invitation = service.openRoom(room, 100 + room, 200 + room, false);
        ASSERT_TRUE(invitation);
        members.push_back(std::make_unique<testsupport::ConferenceTestPeer>(invitation->callerService, 100 + room, qint32(room)));
        members.back()->run({QStringLiteral("join")});
        // In, it hears the room ring the other member.
        ASSERT_TRUE(runUntil([&] { return members.back()->has(QStringLiteral("onRequest %1").arg(200 + room)); }, 2000))
            << qPrintable(members.back()->events().join(u", "));
        renew();
    }
    // The members stay in their rooms, however many hellos came after them.
    for (quint32 room = 1; room <= 5; ++room) {
        const auto state = service.room(room);
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->caller.joined) << room;
    }
    EXPECT_GT(service.stats().evictedLinks, 0u);
}

// A cookie answer is smaller than its question (no amplification), and a question of another
// size is not answered.
TEST_F(ServiceTest, CookieAnswersAmplifyNothing)
{
    start({});
    Prober p;
    QByteArray ask(64, '\0');
    ask[0] = char(0x01);
    p.send(service.port(), ask.left(20));
    p.send(service.port(), ask);
    const QByteArray reply = p.receive();
    EXPECT_EQ(reply.size(), 17);
    EXPECT_LT(reply.size(), ask.size());
    EXPECT_GE(service.stats().droppedDatagrams, 1u);
}
