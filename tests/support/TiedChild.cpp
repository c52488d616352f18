/*
 * Starts helper processes that end with the test process, and stops them on request. The caller
 * keeps the process id from the start and hands it to the stop, which also reaps the child.
 */
#include "TiedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

pid_t startTiedChild(std::vector<QByteArray> args, const std::vector<QByteArray> *environment, bool keepStderr)
{
    // Everything exec needs is built before the fork, since allocating in the child is not
    // async-signal-safe. The pointers refer into args and envs, which must stay unchanged until
    // then.
    std::vector<QByteArray> envs = environment ? *environment : std::vector<QByteArray>{};
    std::vector<char *> argv, envp;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls here.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect sends no signal; the changed parent id
        // reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            if (!keepStderr)
                ::dup2(devNull, STDERR_FILENO);
        }
        if (environment)
            ::execve(argv[0], argv.data(), envp.data());
        else
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    return pid > 0 ? pid : -1;
}

void stopTiedChild(pid_t pid)
{
    // A failed start gives -1, and kill(-1) would signal every process this user may signal.
    if (pid <= 0)
        return;
    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(pid, SIGTERM);
    if (pidFd >= 0) {
        pollfd ended{pidFd, POLLIN, 0};
        ::poll(&ended, 1, 3000);
        ::close(pidFd);
    }
    int status = 0;
    // Zero here means the child is still running.
    if (::waitpid(pid, &status, WNOHANG) != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

} // namespace testsupport
