#include "PrivateSessionBus.h"

#include <QProcess>
#include <QStandardPaths>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() : m_daemon(std::make_unique<QProcess>())
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon is not installed (scripts/install-deps installs it)");
        return;
    }
    // The daemon prints its address on its standard output once it listens.
    m_daemon->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    while (m_daemon->waitForReadyRead(10000)) {
        if (m_daemon->canReadLine()) {
            m_address = QString::fromLocal8Bit(m_daemon->readLine()).trimmed();
            return;
        }
    }
    m_problem = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_daemon->readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon->state() == QProcess::NotRunning)
        return;
    m_daemon->terminate();
    if (!m_daemon->waitForFinished(5000))
        m_daemon->kill();
    m_daemon->waitForFinished(5000);
}

} // namespace testsupport
