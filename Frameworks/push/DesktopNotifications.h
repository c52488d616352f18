#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace push {

// The desktop's notification service (org.freedesktop.Notifications on the session bus), for
// notifications that arrive while the app's window is not in front. Every call is
// asynchronous: nothing waits for the bus. Where no session bus or no service answers, a
// notification is not shown and that is reported once ("not available"); the next one tries
// again. The bus is the one DBUS_SESSION_BUS_ADDRESS names at the time of the call (a test's
// own bus, say). Main thread; the click handler runs there too. The push engine owns the
// app's one (LocalPushEngine::desktopNotifications()).
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    DesktopNotifications() = default;

    // Shows a notification; `clicked` runs when the user clicks it (its default action).
    void show(const QString &title, const QString &body, std::function<void()> clicked);
    // Notifications shown and not yet clicked or closed.
    int pendingCount() const { return int(m_clicks.size()); }
    // Whether the last attempt reached a service (false before any), and how many attempts
    // have had their answer (a reply or an error).
    bool lastReachedService() const { return m_reached; }
    int answeredCount() const { return m_answered; }
    // Tests: forget the connection and the notifications shown.
    void reset();

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    bool connectToBus();
    void notAvailable(const QString &why);

    QString m_busAddress;      // of the connection made
    QString m_connectionName;  // empty: none
    QHash<uint, std::function<void()>> m_clicks;
    bool m_reached = false;
    int m_answered = 0;
    bool m_reported = false;   // "not available" said since the last success
    quint64 m_generation = 0;  // replies of a connection reset since are ignored
};

} // namespace push
