// A child process for the tests that run a program of their own (another test binary, a helper).
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/types.h>

namespace testsupport {

// Started with posix_spawn rather than QProcess: Qt 6.4 starts a child with
// clone(CLONE_VM | CLONE_VFORK) and the child runs Qt's code, libc calls included, in the
// parent's memory before its exec. Under ThreadSanitizer those calls go through the sanitizer's
// interceptors as the parent's main thread, which leaves the main thread's stack with writes no
// other thread is ordered after, and later reads of those stack slots by other threads are
// reported as races. glibc's posix_spawn child runs only glibc's own code on a stack of its own.
// Used on one thread (the test's); output is collected whenever the child is asked about.
class ChildProcess {
public:
    enum class Output {
        ForwardStderr, // standard output collected, standard error to the test's own
        MergeStderr,   // both collected together
        CollectStderr, // standard error collected, standard output to the test's own
    };

    ChildProcess() = default;
    ~ChildProcess(); // kills and reaps a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // The program is a path (no search); false with errorString() when it could not start.
    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               Output output = Output::ForwardStderr);
    QString errorString() const { return m_error; }

    bool isRunning();
    void kill(); // SIGKILL
    // Waits at most `boundMs` for the end; true once it has ended.
    bool waitForFinished(int boundMs);

    // Valid once ended: killed by a signal, or exited with exitCode().
    bool crashed() const { return m_crashed; }
    int exitCode() const { return m_exitCode; }

    // What the child has written so far (taken: a second call returns only what came after).
    QByteArray readAllOutput();

private:
    void collectOutput();
    void reap(bool block);

    pid_t m_pid = -1;
    int m_outputFd = -1;
    bool m_crashed = false;
    int m_exitCode = -1;
    QByteArray m_output;
    QString m_error;
};

// Runs the tests of this test binary that `filter` names (disabled ones included: a test meant
// only for a fresh process is disabled in the normal run) in a process of their own, and
// succeeds when it ends normally with exactly one test passed; the failure carries its output.
::testing::AssertionResult runOwnTestInFreshProcess(
    const QString &filter, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace testsupport
