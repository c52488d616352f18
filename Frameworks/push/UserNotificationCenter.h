#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

namespace push {

// What the app asks permission for (bit mask).
enum AuthorizationOption : unsigned {
    AuthorizationOptionBadge = 1 << 0,
    AuthorizationOptionSound = 1 << 1,
    AuthorizationOptionAlert = 1 << 2,
    AuthorizationOptionCarPlay = 1 << 3,
};

// How a notification that arrives while the app is in the foreground is shown (bit mask; 0:
// not shown).
enum PresentationOption : unsigned {
    PresentationOptionBadge = 1 << 0,
    PresentationOptionSound = 1 << 1,
    PresentationOptionAlert = 1 << 2,
};

// A delivered notification: its request's identifier and content.
struct Notification {
    QString identifier;
    QString title;
    QString body;
    QJsonObject userInfo; // a remote notification's whole payload ("aps" and the app's keys)
};

// The user's answer to a notification: a tap opens it with the default action.
struct NotificationResponse {
    Notification notification;
    QString actionIdentifier = QStringLiteral("com.apple.UNNotificationDefaultActionIdentifier");
};

class UserNotificationCenter;

// The app's side of the notification centre. Main thread.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification arrived while the app is in the foreground; the handler gets how to show
    // it. Without an answer it is not shown.
    virtual void willPresentNotification(UserNotificationCenter *, const Notification &,
                                         std::function<void(unsigned options)> completionHandler)
    {
        completionHandler(0);
    }
    // The user opened a notification; call the handler when done.
    virtual void didReceiveNotificationResponse(UserNotificationCenter *, const NotificationResponse &,
                                                std::function<void()> completionHandler)
    {
        completionHandler();
    }
};

// The notification centre: authorisation and the delegate that hears about notifications.
class UserNotificationCenter {
public:
    static UserNotificationCenter &current();

    // Asks the user for permission (the local engine: the installation's setting, the answer
    // remembered, or else an alert the first time). The completion runs later, on the main
    // thread, with whether it was granted and an error text (empty: none).
    void requestAuthorizationWithOptions(unsigned options, std::function<void(bool granted, const QString &error)> completion);
    // The options of the latest request (0 before any).
    unsigned requestedOptions() const;

    // Not owned; main thread.
    UserNotificationCenterDelegate *delegate() const { return m_delegate; }
    void setDelegate(UserNotificationCenterDelegate *delegate) { m_delegate = delegate; }

private:
    UserNotificationCenter() = default;
    UserNotificationCenterDelegate *m_delegate = nullptr;
    unsigned m_requested = 0;
};

} // namespace push
