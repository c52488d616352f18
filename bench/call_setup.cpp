// Call set-up, from the call button's sequence to the call screen's media client reporting
// onJoin 0 (the interpreter in the room and the media link up), against its floor measured in the
// same run, which makes the same hand-offs bare: one request round trip, one two-client join, and
// a plain screen opened in a window of its own and painted.
//
// - BM_CallSetUp: the sequence the home page's call button runs (KVCallStartHelper: the pre-call
//   check, "translate.User.Call.callInterpreter" through KVUdpNetwork, the verdict), the call
//   manager opening the call window with the call screen, whose client connects and joins; the
//   server's call service opens the room and rings an interpreter's side that answers at once
//   (it joins the room the moment it rings). The main thread waits in its event loop, as the
//   app's does. Each call is ended (untimed) before the next.
// - BM_BareRequestRoundTrip: an echo method through the same request channel (KVUdpNetwork).
// - BM_BareTwoClientJoin: a room opened directly on the room service and two conference clients
//   joining it, until the first reports onJoin 0.
// - BM_BareScreenOpenedAndPainted: a new window with a plain screen, until its first paint.
// - BM_CallScreenOpened: the main thread's part of the set-up alone: the call manager opening the
//   window with a new call screen, up to its return.
// Prints set-up / (round trip + join + screen) at the end (goal: at most 1.5), and where BM_CallSetUp's
// time goes: the median moment of each step, from the tap.
#include "KVAccountManager.h"
#include "KVApp.h"
#include "KVAppChannelDelegate.h"
#include "KVAppSettings.h"
#include "KVCallClient.h"
#include "KVCallStartHelper.h"
#include "KVFaceTimeManager.h"
#include "KVUdpConfig.h"
#include "KVUdpNetwork.h"
#include "app_bench_support.h"
#include "server_bench_support.h"
#include "widgets_bench_main.h"

#include <CallService.h>
#include <LumoraServer.h>
#include <RTCP2pClient.h>
#include <RTCSettings.h>
#include <RoomService.h>
#include <ServerFaultHook.h>
#include <ServerMethods.h>
#include <UserService.h>

#include <platform/MediaAuthorization.h>
#include <platform/Paths.h>
#include <platform/ui/Animation.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include "KeptRunsReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr qint64 kCallerUid = 7801;

lumora::LumoraServer *g_server = nullptr;
lumora::ServerMethods *g_methods = nullptr;
platform::ViewController *g_screen = nullptr;

// What the benchmarks run against, let go of in order before the application goes.
struct CallWorld {
    std::unique_ptr<lumora::LumoraServer> server;
    std::unique_ptr<lumora::ServerMethods> methods;
    std::unique_ptr<KVAppChannelDelegate> channels;
    std::unique_ptr<platform::Window> window;
    ~CallWorld()
    {
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        KVUdpNetwork::shared().setCallbackDelegate(nullptr);
        KVCallClientFactory::setCurrent(nullptr);
        if (server)
            server->stop();
        methods.reset();
        server.reset();
    }
};

// Runs the main thread's event loop until the flag is set (the one who sets it wakes the loop).
void runUntil(const std::atomic<bool> &flag, QEventLoop &loop)
{
    while (!flag.load())
        loop.exec();
}

void wake(QEventLoop *loop)
{
    QMetaObject::invokeMethod(loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
}

// The moments of one set-up's steps, each kept the first time it happens (any thread), read
// between iterations.
enum SetUpStep { kReplyReady, kClientMade, kJoinSent, kCallerAlone, kRung, kPeerIn, kLinkUp, kMainBack, kSetUpSteps };
const char *const kSetUpStepNames[kSetUpSteps] = {
    "the server's reply ready", "the call screen's client made", "the caller's join sent",
    "the caller alone in the room", "the interpreter's side rung", "the interpreter in (caller told)",
    "the media link up (onJoin 0)", "the main thread back from its wait",
};

struct SetUpSteps {
    std::atomic<bool> timing{false};
    std::atomic<qint64> at[kSetUpSteps] = {};
    std::chrono::steady_clock::time_point start;
    std::array<std::vector<double>, kSetUpSteps> ms; // per step, one entry per iteration (-1: none)

    void begin()
    {
        for (auto &a : at)
            a = 0;
        start = std::chrono::steady_clock::now();
        timing = true;
    }
    void mark(SetUpStep step)
    {
        if (!timing.load())
            return;
        qint64 none = 0;
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        at[step].compare_exchange_strong(none, std::max<qint64>(ns, 1));
    }
    void end()
    {
        timing = false;
        for (int i = 0; i < kSetUpSteps; ++i)
            ms[i].push_back(at[i] ? at[i] / 1e6 : -1);
    }
    void print()
    {
        if (ms[0].empty())
            return;
        std::printf("call set-up steps, median ms from the tap (%zu set-ups):\n", ms[0].size());
        for (int i = 0; i < kSetUpSteps; ++i) {
            std::vector<double> v;
            std::copy_if(ms[i].begin(), ms[i].end(), std::back_inserter(v), [](double x) { return x >= 0; });
            if (v.empty()) {
                std::printf("  %-36s never\n", kSetUpStepNames[i]);
                continue;
            }
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            std::printf("  %-36s %7.3f  (%zu of %zu)\n", kSetUpStepNames[i], v[v.size() / 2], v.size(), ms[i].size());
        }
    }
};

SetUpSteps g_steps;

// Notes the moment the server's reply is ready to go (a worker).
class ReplyWatch : public lumora::ServerFaultHook {
public:
    bool takeReply(const lumora::ServerRequest &, const QByteArray &, std::function<void(quint64, const QByteArray &)>) override
    {
        g_steps.mark(kReplyReady);
        return false;
    }
};

// The interpreter's side: joins the call's room the moment the call rings, leaves when it ends.
class AnsweringDesk : public lumora::InterpreterDesk {
public:
    void ring(const Ring &ring) override
    {
        g_steps.mark(kRung);
        auto client = std::make_unique<RTCP2pClient>();
        client->connect(ring.service);
        client->join(ring.interpreterId, qint32(ring.room));
        std::lock_guard lock(m_mutex);
        m_clients[ring.recordId] = std::move(client);
    }
    void switchedToVoice(qint64) override {}
    void ended(qint64 recordId) override
    {
        std::unique_ptr<RTCP2pClient> gone;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_clients.find(recordId);
            if (it == m_clients.end())
                return;
            gone = std::move(it->second);
            m_clients.erase(it);
        }
        gone->close();
    }

private:
    std::mutex m_mutex;
    std::map<qint64, std::unique_ptr<RTCP2pClient>> m_clients;
};

// Hands the call screen's delegate calls on, and notes the first onJoin 0.
class JoinWatch : public RTCP2pClientDelegate {
public:
    RTCP2pClientDelegate *screen = nullptr;
    std::atomic<bool> joined{false};
    QEventLoop *loop = nullptr;

    void onJoin(quint64 code) override
    {
        if (code == 0)
            g_steps.mark(kLinkUp);
        if (screen)
            screen->onJoin(code);
        if (code == 0 && !joined.exchange(true) && loop)
            wake(loop);
    }
    void onClose(quint64 code) override { forward([code](RTCP2pClientDelegate *d) { d->onClose(code); }); }
    void onChatStart(quint64 v) override { forward([v](RTCP2pClientDelegate *d) { d->onChatStart(v); }); }
    void onFirstFrame() override { forward([](RTCP2pClientDelegate *d) { d->onFirstFrame(); }); }
    void onNetStat(quint64 s) override { forward([s](RTCP2pClientDelegate *d) { d->onNetStat(s); }); }
    void notifyMediaStart(bool video, quint64 reason) override
    {
        forward([=](RTCP2pClientDelegate *d) { d->notifyMediaStart(video, reason); });
    }
    void notifyMediaStop(bool video, quint64 reason) override
    {
        forward([=](RTCP2pClientDelegate *d) { d->notifyMediaStop(video, reason); });
    }
    void onNotify(const QString &text) override { forward([text](RTCP2pClientDelegate *d) { d->onNotify(text); }); }
    void onRequest(qint64 peer) override
    {
        g_steps.mark(kCallerAlone);
        forward([peer](RTCP2pClientDelegate *d) { d->onRequest(peer); });
    }
    void onAccept(qint64 peer) override { forward([peer](RTCP2pClientDelegate *d) { d->onAccept(peer); }); }
    void onVerified(qint64 peer, bool video) override
    {
        g_steps.mark(kPeerIn);
        forward([=](RTCP2pClientDelegate *d) { d->onVerified(peer, video); });
    }

private:
    template <typename F>
    void forward(F f)
    {
        if (screen)
            f(screen);
    }
};

JoinWatch g_watch;

// The conference framework's client, with the watch between it and the call screen.
class WatchedClient : public KVConferenceCallClient {
public:
    void join(qint64 uid, qint32 roomid) override
    {
        g_steps.mark(kJoinSent);
        KVConferenceCallClient::join(uid, roomid);
    }
    void setDelegate(RTCP2pClientDelegate *delegate) override
    {
        g_watch.screen = delegate;
        KVConferenceCallClient::setDelegate(delegate ? &g_watch : nullptr);
    }
};

class WatchedFactory : public KVConferenceCallFactory {
public:
    std::unique_ptr<KVCallClient> makeClient() override
    {
        g_steps.mark(kClientMade);
        return std::make_unique<WatchedClient>();
    }
};

// Ends the open call and waits until the server has ended it too (its interpreter gone).
void endCall(QEventLoop &loop)
{
    KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
    while (!g_methods->calls().runningCalls().isEmpty() || KVFaceTimeManager::sharedManager().curFaceTimeWindow()
           || KVUdpNetwork::shared().pendingCount() != 0) {
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void BM_CallSetUp(benchmark::State &state)
{
    QEventLoop loop;
    g_watch.loop = &loop;
    const KVApp &app = KVApp::shared();
    const KVCallFlowLinks links{app.screenLinks(), app.chargeLinks()};
    for (auto _ : state) {
        g_watch.joined = false;
        g_steps.begin();
        KVCallStartHelper::checkAccessAndBuildCall(links, g_screen);
        runUntil(g_watch.joined, loop);
        g_steps.mark(kMainBack);
        state.PauseTiming();
        g_steps.end();
        endCall(loop);
        state.ResumeTiming();
    }
    g_watch.loop = nullptr;
}

// The main thread's share of the set-up on its own: the call manager opening the window with a
// new call screen (views, tone, client made and told to join), up to its return.
void BM_CallScreenOpened(benchmark::State &state)
{
    QEventLoop loop;
    quint32 room = 800000;
    for (auto _ : state) {
        state.PauseTiming();
        const auto invitation = g_server->rooms().openRoom(++room, kCallerUid, 50998, false);
        state.ResumeTiming();
        KVFaceTimeManager::sharedManager().showFacetimeViewWithChatUser(
            nullptr, true, KVFaceTimeManager::FacetimeTypeVoice,
            KVFaceTimeConfig{QStringLiteral("1"), QString::number(room), invitation ? invitation->callerService : QString()});
        state.PauseTiming();
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        g_server->rooms().closeRoom(room);
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
        state.ResumeTiming();
    }
}

void BM_BareRequestRoundTrip(benchmark::State &state)
{
    KVUdpNetwork &net = KVUdpNetwork::shared();
    QEventLoop loop;
    const QJsonObject body{{QStringLiteral("from"), QStringLiteral("CN")}, {QStringLiteral("to"), QStringLiteral("TH")}};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        net.reqWithInterface(QStringLiteral("bench.echo"), body, [&](quint64 status, qint32, const QString &, const QJsonValue &) {
            if (status != 0)
                std::fprintf(stderr, "request failed\n");
            done = true;
            loop.quit();
        });
        runUntil(done, loop);
    }
}

// The caller's side of a bare join: wakes the loop at onJoin 0.
class BareJoin : public RTCP2pClientDelegate {
public:
    std::atomic<bool> joined{false};
    QEventLoop *loop = nullptr;
    void onJoin(quint64 code) override
    {
        if (code == 0 && !joined.exchange(true))
            wake(loop);
    }
};

void BM_BareTwoClientJoin(benchmark::State &state)
{
    conference::RoomService &rooms = g_server->rooms();
    QEventLoop loop;
    quint32 room = 900000;
    for (auto _ : state) {
        ++room;
        const auto invitation = rooms.openRoom(room, kCallerUid, 50999, false);
        if (!invitation) {
            state.SkipWithError("the room service refused the room");
            return;
        }
        BareJoin watch;
        watch.loop = &loop;
        RTCP2pClient caller, callee;
        caller.setDelegate(&watch);
        caller.connect(invitation->callerService);
        caller.join(kCallerUid, qint32(room));
        callee.connect(invitation->calleeService);
        callee.join(50999, qint32(room));
        runUntil(watch.joined, loop);
        state.PauseTiming();
        caller.close();
        callee.close();
        rooms.closeRoom(room);
        state.ResumeTiming();
    }
}

// A screen opened as the call screen is, bare: a new window with a plain screen as its root,
// made key and visible, until its first paint.
void BM_BareScreenOpenedAndPainted(benchmark::State &state)
{
    QEventLoop loop;
    for (auto _ : state) {
        auto window = std::make_unique<platform::Window>();
        auto *screen = new platform::ViewController;
        PaintWatch watch;
        std::atomic<bool> painted{false};
        watch.onPainted = [&] {
            painted = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        };
        qApp->installEventFilter(&watch);
        window->setRootViewController(screen);
        watch.target = screen->view();
        window->makeKeyAndVisible();
        runUntil(painted, loop);
        qApp->removeEventFilter(&watch);
        state.PauseTiming();
        window.reset();
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_CallSetUp)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CallScreenOpened)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareRequestRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareTwoClientJoin)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareScreenOpenedAndPainted)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The app signed in to an in-process server with the app's server methods, an interpreter whose
// side answers at once, and a calling screen in the app's window.
bool setUpCallWorld(QTemporaryDir &home, CallWorld &world)
{
    platform::Paths::setHome(home.path());
    world.server = startBenchServer(home.path() + QStringLiteral("/server"));
    if (!world.server)
        return false;
    lumora::LumoraServer *server = world.server.get();
    g_server = server;
    world.methods = std::make_unique<lumora::ServerMethods>(*server);
    lumora::ServerMethods &methods = *world.methods;
    g_methods = &methods;
    server->registerMethod(QStringLiteral("bench.echo"),
                           [](const lumora::ServerRequest &r) { return lumora::ServerReply::ok(r.body); },
                           lumora::SessionRule::None);
    if (!methods.users().createUser(QStringLiteral("13900007801"), QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese,
                                    kCallerUid) ||
        !methods.users().setBalance(kCallerUid, 1000000000) || !methods.calls().addInterpreter(QStringLiteral("素帕"))) {
        std::fprintf(stderr, "the caller or the interpreter could not be made\n");
        return false;
    }
    methods.calls().setInterpreterDesk(std::make_shared<AnsweringDesk>());
    server->setFaultHook(std::make_shared<ReplyWatch>());

    world.channels = signInToBenchServer(
        *server, server->port(), kCallerUid,
        QJsonObject{{QStringLiteral("conference"), QJsonObject{{QStringLiteral("server"), server->rooms().serviceAddress()}}}});
    if (!world.channels)
        return false;

    using platform::MediaAuthorization;
    MediaAuthorization::setAuthorizationStatus(platform::MediaType::Video, platform::AuthorizationStatus::Authorized);
    MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio, platform::AuthorizationStatus::Authorized);
    // The calls carry no device sound: silence in, nowhere out, no camera.
    RTCSettings::setCallDevicesFactory([] { return RTCSettings::CallDevices{}; });
    // The window's slides are not on the way to the join; they only slow the untimed ends.
    platform::Animation::setAnimationsEnabled(false);
    static WatchedFactory factory;
    KVCallClientFactory::setCurrent(&factory);

    world.window = std::make_unique<platform::Window>();
    g_screen = new platform::ViewController;
    world.window->setRootViewController(new platform::NavigationController(g_screen));
    world.window->makeKeyAndVisible();
    platform::Window::setAppDelegateWindow(world.window.get());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    CallWorld world;
    if (!setUpCallWorld(home, world))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_steps.print();
    const double setUp = reporter.realTime("BM_CallSetUp");
    const double floor = reporter.realTime("BM_BareRequestRoundTrip") + reporter.realTime("BM_BareTwoClientJoin")
                         + reporter.realTime("BM_BareScreenOpenedAndPainted");
    if (setUp > 0 && floor > 0)
        std::printf("call set-up / (bare round trip + bare join + bare screen opened and painted): %.2f (goal <= 1.5)\n",
                    setUp / floor);
    benchmark::Shutdown();
    return 0;
}
