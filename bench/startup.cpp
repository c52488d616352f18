// Start-up of the real app (build/bin/Lumora) against a bare Qt program that shows a
// phone-sized window (bench_bare_window), both started as processes of their own under the
// offscreen platform, in pairs: each repetition starts one of each right after the other (the
// bare window first in every other pair), so a change of the machine's load falls on both, and
// the pair's ratio is the app's time (or memory) over the bare one's. The median of the 9 pairs'
// ratios is printed at the end, beside the medians of each side's times.
//   FirstFrame: exec until the program prints its first-frame line (the app: its tab bar's first
//     frame, with a stored signed-in account against lumora-server); the resident memory (VmRSS)
//     is read at that moment (the program stopped first). Goals: at most 1.3x the bare time, at most 1.5x the bare memory.
//   ScreenshotQuit: `--screenshot FILE --quit-after 0`, exec until the process has ended; its
//     wall time and peak resident memory (ru_maxrss). Goals: at most 1.5x the bare one, both.
// The app home is made once as `scripts/run --demo-account` makes it: lumora-server (port 0,
// demo data on) writes a session of its demo user, lumora-demo-account stores it; the launch
// guide is marked as seen and the privacy consent as accepted, as for a user who launched the app
// before (a first launch shows both). Pin with taskset to keep the runs on the same cores.
// LUMORA_STARTUP_APP=<path of a Lumora binary> measures another build's app against this baseline.
#include "KVAppDefaultsKeys.h"

#include <platform/Paths.h>
#include <platform/UserDefaults.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

QString g_binDir;
std::vector<std::string> g_env; // the children's environment: ours with the app's settings

struct Launch {
    double firstFrameSeconds = -1; // -1: the line never came
    double rssMiB = 0;             // at the first frame
    double exitSeconds = -1;       // -1: not waited for
    double peakRssMiB = 0;
    int status = -1;
};

double residentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = status.readAll();
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : 0;
}

// Starts `program args` with stdout on a pipe. With untilFirstFrame, reads stdout until the
// first-frame line, reads the memory, then kills the process; else waits for its end.
Launch launch(const QString &program, const QStringList &args, bool untilFirstFrame)
{
    Launch out;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argStrings{program.toStdString()};
    for (const QString &a : args)
        argStrings.push_back(a.toStdString());
    std::vector<char *> argv;
    for (auto &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &e : g_env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return out;
    }
    if (untilFirstFrame) {
        std::string seen;
        char buffer[512];
        while (seen.find("lumora: first frame") == std::string::npos) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                break;
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, size_t(n));
        }
        if (seen.find("lumora: first frame") != std::string::npos) {
            out.firstFrameSeconds = double(clock.nsecsElapsed()) / 1e9;
            // Stopped first, so the memory read is the memory at that frame: a program goes on
            // (the app with the work it held for after its first frame) while this reads.
            ::kill(pid, SIGSTOP);
            out.rssMiB = residentMiB(pid);
        }
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!untilFirstFrame) {
        out.exitSeconds = double(clock.nsecsElapsed()) / 1e9;
        out.peakRssMiB = double(usage.ru_maxrss) / 1024.0;
    }
    out.status = status;
    ::close(pipeFds[0]);
    return out;
}

// LUMORA_STARTUP_APP names another build's app to measure (to compare builds); the default is
// the one beside this program.
QString appProgram()
{
    const QString other = qEnvironmentVariable("LUMORA_STARTUP_APP");
    return other.isEmpty() ? g_binDir + QStringLiteral("/Lumora") : other;
}
QString bareProgram() { return g_binDir + QStringLiteral("/bench_bare_window"); }

// One launch of a pair: its time and memory, or the reason it failed.
struct Measured {
    double seconds = -1;
    double memoryMiB = 0;
    const char *failure = nullptr;
};

Measured untilFirstFrame(const QString &program)
{
    const Launch l = launch(program, {QStringLiteral("--report-first-frame")}, true);
    if (l.firstFrameSeconds < 0)
        return {-1, 0, "no first frame within 30 s"};
    return {l.firstFrameSeconds, l.rssMiB, nullptr};
}

Measured screenshotQuit(const QString &program)
{
    const QString shot = QDir::tempPath() + QStringLiteral("/lumora-bench-startup-%1.png").arg(::getpid());
    const Launch l = launch(program, {QStringLiteral("--screenshot"), shot, QStringLiteral("--quit-after"), QStringLiteral("0")},
                            false);
    const bool wrote = QFile::exists(shot);
    QFile::remove(shot);
    if (!WIFEXITED(l.status) || WEXITSTATUS(l.status) != 0 || !wrote)
        return {-1, 0, "the program failed or wrote no screenshot"};
    return {l.exitSeconds, l.peakRssMiB, nullptr};
}

// One pair per repetition: the bare window and the app one right after the other, the bare one
// first in every other pair. The iteration's time is the app's; the counters are both sides' and
// the pair's ratios, whose medians the reporter reads.
void paired(benchmark::State &state, Measured (*measure)(const QString &))
{
    static int pairs = 0;
    for (auto _ : state) {
        const bool bareFirst = pairs++ % 2 == 0;
        Measured bare, app;
        if (bareFirst) {
            bare = measure(bareProgram());
            app = measure(appProgram());
        } else {
            app = measure(appProgram());
            bare = measure(bareProgram());
        }
        if (const char *failure = bare.failure ? bare.failure : app.failure) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(app.seconds);
        state.counters["app_ms"] = app.seconds * 1e3;
        state.counters["bare_ms"] = bare.seconds * 1e3;
        state.counters["time_ratio"] = app.seconds / bare.seconds;
        state.counters["app_MiB"] = app.memoryMiB;
        state.counters["bare_MiB"] = bare.memoryMiB;
        state.counters["memory_ratio"] = bare.memoryMiB > 0 ? app.memoryMiB / bare.memoryMiB : 0;
    }
}

void BM_FirstFrame(benchmark::State &state) { paired(state, untilFirstFrame); }
void BM_ScreenshotQuit(benchmark::State &state) { paired(state, screenshotQuit); }

constexpr int kPairs = 9;
BENCHMARK(BM_FirstFrame)->UseManualTime()->Iterations(1)->Repetitions(kPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotQuit)->UseManualTime()->Iterations(1)->Repetitions(kPairs)->Unit(benchmark::kMillisecond);

// Keeps the medians of the pairs' counters so that the ratios can be printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            for (const auto &[counter, value] : run.counters)
                medians[run.run_name.function_name][counter] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<std::string, double>> medians;

    void printRatio(const char *what, const std::string &name, double timeGoal, double memoryGoal)
    {
        if (!medians.count(name))
            return;
        std::map<std::string, double> &m = medians[name];
        std::printf("%s: time %.2fx (goal <= %.1fx; medians %.1f ms vs %.1f ms); memory %.2fx (goal <= %.1fx; medians %.1f MiB vs %.1f MiB)\n",
                    what, m["time_ratio"], timeGoal, m["app_ms"], m["bare_ms"], m["memory_ratio"], memoryGoal, m["app_MiB"],
                    m["bare_MiB"]);
    }
};

// Makes the app home with a stored signed-in account and starts lumora-server; false with the
// reason on stderr.
bool prepare(const QString &run, QProcess &server)
{
    QFile config(run + QStringLiteral("/server.json"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(R"({"host": "127.0.0.1", "port": 0, "httpHost": "127.0.0.1", "httpPort": 0,
 "demo": {"enabled": true, "sessionFile": "demo-session.json"}})");
    config.close();
    // The demo data, with the signed-in account's session, from lumora-demo's seed step.
    QProcess seed;
    seed.setProcessChannelMode(QProcess::MergedChannels);
    seed.start(g_binDir + QStringLiteral("/lumora-demo"), {QStringLiteral("--seed"), config.fileName()});
    if (!seed.waitForFinished(120000) || seed.exitCode() != 0) {
        std::fprintf(stderr, "startup: lumora-demo --seed failed: %s\n", seed.readAll().constData());
        return false;
    }
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setStandardErrorFile(run + QStringLiteral("/server.log"));
    server.start(g_binDir + QStringLiteral("/lumora-server"), {config.fileName()});
    QByteArray banner;
    while (!banner.contains('\n') && server.waitForReadyRead(30000))
        banner += server.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("UDP ([0-9.]+):(\\d+), HTTP (\\S+)")).match(QString::fromUtf8(banner));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "startup: lumora-server did not start (see %s/server.log)\n", qPrintable(run));
        return false;
    }
    QFile pub(run + QStringLiteral("/server.pub"));
    if (!pub.open(QIODevice::ReadOnly))
        return false;
    const QString publicKey = QString::fromLatin1(pub.readAll().trimmed());
    const QString http = m.captured(3);
    QFile settings(run + QStringLiteral("/LumoraSettings.json"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write(QStringLiteral(R"({"environment": 0,
 "server": {"host": "%1", "port": %2, "publicKey": "%3"},
 "httpHosts": {"files": "%4", "map": "%4"},
 "web": {"hostUrl": "%4", "accountDeletionUrl": "%4/account_deletion.html"}})")
                       .arg(m.captured(1), m.captured(2), publicKey, http)
                       .toUtf8());
    settings.close();

    const QString home = run + QStringLiteral("/home");
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "LUMORA_", 7) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            g_env.emplace_back(*e);
    }
    g_env.push_back("QT_QPA_PLATFORM=offscreen");
    g_env.push_back("LUMORA_HOME=" + home.toStdString());
    g_env.push_back("LUMORA_SETTINGS=" + settings.fileName().toStdString());

    const QString sessionFile = run + QStringLiteral("/demo-session.json");
    for (int i = 0; i < 300 && !QFile::exists(sessionFile); ++i)
        QThread::msleep(100);
    QProcess importer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_HOME"), home);
    env.insert(QStringLiteral("LUMORA_SETTINGS"), settings.fileName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    importer.setProcessEnvironment(env);
    importer.start(g_binDir + QStringLiteral("/lumora-demo-account"), {sessionFile});
    if (!importer.waitForFinished(60000) || importer.exitCode() != 0) {
        std::fprintf(stderr, "startup: lumora-demo-account failed: %s\n", importer.readAllStandardError().constData());
        return false;
    }
    // A returning user: the launch guide was seen and the privacy consent accepted on the first
    // launch (declining it ends the app, so a signed-in user has accepted it; the crash reporter
    // then starts at each launch).
    platform::Paths::setHome(home);
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.reload();
    defaults.setValue(KVUserDefaultsOfLaunchGuideDisplayed, true);
    defaults.setValue(KVUserDefaultsOfPrivacyGuideAgree, true);
    return defaults.synchronize();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_binDir = QCoreApplication::applicationDirPath();
    std::vector<char *> args(argv, argv + argc);
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, aggregates);
    int count = int(args.size());
    QTemporaryDir run;
    QProcess server;
    if (!run.isValid() || !prepare(run.path(), server))
        return 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians of %d pairs (app / bare window, each pair's ratio):\n", kPairs);
    reporter.printRatio("first frame (stored account)", "BM_FirstFrame", 1.3, 1.5);
    reporter.printRatio("--screenshot --quit-after 0", "BM_ScreenshotQuit", 1.5, 1.5);
    benchmark::Shutdown();
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
