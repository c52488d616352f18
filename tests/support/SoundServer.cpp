#include "SoundServer.h"

#include "ChildProcess.h"
#include "TiedChild.h"

#include <platform/VideoFrames.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr int kAnswerBoundMs = 15000;
// How long the sound effects are given to end, and Qt Multimedia to let go of the stopped server
// (each takes far less).
constexpr int kReleaseBoundMs = 10000;

struct Server {
    pid_t pid = -1;
    std::unique_ptr<QTemporaryDir> runtime;
    QString problem;
};

Server &server()
{
    static Server s;
    return s;
}

// Whether a sound server answers this process's environment.
bool serverAnswers(const QString &pactl, const QProcessEnvironment &environment)
{
    ChildProcess probe;
    if (!probe.start(pactl, {QStringLiteral("info")}, environment, ChildProcess::Output::MergeStderr))
        return false;
    if (!probe.waitForFinished(5000)) {
        probe.kill();
        return false;
    }
    return !probe.crashed() && probe.exitCode() == 0;
}

// A child tied to this process (TiedChild.h): it ends with it even when this process dies.
pid_t startServer(const QString &program, const QString &runtime, const QString &notifyPath)
{
    std::vector<QByteArray> args{QFile::encodeName(program),
                                 "-n",
                                 "--daemonize=no",
                                 "--exit-idle-time=-1",
                                 "--disallow-exit",
                                 "--use-pid-file=no",
                                 "--load=module-native-protocol-unix",
                                 "--load=module-null-sink",
                                 "--load=module-null-source"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Its cookie and configuration stay in the run's folder, not the user's home.
    env.insert(QStringLiteral("HOME"), runtime);
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath);
    std::vector<QByteArray> envs;
    for (const QString &e : env.toStringList())
        envs.push_back(e.toLocal8Bit());
    return startTiedChild(std::move(args), &envs, false);
}

} // namespace

// libpulse names each loop thread "threaded-ml".
int soundLibraryThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task) + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "threaded-ml")
            ++count;
    }
    return count;
}

namespace {
// This process's sockets (their "socket:[inode]" names) connected to the server listening at
// `path`: Qt Multimedia's connections and any other client's in the process (GStreamer's).
QSet<QByteArray> connectionsTo(const QByteArray &path)
{
    QSet<QByteArray> found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int fd = entry.toInt(&number);
        char link[64] = {};
        if (!number || ::readlink(QFile::encodeName(fds.filePath(entry)).constData(), link, sizeof link - 1) <= 0
            || qstrncmp(link, "socket:", 7) != 0)
            continue;
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sun_family == AF_UNIX
            && path == QByteArray(peer.sun_path))
            found.insert(QByteArray(link));
    }
    return found;
}

// Whether one of `sockets` is still open in this process.
bool anyOpen(const QSet<QByteArray> &sockets)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char link[64] = {};
        if (::readlink(QFile::encodeName(fds.filePath(entry)).constData(), link, sizeof link - 1) > 0
            && sockets.contains(QByteArray(link)))
            return true;
    }
    return false;
}

// Runs the event loop until `done`, bounded; answers done(). The 10 ms ticks only look: what
// brings it about arrives through the event loop (Qt's posted events, a sound's end).
template <typename Done>
bool runEventsUntil(Done done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&loop, &done] {
        if (done())
            loop.quit();
    });
    tick.start(10);
    QTimer::singleShot(kReleaseBoundMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
} // namespace

QString soundServerProblem() { return server().problem; }

bool ownsSoundServer() { return server().pid > 0; }

void ensureSoundServer()
{
    Server &s = server();
    if (s.pid > 0)
        return;
    s.problem.clear();
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pactl.isEmpty() || pulseaudio.isEmpty()) {
        s.problem = QStringLiteral("pulseaudio and pactl are not installed (scripts/install-deps)");
        qWarning("sound server: %s", qPrintable(s.problem));
        return;
    }
    if (serverAnswers(pactl, QProcessEnvironment::systemEnvironment()))
        return; // the machine's own

    s.runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-sound-XXXXXX"));
    if (!s.runtime->isValid()) {
        s.problem = QStringLiteral("no folder for the sound server");
        qWarning("sound server: %s", qPrintable(s.problem));
        return;
    }
    QFile::setPermissions(s.runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The server says when it is ready on a datagram socket (NOTIFY_SOCKET), so the wait below
    // sleeps on that socket rather than polling the server.
    const QString notifyPath = s.runtime->path() + QStringLiteral("/notify");
    const int notifyFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(notifyPath);
    qstrncpy(address.sun_path, encoded.constData(), sizeof address.sun_path);
    ::bind(notifyFd, reinterpret_cast<sockaddr *>(&address), sizeof address);

    s.pid = startServer(pulseaudio, s.runtime->path(), notifyPath);
    if (s.pid <= 0) {
        ::close(notifyFd);
        s.problem = QStringLiteral("pulseaudio could not be started");
        qWarning("sound server: %s", qPrintable(s.problem));
        return;
    }
    const QString address_ = QStringLiteral("unix:") + s.runtime->path() + QStringLiteral("/pulse/native");
    qputenv("PULSE_SERVER", address_.toLocal8Bit());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QElapsedTimer waited;
    waited.start();
    bool answered = false;
    while (!answered && waited.elapsed() < kAnswerBoundMs) {
        pollfd ready{notifyFd, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char message[256];
            (void)::recv(notifyFd, message, sizeof message, 0);
        }
        int status = 0;
        if (::waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.pid = -1;
            break;
        }
        answered = serverAnswers(pactl, env);
    }
    ::close(notifyFd);
    if (!answered) {
        s.problem = QStringLiteral("the private pulseaudio did not answer");
        qWarning("sound server: %s", qPrintable(s.problem));
        stopSoundServer();
        qunsetenv("PULSE_SERVER");
    }
}

void stopSoundServer()
{
    Server &s = server();
    if (s.pid > 0) {
        // The sound effects end first: one still feeding a stream of the gone server makes this
        // Qt leave the sound library locked, and its teardown below would never end. (A player is
        // not deleted instead: this Qt lets a stopped player's stream report to it afterwards.)
        const bool app = QCoreApplication::instance() != nullptr;
        if (app && !runEventsUntil([] { return !platform::soundFilePlaying(); }))
            qWarning("sound server: a sound effect still plays as the server stops");
        const QSet<QByteArray> connections =
            s.runtime ? connectionsTo(QFile::encodeName(s.runtime->path() + QStringLiteral("/pulse/native")))
                      : QSet<QByteArray>();
        stopTiedChild(s.pid);
        s.pid = -1;
        // Qt Multimedia 6.4 ends its connection to the server (its destructors at exit) without
        // the sound library's lock while the library's thread runs. Left to exit, that thread
        // was still handling the stopped server's goodbye as the connection was freed under it,
        // and the process aborted after its tests passed. Losing the server here instead, each
        // library thread closes its connection once it has handled the loss, having first posted
        // Qt's own ending of that connection (which joins the thread) to the event loop, run here
        // until every connection is closed and once more after; nothing of it is left for exit.
        if (app) {
            const bool closed = runEventsUntil([&connections] { return !anyOpen(connections); });
            QCoreApplication::processEvents();
            if (!closed) {
                s.problem = QStringLiteral("a connection to the sound server stayed open after the server stopped");
                qWarning("sound server: %s", qPrintable(s.problem));
            }
        }
    }
    s.runtime.reset();
}

} // namespace testsupport
