/*
 * Connects the request network and the messaging channel to the rest of the app. Each channel
 * callback is turned into a log line, a notification or a call to one of three replaceable
 * handlers, which by default lead to the message pipeline, the account session and the account
 * manager. The handlers are shared between the channels' threads and whoever replaces them, so
 * m_mutex covers every read and write of them once construction is done.
 */
#include "KVAppChannelDelegate.h"

#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVAppSettings.h"
#include "KVMessageParserManager.h"
#include "KVMessagePipeline.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVUdpConfig.h"

#include <LumoraWire.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <algorithm>
#include <iterator>

KVAppChannelDelegate::KVAppChannelDelegate(KVUdpNetwork &requests, KVIMClientManager &channel, KVAppSettings &settings,
                                           platform::NotificationCenter &center)
    : m_requests(requests), m_channel(channel), m_settings(settings), m_center(center), m_parserState([](qint64 state) {
          // State 1 means signed in; every other value is treated as a timeout.
          if (state == 1)
              KVMessagePipeline::channelDidSignIn();
          else
              KVMessagePipeline::channelDidTimeout();
      }),
      m_onlineMessage([](const QString &text) { KVAccountSession::receiveOnlineMessage(text); }),
      m_exitAccount([] { KVAccountManager::exitAccount(); })
{
}

KVAppChannelDelegate::~KVAppChannelDelegate() { stopBeingChannelsDelegate(); }

// Each slot is cleared just when it still holds this object, so a delegate installed later stays.
// A second call, such as the destructor's after a derived class's, finds nothing left to clear.
void KVAppChannelDelegate::stopBeingChannelsDelegate()
{
    // Clearing a slot waits for the calls it is making (DelegateSlot).
    if (m_requests.callbackDelegate() == this)
        m_requests.setCallbackDelegate(nullptr);
    if (m_channel.callbackDelegate() == this)
        m_channel.setCallbackDelegate(nullptr);
}

void KVAppChannelDelegate::setupChannels()
{
    m_requests.setCallbackDelegate(this);
    m_channel.setCallbackDelegate(this);
    KVUdpConfig::configApp(10, quint64(m_settings.environment()));
}

QJsonObject KVAppChannelDelegate::udpNetworkPreParamer()
{
    return QJsonObject{{QStringLiteral("app_type"), QStringLiteral("1")},
                       {QStringLiteral("app_localized"), QString::number(quint64(KVLocalizedHelper::currentLanguageType()))}};
}

void KVAppChannelDelegate::udpNetworkOutputLog(const QString &text) { KVLogDebug(text); }

void KVAppChannelDelegate::udpNetworkCommonReqErrorCallback(const QString &code)
{
    // The code arrives as text, so each numeric code is compared in its decimal form; a code that
    // is not in the list is ignored here.
    const auto &forced = lumora::wire::reply::kForcedSignOut;
    if (std::none_of(std::begin(forced), std::end(forced), [&](qint64 c) { return code == QString::number(c); }))
        return;
    // The block holds the notification centre and not this object, so it may still run after the
    // delegate is gone; the centre has to outlive it. Running on the main thread also keeps the
    // static below free of races.
    platform::runOnMain([&center = m_center] {
        static QString forcedOutSession; // the session whose forced sign-out was written
        // Every request in flight with the ended session comes back refused (at launch the
        // account refresh and the call list both do): one forced sign-out, written once for
        // the session it ended, and none when no account is held.
        const KVAccountPtr account = KVAccountManager::currentAccount();
        const QString session = account && account->uid > 0 ? account->sessionId : QString();
        // This limits the log line, not the notification. Two refusals for the same session give
        // one warning and two posts; with no account held there is a post and no warning.
        if (!session.isEmpty() && session != forcedOutSession) {
            forcedOutSession = session;
            KVLogWarn(QStringLiteral("账号登陆退出_接口请求异地操作"));
        }
        center.post(KVUserDidExistForReqErrorNotification);
    });
}

void KVAppChannelDelegate::imClientDidOutputLog(const QString &text) { KVLogDebug(QStringLiteral("UDP_") + text); }

void KVAppChannelDelegate::imClientDidOk()
{
    // The handler is copied under the lock and called after it is released, so it can replace
    // itself through a setter without a deadlock. An empty handler is skipped.
    if (const auto handler = copy(m_parserState))
        handler(1);
}

void KVAppChannelDelegate::imClientDidTimeout()
{
    if (const auto handler = copy(m_parserState))
        handler(0);
}

void KVAppChannelDelegate::imClientDidLoginOut()
{
    if (const auto handler = copy(m_exitAccount))
        handler();
}

void KVAppChannelDelegate::imClientDidReceiveMessage(const QString &text)
{
    if (const auto handler = copy(m_onlineMessage))
        handler(text);
}

// A callback that has already taken its copy may still run the old handler after this returns; the
// same goes for the two setters below.
void KVAppChannelDelegate::setParserStateHandler(std::function<void(qint64)> handler)
{
    std::lock_guard lock(m_mutex);
    m_parserState = std::move(handler);
}

void KVAppChannelDelegate::setOnlineMessageHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_onlineMessage = std::move(handler);
}

void KVAppChannelDelegate::setExitAccountHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_exitAccount = std::move(handler);
}
