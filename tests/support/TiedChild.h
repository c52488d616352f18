// A helper daemon a test process starts (a sound server, a session bus) and that must not
// outlive it.
#pragma once

#include <QByteArray>

#include <vector>

#include <sys/types.h>

namespace testsupport {

// Starts the program (args[0], a path) with fork and exec rather than ChildProcess: the child is
// told to end with this process even when it dies (the parent-death signal is set between the
// two), and it holds none of the test's output open (standard input and output go to
// /dev/null, standard error too unless keepStderr). Without `environment` it inherits this
// process's. Descriptors without close-on-exec are inherited. Answers the process id, or -1.
pid_t startTiedChild(std::vector<QByteArray> args, const std::vector<QByteArray> *environment, bool keepStderr);
// Ends it: SIGTERM, a bounded wait (3 s) on the process's own descriptor, then SIGKILL; reaped.
void stopTiedChild(pid_t pid);

} // namespace testsupport
