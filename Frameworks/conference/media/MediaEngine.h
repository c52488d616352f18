#pragma once
#include <QByteArray>
#include <QImage>
#include <QtGlobal>
#include <functional>
namespace conference {
// What the call's link asks of the media: payloads in, payloads out; no sockets, no keys.
// Framework thread only (the thread the client runs its link on).
class MediaEngine {
public:
    enum Stream : quint8 { Audio = 0, Video = 1 };
    using Send = std::function<void(Stream stream, const QByteArray &payload)>; // each payload <= 1100 bytes
    virtual ~MediaEngine() = default;
    // Every 10 ms of the platform clock while the link is up: what is due is handed to send.
    virtual void tick(qint64 nowMs, const Send &send) = 0;
    // A payload from the peer, opened and in arrival order; duplicates and replays already dropped.
    virtual void received(Stream stream, const QByteArray &payload, qint64 nowMs) = 0;
    virtual void setSendAudio(bool on) = 0;
    virtual void setSendVideo(bool on) = 0;
    // Peer frames (whole frames only), for the remote renderer; called on the framework thread.
    virtual void setPeerFrameHandler(std::function<void(const QImage &frame)> handler) = 0;
    // Local camera frames, for the startCapture view; null handler: capture off.
    virtual void setLocalFrameHandler(std::function<void(const QImage &frame)> handler) = 0;
    virtual void useBackCamera(bool back) = 0;
    virtual void setBeautyLevel(double level) = 0;
};
} // namespace conference
