#pragma once

#include "NotificationPresenter.h"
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
class IconBadgeDisplay;

// What a presenter is chosen by: whether notifications are allowed, and whether the app is in
// front (active, and its window, when it has one, the desktop's active window, not minimised).
struct PresentationCircumstances {
    bool allowed = false;
    bool inFront = false;
};
// Chooses the presenter of a notification that arrives. Main thread; the presenter returned
// outlives the engine's use of it.
using PresenterPolicy = std::function<NotificationPresenter &(const PresentationCircumstances &)>;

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
// Showing a notification: the presenter policy (the app's composition installs it) chooses a
// presenter from the circumstances (allowed, in front), and that presenter shows it (in the
// window, on the desktop, or not at all: NotificationPresenter.h). Without a policy nothing is
// shown. A tap on what a presenter showed opens the notification: it reaches the delegate's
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

    // Who shows the notifications that arrive (empty: nobody). Kept across reset().
    void setPresenterPolicy(PresenterPolicy policy);
    PresenterPolicy presenterPolicy() const { return m_policy; }
    // The application's badge on the desktop (the window title, the launcher's count).
    IconBadgeDisplay &iconBadgeDisplay();

    // Tests: forget the configuration, the connection and what was delivered.
    void reset();

private:
    LocalPushEngine();

    mutable std::mutex m_mutex;
    QString m_deviceIdentifier;
    std::optional<bool> m_installationAnswer = true;
    bool m_asking = false;
    QList<std::function<void(bool)>> m_waitingForAnswer;
    PresenterPolicy m_policy;
    std::unique_ptr<RemotePushConnection> m_connection;
    std::unique_ptr<IconBadgeDisplay> m_badge; // made at the first use
    quint64 m_received = 0;
    bool m_refusedReported = false;
    QPointer<platform::AlertController> m_authorizationAlert;
};

} // namespace push
