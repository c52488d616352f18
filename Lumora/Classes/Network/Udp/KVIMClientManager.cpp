/*
 * Keeps the messaging channel's sign-in state and the request channel's session in step. Sign-in
 * and sign-out calls change the main-thread fields and KVUdpConfig at once, while their outcome
 * comes later through onNetStat, which hops to the main queue before those fields are read. There
 * a sign-in or sign-out report is weighed against the newest request, and is dropped, kept quiet,
 * or passed on as delegate calls and notifications. Log lines, time-outs and received messages go
 * to the delegate on the thread that delivers them.
 */
#include "KVIMClientManager.h"

#include "KVKeyChain.h"
#include "KVLoginHelper.h"
#include "KVUdpConfig.h"

#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QJsonDocument>
#include <QJsonObject>

KVIMClientManager::KVIMClientManager(platform::NotificationCenter &center) : m_center(center)
{
    m_imClient = std::make_unique<IMClient>();
    m_imClient->setDelegate(this);
    IMClient::setLogSink([this](const QString &line) {
        m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) { d.imClientDidOutputLog(line); });
    });
    center.addObserver(platform::ApplicationDidEnterBackgroundNotification,
                       [this](const platform::Notification &) { applicationDidEnterBackgroundNoti(); });
    center.addObserver(platform::ApplicationWillEnterForegroundNotification,
                       [this](const platform::Notification &) { applicationWillEnterForegroundNoti(); });
    center.addObserver(platform::ApplicationWillTerminateNotification,
                       [this](const platform::Notification &) { applicationWillTerminateNoti(); });
}

void KVIMClientManager::applicationDidEnterBackgroundNoti() { m_imClient->enterBackground(); }
void KVIMClientManager::applicationWillEnterForegroundNoti() { m_imClient->enterForeground(); }
void KVIMClientManager::applicationWillTerminateNoti() { m_imClient->enterBackground(); }

// Optional values are left out rather than sent empty. The two token keys differ: the one inside
// push is the stored remote-notification token, the outer one is the session.
QString KVIMClientManager::loginBodyWithUid(qint32 uid, const QString &sessionId)
{
    QJsonObject push{{QStringLiteral("type"), QStringLiteral("apns")}};
    const QString token = platform::UserDefaults::standard().stringForKey(KVUserDefaultsKeyOfRemoteNotiToken);
    if (!token.isEmpty())
        push.insert(QStringLiteral("token"), token);
    QJsonObject body{{QStringLiteral("uid"), uid},
                     {QStringLiteral("deviceid"), KVKeyChain::gen_uuid()},
                     {QStringLiteral("push"), push},
                     {QStringLiteral("projectid"), KVUdpConfig::currentAppProjectId()}};
    if (!sessionId.isEmpty())
        body.insert(QStringLiteral("token"), sessionId);
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented));
}

void KVIMClientManager::applySession(qint32 uid, const QString &sessionId)
{
    KVUdpConfig::setupUid(quint64(qint64(uid)));
    KVUdpConfig::setupCookie(QStringLiteral("session_id=%1").arg(sessionId));
    KVUdpConfig::setupUserAgent(KVLoginHelper::resetReqUseragentWithUid(uid, sessionId));
}

void KVIMClientManager::loginWithUid(qint32 uid, const QString &sessionId)
{
    // The fields are set before the client is asked, so a report handled later is judged against
    // this sign-in. Sign-outs still unreported stop counting here; isStaleReport drops their late
    // SignedOut because a sign-in is now wanted.
    m_wantsSignedIn = true;
    m_signedInUid = uid;
    m_sessionId = sessionId;
    m_quietSignOut = false;
    m_signOutsUnreported = 0;
    applySession(uid, sessionId);
    m_imClient->login(loginBodyWithUid(uid, sessionId));
}

void KVIMClientManager::logoutAfterAccountEnded()
{
    logout();
    // Has to follow logout(), which clears the flag; set earlier, it would be lost and the
    // sign-out announced.
    m_quietSignOut = true;
}

void KVIMClientManager::accountEnded()
{
    // If the channel is neither wanted signed in nor waiting for a sign-out report, there is
    // nothing to silence and just the stored session is cleared.
    if (m_wantsSignedIn)
        logoutAfterAccountEnded();
    else if (m_signOutsUnreported > 0)
        m_quietSignOut = true;
    // Nothing of it is put back by a sign-out reported failed later.
    m_signedInUid = 0;
    m_sessionId.clear();
}

// Leaves m_signedInUid and m_sessionId as they are, because signOutFailed needs them to put the
// session back.
void KVIMClientManager::logout()
{
    m_wantsSignedIn = false;
    m_quietSignOut = false;
    ++m_signOutsUnreported;
    m_imClient->logout();
    KVUdpConfig::setupUid(0);
    KVUdpConfig::setupCookie(QString());
    KVLoginHelper::clearUseragentCache();
}

// Compares two truths: SignedOut while a sign-in is wanted gives true == true, and SignedIn while
// a sign-out is wanted gives false == false, so both are stale. The other two pairings differ and
// pass.
bool KVIMClientManager::isStaleReport(quint64 state)
{
    // Reports cross to the main thread after the framework made them; a sign-in asked for in the
    // meantime must not be ended by the sign-out before it (nor a sign-out undone by a late
    // sign-in). The framework's later reports tell the state the newest request leads to.
    const bool stale = (state == IMClient::SignedOut) == m_wantsSignedIn;
    if (stale) {
        m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) {
            d.imClientDidOutputLog(QStringLiteral("IMClient: state %1 of an earlier request, ignored").arg(state));
        });
    }
    return stale;
}

void KVIMClientManager::signOutFailed()
{
    if (m_wantsSignedIn) {
        // A sign-in asked for since: it decides what the channel is.
        m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) {
            d.imClientDidOutputLog(QStringLiteral("IMClient: state %1 of an earlier request, ignored").arg(IMClient::SignOutFailed));
        });
        return;
    }
    // Two sign-outs in a row count 2: the first failure leaves 1 and restores nothing, the second
    // reaches 0 and puts the session back.
    if (m_signOutsUnreported > 0)
        --m_signOutsUnreported;
    if (m_quietSignOut)
        return;
    // The channel stays signed in as it was, and the account with it: its requests carry its
    // session again, and the channel's later reports are its own. A sign-out asked for again
    // meanwhile keeps everything as it left it.
    if (m_signOutsUnreported == 0 && m_signedInUid != 0) {
        m_wantsSignedIn = true;
        applySession(m_signedInUid, m_sessionId);
    }
    // Posted last, so when the session is put back, observers already find wantsSignedIn() true
    // and the request channel set up.
    m_center.post(KVUserDidUDPExistFailNotification);
}

void KVIMClientManager::networkChange() { m_imClient->networkChange(); }

void KVIMClientManager::onNetStat(quint64 state)
{
    m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) {
        d.imClientDidOutputLog(QStringLiteral("😃😃😃😃😃😃😃😃😃😃😃😃登录回调=%1").arg(state));
    });
    // This runs on the framework's thread, so the cases that read or change main-thread fields are
    // queued to the main thread. TimedOut touches none of them and calls the delegate right here.
    switch (state) {
    case IMClient::SignedIn:
        platform::mainQueue().async([this] {
            if (isStaleReport(IMClient::SignedIn))
                return;
            m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) { d.imClientDidOk(); });
            m_center.post(KVUserDidUDPLoginSuccessNotification);
            m_center.post(KVIMClientNetworkEnableNotification);
        });
        break;
    case IMClient::TimedOut:
        m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) { d.imClientDidTimeout(); });
        break;
    case IMClient::ForcedOut:
        platform::mainQueue().async([this] { m_center.post(KVUserDidExistForReqErrorNotification); });
        break;
    case IMClient::SignedOut:
        platform::mainQueue().async([this] {
            if (isStaleReport(IMClient::SignedOut))
                return;
            // Counted off before the quiet check, so a sign-out that is not announced still leaves
            // the count right.
            if (m_signOutsUnreported > 0)
                --m_signOutsUnreported;
            if (m_quietSignOut)
                return;
            m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) { d.imClientDidLoginOut(); });
            m_center.post(KVUserDidUDPExistSuccessNotification);
        });
        break;
    case IMClient::AppTooOld:
        platform::mainQueue().async([this] {
            m_center.post(KVUserDidExistForReqErrorNotification, QStringLiteral("版本过低，请升级后登陆"));
        });
        break;
    case IMClient::SignOutFailed:
        platform::mainQueue().async([this] { signOutFailed(); });
        break;
    default:
        break;
    }
}

void KVIMClientManager::onMessage(const QString &text)
{
    m_callbackDelegate.call([&](KVIMClientCallbackDelegate &d) { d.imClientDidReceiveMessage(text); });
}

void KVIMClientManager::onOtherLogin(const QString &)
{
    platform::mainQueue().async(
        [this] { m_center.post(KVUserDidExistForReqErrorNotification); });
}
