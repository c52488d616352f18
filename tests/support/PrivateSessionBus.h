// A D-Bus session bus of the test's own, for the code that reaches desktop services over D-Bus.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class QObject;
class QTemporaryDir;

namespace testsupport {

// Starts a private `dbus-daemon` (its socket and configuration in a 0700 temporary folder, no
// service activation, so nothing of the machine answers on it) and points this process at it
// (DBUS_SESSION_BUS_ADDRESS; the previous value comes back when the object goes). The daemon
// ends with the object, or with this process if it dies first. A test registers the services it
// plays (a notification service, a screen saver) on serviceConnection(), a connection of its own,
// so the code under test reaches them as it would reach the desktop's. Main thread.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Whether the daemon runs; when not, why (the test should fail with it).
    bool isRunning() const { return m_pid > 0 && !m_address.isEmpty(); }
    QString problem() const { return m_problem; }
    // The bus address, as a client connects to it.
    QString address() const { return m_address; }

    // The test's own connection to the bus (made on first use).
    QDBusConnection serviceConnection();
    // Claims `serviceName` on the test's connection and exports `object` at `path` with its
    // public slots, signals and properties. False (with problem()) when either fails.
    bool registerService(const QString &serviceName, const QString &path, QObject *object,
                         QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllSlots |
                                                                    QDBusConnection::ExportAllSignals |
                                                                    QDBusConnection::ExportAllProperties);
    // Gives the name up again (a service that goes away mid-test).
    void unregisterService(const QString &serviceName, const QString &path);

    // Stops the daemon now (the desktop service vanishing). Idempotent.
    void stop();

private:
    // Qt D-Bus watches an exported object's end from its connection's object, which lives on Qt
    // D-Bus's own thread and is destroyed there some time after the connection is dropped; that
    // destruction reaches into the exported object. The watch is dropped here, on the object's
    // thread, before the object is given up, so the test may destroy it at once.
    void forget(const QString &path);

    QHash<QString, QPointer<QObject>> m_exported; // by path
    std::unique_ptr<QTemporaryDir> m_folder;
    pid_t m_pid = -1;
    QString m_address;
    QString m_problem;
    QString m_connectionName;
    QByteArray m_previousAddress;
    bool m_hadPreviousAddress = false;
};

} // namespace testsupport
