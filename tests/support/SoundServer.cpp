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
// How long Qt Multimedia is given to let go of the stopped server (it takes milliseconds).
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
// Runs the event loop until no loop thread is left, bounded: Qt ends each connection from the
// event loop once the library's thread has handled the server's loss. The 10 ms ticks only look
// at the thread list; what ends the connections arrives as posted events.
bool awaitSoundLoopsEnded()
{
    if (soundLibraryThreads() == 0)
        return true;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&loop] {
        if (soundLibraryThreads() == 0)
            loop.quit();
    });
    tick.start(10);
    QTimer::singleShot(kReleaseBoundMs, &loop, &QEventLoop::quit);
    loop.exec();
    return soundLibraryThreads() == 0;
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
        // A kept player would go on feeding a stream of the gone server: this Qt then leaves the
        // sound library locked and its teardown below never ends.
        if (QCoreApplication::instance())
            platform::releaseSoundFilePlayers();
        stopTiedChild(s.pid);
        s.pid = -1;
        // Qt Multimedia 6.4 ends its connection to the server (its destructors at exit) without
        // the sound library's lock while the library's thread runs. Left to exit, that thread
        // was still handling the stopped server's goodbye as the connection was freed under it,
        // and the process aborted after its tests passed. Losing the server here instead makes
        // Qt end each connection from the event loop after the thread has handled the loss and
        // join the thread, so nothing of the library runs at exit.
        if (QCoreApplication::instance() && !awaitSoundLoopsEnded()) {
            s.problem = QStringLiteral("Qt Multimedia kept its sound-server connection after the server stopped");
            qWarning("sound server: %s", qPrintable(s.problem));
        }
    }
    s.runtime.reset();
}

} // namespace testsupport
