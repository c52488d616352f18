// What a user feels over a slow, lossy link: the app talks to its in-process server through a
// relay (tests/support/LossyUdpRelay) that delays each datagram 50 ms each way and loses 1 % of
// them both ways, so ENet's resends are part of what is measured.
//
// - send: a chat message handed to the send line (QNSendMessageManager, the open chat screen its
//   delegate) until its acknowledgement reaches the line's observers on the main thread (the
//   row's state already changed by the screen);
// - history: the open chat screen asks the server for the next older page (the pull at the top
//   of its table) until the page's rows are in the table and it has painted them.
// Each is a few hundred rounds one after another; median and 99th percentile of each, against
// the link's round trip measured in the same run (a bare UDP echo through a relay with the same
// delay and no loss). Goals: median <= round trip + 10 ms; p99 <= 3 round trips.
// The main thread sleeps in its event loop throughout, as the app's does.
//
//   bench_felt_latency [--rounds N] [--delay-ms D] [--loss SHARE]
#include "KVApp.h"
#include "KVContactItem.h"
#include "KVControllerPushHelper.h"
#include "KVMessageDBHelper.h"
#include "KVMessageItem.h"
#include "KVUdpNetwork.h"
#include "QNMT_BaseChatController.h"
#include "QNSendMessageManager.h"
#include "QNSendMessageManagerDelegate.h"
#include "app_bench_support.h"
#include "server_bench_support.h"
#include "widgets_bench_main.h"

#include <LossyUdpRelay.h>
#include <LumoraServer.h>
#include <MessageService.h>
#include <ServerMethods.h>

#include <platform/Paths.h>
#include <platform/ui/Animation.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/Window.h>

#include <QApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr qint32 kUid = 7301;
constexpr int kPageSize = 15; // what the chat screen asks the server for per page
constexpr qint64 kBoundMs = 60000; // a round that takes longer ends the run

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Spread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

bool waitFor(const std::function<bool()> &condition) { return runUntil(condition, kBoundMs); }

// The link's own round trip: a bare UDP echo behind a relay with the same delay, no loss.
double linkRoundTripMs(qint64 delayMs, int rounds)
{
    const int echoFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int clientFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(echoFd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    ::bind(clientFd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in echoAddr{};
    socklen_t length = sizeof echoAddr;
    ::getsockname(echoFd, reinterpret_cast<sockaddr *>(&echoAddr), &length);
    testsupport::LossyUdpRelay relay(ntohs(echoAddr.sin_port));
    relay.setDelay(delayMs);
    sockaddr_in relayAddr = local;
    relayAddr.sin_port = htons(relay.port());
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char data[2048];
        pollfd p{echoFd, POLLIN, 0};
        while (!stop.load()) {
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(echoFd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n > 0)
                ::sendto(echoFd, data, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    });
    std::vector<double> ms;
    char data[2048];
    const char ping[64] = "ping";
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        ::sendto(clientFd, ping, sizeof ping, 0, reinterpret_cast<sockaddr *>(&relayAddr), sizeof relayAddr);
        pollfd p{clientFd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0 || ::recv(clientFd, data, sizeof data, 0) <= 0)
            break;
        ms.push_back(msSince(start));
    }
    stop = true;
    echo.join();
    ::close(echoFd);
    ::close(clientFd);
    return ms.empty() ? 0 : spreadOf(ms).median;
}

// Sees the acknowledgements of the send line.
class SendWatch : public QNSendMessageManagerDelegate {
public:
    void sendMessageBeginSending(const QString &, qint32, bool) override {}
    void sendMessageFinishWithGuid(const QString &guid, qint64, qint64, qint32) override { finished = guid; }
    void sendMessageFailWithGuid(const QString &guid, qint32) override { failed = guid; }
    QString finished;
    QString failed;
};

struct World {
    std::unique_ptr<lumora::LumoraServer> server;
    std::unique_ptr<lumora::ServerMethods> methods;
    std::unique_ptr<testsupport::LossyUdpRelay> relay;
    std::unique_ptr<KVAppChannelDelegate> channels;
    std::unique_ptr<platform::Window> window;
    QPointer<QNMT_BaseChatController> chat;
};

bool setUp(QTemporaryDir &home, World &world, qint64 delayMs, int historyMessages)
{
    platform::Paths::setHome(home.path());
    world.server = startBenchServer(home.path() + QStringLiteral("/server"));
    if (!world.server)
        return false;
    world.methods = std::make_unique<lumora::ServerMethods>(*world.server);
    // The conversation's past on the server, none of it in the app's store: every page the
    // screen asks for comes over the link.
    const qint64 start = 1700000000;
    for (int i = 0; i < historyMessages; ++i)
        world.methods->messages().addHistory(kUid, i % 2 == 0,
                                             QJsonObject{{QStringLiteral("type"), QStringLiteral("0")},
                                                         {QStringLiteral("content"), QStringLiteral("历史消息 %1").arg(i)}},
                                             start + i * 30, true);
    world.relay = std::make_unique<testsupport::LossyUdpRelay>(world.server->port());
    world.relay->setDelay(delayMs);

    world.channels = signInToBenchServer(*world.server, world.relay->port(), kUid, {}, [](KVAccount &account) {
        account.sellerInfo = std::make_shared<KVAccountSellerItem>();
        account.sellerInfo->serviceUid = QString::number(lumora::ServerMethods::kServiceUid);
        account.sellerInfo->serviceName = QStringLiteral("客服");
    });
    if (!world.channels)
        return false;
    platform::Animation::setAnimationsEnabled(false);

    world.window = std::make_unique<platform::Window>();
    auto *navigation = new platform::NavigationController(new platform::ViewController);
    world.window->setRootViewController(navigation);
    world.window->makeKeyAndVisible();
    platform::Window::setAppDelegateWindow(world.window.get());
    auto contact = std::make_shared<KVContactItem>();
    contact->groupId = lumora::MessageService::chatIdForVisitor(kUid);
    contact->contactId = lumora::ServerMethods::kServiceUid;
    contact->setNickname(QStringLiteral("客服"));
    world.chat =
        KVControllerPushHelper::chatViewCtlWithContactItem(KVApp::shared().chatLinks(), contact, navigation, false);
    return bool(world.chat);
}

// One message from the send line's hand-over to its acknowledgement; -1 when it failed.
double sendRound(SendWatch &watch, int n)
{
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = lumora::MessageService::chatIdForVisitor(kUid);
    m->fromId = kUid;
    m->isMyMsg = true;
    m->msgType = KVMessageTypeText;
    m->guid = QUuid::createUuid().toString(QUuid::Id128);
    m->content = QStringLiteral("第 %1 条消息").arg(n);
    m->status = KVMessageStatusQueued;
    if (!KVMessageDBHelper::insertMessage(m))
        return -1;
    const auto start = Clock::now();
    QNSendMessageManager::shared().sendMessage(m, 1);
    if (!waitFor([&] { return watch.finished == m->guid || watch.failed == m->guid; }) || watch.failed == m->guid)
        return -1;
    return msSince(start);
}

// One older page from the screen's pull to its rows painted; -1 when none came.
double historyRound(World &world)
{
    QNMT_BaseChatController *chat = world.chat;
    // An older page puts rows at the head of the table.
    const KVMessageItemPtr top = chat->messageArray().isEmpty() ? nullptr : chat->messageArray().first();
    PaintWatch watch;
    watch.target = chat->messageTableView();
    watch.ready = [chat, top] { return !chat->messageArray().isEmpty() && chat->messageArray().first() != top; };
    qApp->installEventFilter(&watch);
    const auto start = Clock::now();
    chat->freshMorePersonalMessage();
    // The rows are in, and the table has painted since.
    const bool painted = waitFor([&] { return watch.painted; });
    qApp->removeEventFilter(&watch);
    if (!painted)
        return -1;
    const double ms = msSince(start);
    // The next pull comes from the top of the table again (untimed).
    chat->messageTableView()->setContentOffset(QPointF(0, 0), false);
    QCoreApplication::processEvents();
    return ms;
}

void report(const char *what, const std::vector<double> &ms, double rtt)
{
    if (ms.empty()) {
        std::printf("%s: no rounds\n", what);
        return;
    }
    const Spread s = spreadOf(ms);
    std::printf("%-8s %4zu rounds: median %.1f ms (goal <= %.1f: %s), p99 %.1f ms (goal <= %.1f: %s), max %.1f ms\n", what,
                ms.size(), s.median, rtt + 10, s.median <= rtt + 10 ? "met" : "NOT met", s.p99, 3 * rtt,
                s.p99 <= 3 * rtt ? "met" : "NOT met", s.max);
}

double loadAverage()
{
    double load = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 300;
    qint64 delayMs = 50;
    double loss = 0.01;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(10, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--delay-ms"))
            delayMs = std::max(0, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--loss"))
            loss = std::atof(argv[i + 1]);
    }
    std::printf("load average at start %.1f; %d rounds each; %lld ms each way, %.1f %% lost each way\n", loadAverage(), rounds,
                static_cast<long long>(delayMs), loss * 100);

    QTemporaryDir home;
    World world;
    if (!setUp(home, world, delayMs, (rounds + 4) * kPageSize)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    const double rtt = linkRoundTripMs(delayMs, 50);
    std::printf("link round trip (bare UDP echo through the relay, no loss): median %.1f ms\n", rtt);

    SendWatch sendWatch;
    QNSendMessageManager::shared().addObserver(&sendWatch);
    // Warm-up without loss: the connection made, the first page and the first send done.
    if (historyRound(world) < 0 || sendRound(sendWatch, 0) < 0) {
        std::fprintf(stderr, "warm-up failed\n");
        return 1;
    }
    world.relay->setLoss(loss);

    std::vector<double> sends;
    std::vector<double> pages;
    // Alternated, so that both see the same moments of the machine's load.
    for (int i = 0; i < rounds; ++i) {
        const double sent = sendRound(sendWatch, i + 1);
        const double page = historyRound(world);
        if (sent < 0 || page < 0) {
            std::fprintf(stderr, "round %d failed (send %.1f, page %.1f)\n", i, sent, page);
            return 1;
        }
        sends.push_back(sent);
        pages.push_back(page);
    }
    QNSendMessageManager::shared().removeObserver(&sendWatch);
    std::printf("datagrams lost by the relay: %llu\n", static_cast<unsigned long long>(world.relay->dropped()));
    report("send", sends, rtt);
    report("history", pages, rtt);
    std::printf("load average at end %.1f\n", loadAverage());

    platform::Window::setAppDelegateWindow(nullptr);
    world.window.reset();
    return 0;
}
