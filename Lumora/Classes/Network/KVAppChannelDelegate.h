#pragma once

#include "KVIMClientManager.h"
#include "KVUdpNetwork.h"

#include <QString>

#include <functional>
#include <mutex>

class KVAppSettings;
namespace platform {
class NotificationCenter;
}

// The app delegate's channel hooks: the common request parameters, the channels' log lines,
// the forced sign-out on the reply codes that mean it, and what the messaging channel's states
// and pushed texts start. The app delegate takes this object over. By default the channel's
// states go to the message pipeline (KVMessagePipeline), pushed texts to the parser and the
// sign-out to the account manager; tests may replace each handler (or leave one empty).
class KVAppChannelDelegate : public KVUdpNetworkCallbackDelegate, public KVIMClientCallbackDelegate {
public:
    // The channels it serves, the settings that configure them and the centre where a forced
    // sign-out is announced.
    KVAppChannelDelegate(KVUdpNetwork &requests, KVIMClientManager &channel, KVAppSettings &settings,
                         platform::NotificationCenter &center);
    ~KVAppChannelDelegate() override; // stops being the channels' delegate

    // Stops being the delegate of both channels and waits for a channel call under way to
    // finish. A class deriving from this one calls it first thing in its own destructor: the
    // channels' threads must not call into an object whose destruction has begun.
    void stopBeingChannelsDelegate();

    // At launch: becomes the delegate of both channels and configures app type 10 and
    // environment from the settings (0 by default).
    void setupChannels();

    // KVUdpNetworkCallbackDelegate
    QJsonObject udpNetworkPreParamer() override;
    void udpNetworkOutputLog(const QString &text) override;
    void udpNetworkCommonReqErrorCallback(const QString &code) override;

    // KVIMClientCallbackDelegate
    void imClientDidOutputLog(const QString &text) override;
    void imClientDidOk() override;
    void imClientDidTimeout() override;
    void imClientDidLoginOut() override;
    void imClientDidReceiveMessage(const QString &text) override;

    // Seams: the parser's updateParserState: and receivedOnlineMessage:, and the account
    // manager's exitAccount. Each is called on the thread of the channel call that leads to it:
    // the state 1 on the main thread (imClientDidOk), 0 and the pushed texts on the
    // framework's thread, the sign-out on the main thread.
    void setParserStateHandler(std::function<void(qint64)> handler);
    void setOnlineMessageHandler(std::function<void(const QString &)> handler);
    void setExitAccountHandler(std::function<void()> handler);

private:
    template <typename F>
    F copy(const F &f) const
    {
        std::lock_guard lock(m_mutex);
        return f;
    }

    KVUdpNetwork &m_requests;
    KVIMClientManager &m_channel;
    KVAppSettings &m_settings;
    platform::NotificationCenter &m_center;
    mutable std::mutex m_mutex;
    std::function<void(qint64)> m_parserState;
    std::function<void(const QString &)> m_onlineMessage;
    std::function<void()> m_exitAccount;
};
