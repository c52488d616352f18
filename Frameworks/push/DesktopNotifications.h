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
// again. The bus is reached through the process's one link (platform::SessionBus): the one
// DBUS_SESSION_BUS_ADDRESS names at the time of the call (a test's own bus, say). Main thread;
// the click and answer handlers run there too. The desktop's presenter owns the app's one
// (DesktopNotificationPresenter::desktopNotifications()).
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    DesktopNotifications() = default;
    ~DesktopNotifications() override { disconnectSignals(); }

    // Shows a notification; `clicked` runs when the user clicks it (its default action).
    // `answered` (when given) runs once with whether the service took it: on its reply, or at
    // once when no bus is there.
    void show(const QString &title, const QString &body, std::function<void()> clicked,
              std::function<void(bool shown)> answered = {});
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
    void disconnectSignals();
    void notAvailable(const QString &why);

    QString m_connectionName;  // of the link whose signals are followed; empty: none
    QHash<uint, std::function<void()>> m_clicks;
    bool m_reached = false;
    int m_answered = 0;
    bool m_reported = false;   // "not available" said since the last success
    quint64 m_generation = 0;  // replies of a connection reset since are ignored
};

} // namespace push
