#include "KVCallClient.h"

#include <RTCP2pClient.h>

namespace {
class ConferenceClient : public KVCallClient {
public:
    void connect(const QString &service) override { m_client.connect(service); }
    void setDelegate(RTCP2pClientDelegate *delegate) override { m_client.setDelegate(delegate); }
    void join(qint64 uid, qint32 roomid) override { m_client.join(uid, roomid); }
    void startCapture(RTCEAGLVideoView *preview) override { m_client.startCapture(preview); }
    void stopCapture() override { m_client.stopCapture(); }
    void setBeautyLevel(double level) override { m_client.setBeautyLevel(level); }
    void useBackCamera(bool back) override { m_client.useBackCamera(back); }
    void startSendAudio(quint64 reason) override { m_client.startSendAudio(reason); }
    void stopSendAudio(quint64 reason) override { m_client.stopSendAudio(reason); }
    void startSendVideo(quint64 reason) override { m_client.startSendVideo(reason); }
    void stopSendVideo(quint64 reason) override { m_client.stopSendVideo(reason); }
    bool isSendVideo() const override { return m_client.isSendVideo(); }
    void setRemoteRenderer(RTCEAGLVideoView *view) override { m_client.setRemoteRenderer(view); }
    void sendNotify(const QString &text) override { m_client.sendNotify(text); }
    void close() override { m_client.close(); }

private:
    RTCP2pClient m_client;
};

class ConferenceFactory : public KVCallClientFactory {
public:
    std::unique_ptr<KVCallClient> makeClient() override { return std::make_unique<ConferenceClient>(); }
    void setLoudSpeaker(bool on) override { RTCP2pClient::setLoudSpeaker(on); }
    bool hasHeadset() override { return RTCP2pClient::hasHeadset(); }
    void setHeadsetCallback(std::function<void(bool)> callback) override
    {
        RTCP2pClient::setHeadsetCallback(std::move(callback));
    }
    void setLogCallback(std::function<void(const QString &)> callback) override
    {
        RTCP2pClient::setLogCallback(std::move(callback));
    }
};

KVCallClientFactory *g_factory = nullptr;
} // namespace

KVCallClientFactory &KVCallClientFactory::current()
{
    static ConferenceFactory conference;
    return g_factory ? *g_factory : conference;
}

void KVCallClientFactory::setCurrent(KVCallClientFactory *factory) { g_factory = factory; }
