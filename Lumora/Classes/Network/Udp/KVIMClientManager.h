#pragma once

#include "KVNotificationNames.h"

#include <IMClient.h>
#include <platform/DelegateSlot.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class NotificationCenter;
}

inline const QString KVUserDidUDPLoginSuccessNotification = QStringLiteral("KVUserDidUDPLoginSuccessNotification");
inline const QString KVIMClientNetworkEnableNotification = QStringLiteral("KVIMClientNetworkEnableNotification");
inline const QString KVUserDidUDPExistSuccessNotification = QStringLiteral("KVUserDidUDPExistSuccessNotification");
inline const QString KVUserDidUDPExistFailNotification = QStringLiteral("KVUserDidUDPExistFailNotification");

inline const QString KVUserDefaultsKeyOfRemoteNotiToken = QStringLiteral("KVUserDefaultsKeyOfRemoteNotiToken");

// The app delegate's side of the messaging channel.
class KVIMClientCallbackDelegate {
public:
    virtual ~KVIMClientCallbackDelegate() = default;
    virtual void imClientDidOutputLog(const QString &text) = 0;     // framework's thread
    virtual void imClientDidLoginOut() = 0;                         // main thread
    virtual void imClientDidTimeout() = 0;                          // framework's thread
    virtual void imClientDidOk() = 0;                               // main thread
    virtual void imClientDidReceiveMessage(const QString &text) = 0; // framework's thread
};

// A request id and its completion (kept for the channel's own requests; none are made).
class KVIMClientReqDelegate {
public:
    qint32 reqGuid = 0;
    std::function<void(quint64, qint32, const QString &, const QString &)> completionHandler;
};

// The messaging channel: signs in with the login body, signs out, forwards the app's
// background and foreground changes, and turns the framework's states into delegate calls and
// app-wide notifications.
class KVIMClientManager : public IMClientDelegate {
public:
    static KVIMClientManager &shared();

    // Main thread. A sign-in or sign-out report that reaches the main thread after a newer
    // request of the other kind is dropped (it belongs to the earlier request).
    void loginWithUid(qint32 uid, const QString &sessionId);
    // The request channel forgets the session at once. A sign-out the channel reports failed
    // leaves it signed in, and with it the account: the newest sign-in's session is put back on
    // the request channel, and the channel counts as wanted signed in again.
    void logout();
    // The account already ended (forced out through the request channel) while this channel is
    // still signed in: it signs out without the report of a sign-out (no delegate call, no
    // notification), which is the user's own sign-out's. Main thread.
    void logoutAfterAccountEnded();
    // The account ended, on the main thread. A channel still signed in for it signs out
    // quietly (logoutAfterAccountEnded); a sign-out of the user's still on its way is no longer
    // what ends the account, and its report is not posted. A sign-out reported failed from now
    // on puts nothing of the account back.
    void accountEnded();
    // Main thread: whether the newest request was a sign-in (false from a sign-out on).
    bool wantsSignedIn() const { return m_wantsSignedIn; }
    // Main thread: the user's own sign-out was asked for and its outcome is not reported yet.
    bool isSigningOut() const { return !m_wantsSignedIn && m_signOutsUnreported > 0 && !m_quietSignOut; }
    // Main thread: the user the newest sign-in was for; 0 from a sign-out on.
    qint32 signedInUid() const { return m_wantsSignedIn ? m_signedInUid : 0; }
    void networkChange();

    // Weak; setting it waits for the delegate calls under way, so an owner that clears it before
    // it goes away is never called afterwards.
    KVIMClientCallbackDelegate *callbackDelegate() const { return m_callbackDelegate.get(); }
    void setCallbackDelegate(KVIMClientCallbackDelegate *delegate) { m_callbackDelegate.set(delegate); }

    // The login body as sent (pretty-printed JSON).
    static QString loginBodyWithUid(qint32 uid, const QString &sessionId);

    // IMClientDelegate, on the framework's thread.
    void onNetStat(quint64 state) override;
    void onMessage(const QString &text) override;
    void onOtherLogin(const QString &text) override;

private:
    friend class KVNetworkProcessServices; // makes the process's
    // Its reports are posted on the centre, which also tells it of the app's life.
    explicit KVIMClientManager(platform::NotificationCenter &center);
    void applicationDidEnterBackgroundNoti();
    void applicationWillEnterForegroundNoti();
    void applicationWillTerminateNoti();
    bool isStaleReport(quint64 state); // main thread
    void signOutFailed();               // main thread
    // The request channel's user, cookie and user agent for this session.
    static void applySession(qint32 uid, const QString &sessionId);

    platform::NotificationCenter &m_center;
    bool m_wantsSignedIn = false; // main thread: whether the newest request was a sign-in
    qint32 m_signedInUid = 0;     // main thread: the user of the newest sign-in
    QString m_sessionId;          // main thread: the session of the newest sign-in
    bool m_quietSignOut = false;  // main thread: the newest sign-out is not reported
    int m_signOutsUnreported = 0; // main thread: sign-outs asked since the newest sign-in, not yet reported

    platform::DelegateSlot<KVIMClientCallbackDelegate> m_callbackDelegate;
    std::unique_ptr<IMClient> m_imClient;
};
