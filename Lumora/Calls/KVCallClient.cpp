/*
 * Forwards calls from the call screen to the RTCP2pClient each client owns, and passes the
 * class-wide operations to that class's static functions. Callers get their clients through the
 * factory in use, which is a built-in one until another is set. Loudspeaker changes go through a
 * serial queue whose blocks hold a bare factory pointer, so replacing the factory first drains
 * that queue.
 */
#include "KVCallClient.h"

#include <RTCP2pClient.h>
#include <platform/DispatchQueue.h>

KVConferenceCallClient::KVConferenceCallClient() : m_client(std::make_unique<RTCP2pClient>()) {}
// Defaulted here and not in the header, where RTCP2pClient is only forward-declared: unique_ptr
// needs the complete type to delete it.
KVConferenceCallClient::~KVConferenceCallClient() = default;
void KVConferenceCallClient::connect(const QString &service) { m_client->connect(service); }
void KVConferenceCallClient::setDelegate(RTCP2pClientDelegate *delegate) { m_client->setDelegate(delegate); }
void KVConferenceCallClient::join(qint64 uid, qint32 roomid) { m_client->join(uid, roomid); }
void KVConferenceCallClient::startCapture(RTCVideoSink *preview) { m_client->startCapture(preview); }
void KVConferenceCallClient::stopCapture() { m_client->stopCapture(); }
void KVConferenceCallClient::setBeautyLevel(double level) { m_client->setBeautyLevel(level); }
void KVConferenceCallClient::useBackCamera(bool back) { m_client->useBackCamera(back); }
void KVConferenceCallClient::startSendAudio(quint64 reason) { m_client->startSendAudio(reason); }
void KVConferenceCallClient::stopSendAudio(quint64 reason) { m_client->stopSendAudio(reason); }
void KVConferenceCallClient::startSendVideo(quint64 reason) { m_client->startSendVideo(reason); }
void KVConferenceCallClient::stopSendVideo(quint64 reason) { m_client->stopSendVideo(reason); }
bool KVConferenceCallClient::isSendVideo() const { return m_client->isSendVideo(); }
void KVConferenceCallClient::setRemoteRenderer(RTCVideoSink *view) { m_client->setRemoteRenderer(view); }
void KVConferenceCallClient::sendNotify(const QString &text) { m_client->sendNotify(text); }
void KVConferenceCallClient::close() { m_client->close(); }

std::unique_ptr<KVCallClient> KVConferenceCallFactory::makeClient() { return std::make_unique<KVConferenceCallClient>(); }
void KVConferenceCallFactory::setLoudSpeaker(bool on) { RTCP2pClient::setLoudSpeaker(on); }
bool KVConferenceCallFactory::hasHeadset() { return RTCP2pClient::hasHeadset(); }
void KVConferenceCallFactory::setHeadsetCallback(std::function<void(bool)> callback)
{
    RTCP2pClient::setHeadsetCallback(std::move(callback));
}
void KVConferenceCallFactory::setLogCallback(std::function<void(const QString &)> callback)
{
    RTCP2pClient::setLogCallback(std::move(callback));
}

namespace {
KVCallClientFactory *g_factory = nullptr;

platform::SerialQueue &routeQueue()
{
    // One serial queue for the route changes keeps them in the order they were asked for: on, then
    // off, ends off.
    static platform::SerialQueue queue(QStringLiteral("com.lumora.call.route"));
    return queue;
}
} // namespace

KVCallClientFactory &KVCallClientFactory::current()
{
    static KVConferenceCallFactory conference;
    return g_factory ? *g_factory : conference;
}

void KVCallClientFactory::setCurrent(KVCallClientFactory *factory)
{
    waitForRouteChanges();
    g_factory = factory;
}

// The empty block is a marker: the queue is serial, so once it has run, the blocks queued before
// it have finished.
void KVCallClientFactory::waitForRouteChanges() { routeQueue().sync([] {}); }

void KVCallClientFactory::setLoudSpeakerSoon(bool on, KVCallClientFactory *factory)
{
    // The factory is settled here, on the calling thread, so a later setCurrent cannot redirect a
    // change already queued. One passed in explicitly must outlive its block.
    if (!factory)
        factory = &current();
    routeQueue().async([factory, on] { factory->setLoudSpeaker(on); });
}
