#pragma once

#include "UserNotificationCenter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class AlertController;
} // namespace platform

namespace push {

class RemotePushConnection;
class DesktopNotifications;
class IconBadgeDisplay;

// The push service of this machine as the app meets it. The device token is derived from the
// device identifier (SHA-256 of "lumora-push-token\n" and the identifier, 32 bytes), so a
// device keeps its token across runs. Notifications come from lumora-server over the engine's
// own connection (connectToService), or from deliver() and open() (tests, tools).
//
// Authorisation: the installation may decide it (a setting the app hands over); otherwise the
// user is asked once, with an alert over the window standing in for the system's, and the answer
// is remembered in the user-defaults store (kAuthorizationDefaultsKey). Refused or not yet
// asked: nothing is shown.
//
// Showing a notification: while the app is active and its window is in front on the desktop
// (or there is no window, in tests of the engine alone), the centre's delegate is asked how,
// and the answer is shown in the window (NotificationBanner, NotificationSound, the badge);
// otherwise the desktop shows it (DesktopNotifications) and its click raises the window and
// opens the notification. A tap on either reaches the delegate's
// didReceiveNotificationResponse. Main thread.
class LocalPushEngine {
public:
    static LocalPushEngine &shared();
    static inline const QString kAuthorizationDefaultsKey = QStringLiteral("LumoraNotificationsAuthorized");

    // The app's settings: its device identifier and, when the installation decides it,
    // whether notifications are allowed (none: the user is asked).
    void configure(const QString &deviceIdentifier, std::optional<bool> installationAnswer);
    QString deviceIdentifier() const;
    enum class Authorization { NotDetermined, Denied, Authorized };
    Authorization authorizationStatus() const;
    bool authorizationGranted() const { return authorizationStatus() == Authorization::Authorized; }
    // Whether the installation decides (the user cannot change it).
    bool authorizationDecidedByInstallation() const;
    // The user's answer changed in the system's settings: remembered as if given when asked,
    // so later notifications follow it. Ignored when the installation decides.
    void setAuthorizationStatus(Authorization status);
    // Asks the user when not yet decided (the alert); the completion runs later on the main
    // thread with the answer.
    void requestAuthorization(std::function<void(bool granted)> completion);
    // The question on screen now (in a window layer of its own over the app's), or null.
    platform::AlertController *authorizationAlert() const;
    static QByteArray deviceTokenForIdentifier(const QString &deviceIdentifier);

    // The connection to the push service, signed in with the body the app composes.
    void connectToService(const QString &signInBody, int maxPayloadBytes);
    void disconnectFromService();
    bool isSignedInToService() const;

    // A payload from the service: a notification with its alert's title and body.
    void deliverPayload(const QJsonObject &payload);
    // A remote notification arrives (see above).
    void deliver(const Notification &notification);
    // The user taps a notification: the centre's delegate receives the response. Answers
    // whether the delegate called its completion handler before returning.
    bool open(const Notification &notification);

    enum class Shown { Nowhere, InWindow, OnDesktop };
    struct Presentation {
        Notification notification;
        unsigned options = 0;
        bool answered = false; // the delegate called its handler (or the system decided)
        // OnDesktop once the desktop's notification service has taken it (its reply).
        Shown shown = Shown::Nowhere;
    };
    QList<Presentation> presentations() const;
    // What the desktop's notification service shows for the engine (main thread).
    DesktopNotifications &desktopNotifications();
    // The application's badge on the desktop (the window title, the launcher's count).
    IconBadgeDisplay &iconBadgeDisplay();

    // Tests: forget the configuration, the connection and what was delivered.
    void reset();

private:
    LocalPushEngine();
    void present(qsizetype index, const Notification &notification, unsigned options);
    void showOnDesktop(qsizetype index, const Notification &notification);
    void setShown(qsizetype index, unsigned options, Shown shown);

    mutable std::mutex m_mutex;
    QString m_deviceIdentifier;
    std::optional<bool> m_installationAnswer = true;
    bool m_asking = false;
    QList<std::function<void(bool)>> m_waitingForAnswer;
    QList<Presentation> m_presentations;
    std::unique_ptr<RemotePushConnection> m_connection;
    std::unique_ptr<DesktopNotifications> m_desktop; // made at the first use
    std::unique_ptr<IconBadgeDisplay> m_badge;       // made at the first use
    quint64 m_generation = 0; // answers for presentations from before a reset are ignored
    quint64 m_received = 0;
    bool m_refusedReported = false;
    QPointer<platform::AlertController> m_authorizationAlert;
};

} // namespace push
