// Hostile traffic against the server's UDP side, over real sockets: forged connection attempts,
// peers that never say hello, a flood of large requests, uploads that lie about their size and
// uploads opened without end. After each a normal client is answered promptly (within its 1 s
// request time-out), the process's peak memory stays within the bound stated per case, and
// nothing beyond the limit reaches the disk.
#include "HostileSupport.h"

#include <ConfigApi.h>
#include <FileClient.h>
#include <IMClient.h>
#include <ReqClient.h>
#include <TestHooks.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <DevicePushes.h>
#include <LumoraWire.h>

#include <enet/enet.h>

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using lumora::ServerReply;
using lumora::ServerRequest;
using lumora::SessionRule;
using testsupport::waitUntil;

namespace {

constexpr qint64 kDeadlineMs = 1000;
constexpr int kUdpHostilePerAddress = 32;

struct Replies : ReqClientDelegate {
    void onResponce(quint64 reqId, quint64 code, const QString &) override
    {
        std::lock_guard lock(mutex);
        codes.insert(reqId, code);
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(codes.size());
    }
    std::mutex mutex;
    QHash<quint64, quint64> codes;
};

// An ENet CONNECT datagram as a forger sends it: valid on its face, never followed up.
QByteArray forgedConnect(enet_uint32 connectId)
{
    ENetProtocolConnect connect{};
    connect.header.command = enet_uint8(ENET_PROTOCOL_COMMAND_CONNECT) | enet_uint8(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    connect.header.channelID = 0xFF;
    connect.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    connect.outgoingPeerID = ENET_HOST_TO_NET_16(0);
    connect.incomingSessionID = 0xFF;
    connect.outgoingSessionID = 0xFF;
    connect.mtu = ENET_HOST_TO_NET_32(1400);
    connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    connect.channelCount = ENET_HOST_TO_NET_32(4);
    connect.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    connect.connectID = connectId;
    connect.data = ENET_HOST_TO_NET_32(1);
    const enet_uint16 header[2] = {ENET_HOST_TO_NET_16(enet_uint16(ENET_PROTOCOL_MAXIMUM_PEER_ID) | enet_uint16(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)),
                                   ENET_HOST_TO_NET_16(1)};
    QByteArray datagram(reinterpret_cast<const char *>(header), sizeof header);
    datagram.append(reinterpret_cast<const char *>(&connect), sizeof connect);
    return datagram;
}

void sendForgedConnects(const char *fromAddress, quint16 port, int count)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, fromAddress, &from.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from), 0) << fromAddress;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const QByteArray d = forgedConnect(QRandomGenerator::global()->generate());
        ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ::close(fd);
}

ENetAddress serverAddress(quint16 port)
{
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = port;
    return server;
}

// An ENet host of one connection bound to the loopback address given (any free port).
ENetHost *hostAt(const QByteArray &address)
{
    enet_initialize();
    ENetAddress bind{};
    enet_address_set_host_ip(&bind, address.constData());
    return enet_host_create(&bind, 1, 4, 0, 0);
}

// The server's cookie for CONNECTs from this host's address and port carrying `data`, asked for
// as the framework's client does ("LMC?", data and nonce little-endian, zeros to 32 bytes;
// answer "LMC!", nonce, cookie); none when no answer came.
std::optional<quint32> askCookie(ENetHost *host, quint16 port, quint32 data)
{
    const ENetAddress server = serverAddress(port);
    const quint64 nonce = QRandomGenerator::global()->generate64();
    QByteArray request("LMC?");
    request.append(reinterpret_cast<const char *>(&data), 4); // little-endian machine
    request.append(reinterpret_cast<const char *>(&nonce), 8);
    request.append(QByteArray(32 - request.size(), '\0'));
    for (int attempt = 0; attempt < 10; ++attempt) {
        ENetBuffer out{};
        out.data = request.data();
        out.dataLength = size_t(request.size());
        enet_socket_send(host->socket, &server, &out, 1);
        const qint64 until = hostile::nowMs() + 200;
        while (hostile::nowMs() < until) {
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            if (enet_socket_wait(host->socket, &condition, 50) != 0 || !(condition & ENET_SOCKET_WAIT_RECEIVE))
                continue;
            char reply[64];
            ENetBuffer in{};
            in.data = reply;
            in.dataLength = sizeof reply;
            ENetAddress from{};
            if (enet_socket_receive(host->socket, &from, &in, 1) == 16 && std::memcmp(reply, "LMC!", 4) == 0
                && std::memcmp(reply + 4, &nonce, 8) == 0) {
                quint32 cookie = 0;
                std::memcpy(&cookie, reply + 12, 4);
                return cookie;
            }
        }
    }
    return std::nullopt;
}

// A CONNECT from the host carrying `connectId` (ENet takes it from its seed, one step on).
ENetPeer *connectWithId(ENetHost *host, quint16 port, quint32 connectId, quint32 data = 1)
{
    const ENetAddress server = serverAddress(port);
    host->randomSeed = connectId - 1;
    ENetPeer *peer = enet_host_connect(host, &server, 4, data);
    enet_host_flush(host);
    return peer;
}

// Waits on all the hosts' sockets at once, then services each: answers the events.
template <typename OnEvent>
void serviceHosts(const std::vector<ENetHost *> &hosts, int waitMs, OnEvent onEvent)
{
    std::vector<pollfd> fds;
    for (ENetHost *host : hosts)
        fds.push_back({host->socket, POLLIN, 0});
    ::poll(fds.data(), fds.size(), waitMs);
    for (ENetHost *host : hosts) {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            onEvent(host, event);
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
}

// ENet peers from other addresses, each from a port of its own with the server's cookie, that
// complete ENet's own handshake and then stay silent (ENet keeps them alive with its pings), as
// long as this object lives.
class SilentPeers {
public:
    // The hosts are made here and only start() sends: they live in the process the tests
    // measure, so a measure taken between the two counts the server, not the attackers' sockets.
    SilentPeers(const QList<QByteArray> &addresses, int perAddress)
    {
        for (const QByteArray &a : addresses) {
            for (int i = 0; i < perAddress; ++i) {
                if (ENetHost *host = hostAt(a))
                    m_hosts.push_back(host);
            }
        }
    }
    void start(quint16 port)
    {
        for (ENetHost *host : m_hosts) {
            if (const auto cookie = askCookie(host, port, 1))
                connectWithId(host, port, *cookie);
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                serviceHosts(m_hosts, 5, [this](ENetHost *, const ENetEvent &event) {
                    if (event.type == ENET_EVENT_TYPE_CONNECT)
                        ++connected;
                });
            }
        });
    }
    ~SilentPeers()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (ENetHost *host : m_hosts)
            enet_host_destroy(host);
    }
    int hosts() const { return int(m_hosts.size()); }
    std::atomic<int> connected{0};

private:
    std::vector<ENetHost *> m_hosts;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QList<QByteArray> otherAddresses(int count)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out.append("127.0.0." + QByteArray::number(10 + i));
    return out;
}

class UdpHostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                               SessionRule::None);
    }
    void TearDown() override
    {
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
    }

    // A fresh client (its own connection, from 127.0.0.1) sends one request: answers whether
    // the reply came within the request time-out.
    bool normalClientIsAnswered()
    {
        Replies replies;
        ReqClient client;
        client.setDelegate(&replies);
        client.requestWithId(1, QStringLiteral("test.echo"), QStringLiteral("{\"ping\": 1}"));
        const bool ended = waitUntil([&] { return replies.count() == 1; }, 5000);
        client.setDelegate(nullptr);
        return ended && replies.codes.value(1) == 0;
    }

    QString partialFolder() const { return server.folder() + QStringLiteral("/files/.partial"); }
    QStringList partialFiles() const { return QDir(partialFolder()).entryList(QDir::Files); }
    qint64 partialBytes() const
    {
        qint64 total = 0;
        for (const QFileInfo &f : QDir(partialFolder()).entryInfoList(QDir::Files))
            total += f.size();
        return total;
    }

    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.udp.handshakeDeadlineMs = kDeadlineMs;
        c.udp.maxUnprovenPerAddress = kUdpHostilePerAddress;
        c.udp.maxUnprovenPeers = 256;
        c.udp.maxUploadsPerConnection = 8;
    }};
};

TEST_F(UdpHostileTest, ForgedConnectsTakeNoSlotAndACookieHoldsOnlyForItsAddressAndData)
{
    struct Flood {
        const char *name;
        QList<QByteArray> from;
        int perRound; // per address, every 5 ms while the client connects
    };
    // Forged sources cannot receive the cookie: however many and from wherever, even from the
    // client's own address, they are dropped without taking a slot.
    const QList<Flood> floods = {
        {"from 4 other addresses", otherAddresses(4), 40},
        {"from 40 other addresses", otherAddresses(40), 4},
        {"from the client's own address", {QByteArray("127.0.0.1")}, 100},
    };
    for (const Flood &f : floods) {
        SCOPED_TRACE(f.name);
        const auto before = server->transportStats();
        hostile::PeakMemory memory;
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            while (flooding) {
                for (const QByteArray &from : f.from)
                    sendForgedConnects(from.constData(), server->port(), f.perRound);
                ::poll(nullptr, 0, 5);
            }
        });
        ASSERT_TRUE(waitUntil([&] { return server->transportStats().droppedConnects > before.droppedConnects + 100; }));
        // What the slots held at each of the next sweeps (one every 100 ms) while the flood runs.
        int worst = 0;
        for (int i = 0; i < 3; ++i) {
            const auto now = server->transportStats();
            worst = qMax(worst, now.unproven);
            ASSERT_TRUE(waitUntil([&] { return server->transportStats().sweeps > now.sweeps; }));
        }
        EXPECT_TRUE(normalClientIsAnswered());
        flooding = false;
        flood.join();
        EXPECT_EQ(worst, 0);
        EXPECT_EQ(server->transportStats().expiredHandshakes, before.expiredHandshakes);
        EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
    }

    struct CookieCase {
        const char *name;
        bool askedFromAnotherPort;
        quint32 connectData; // the cookie is asked for with 0x101
        bool connects;
    };
    const QList<CookieCase> cookies = {
        {"its own cookie", false, 0x101, true},
        {"a cookie asked for from another port", true, 0x101, false},
        {"a cookie for other data", false, 0x201, false},
    };
    for (const CookieCase &c : cookies) {
        SCOPED_TRACE(c.name);
        ENetHost *host = hostAt("127.0.0.5");
        ENetHost *asker = c.askedFromAnotherPort ? hostAt("127.0.0.5") : host;
        ASSERT_TRUE(host && asker);
        const auto cookie = askCookie(asker, server->port(), 0x101);
        ASSERT_TRUE(cookie);
        const auto before = server->transportStats();
        connectWithId(host, server->port(), *cookie, c.connectData);
        bool connected = false;
        const qint64 until = hostile::nowMs() + 3000;
        while (!connected && hostile::nowMs() < until && server->transportStats().droppedConnects == before.droppedConnects) {
            serviceHosts({host}, 10, [&](ENetHost *, const ENetEvent &event) {
                connected = connected || event.type == ENET_EVENT_TYPE_CONNECT;
            });
        }
        EXPECT_EQ(connected, c.connects);
        if (!c.connects) {
            EXPECT_GT(server->transportStats().droppedConnects, before.droppedConnects);
            EXPECT_EQ(server->transportStats().unproven, before.unproven);
        }
        if (asker != host)
            enet_host_destroy(asker);
        enet_host_destroy(host);
    }
}

TEST_F(UdpHostileTest, PeersThatNeverSayHelloAreCappedPerAddressAndInAllAndDropped)
{
    struct Case {
        const char *name;
        int addresses;
        int perAddress;
        int unprovenAtMost;
        bool answeredDuringAttack; // while the silent peers wait
        bool fromClientsAddress = false; // the silent peers share the client's own address
    };
    // 600 from a few addresses stay within each address's share; 400 from 40 addresses fill the
    // total. Either way a client that says hello gets in meanwhile: the oldest silent peer makes
    // way for it.
    const QList<Case> cases = {
        {"600 from 4 addresses", 4, 150, 4 * kUdpHostilePerAddress, true},
        {"400 from 40 addresses", 40, 10, 256, true},
        {"600 from the client's own address", 1, 600, kUdpHostilePerAddress, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<hostile::PeakMemory> memory;
        const auto before = server->transportStats();
        {
            SilentPeers silent(c.fromClientsAddress ? QList<QByteArray>{"127.0.0.1"} : otherAddresses(c.addresses),
                               c.perAddress);
            ASSERT_EQ(silent.hosts(), c.addresses * c.perAddress);
            memory.emplace();
            silent.start(server->port());
            ASSERT_TRUE(waitUntil([&] { return silent.connected >= qMin(c.unprovenAtMost, c.addresses * kUdpHostilePerAddress); }));
            // What the slots held at each of the next sweeps (one every 100 ms).
            int worst = 0;
            for (int i = 0; i < 3; ++i) {
                const auto now = server->transportStats();
                worst = qMax(worst, now.unproven);
                ASSERT_TRUE(waitUntil([&] { return server->transportStats().sweeps > now.sweeps; }));
            }
            EXPECT_LE(worst, c.unprovenAtMost);
            EXPECT_GE(worst, c.unprovenAtMost / 2);
            // Attempts over a cap pushed out older silent peers.
            EXPECT_GT(server->transportStats().evictedHandshakes, before.evictedHandshakes);
            if (c.answeredDuringAttack) {
                EXPECT_TRUE(normalClientIsAnswered());
            }
            // Silent peers are dropped at the deadline, or earlier to make way (more of them keep
            // trying, each within the caps).
            ASSERT_TRUE(waitUntil([&] {
                const auto now = server->transportStats();
                return now.expiredHandshakes + now.evictedHandshakes - before.expiredHandshakes - before.evictedHandshakes
                       >= quint64(c.unprovenAtMost);
            }, int(kDeadlineMs) * 4));
            EXPECT_LE(server->transportStats().unproven, c.unprovenAtMost);
        }
        ASSERT_TRUE(waitUntil([&] { return server->transportStats().unproven == 0; }, int(kDeadlineMs) * 4));
        EXPECT_TRUE(normalClientIsAnswered());
        EXPECT_LT(memory->aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
    }
}

TEST_F(UdpHostileTest, FourThousandLargeRequestsLeaveMemoryFlat)
{
    // As a deployed server: the request log keeps the last entries only, without bodies.
    server->setRequestLog(64, false);
    server->registerMethod(QStringLiteral("test.sink"), [](const ServerRequest &) { return ServerReply::ok(); },
                           SessionRule::None);
    const QString body = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("pad"), QString(64 * 1024, QLatin1Char('x'))}}).toJson(QJsonDocument::Compact));
    ConfigApi::setCookie(QStringLiteral("session_id=secret-session"));
    hostile::PeakMemory memory;
    Replies replies;
    ReqClient client;
    client.setDelegate(&replies);
    ConfigApi::setRequestTimeoutMs(15000);
    constexpr int kRequests = 4000;
    constexpr int kWindow = 32;
    int sent = 0;
    while (sent < kRequests) {
        while (sent < kRequests && sent - replies.count() < kWindow)
            client.requestWithId(++sent, QStringLiteral("test.sink"), body);
        ASSERT_TRUE(waitUntil([&] { return sent - replies.count() < kWindow || replies.count() == kRequests; }, 20000));
    }
    ASSERT_TRUE(waitUntil([&] { return replies.count() == kRequests; }, 20000));
    client.setDelegate(nullptr);
    server.configureClients();
    int failed = 0;
    for (quint64 code : std::as_const(replies.codes))
        failed += code == 0 ? 0 : 1;
    EXPECT_EQ(failed, 0);
    // The server's own log, which keeps no bodies or cookies at all.
    const auto log = server.server().requestLog();
    ASSERT_EQ(log.size(), 64);
    for (const auto &record : log) {
        EXPECT_EQ(record.method, QStringLiteral("test.sink"));
        EXPECT_EQ(record.code, 0);
    }
    EXPECT_TRUE(normalClientIsAnswered());
    // 4,000 x 64 KB passed through; the old log alone kept 256 MB of them.
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

// Rewrites the size an UploadBegin frame announces (type 40: handle, name, size, ...).
QByteArray withAnnouncedSize(const QByteArray &frame, quint64 size)
{
    QDataStream in(frame);
    in.setVersion(QDataStream::Qt_6_4);
    quint8 type = 0;
    quint64 handle = 0;
    QString name;
    quint64 announced = 0;
    in >> type >> handle >> name >> announced;
    QByteArray out;
    QDataStream o(&out, QIODevice::WriteOnly);
    o.setVersion(QDataStream::Qt_6_4);
    o << type << handle << name << size;
    out.append(frame.mid(in.device()->pos()));
    return out;
}

class UdpUploadHostileTest : public UdpHostileTest {
protected:
    void SetUp() override
    {
        UdpHostileTest::SetUp();
        const QString session = server->createSession(uid);
        ConfigApi::setUid(quint64(uid));
        ConfigApi::setCookie(QStringLiteral("session_id=") + session);
    }
    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'u'));
        return path;
    }
    static constexpr qint64 uid = 77;
    QTemporaryDir files;
};

TEST_F(UdpUploadHostileTest, AnUploadThatLiesAboutItsSizeWritesNothingBeyondTheLimit)
{
    constexpr qint64 kLimit = 128 * 1024;
    server->setMaxUploadBytes(kLimit);
    struct Case {
        const char *name;
        quint64 announced;
    };
    const QList<Case> cases = {
        {"2^63", quint64(1) << 63},
        {"2^64 - 1", ~quint64(0)},
        {"one byte over the limit", quint64(kLimit) + 1},
        {"less than it sends", 64 * 1024},
    };
    const QString path = makeFile(QStringLiteral("big.bin"), 4 * kLimit);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostile::PeakMemory memory;
        auto hooks = std::make_shared<imclient::testing::ClientHooks>();
        hooks->setOutgoingFrameHook([announced = c.announced](int channel, const QByteArray &frame) {
            if (channel == 3 && !frame.isEmpty() && quint8(frame.at(0)) == 40)
                return QList<QByteArray>{withAnnouncedSize(frame, announced)};
            return QList<QByteArray>{frame};
        });
        std::atomic<quint64> code{99};
        FileClient uploads(hooks); // after what its finish writes to
        uploads.upload(path, nullptr, [&](quint64 finished, const QString &) { code = finished; }, QString());
        qint64 mostOnDisk = 0;
        ASSERT_TRUE(waitUntil([&] {
            mostOnDisk = qMax(mostOnDisk, partialBytes());
            return code != 99;
        }));
        EXPECT_EQ(code, quint64(FileClient::SizeRefused));
        EXPECT_LE(mostOnDisk, qint64(qMin<quint64>(c.announced, kLimit)));
        EXPECT_TRUE(partialFiles().isEmpty());
        EXPECT_TRUE(QDir(server->config().filesFolder).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(server->transportStats().openUploads, 0);
        EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
    }
    EXPECT_TRUE(normalClientIsAnswered());
}

TEST_F(UdpUploadHostileTest, OneConnectionCannotHoldMoreUploadsOpenThanItsCap)
{
    // Chunks (42) and ends (44) never leave: every upload the server takes stays open until
    // the client gives up.
    auto hooks = std::make_shared<imclient::testing::ClientHooks>();
    hooks->setOutgoingFrameHook([](int channel, const QByteArray &frame) {
        if (channel == 3 && !frame.isEmpty() && (quint8(frame.at(0)) == 42 || quint8(frame.at(0)) == 44))
            return QList<QByteArray>{};
        return QList<QByteArray>{frame};
    });
    ConfigApi::setUploadTimeoutMs(3000);
    hostile::PeakMemory memory;
    constexpr int kUploads = 40;
    std::mutex mutex;
    QList<quint64> codes;
    FileClient uploads(hooks); // after what its finishes write to
    for (int i = 0; i < kUploads; ++i) {
        uploads.upload(makeFile(QStringLiteral("f%1.bin").arg(i), 1024), nullptr,
                       [&](quint64 code, const QString &) {
                           std::lock_guard lock(mutex);
                           codes.append(code);
                       },
                       QString());
    }
    auto finished = [&] {
        std::lock_guard lock(mutex);
        return codes;
    };
    // All but the first 8 are refused at once as a server failure; 8 stay open.
    ASSERT_TRUE(waitUntil([&] { return finished().size() == kUploads - 8; }));
    EXPECT_EQ(finished().count(quint64(FileClient::ServerFailed)), kUploads - 8);
    EXPECT_EQ(server->transportStats().openUploads, 8);
    EXPECT_EQ(partialFiles().size(), 8);
    EXPECT_TRUE(normalClientIsAnswered());
    // The open ones time out on the client, which cancels them; the server lets them go.
    ASSERT_TRUE(waitUntil([&] { return finished().size() == kUploads; }, 8000));
    EXPECT_EQ(finished().count(quint64(FileClient::TimedOut)), 8);
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().openUploads == 0; }));
    EXPECT_TRUE(partialFiles().isEmpty());
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

// One account over one connection here (the count is by account, whatever the connection):
// its share ends below the connection's cap, another account's uploads are still taken, and the
// share comes back as its uploads end.
class UdpAccountUploadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ConfigApi::setUploadTimeoutMs(30000);
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
    }
    void signInAs(qint64 uid)
    {
        ConfigApi::setUid(quint64(uid));
        ConfigApi::setCookie(QStringLiteral("session_id=") + server->createSession(uid));
    }
    QString makeFile(const QString &name)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024, 'a'));
        return path;
    }

    static constexpr int kAccountCap = 5;
    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.udp.maxUploadsPerConnection = 8;
        c.udp.maxUploadsPerAccount = kAccountCap;
    }};
    QTemporaryDir files;
};

TEST_F(UdpAccountUploadTest, OneAccountCannotHoldMoreUploadsOpenThanItsShare)
{
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    // Chunks (42) and ends (44) are held back while `holding`: the uploads taken stay open.
    std::atomic<bool> holding{true};
    auto hooks = std::make_shared<imclient::testing::ClientHooks>();
    hooks->setOutgoingFrameHook([&holding](int channel, const QByteArray &frame) {
        if (holding && channel == 3 && !frame.isEmpty() && (quint8(frame.at(0)) == 42 || quint8(frame.at(0)) == 44))
            return QList<QByteArray>{};
        return QList<QByteArray>{frame};
    });
    ConfigApi::setUploadTimeoutMs(3000);
    std::mutex mutex;
    QHash<QString, quint64> codes; // by file name
    FileClient uploads(hooks); // after what its finishes write to
    const auto upload = [&](const QString &name) {
        uploads.upload(makeFile(name), nullptr,
                       [&, name](quint64 code, const QString &) {
                           std::lock_guard lock(mutex);
                           codes.insert(name, code);
                       },
                       QString());
    };
    // A copy made under the lock: a QHash copied by value shares its data with the one the
    // client's thread goes on writing.
    const auto finished = [&] {
        std::lock_guard lock(mutex);
        QHash<QString, quint64> copy;
        for (auto it = codes.cbegin(); it != codes.cend(); ++it)
            copy.insert(it.key(), it.value());
        return copy;
    };

    signInAs(81);
    constexpr int kUploads = 7;
    for (int i = 0; i < kUploads; ++i)
        upload(QStringLiteral("a%1.bin").arg(i));
    ASSERT_TRUE(waitUntil([&] { return finished().size() == kUploads - kAccountCap; }));
    EXPECT_EQ(finished().values(), QList<quint64>(kUploads - kAccountCap, quint64(FileClient::TooManyUploads)));
    EXPECT_EQ(server->transportStats().openUploads, kAccountCap);

    // Another account on the same connection is under its own share.
    signInAs(82);
    upload(QStringLiteral("b.bin"));
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().openUploads == kAccountCap + 1; }));
    EXPECT_FALSE(finished().contains(QStringLiteral("b.bin")));

    // The held ones time out on the client, which cancels them: the first account's share is
    // free again and its next upload goes through.
    ASSERT_TRUE(waitUntil([&] { return finished().size() == kUploads + 1; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().openUploads == 0; }));
    holding = false;
    signInAs(81);
    upload(QStringLiteral("again.bin"));
    ASSERT_TRUE(waitUntil([&] { return finished().contains(QStringLiteral("again.bin")); }));
    EXPECT_EQ(finished().value(QStringLiteral("again.bin")), quint64(FileClient::Success));
}


// Clients from other addresses (each from a port of its own, with the server's cookie) that
// connect, say hello (any 32 bytes pass for an ephemeral key) and then send every fragment but the last of a large packet on each of channels 1 to 3: ENet
// keeps the whole length of each for as long as the connection lives. All on the calling
// thread; pump() keeps the connections alive.
class HalfSentPackets {
public:
    static constexpr int kFragmentBytes = 1024;
    static constexpr quint32 kPacketBytes = 1000 * kFragmentBytes; // below the 1 MB packet limit

    HalfSentPackets(quint16 port, const QList<QByteArray> &addresses, int perAddress)
    {
        for (int a = 0; a < addresses.size(); ++a) {
            for (int i = 0; i < perAddress; ++i) {
                ENetHost *host = hostAt(addresses[a]);
                if (!host)
                    continue;
                m_hosts.push_back(host);
                m_addressOf.insert(host, a);
                if (const auto cookie = askCookie(host, port, 1))
                    connectWithId(host, port, *cookie);
            }
        }
    }
    ~HalfSentPackets()
    {
        for (ENetHost *host : m_hosts)
            enet_host_destroy(host);
    }

    // Services every host for about the time given; answers welcomes counted so far.
    int pump(int ms)
    {
        const qint64 end = hostile::nowMs() + ms;
        do {
            serviceHosts(m_hosts, 1, [this](ENetHost *, const ENetEvent &event) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    QByteArray hello("LMH1");
                    for (int i = 0; i < 8; ++i) {
                        const quint32 r = QRandomGenerator::global()->generate();
                        hello.append(reinterpret_cast<const char *>(&r), sizeof r);
                    }
                    enet_peer_send(event.peer, 0, enet_packet_create(hello.constData(), size_t(hello.size()), ENET_PACKET_FLAG_RELIABLE));
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (event.channelID == 0 && !m_welcomed.contains(event.peer))
                        m_welcomed.append(event.peer);
                } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    m_welcomed.removeAll(event.peer);
                }
            });
        } while (hostile::nowMs() < end);
        return int(m_welcomed.size());
    }
    QList<ENetPeer *> welcomed() const { return m_welcomed; }
    // Attempts the server has not taken yet are given up (ENet would repeat them for seconds,
    // and at its address's cap each would take the slot of one of these idle connections).
    void giveUpWaiting()
    {
        for (ENetHost *host : m_hosts) {
            for (size_t i = 0; i < host->peerCount; ++i) {
                if (host->peers[i].state == ENET_PEER_STATE_CONNECTING)
                    enet_peer_reset(&host->peers[i]);
            }
        }
    }
    int welcomedFrom(int address) const
    {
        int n = 0;
        for (const ENetPeer *peer : m_welcomed)
            n += m_addressOf.value(peer->host) == address ? 1 : 0;
        return n;
    }

    // Every fragment of a packet on the channel but its last, written as ENet would (each
    // packet of a channel after the one before: its sequence numbers follow that one's).
    void sendAllButLast(ENetPeer *peer, enet_uint8 channel)
    {
        // A connection the server closed since (for a newer attempt of the attack's own, at the
        // cap of its address) has no channels any more.
        if (!m_welcomed.contains(peer))
            return;
        constexpr quint32 count = kPacketBytes / kFragmentBytes;
        enet_uint16 &next = m_nextStart[{peer, channel}];
        if (next == 0)
            next = enet_uint16(peer->channels[channel].outgoingReliableSequenceNumber + 1);
        const enet_uint16 start = next;
        next = enet_uint16(next + count);
        const QByteArray fill(kFragmentBytes, 'f');
        for (quint32 n = 0; n + 1 < count; ++n) {
            const enet_uint16 header = ENET_HOST_TO_NET_16(enet_uint16(peer->outgoingPeerID | (peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT)));
            ENetProtocolSendFragment f{};
            f.header.command = enet_uint8(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) | enet_uint8(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
            f.header.channelID = channel;
            f.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(enet_uint16(start + n));
            f.startSequenceNumber = ENET_HOST_TO_NET_16(start);
            f.dataLength = ENET_HOST_TO_NET_16(enet_uint16(kFragmentBytes));
            f.fragmentCount = ENET_HOST_TO_NET_32(count);
            f.fragmentNumber = ENET_HOST_TO_NET_32(n);
            f.totalLength = ENET_HOST_TO_NET_32(kPacketBytes);
            f.fragmentOffset = ENET_HOST_TO_NET_32(n * kFragmentBytes);
            QByteArray datagram(reinterpret_cast<const char *>(&header), sizeof header);
            datagram.append(reinterpret_cast<const char *>(&f), sizeof f);
            datagram.append(fill);
            ENetBuffer buffer{};
            buffer.data = datagram.data();
            buffer.dataLength = size_t(datagram.size());
            enet_socket_send(peer->host->socket, &peer->address, &buffer, 1);
        }
    }

private:
    std::vector<ENetHost *> m_hosts;
    QHash<const ENetHost *, int> m_addressOf;
    QList<ENetPeer *> m_welcomed;
    std::map<std::pair<ENetPeer *, enet_uint8>, enet_uint16> m_nextStart;
};

// Connections per address are capped whether or not they prove themselves, and unfinished
// packets share one budget (small before sign-in): the connections holding the oldest are
// dropped as new ones come, so a normal client's large request still gets through.
class UdpAssemblyTest : public ::testing::Test {
protected:
    static constexpr int kPerAddress = 6;
    static constexpr quint64 kEarlyBudget = 4 * 1024 * 1024;
    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.udp.maxPeersPerAddress = kPerAddress;
        c.udp.maxAssemblyBytes = 8 * 1024 * 1024;
        c.udp.maxAssemblyBytesBeforeSignIn = kEarlyBudget;
    }};
    void TearDown() override
    {
        ConfigApi::setUploadChunkBytes(ConfigApi::Settings{}.uploadChunkBytes);
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
    }
};

TEST_F(UdpAssemblyTest, UnfinishedPacketsStayWithinTheirBudgetAndConnectionsWithinTheCapPerAddress)
{
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                           SessionRule::None);
    // 6 addresses try 10 connections each; 6 of each get in and say hello. Unbounded, their
    // half-sent packets would hold 36 x 3 x 1 MB.
    HalfSentPackets attack(server->port(), otherAddresses(6), 10);
    for (int i = 0; i < 40 && attack.pump(50) < 6 * kPerAddress; ++i) {
    }
    attack.giveUpWaiting();
    for (int i = 0; i < 40 && attack.pump(50) < 6 * kPerAddress; ++i) {
    }
    for (int address = 0; address < 6; ++address) {
        EXPECT_EQ(attack.welcomedFrom(address), kPerAddress);
    }
    // Attempts beyond the cap were turned away, or pushed out a connection still without a hello.
    EXPECT_GT(server->transportStats().droppedConnects + server->transportStats().evictedHandshakes, 0u);

    quint64 mostHeld = 0;
    for (ENetPeer *peer : attack.welcomed()) {
        for (enet_uint8 channel = 1; channel <= 3; ++channel)
            attack.sendAllButLast(peer, channel);
        attack.pump(5);
        mostHeld = qMax(mostHeld, server->transportStats().assemblyBytes);
    }
    // What is still on its way is taken in (a slow build takes longer to: a sanitizer build on a
    // busy machine needs seconds).
    for (int i = 0; i < 200; ++i) {
        attack.pump(50);
        const quint64 held = server->transportStats().assemblyBytes;
        mostHeld = qMax(mostHeld, held);
        if (i >= 3 && held >= kEarlyBudget / 2)
            break;
        // Each packet the budget takes in can drop a connection holding three: a loaded
        // machine's socket that lost every datagram of the packets after it leaves the attack
        // holding less than it sent. The attack begins another, on its connections in turn
        // (one the server dropped quietly still counts as welcomed here).
        const QList<ENetPeer *> welcomed = attack.welcomed();
        if (i >= 3 && i % 4 == 0 && !welcomed.isEmpty())
            attack.sendAllButLast(welcomed[(i / 4) % welcomed.size()], 1);
    }
    const auto after = server->transportStats();
    EXPECT_LE(qMax(mostHeld, after.assemblyBytes), kEarlyBudget);
    EXPECT_GE(after.assemblyBytes, kEarlyBudget / 2) << "the attack held too little to test the budget";
    EXPECT_GT(after.assemblyDrops, 0u);
    // Dropped connections make room for the attempts still waiting, within the cap again.
    EXPECT_LE(after.peers, 6 * kPerAddress);

    // A normal client's packet of 600 KB is newer than every half-sent one: it is put together
    // and answered while the attack's connections still hold the budget.
    Replies replies;
    ReqClient client;
    client.setDelegate(&replies);
    const QString big = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("pad"), QString(600 * 1024, QLatin1Char('n'))}}).toJson(QJsonDocument::Compact));
    client.requestWithId(1, QStringLiteral("test.echo"), big);
    client.requestWithId(2, QStringLiteral("test.echo"), QStringLiteral("{\"ping\": 1}"));
    for (int i = 0; i < 100 && replies.count() < 2; ++i)
        attack.pump(50);
    client.setDelegate(nullptr);
    EXPECT_EQ(replies.count(), 2);
    EXPECT_EQ(replies.codes.value(1), 0u);
    EXPECT_EQ(replies.codes.value(2), 0u);
    // The budget is the server's own count of what it holds, the same under any build (a
    // sanitizer's shadow memory would count in the process's).
    EXPECT_LE(server->transportStats().assemblyBytes, kEarlyBudget);
    EXPECT_LE(server->transportStats().peers, 6 * kPerAddress + 1);
}

// Before sign-in a connection's packets share the small early part of the budget: one larger
// than all of it never comes together. An upload taken for a live session signs its
// connection in, and its chunks draw on the whole budget.
class UdpEarlyShareTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ConfigApi::setUploadChunkBytes(ConfigApi::Settings{}.uploadChunkBytes);
        ConfigApi::setRequestTimeoutMs(ConfigApi::Settings{}.requestTimeoutMs);
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
    }
    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.udp.maxAssemblyBytes = 8 * 1024 * 1024;
        c.udp.maxAssemblyBytesBeforeSignIn = 128 * 1024;
    }};
};

TEST_F(UdpEarlyShareTest, LargePacketsComeTogetherOnlyAfterSignIn)
{
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                           SessionRule::None);
    constexpr int kLarge = 600 * 1024;
    ConfigApi::setRequestTimeoutMs(3000);
    Replies replies;
    ReqClient client;
    client.setDelegate(&replies);
    const auto padded = [](int bytes) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("pad"), QString(bytes, QLatin1Char('p'))}})
                                     .toJson(QJsonDocument::Compact));
    };
    client.requestWithId(1, QStringLiteral("test.echo"), padded(64 * 1024));
    client.requestWithId(2, QStringLiteral("test.echo"), padded(kLarge));
    ASSERT_TRUE(waitUntil([&] { return replies.count() == 2; }, 10000));
    client.setDelegate(nullptr);
    EXPECT_EQ(replies.codes.value(1), 0u);
    EXPECT_NE(replies.codes.value(2), 0u) << "a packet over the early share came together before sign-in";

    const qint64 uid = 92;
    ConfigApi::setUid(quint64(uid));
    ConfigApi::setCookie(QStringLiteral("session_id=") + server->createSession(uid));
    ConfigApi::setUploadChunkBytes(kLarge);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("signed-in.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3 * kLarge, 's'));
    }
    std::atomic<quint64> code{99};
    FileClient::uploadFile(path, nullptr, [&](quint64 finished, const QString &) { code = finished; }, QString());
    ASSERT_TRUE(waitUntil([&] { return code != 99; }, 10000));
    EXPECT_EQ(code, quint64(FileClient::Success));
    EXPECT_EQ(server->transportStats().assemblyDrops, 0u);
}


// A messaging channel of the framework's client, with the states it reported.
struct Channel : IMClientDelegate {
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        states.append(state);
    }
    void onMessage(const QString &) override {}
    void onOtherLogin(const QString &) override {}
    bool saw(quint64 state)
    {
        std::lock_guard lock(mutex);
        return states.contains(state);
    }
    // Signs in with the body given (an account's, or a device's of the push engine).
    void signIn(const QJsonObject &body)
    {
        client.setDelegate(this);
        client.login(QString::fromUtf8(QJsonDocument(body).toJson()));
    }
    void signIn(qint64 uid, const QString &session, const QString &device)
    {
        signIn(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("token"), session}, {QStringLiteral("deviceid"), device}});
    }
    std::mutex mutex;
    QList<quint64> states;
    IMClient client; // last: gone before the states it reports to
};

// One account signing in on connection after connection (as a flood of proven connections from
// one address would) holds at most its cap of them: each sign-in past the cap closes the
// account's oldest, so the address's slots stay free for everyone else behind it. The newest
// stay signed in, and another account from the same address signs in beside them.
class UdpAccountSignInTest : public ::testing::Test {
protected:
    void signIn(Channel &channel, qint64 uid, const QString &session, const QString &device)
    {
        channel.signIn(uid, session, device);
    }

    static constexpr int kCap = 2;
    testsupport::TestServer server{[](lumora::ServerConfig &c) { c.maxSignedInPerAccount = kCap; }};
};

TEST_F(UdpAccountSignInTest, OneAccountHoldsAtMostItsCapOfSignedInConnections)
{
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    // A connection the server closed stays closed while the test looks.
    ConfigApi::setReconnectBackoffMs(600000, 600000);
    const qint64 uid = 93;
    const QString session = server->createSession(uid);
    constexpr int kClients = kCap + 3;
    std::vector<std::unique_ptr<Channel>> channels;
    for (int i = 0; i < kClients; ++i) {
        channels.push_back(std::make_unique<Channel>());
        // One device throughout: no "signed in elsewhere" note that a client would close on.
        signIn(*channels.back(), uid, session, QStringLiteral("device-a"));
        ASSERT_TRUE(waitUntil([&] { return channels.back()->saw(IMClient::SignedIn); })) << i;
    }
    // The oldest ones lost their connection to the newer sign-ins, the newest kept theirs.
    for (int i = 0; i < kClients - kCap; ++i)
        EXPECT_TRUE(waitUntil([&] { return channels[size_t(i)]->saw(IMClient::TimedOut); })) << i;
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().peers == kCap; }))
        << server->transportStats().peers << " connections open";
    for (int i = kClients - kCap; i < kClients; ++i)
        EXPECT_FALSE(channels[size_t(i)]->saw(IMClient::TimedOut)) << i;
    EXPECT_TRUE(server->isSignedIn(uid));

    // Another account from the same address: signed in, and nobody else's connection closed.
    Channel other;
    signIn(other, 94, server->createSession(94), QStringLiteral("device-other"));
    ASSERT_TRUE(waitUntil([&] { return other.saw(IMClient::SignedIn) && server->isSignedIn(94); }));
    EXPECT_EQ(server->transportStats().peers, kCap + 1);
    for (int i = kClients - kCap; i < kClients; ++i)
        EXPECT_FALSE(channels[size_t(i)]->saw(IMClient::TimedOut)) << i;
}

// A client's request on a connection of its own, and its outcome (0 answered, 2 timed out).
// With a session, the request is one that needs it.
class OneRequest {
public:
    OneRequest() { m_client.setDelegate(&m_replies); }
    quint64 send(const QString &method, qint64 uid = 0, const QString &session = {})
    {
        ConfigApi::setUid(quint64(uid));
        ConfigApi::setCookie(session.isEmpty() ? QString() : QStringLiteral("session_id=") + session);
        const quint64 id = ++m_next;
        m_client.requestWithId(qint32(id), method, QStringLiteral("{}"));
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
        return id;
    }
    std::optional<quint64> outcome(quint64 id)
    {
        std::lock_guard lock(m_replies.mutex);
        const auto it = m_replies.codes.constFind(id);
        return it == m_replies.codes.cend() ? std::nullopt : std::optional<quint64>(*it);
    }

private:
    Replies m_replies;
    quint64 m_next = 0;
    // Its own client, last: the client's thread reports into the replies until it has gone (a
    // client outliving this object reported a late outcome into the freed replies).
    ReqClient m_client;
};

// Proven connections that never sign in (idle after their hello) fill an address's slots, or
// every slot of the server from other addresses: a new client still gets in, because the
// oldest of them makes way for it, and is told so.
TEST(UdpNeverSignedInTest, ProvenConnectionsThatNeverSignInMakeWayForANewClient)
{
    constexpr int kPerAddress = 6;
    struct Case {
        const char *what;
        QList<QByteArray> from;
        int maxPeers;
    };
    const QList<Case> cases = {
        {"the client's own address full", {QByteArray("127.0.0.1")}, 4095},
        {"every slot of the server taken from other addresses", otherAddresses(2), 2 * kPerAddress},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestServer server{[&](lumora::ServerConfig &config) {
            config.udp.maxPeersPerAddress = kPerAddress;
            config.udp.maxPeers = c.maxPeers;
            config.udp.signInDeadlineMs = 600000;
        }};
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                               SessionRule::None);
        const int attackers = int(c.from.size()) * kPerAddress;
        HalfSentPackets attack(server->port(), c.from, kPerAddress);
        for (int i = 0; i < 200 && attack.pump(20) < attackers; ++i) {
        }
        ASSERT_EQ(attack.pump(0), attackers);
        ASSERT_TRUE(waitUntil([&] {
            const auto now = server->transportStats();
            return now.peers == attackers && now.unproven == 0;
        }));

        OneRequest request;
        const quint64 id = request.send(QStringLiteral("test.echo"));
        for (int i = 0; i < 250 && !request.outcome(id); ++i)
            attack.pump(20);
        EXPECT_EQ(request.outcome(id), std::optional<quint64>(0)) << "the client got no answer (2: timed out)";
        const auto after = server->transportStats();
        EXPECT_GE(after.evictedNotSignedIn, 1u);
        EXPECT_EQ(after.peers, attackers - int(after.evictedNotSignedIn) + 1);
        // Those that made way were told so (ENet's disconnect), not left to time out.
        for (int i = 0; i < 50 && attack.pump(20) > attackers - int(after.evictedNotSignedIn); ++i) {
        }
        EXPECT_EQ(attack.pump(0), attackers - int(after.evictedNotSignedIn));
    }
}

// Connections signed in (a messaging sign-in of an account, requests carrying a valid session)
// never make way: newcomers take the slots of the idle proven ones, oldest first, and once every
// slot of the address is signed in a newcomer is turned away while they all stay.
TEST(UdpNeverSignedInTest, SignedInConnectionsNeverMakeWay)
{
    constexpr int kPerAddress = 6;
    testsupport::TestServer server{[](lumora::ServerConfig &config) {
        config.udp.maxPeersPerAddress = kPerAddress;
        config.udp.signInDeadlineMs = 600000;
    }};
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                           SessionRule::None);
    server->registerMethod(QStringLiteral("test.mine"), [](const ServerRequest &) { return ServerReply::ok(QJsonObject()); },
                           SessionRule::Required);
    ConfigApi::setReconnectBackoffMs(600000, 600000); // a channel the server closed stays closed

    // Two messaging channels signed in, and a request client whose requests carry a session.
    Channel first, second;
    first.signIn(95, server->createSession(95), QStringLiteral("device-95"));
    second.signIn(96, server->createSession(96), QStringLiteral("device-96"));
    ASSERT_TRUE(waitUntil([&] { return first.saw(IMClient::SignedIn) && second.saw(IMClient::SignedIn); }));
    OneRequest vouched;
    const QString session97 = server->createSession(97);
    const quint64 mine = vouched.send(QStringLiteral("test.mine"), 97, session97);
    ASSERT_TRUE(waitUntil([&] { return vouched.outcome(mine).has_value(); }));
    ASSERT_EQ(vouched.outcome(mine), std::optional<quint64>(0));

    // The address's other three slots: idle proven connections.
    constexpr int kAttackers = kPerAddress - 3;
    HalfSentPackets attack(server->port(), {QByteArray("127.0.0.1")}, kAttackers);
    for (int i = 0; i < 200 && attack.pump(20) < kAttackers; ++i) {
    }
    ASSERT_EQ(attack.pump(0), kAttackers);
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().peers == kPerAddress; }));

    // Three newcomers, one after the other: each takes an idle one's slot (the oldest, never
    // the newcomer before it), and then signs in with a request of its session.
    std::vector<std::unique_ptr<OneRequest>> newcomers;
    for (int n = 0; n < kAttackers; ++n) {
        SCOPED_TRACE(n);
        newcomers.push_back(std::make_unique<OneRequest>());
        OneRequest &newcomer = *newcomers.back();
        const quint64 echo = newcomer.send(QStringLiteral("test.echo"));
        for (int i = 0; i < 250 && !newcomer.outcome(echo); ++i)
            attack.pump(20);
        ASSERT_EQ(newcomer.outcome(echo), std::optional<quint64>(0));
        EXPECT_EQ(server->transportStats().evictedNotSignedIn, quint64(n + 1));
        for (int i = 0; i < 50 && attack.pump(20) > kAttackers - n - 1; ++i) {
        }
        EXPECT_EQ(attack.pump(0), kAttackers - n - 1) << "an idle connection made way";
        const qint64 uid = 100 + n;
        const quint64 signedIn = newcomer.send(QStringLiteral("test.mine"), uid, server->createSession(uid));
        ASSERT_TRUE(waitUntil([&] { return newcomer.outcome(signedIn).has_value(); }));
        EXPECT_EQ(newcomer.outcome(signedIn), std::optional<quint64>(0));
    }

    // Every slot signed in: the next newcomer is turned away, and nobody made way for it. Its
    // request ends by its time-out, on the clock, moved past it once the server dropped the
    // newcomer's attempt.
    const testsupport::ManualClock clock;
    const auto before = server->transportStats();
    OneRequest late;
    const quint64 turnedAway = late.send(QStringLiteral("test.echo"));
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().droppedConnects > before.droppedConnects; }));
    clock.advanceMs(ConfigApi::settings().requestTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return late.outcome(turnedAway).has_value(); }));
    EXPECT_EQ(late.outcome(turnedAway), std::optional<quint64>(2)) << "timed out";
    const auto after = server->transportStats();
    EXPECT_GT(after.droppedConnects, before.droppedConnects);
    EXPECT_EQ(after.evictedNotSignedIn, before.evictedNotSignedIn);
    EXPECT_EQ(after.peers, kPerAddress);
    EXPECT_FALSE(first.saw(IMClient::TimedOut));
    EXPECT_FALSE(second.saw(IMClient::TimedOut));
    EXPECT_TRUE(server->isSignedIn(95));
    EXPECT_TRUE(server->isSignedIn(96));
    const quint64 again = vouched.send(QStringLiteral("test.mine"), 97, session97);
    ASSERT_TRUE(waitUntil([&] { return vouched.outcome(again).has_value(); }));
    EXPECT_EQ(vouched.outcome(again), std::optional<quint64>(0));
}

// Connections vouched for by one account's session, on any channel (requests here, and a
// messaging sign-in), are capped per account as messaging sign-ins are: each one past the cap
// closes the account's oldest, so one account opening connection after connection holds its cap
// of slots, not the server's, and a new client still gets its handshake and its answer.
TEST(UdpAccountConnectionsTest, OneAccountsConnectionsOnEveryChannelAreCappedAndANewClientGetsIn)
{
    constexpr int kCap = 3;
    constexpr int kSlots = 6;
    testsupport::TestServer server{[](lumora::ServerConfig &config) {
        config.maxConnectionsPerAccount = kCap;
        config.udp.maxPeers = kSlots;
        config.udp.signInDeadlineMs = 600000;
    }};
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                           SessionRule::None);
    server->registerMethod(QStringLiteral("test.mine"), [](const ServerRequest &) { return ServerReply::ok(QJsonObject()); },
                           SessionRule::Required);
    ConfigApi::setReconnectBackoffMs(600000, 600000); // a channel the server closed stays closed
    const qint64 uid = 98;
    const QString session = server->createSession(uid);

    // As many connections as the server has slots, each vouched for by a request of the session.
    std::vector<std::unique_ptr<OneRequest>> held;
    for (int i = 0; i < kSlots; ++i) {
        SCOPED_TRACE(i);
        held.push_back(std::make_unique<OneRequest>());
        const quint64 id = held.back()->send(QStringLiteral("test.mine"), uid, session);
        ASSERT_TRUE(waitUntil([&] { return held.back()->outcome(id).has_value(); }));
        ASSERT_EQ(held.back()->outcome(id), std::optional<quint64>(0));
    }
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().peers == kCap; }))
        << server->transportStats().peers << " connections open";

    // The account's messaging sign-in counts among them: one more of its oldest makes way.
    Channel channel;
    channel.signIn(uid, session, QStringLiteral("device-98"));
    ASSERT_TRUE(waitUntil([&] { return channel.saw(IMClient::SignedIn); }));
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().peers == kCap; }))
        << server->transportStats().peers << " connections open";
    EXPECT_TRUE(server->isSignedIn(uid));

    // A new client gets its handshake and its answer; nobody had to be turned away.
    const auto before = server->transportStats();
    OneRequest fresh;
    const quint64 echo = fresh.send(QStringLiteral("test.echo"));
    ASSERT_TRUE(waitUntil([&] { return fresh.outcome(echo).has_value(); }));
    EXPECT_EQ(fresh.outcome(echo), std::optional<quint64>(0)) << "2: timed out, turned away";
    EXPECT_EQ(server->transportStats().droppedConnects, before.droppedConnects);
    // The newest of the account's stay served.
    const quint64 again = held.back()->send(QStringLiteral("test.mine"), uid, session);
    ASSERT_TRUE(waitUntil([&] { return held.back()->outcome(again).has_value(); }));
    EXPECT_EQ(held.back()->outcome(again), std::optional<quint64>(0));
    EXPECT_FALSE(channel.saw(IMClient::TimedOut));
}

// A proven connection holds its slot without signing in only until the sign-in deadline: idle
// ones, a request client without a session and a device the push engine signed in that no
// account tied are closed then (and told so; the request client connects again for its next
// request), while a signed-in channel, the device its sign-in tied and a request client with a
// session stay.
TEST(UdpNeverSignedInTest, ConnectionsThatNeverSignInAreClosedAtTheSignInDeadline)
{
    constexpr qint64 kSignInDeadlineMs = 3000;
    testsupport::TestServer server{[](lumora::ServerConfig &config) { config.udp.signInDeadlineMs = kSignInDeadlineMs; }};
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                           SessionRule::None);
    server->registerMethod(QStringLiteral("test.mine"), [](const ServerRequest &) { return ServerReply::ok(QJsonObject()); },
                           SessionRule::Required);
    ConfigApi::setReconnectBackoffMs(600000, 600000); // a channel the server closed stays closed
    const auto deviceSignIn = [](const QString &identifier) {
        return QJsonObject{{QLatin1String(lumora::wire::devicepush::kSignInKey), identifier},
                           {QLatin1String(lumora::wire::devicepush::kLanguageKey), 0}};
    };

    // Those that stay: the device first, then the account's sign-in that ties it.
    Channel tiedDevice, account;
    tiedDevice.signIn(deviceSignIn(QStringLiteral("device-tied")));
    ASSERT_TRUE(waitUntil([&] { return tiedDevice.saw(IMClient::SignedIn); }));
    const QString session = server->createSession(95);
    account.signIn(QJsonObject{
        {QStringLiteral("uid"), 95},
        {QStringLiteral("token"), session},
        {QStringLiteral("deviceid"), QStringLiteral("device-tied")},
        {QStringLiteral("push"),
         QJsonObject{{QStringLiteral("token"),
                      QString::fromLatin1(lumora::DevicePushes::tokenForIdentifier(QStringLiteral("device-tied")).toHex())}}}});
    ASSERT_TRUE(waitUntil([&] { return account.saw(IMClient::SignedIn); }));
    OneRequest withSession;
    const quint64 mine = withSession.send(QStringLiteral("test.mine"), 95, session);
    ASSERT_TRUE(waitUntil([&] { return withSession.outcome(mine).has_value(); }));
    ASSERT_EQ(withSession.outcome(mine), std::optional<quint64>(0));

    // Those that go, all proven after the ones above: the deadline reaches them later.
    Channel untiedDevice;
    untiedDevice.signIn(deviceSignIn(QStringLiteral("device-untied")));
    ASSERT_TRUE(waitUntil([&] { return untiedDevice.saw(IMClient::SignedIn); }));
    OneRequest withoutSession;
    const quint64 echo = withoutSession.send(QStringLiteral("test.echo"));
    ASSERT_TRUE(waitUntil([&] { return withoutSession.outcome(echo).has_value(); }));
    ASSERT_EQ(withoutSession.outcome(echo), std::optional<quint64>(0));
    constexpr int kIdle = 2;
    HalfSentPackets idle(server->port(), {QByteArray("127.0.0.11")}, kIdle);
    for (int i = 0; i < 200 && idle.pump(20) < kIdle; ++i) {
    }
    ASSERT_EQ(idle.pump(0), kIdle);
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().peers == 7; })) << server->transportStats().peers;
    EXPECT_EQ(server->transportStats().expiredSignIns, 0u);

    // The idle ones go last; by then the sweeps have judged every other connection too.
    const qint64 bound = hostile::nowMs() + kSignInDeadlineMs + 15000;
    while (hostile::nowMs() < bound && idle.pump(20) > 0) {
    }
    EXPECT_EQ(idle.pump(0), 0) << "the idle connections were told they are closed";
    ASSERT_TRUE(waitUntil([&] { return untiedDevice.saw(IMClient::TimedOut); }));
    const auto after = server->transportStats();
    EXPECT_EQ(after.expiredSignIns, quint64(kIdle + 2));
    EXPECT_EQ(after.peers, 3);
    EXPECT_FALSE(account.saw(IMClient::TimedOut));
    EXPECT_FALSE(tiedDevice.saw(IMClient::TimedOut));
    EXPECT_TRUE(server->isSignedIn(95));

    // The request clients' next requests are answered: the closed one connects again.
    const quint64 echoAgain = withoutSession.send(QStringLiteral("test.echo"));
    const quint64 mineAgain = withSession.send(QStringLiteral("test.mine"), 95, session);
    ASSERT_TRUE(waitUntil([&] { return withoutSession.outcome(echoAgain) && withSession.outcome(mineAgain); }));
    EXPECT_EQ(withoutSession.outcome(echoAgain), std::optional<quint64>(0));
    EXPECT_EQ(withSession.outcome(mineAgain), std::optional<quint64>(0));
}

} // namespace
