/*
 * Runs a dbus-daemon for the test and points the process's DBUS_SESSION_BUS_ADDRESS at it. The
 * constructor writes a configuration into a temporary folder, starts the daemon and reads its
 * address from a pipe; a step that fails leaves its reason in m_problem and ends the construction
 * there. Services are exported over one separately named connection, opened when first needed, and
 * m_exported remembers the object at each path. The destructor stops the daemon and puts the
 * variable back.
 */
#include "PrivateSessionBus.h"

#include "TiedChild.h"

#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr int kStartBoundMs = 15000;

// A session bus that only routes: anyone on it may own any name and call anyone, and no
// service directory is named, so nothing is started on demand.
QByteArray configuration(const QString &folder)
{
    // The folder's path lands inside XML, so a character such as & in it must be escaped. The
    // daemon makes its socket in that folder.
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=")
        + folder.toHtmlEscaped().toUtf8()
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
}

// A child tied to this process (TiedChild.h); it writes its address to the pipe's end it
// inherits. Its standard error stays the test's, for what it says when it fails.
pid_t startDaemon(const QString &program, const QString &configPath, int addressFd)
{
    // With --nofork the daemon stays the process started here, so the pid returned is the one
    // stop() has to end.
    return startTiedChild({QFile::encodeName(program), "--nofork", "--nopidfile",
                           "--config-file=" + QFile::encodeName(configPath),
                           "--print-address=" + QByteArray::number(addressFd)},
                          nullptr, true);
}
} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    // Read before the first early return, because the destructor restores the variable even after
    // a failed start. The flag tells an unset variable from an empty one, which qgetenv alone does
    // not.
    m_hadPreviousAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon is not installed (scripts/install-deps: dbus)");
        return;
    }
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-bus-XXXXXX"));
    if (!m_folder->isValid()) {
        m_problem = QStringLiteral("no folder for the session bus");
        return;
    }
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString configPath = m_folder->filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(m_folder->path())) < 0) {
        m_problem = QStringLiteral("the bus configuration could not be written");
        return;
    }
    // Closing flushes what QFile still buffers, so the text is on disk before the daemon opens it.
    config.close();

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_problem = QStringLiteral("no pipe for the bus address");
        return;
    }
    // The daemon's end must survive its exec: a copy without close-on-exec.
    const int childEnd = ::fcntl(pipeFds[1], F_DUPFD, 3);
    // Once the child has its copy, both write ends are closed here. Were one left open, the read
    // below would not see the end of the pipe when the daemon exits, and the loop would run to its
    // bound.
    m_pid = startDaemon(daemon, configPath, childEnd);
    ::close(childEnd);
    ::close(pipeFds[1]);
    if (m_pid <= 0) {
        ::close(pipeFds[0]);
        m_problem = QStringLiteral("dbus-daemon could not be started");
        m_pid = -1;
        return;
    }
    // The daemon prints its address (one line) once it listens; the read sleeps on the pipe.
    QByteArray line;
    const int deadline = kStartBoundMs;
    int waited = 0;
    // Each turn counts as 200 ms even when poll returns sooner, so there are at most 15000 / 200 =
    // 75 turns. The address may come in pieces; reading goes on until the newline.
    while (!line.endsWith('\n') && waited < deadline) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, 200);
        waited += 200;
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break; // the daemon closed its end: it ended
        line.append(buffer, int(n));
    }
    ::close(pipeFds[0]);
    m_address = QString::fromUtf8(line.trimmed());
    if (m_address.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon did not print its address");
        stop();
        return;
    }
    // Set only once there is an address, so a failed start leaves the environment as it was.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
    if (m_hadPreviousAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

QDBusConnection PrivateSessionBus::serviceConnection()
{
    // Qt keeps connections by name for the whole process; the random part keeps two buses from
    // sharing one. stop() clears the name, and a later call makes a new one.
    if (m_connectionName.isEmpty())
        m_connectionName = QStringLiteral("lumora-test-services-") + QUuid::createUuid().toString(QUuid::Id128);
    // No connection is open under this name, so the caller gets an unconnected one and
    // registerService reports it.
    if (!isRunning())
        return QDBusConnection(m_connectionName);
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

bool PrivateSessionBus::registerService(const QString &serviceName, const QString &path, QObject *object,
                                        QDBusConnection::RegisterOptions options)
{
    QDBusConnection connection = serviceConnection();
    if (!connection.isConnected()) {
        m_problem = QStringLiteral("no connection to the private bus: ") + connection.lastError().message();
        return false;
    }
    // The object is exported before the name is owned, so a client that sees the name appear can
    // call it at once. If the name is refused, the export is undone.
    if (!connection.registerObject(path, object, options)) {
        m_problem = QStringLiteral("the object could not be exported at ") + path;
        return false;
    }
    m_exported.insert(path, object);
    if (!connection.registerService(serviceName)) {
        m_problem = QStringLiteral("the name could not be owned: ") + connection.lastError().message();
        connection.unregisterObject(path);
        forget(path);
        return false;
    }
    return true;
}

void PrivateSessionBus::forget(const QString &path)
{
    // An unknown path gives a null pointer, as does an object already deleted, and nothing more
    // happens. The null receiver is a wildcard: every connection to the object's destroyed signal
    // goes, whoever made it.
    const QPointer<QObject> object = m_exported.take(path);
    if (object)
        QObject::disconnect(object, &QObject::destroyed, nullptr, nullptr);
}

void PrivateSessionBus::unregisterService(const QString &serviceName, const QString &path)
{
    if (m_connectionName.isEmpty())
        return;
    // Looks up the connection already open under the name; it does not open one.
    QDBusConnection connection(m_connectionName);
    connection.unregisterService(serviceName);
    connection.unregisterObject(path);
    forget(path);
}

void PrivateSessionBus::stop()
{
    // keys() is a copy, so forget() may take entries out of m_exported during the loop.
    for (const QString &path : m_exported.keys())
        forget(path);
    // The connection is given up while the daemon still runs, and the folder with its socket and
    // configuration goes last. Each step checks or resets its own state, so a second call, as from
    // the destructor after a failed start, does nothing more.
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    if (m_pid > 0) {
        stopTiedChild(m_pid);
        m_pid = -1;
    }
    m_folder.reset();
}

} // namespace testsupport
