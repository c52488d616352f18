#pragma once

#include "KVAppChannelDelegate.h"
#include "KVNetworkConfig.h"
#include "KVScreenLinks.h"

#include <LocalPushEngine.h>
#include <RemoteNotifications.h>
#include <UserNotificationCenter.h>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace speech {
class SpeechEngine;
} // namespace speech

namespace platform {
class Window;
}
class QWidget;

// The push services the delegate registers with and connects to (the composition root's,
// KVAppComposition::pushLinks).
struct KVAppPushLinks {
    push::LocalPushEngine &engine;
    push::RemoteNotifications &remoteNotifications;
    // Who shows a notification that arrives (installed on the engine at registration).
    push::PresenterPolicy presenterPolicy;
};

// Posted on the main thread, no object, after the launch guide was closed.
inline const QString KVRefreshOfGuideDisplayedNoti = QStringLiteral("KVRefreshOfGuideDisplayedNoti");

// The application delegate: launches the app (window, crash reporter after consent, themes,
// reachability, logging, the channels, notification permission, keyboard avoidance, the root
// tab bar, the launch guide on the first run), keeps the push token for the messaging sign-in,
// shows foreground notifications, routes tapped ones, sets the icon badge in the background,
// releases the audio session when the app ends during a call and hands the payment app's
// return URL on. It is the channels' delegate (KVAppChannelDelegate), which also turns the
// forced sign-out reply codes into KVUserDidExistForReqErrorNotification. Main thread, but for
// the channel callbacks written in KVAppChannelDelegate.h.
class AppDelegate : public QObject,
                    public KVAppChannelDelegate,
                    public KVNetworkConfigDelegate,
                    public push::UserNotificationCenterDelegate,
                    public push::RemoteNotificationsDelegate {
    Q_OBJECT
public:
    // The process's services it uses and hands to the tab bar (KVAppComposition::screenLinks),
    // and the push services.
    AppDelegate(KVScreenLinks links, KVAppPushLinks pushLinks);
    ~AppDelegate() override;

    platform::Window *window() const { return m_window; }
    // The launch guide while it is on screen.
    QWidget *introductionView() const { return m_introductionView; }

    // The launch sequence; answers true. The options are not read.
    bool didFinishLaunchingWithOptions(const QVariantMap &options = {});
    void setupNetworkConfig();
    void registerRemoteNotifications();
    void displayLaunchGuide();

    // push::RemoteNotificationsDelegate
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(const QString &error) override;

    // Application lifecycle (the platform's notifications).
    void applicationDidEnterBackground();
    void applicationWillTerminate();
    // A URL another app handed over: the payment app's return (the payment scheme with host
    // "safepay") goes to the pay manager; anything else is ignored. Always true.
    bool openURL(const QUrl &url);
    // A universal link: read, not acted on. Always true.
    bool continueUserActivity(const QUrl &webpageURL);

    // push::UserNotificationCenterDelegate: every foreground notification is shown with badge,
    // sound and alert; a tapped one is routed.
    void willPresentNotification(push::UserNotificationCenter *, const push::Notification &notification,
                                 std::function<void(unsigned)> completionHandler) override;
    void didReceiveNotificationResponse(push::UserNotificationCenter *, const push::NotificationResponse &response,
                                        std::function<void()> completionHandler) override;
    // The route of a notification's payload ("aps" -> "kvPush" -> "pushUrl", a route as JSON
    // text) goes to the route helper; anything else does nothing.
    void didEnterForegroundWithRemoteNotiWithUserInfo(const QJsonObject &userInfo);

    // KVNetworkConfigDelegate: no signature and no extra headers.
    QVariantMap signatureVerificationWithOriginalArgument(const QVariantMap &) override { return {}; }
    QMap<QString, QString> requestHeaderFieldValueDictionary() override { return {}; }

private:
    // The desktop shows the icon badge while the app runs (the window title, the launcher): it
    // follows the unread total at each of the tab bar's unread refreshes; an unchanged total
    // is not set again.
    void refreshBadge();
    // The push engine's connection to the push service, once the channels' server is known; again
    // (signed in anew) after a language switch, so that the service writes in the new language.
    void connectToPushService();

    KVScreenLinks m_links;
    KVAppPushLinks m_push;
    platform::Window *m_window = nullptr;
    QPointer<QWidget> m_introductionView;
    bool m_pushServiceStarted = false;
    // The voice-to-text engine the launch handed the recognizer, given back at the delegate's end.
    std::shared_ptr<speech::SpeechEngine> m_speechEngine;
};
