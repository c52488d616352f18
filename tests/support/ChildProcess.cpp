/*
 * Starts a program with its output on a pipe and follows it by polling on the calling thread.
 * start() leaves a pid and the pipe's read end; isRunning() drains the pipe and reaps a child that
 * has ended, and waitForFinished() repeats that up to a bound. The crash flag and exit code are
 * filled in when one of these calls sees the end. runOwnTestInFreshProcess() uses this to run the
 * current binary again with a test filter.
 */
#include "ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The result points into `strings`, which must stay alive and unchanged while it is used; the
// closing null marks the end of argv and envp for posix_spawn.
std::vector<char *> pointersTo(std::vector<QByteArray> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (QByteArray &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, Output output)
{
    // m_pid stays set until the child is reaped, so one that has ended unnoticed still counts as
    // running here.
    if (m_pid > 0) {
        m_error = QStringLiteral("already running");
        return false;
    }
    std::vector<QByteArray> argStrings{QFile::encodeName(program)};
    for (const QString &a : arguments)
        argStrings.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStrings;
    for (const QString &e : environment.toStringList())
        envStrings.push_back(e.toLocal8Bit());
    std::vector<char *> argv = pointersTo(argStrings);
    std::vector<char *> envp = pointersTo(envStrings);

    int fds[2];
    // O_CLOEXEC closes both original ends at the child's exec; the copies made by dup2 below lack
    // the flag and survive.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output != Output::CollectStderr)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (output != Output::ForwardStderr)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argStrings.front().constData(), &actions, nullptr, argv.data(), envp.data());
    // The parent gives up its write end too: while it held one, read() would never report the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        m_error = program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(failed));
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // Reached after a successful spawn, so a failed start leaves the last run's output and exit
    // code readable.
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    m_outputFd = fds[0];
    m_pid = pid;
    m_crashed = false;
    m_exitCode = -1;
    m_output.clear();
    m_error.clear();
    return true;
}

void ChildProcess::collectOutput()
{
    if (m_outputFd < 0)
        return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0) { // every writer has gone
                ::close(m_outputFd);
                m_outputFd = -1;
            }
            return;
        }
    }
}

// Without `block`, waitpid returns 0 while the child runs and nothing changes. An exit(3) gives
// m_crashed false and m_exitCode 3; a SIGKILL gives true and -1.
void ChildProcess::reap(bool block)
{
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != m_pid)
        return;
    m_pid = -1;
    m_crashed = WIFSIGNALED(status);
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // What the child wrote just before its end is still in the pipe.
    collectOutput();
}

bool ChildProcess::isRunning()
{
    collectOutput();
    if (m_pid > 0)
        reap(false);
    return m_pid > 0;
}

void ChildProcess::kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

bool ChildProcess::waitForFinished(int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (isRunning()) {
        // With 25 ms allowed and 20 gone, poll gets 5. Once the output is closed the descriptor is
        // -1, which poll ignores, so it just sleeps.
        const qint64 left = boundMs - timer.elapsed();
        if (left <= 0)
            return false;
        // Wakes on output (a full pipe would hold the child) or after a short while to look again.
        pollfd p{m_outputFd, POLLIN, 0};
        ::poll(&p, 1, int(qMin<qint64>(left, 10)));
    }
    return true;
}

QByteArray ChildProcess::readAllOutput()
{
    collectOutput();
    return std::exchange(m_output, {});
}

::testing::AssertionResult runOwnTestInFreshProcess(const QString &filter, const QProcessEnvironment &environment)
{
    ChildProcess child;
    if (!child.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")},
                     environment, ChildProcess::Output::MergeStderr))
        return ::testing::AssertionFailure() << "could not start: " << qPrintable(child.errorString());
    // On this return the destructor kills and reaps the child.
    if (!child.waitForFinished(120000))
        return ::testing::AssertionFailure() << "did not end within 120 s";
    const QByteArray output = child.readAllOutput();
    // Exit code 0 is not enough: googletest also returns it when the filter matches no test.
    if (child.crashed() || child.exitCode() != 0 || !output.contains("[  PASSED  ] 1 test"))
        return ::testing::AssertionFailure() << (child.crashed() ? "crashed" : "exit code ") << child.exitCode() << "\n"
                                             << output.constData();
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
