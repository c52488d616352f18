#pragma once

#include "JitterBuffer.h"
#include "MediaEngine.h"
#include "MediaSettings.h"
#include "PcmAudio.h"
#include "VideoReassembler.h"
#include "VideoSource.h"

#include <QList>
#include <QString>

#include <memory>

namespace conference {

class OpusVoiceDecoder;
class OpusVoiceEncoder;

// What went out and came in of the video.
struct VideoStats {
    quint64 framesSent = 0;
    quint64 framesSkipped = 0;  // own frames not sent: the previous one was still going out
    quint64 framesShown = 0;    // peer frames whole and decoded, handed to the peer frame handler
    quint64 framesDropped = 0;  // peer frames incomplete or undecodable
};

// The call's media: voice through Opus (libopus opened at the first tick, never before), the
// adaptive jitter buffer and loss concealment; video as JPEG frames cut into payloads. The
// microphone, loudspeaker and camera are handed in (null: silence, nowhere, no picture). All
// pacing follows the times the link passes in. Framework thread only, as MediaEngine; the
// sources, the sink and the frame handlers are called on it, from tick() and received().
class OpusMediaEngine final : public MediaEngine {
public:
    OpusMediaEngine(const MediaSettings &settings, std::shared_ptr<PcmSource> microphone,
                    std::shared_ptr<PcmSink> speaker, std::shared_ptr<VideoSource> camera);
    ~OpusMediaEngine() override;

    void tick(qint64 nowMs, const Send &send) override;
    void received(Stream stream, const QByteArray &payload, qint64 nowMs) override;
    void setSendAudio(bool on) override { m_sendAudio = on; }
    void setSendVideo(bool on) override;
    void setPeerFrameHandler(std::function<void(const QImage &frame)> handler) override;
    void setLocalFrameHandler(std::function<void(const QImage &frame)> handler) override;
    void useBackCamera(bool back) override;
    void setBeautyLevel(double level) override { m_beautyLevel = level; }

    bool isSendingAudio() const { return m_sendAudio; }
    bool isSendingVideo() const { return m_sendVideo; }
    // False once voice could not start (libopus missing): the call goes on without it.
    bool voiceAvailable() const { return m_voiceError.isEmpty(); }
    QString voiceError() const { return m_voiceError; }

    AudioReceiveStats audioStats() const { return m_jitter.stats(); }
    quint64 audioPacketsSent() const { return m_audioSent; }
    quint64 malformedPayloads() const { return m_malformed; }
    VideoStats videoStats() const;
    int jitterTargetMs() const { return m_jitter.targetMs(); }
    int jitterDelayMs() const { return m_jitter.delayMs(); }

private:
    void start(qint64 nowMs);
    void sendAudio(qint64 nowMs, const Send &send);
    void playAudio(qint64 nowMs);
    void captureVideo(qint64 nowMs);
    void sendVideoPieces(qint64 nowMs, const Send &send);
    void updateCameraActivity(); // the camera runs while capture or sending is on

    MediaSettings m_settings;
    std::shared_ptr<PcmSource> m_microphone;
    std::shared_ptr<PcmSink> m_speaker;
    std::shared_ptr<VideoSource> m_camera;

    bool m_started = false;
    bool m_cameraActive = false;
    bool m_sendAudio;
    bool m_sendVideo;
    double m_beautyLevel = 0;
    QString m_voiceError;

    std::unique_ptr<OpusVoiceEncoder> m_encoder;
    std::unique_ptr<OpusVoiceDecoder> m_decoder;
    JitterBuffer m_jitter;
    qint64 m_nextCaptureMs = 0;
    qint64 m_nextPlayoutMs = 0;
    quint16 m_sequence = 0;
    quint32 m_timestamp = 0;
    quint64 m_audioSent = 0;
    quint64 m_malformed = 0;

    std::function<void(const QImage &)> m_peerFrames;
    std::function<void(const QImage &)> m_localFrames;
    qint64 m_videoStartMs = 0;
    qint64 m_videoFrames = 0;  // frame times passed since m_videoStartMs
    qint64 m_nextVideoMs = 0;
    quint16 m_videoFrameNumber = 0;
    QList<QByteArray> m_videoQueue;
    VideoReassembler m_reassembler;
    VideoStats m_videoStats;
};

} // namespace conference
