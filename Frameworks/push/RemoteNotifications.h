#pragma once

#include <QByteArray>
#include <QString>

namespace push {

// The app's side of remote-notification registration (the application delegate's token
// callbacks). Main thread.
class RemoteNotificationsDelegate {
public:
    virtual ~RemoteNotificationsDelegate() = default;
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken) = 0;
    virtual void didFailToRegisterForRemoteNotificationsWithError(const QString &error) = 0;
};

// Registration with the push service: the outcome arrives later on the main thread, as a
// device token (bytes) or an error.
class RemoteNotifications {
public:
    static RemoteNotifications &shared();

    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return m_registered; }

    // Not owned; main thread.
    RemoteNotificationsDelegate *delegate() const { return m_delegate; }
    void setDelegate(RemoteNotificationsDelegate *delegate) { m_delegate = delegate; }

    // Tests: back to unregistered.
    void reset() { m_registered = false; }

private:
    RemoteNotifications() = default;
    RemoteNotificationsDelegate *m_delegate = nullptr;
    bool m_registered = false;
};

} // namespace push
