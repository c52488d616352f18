#pragma once

#include <platform/PlatformExport.h>

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace platform PLATFORM_EXPORT {

// The process's one link to the desktop's session bus, shared by what reaches desktop services
// over D-Bus (the notifications, the launcher's count, the screen saver). Made at the first need,
// on the bus DBUS_SESSION_BUS_ADDRESS names at that time (or the address given), and made anew
// when that address changes or the link broke. A holder of an older link keeps it open while it
// holds a copy (an inhibit is given back on the connection that took it). Never launches a bus.
// Main thread.
class SessionBus {
public:
    static SessionBus &shared();

    // The link to the bus at `address` (empty: the one the environment names now); none when
    // there is no bus or it cannot be reached, and then `why` (when given) says why.
    std::optional<QDBusConnection> link(const QString &address = QString(), QString *why = nullptr);
    // Lets the link go (the next need makes one anew).
    void reset();

private:
    SessionBus() = default;
    QString m_address;
    QString m_name; // of the connection made; empty: none
    int m_made = 0;
};

} // namespace platform
