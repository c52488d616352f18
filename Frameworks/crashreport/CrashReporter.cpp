/*
 * Keeps a ready-made report header in memory and, on a fatal signal, writes it to a new file with
 * the signal, the time and a backtrace. Ordinary threads go through the setters, which hold
 * m_mutex and call publishHeader; the signal handler takes no lock and reads whichever buffer
 * g_published names. The handlers are installed once per process, at the first start. Without a
 * published header a crash leaves no report, but the process still ends by the signal.
 */
#include "CrashReporter.h"

#include <platform/Paths.h>

#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace crashreport {

namespace {

// What the signal handler writes is prepared beforehand, so the handler itself only copies
// bytes and calls async-signal-safe functions. Two buffers: a change fills the one not in use
// and then publishes it.
constexpr size_t kHeaderCapacity = 2048;
constexpr size_t kFolderCapacity = 1024;
// Both strings are kept null-terminated by Writer, which also cuts them to fit their arrays.
struct Prepared {
    char header[kHeaderCapacity];
    size_t headerLength = 0;
    char folder[kFolderCapacity];
};
Prepared g_prepared[2];
// Index into g_prepared, or -1 while there is nothing to report with. It is the one link between
// the setters and the handler, which cannot wait on m_mutex: the crashed thread might be holding
// it.
std::atomic<int> g_published{-1};
// Set by the first fatal signal and not cleared again, so a different fault raised while the
// report is being written goes straight to the default action instead of starting a second report.
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;

// A signal added here needs its case in signalName, or the report calls it just "signal".
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Appends to a fixed buffer without allocating, so it can be used inside the signal handler. One
// byte is reserved for the terminator, and text that does not fit is cut off silently.
struct Writer {
    char *out;
    size_t capacity;
    size_t length = 0;
    void text(const char *s)
    {
        while (*s && length + 1 < capacity)
            out[length++] = *s++;
        out[length] = '\0';
    }
    void number(unsigned long long value)
    {
        char digits[24];
        // Digits come out lowest first and are copied back in reverse: 507 is stored as 7, 0, 5.
        // The do-while makes 0 print as "0", and 24 places are enough for the 20 digits of a
        // 64-bit value.
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value && n < int(sizeof digits));
        while (n > 0 && length + 1 < capacity)
            out[length++] = digits[--n];
        out[length] = '\0';
    }
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An error ends
// it quietly, leaving the report shorter.
void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

void writeReport(int signal)
{
    const int index = g_published.load();
    if (index < 0)
        return;
    const Prepared &prepared = g_prepared[index];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    // The 64 extra bytes hold the file name: 7 for "/crash-", up to 20 for each number, 1 for the
    // dash, 4 for ".txt" and the terminator, 53 at most.
    char path[kFolderCapacity + 64];
    Writer name{path, sizeof path};
    name.text(prepared.folder);
    name.text("/crash-");
    name.number(static_cast<unsigned long long>(now.tv_sec));
    name.text("-");
    name.number(static_cast<unsigned long long>(::getpid()));
    name.text(".txt");
    // O_EXCL makes the open fail if the name is already taken, so an existing report is not
    // overwritten.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeAll(fd, prepared.header, prepared.headerLength);
    char line[128];
    Writer body{line, sizeof line};
    body.text("signal: ");
    body.number(static_cast<unsigned long long>(signal));
    body.text(" (");
    body.text(signalName(signal));
    body.text(")\ntime: ");
    body.number(static_cast<unsigned long long>(now.tv_sec));
    body.text("\nbacktrace:\n");
    writeAll(fd, line, body.length);
    void *frames[64];
    // At most 64 frames are kept. Their symbols go straight to the descriptor, since
    // backtrace_symbols would allocate from a heap the crash may have damaged.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t *, void *)
{
    if (!g_handling.test_and_set())
        writeReport(signal);
    // The signal then does what it would have done without us: end the process.
    struct sigaction fallback {};
    // The signal is blocked while its own handler runs, so the raise below stays pending and takes
    // effect on return. The default action must be in place by then, or the handler would be
    // entered again.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void installHandlers()
{
    // A stack of its own, so a stack overflow can still be reported.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    // backtrace() loads its unwinder on first use; do that now, not inside the handler. Asked for
    // no frames, it loads it without walking the stack: a walk would read the unwind tables of
    // the program and the libraries on the way, paging in some 0.3 MB that only a crash needs.
    void *warmUp[1];
    ::backtrace(warmUp, 0);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK is what moves the handler to the alternate stack; without it the stack set up
    // above would go unused.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

CrashReporter &CrashReporter::shared()
{
    static CrashReporter *reporter = new CrashReporter; // its handlers outlive every static
    return *reporter;
}

QString CrashReporter::reportsFolder() { return platform::Paths::library() + QStringLiteral("/CrashReports"); }

// Does nothing before the start, so a version or user set earlier is just remembered and enters
// the header when startWithAppId calls this.
void CrashReporter::publishHeader()
{
    if (!m_started)
        return;
    const QString folder = reportsFolder();
    platform::Paths::ensureFolder(folder);
    // Picks the buffer not in use: -1 gives 0, 0 gives 1, 1 gives 0. A crash during the filling
    // still finds the previous header whole.
    const int next = g_published.load() == 0 ? 1 : 0;
    Prepared &prepared = g_prepared[next];
    Writer header{prepared.header, kHeaderCapacity};
    header.text("Lumora crash report\napp id: ");
    header.text(m_appId.toUtf8().constData());
    header.text("\nversion: ");
    header.text(m_version.toUtf8().constData());
    header.text("\nuser: ");
    header.text(m_userId.toUtf8().constData());
    header.text("\n");
    prepared.headerLength = header.length;
    Writer path{prepared.folder, kFolderCapacity};
    path.text(QFile::encodeName(folder).constData());
    // Must stay last: from here on the handler may read the buffer.
    g_published.store(next);
}

void CrashReporter::startWithAppId(const QString &appId)
{
    std::lock_guard lock(m_mutex);
    m_calls.append({QStringLiteral("start"), appId});
    if (m_started)
        return;
    // Set before publishHeader, which would otherwise return at once. Publishing in turn comes
    // before the handlers are installed, so they have a header from their first moment.
    m_started = true;
    m_appId = appId;
    publishHeader();
    static std::once_flag installed;
    // The flag outlives reset(), so a start after a reset publishes a new header but does not
    // install the handlers again.
    std::call_once(installed, installHandlers);
}

void CrashReporter::setAppVersion(const QString &version)
{
    std::lock_guard lock(m_mutex);
    m_calls.append({QStringLiteral("appVersion"), version});
    m_version = version;
    publishHeader();
}

void CrashReporter::setUserIdentifier(const QString &userId)
{
    std::lock_guard lock(m_mutex);
    m_calls.append({QStringLiteral("userIdentifier"), userId});
    m_userId = userId;
    publishHeader();
}

bool CrashReporter::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

QString CrashReporter::appId() const
{
    std::lock_guard lock(m_mutex);
    return m_appId;
}

QString CrashReporter::appVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_version;
}

QString CrashReporter::userIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_userId;
}

QList<CrashReporter::Call> CrashReporter::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void CrashReporter::reset()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_started = false;
    m_appId.clear();
    m_version.clear();
    m_userId.clear();
    // The installed handlers now find no header and write no report until the next start.
    g_published.store(-1);
}

} // namespace crashreport
