/*
 * Keeps one named connection and hands out copies of it, reused while the address matches and it
 * stays connected; otherwise reset() drops it before another is made.
 */
#include "SessionBus.h"

#include <QDBusError>

namespace platform {

SessionBus &SessionBus::shared()
{
    static auto *const bus = new SessionBus; // for the process: its link ends with it
    return *bus;
}

std::optional<QDBusConnection> SessionBus::link(const QString &address, QString *why)
{
    const QString at = address.isEmpty() ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : address;
    if (at.isEmpty()) {
        if (why)
            *why = QStringLiteral("no session bus");
        return std::nullopt;
    }
    // One link at a time: asking for bus A, then B, then A again makes three connections.
    if (!m_name.isEmpty() && m_address == at) {
        QDBusConnection current(m_name);
        if (current.isConnected())
            return current;
    }
    reset();
    m_address = at;
    // Numbered afresh, so a new link never shares a name with an older one whose copies are still
    // held.
    m_name = QStringLiteral("lumora-session-bus-%1").arg(++m_made);
    QDBusConnection made = QDBusConnection::connectToBus(at, m_name);
    if (!made.isConnected()) {
        if (why)
            *why = QStringLiteral("the session bus cannot be reached: ") + made.lastError().message();
        reset();
        return std::nullopt;
    }
    return made;
}

void SessionBus::reset()
{
    // Copies held elsewhere keep the connection open until they go.
    if (!m_name.isEmpty())
        QDBusConnection::disconnectFromBus(m_name);
    m_name.clear();
    m_address.clear();
}

} // namespace platform
