/*
 * Runs one call's voice and video from a single periodic tick. Each tick sends captured voice,
 * plays what the jitter buffer releases, grabs a camera frame if one is due and sends part of the
 * queued picture. Incoming payloads take the other way: voice goes into the jitter buffer to wait
 * for playout, while video fragments are reassembled, decoded and handed on at once. Voice and
 * video keep separate schedules, measured against the time passed to tick.
 */
#include "OpusMediaEngine.h"

#include "AudioPayload.h"
#include "BeautyFilter.h"
#include "OpusLibrary.h"
#include "OpusVoiceDecoder.h"
#include "OpusVoiceEncoder.h"
#include "VideoFragment.h"

#include <platform/Diagnostics.h>

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <mutex>

namespace conference {

namespace {

// The link ticks every 10 ms; a tick that comes this much late (the thread was held up) starts
// the schedule afresh rather than sending or playing the backlog in one burst.
constexpr qint64 kLongestCatchUpMs = 200;
constexpr qint64 kEngineTickMs = 10;
constexpr int kLinkPayloadLimit = 1100;

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        // Qt's JPEG plugin missing or broken: every frame would fail alike, so said once.
        static std::once_flag reported;
        std::call_once(reported, [&] { platform::reportProblem(QStringLiteral("Calls send no video: ") + writer.errorString()); });
        return {};
    }
    return bytes;
}

} // namespace

OpusMediaEngine::OpusMediaEngine(const MediaSettings &settings, std::shared_ptr<PcmSource> microphone,
                                 std::shared_ptr<PcmSink> speaker, std::shared_ptr<VideoSource> camera)
    : m_settings(settings)
    , m_microphone(std::move(microphone))
    , m_speaker(std::move(speaker))
    , m_camera(std::move(camera))
    , m_sendAudio(settings.sendAudio)
    , m_sendVideo(settings.sendVideo)
    , m_jitter(settings.jitter)
{
    // The frame rate is a divisor in captureVideo, so it must not be zero.
    m_settings.videoFps = std::clamp(m_settings.videoFps, 1, 60);
    m_settings.jpegQuality = std::clamp(m_settings.jpegQuality, 1, 100);
    // The link's limit is the most a payload may be; room for a voice frame is the least.
    m_settings.maxPayload = std::clamp(m_settings.maxPayload, 64, kLinkPayloadLimit);
    updateCameraActivity();
}

OpusMediaEngine::~OpusMediaEngine()
{
    if (m_camera && m_cameraActive)
        m_camera->setActive(false);
}

void OpusMediaEngine::updateCameraActivity()
{
    // The camera runs while either the peer or the local view wants pictures, and is told only of
    // changes. Callers must update both conditions before calling this.
    const bool wanted = m_sendVideo || bool(m_localFrames);
    if (!m_camera || wanted == m_cameraActive)
        return;
    m_cameraActive = wanted;
    m_camera->setActive(wanted);
}

void OpusMediaEngine::start(qint64 nowMs)
{
    m_started = true;
    m_nextCaptureMs = nowMs;
    m_nextPlayoutMs = nowMs;
    // The codec is made here, at the call's first tick: libopus is opened then and not before.
    m_encoder = std::make_unique<OpusVoiceEncoder>(m_settings.opusBitrate, m_settings.expectedLossPercent);
    m_decoder = std::make_unique<OpusVoiceDecoder>();
    // An invalid codec does not stop the engine: sendAudio checks the encoder before each use, and
    // video carries on.
    if (!m_encoder->isValid() || !m_decoder->isValid()) {
        m_voiceError = m_encoder->isValid() ? m_decoder->error() : m_encoder->error();
        if (OpusLibrary::get()) // a library that did not open was reported where it was opened
            platform::reportProblem(QStringLiteral("A call has no voice: Opus did not start: ") + m_voiceError);
    }
}

void OpusMediaEngine::tick(qint64 nowMs, const Send &send)
{
    if (!m_started)
        start(nowMs);
    // The order matters for video: a frame captured in this tick gets its first pieces out in the
    // same tick.
    sendAudio(nowMs, send);
    playAudio(nowMs);
    captureVideo(nowMs);
    sendVideoPieces(nowMs, send);
}

void OpusMediaEngine::sendAudio(qint64 nowMs, const Send &send)
{
    if (nowMs - m_nextCaptureMs > kLongestCatchUpMs) {
        // Time went by unsent: the timestamps say so, and the peer starts its stream anew.
        const qint64 missed = (nowMs - m_nextCaptureMs) / kFrameMs;
        // At 250 ms behind, 12 whole frames are missed: the timestamp moves on by 12 * 960 samples
        // and the schedule by 240 ms. The remaining 10 ms stay owed, so the two keep in step.
        m_timestamp += quint32(missed * kFrameSamples);
        m_nextCaptureMs += missed * kFrameMs;
    }
    std::array<qint16, kFrameSamples> frame{};
    while (nowMs >= m_nextCaptureMs) {
        m_nextCaptureMs += kFrameMs;
        // The microphone is read even while muted, and the timestamp below advances too. Only the
        // sequence stands still, which is how the receiving jitter buffer recognises a pause.
        if (m_microphone)
            m_microphone->read(frame.data());
        if (m_sendAudio && m_encoder && m_encoder->isValid()) {
            AudioPayload payload;
            // The header shares the payload limit: with 1100 bytes, the Opus packet may take 1094.
            payload.opus = m_encoder->encode(frame.data(), m_settings.maxPayload - AudioPayload::kHeaderSize);
            // An empty result uses up no sequence number, so the peer does not count it as a lost
            // packet.
            if (!payload.opus.isEmpty()) {
                payload.sequence = m_sequence++;
                payload.timestamp = m_timestamp;
                send(Audio, payload.serialize());
                ++m_audioSent;
            }
        }
        m_timestamp += kFrameSamples;
    }
}

void OpusMediaEngine::playAudio(qint64 nowMs)
{
    // Integer division drops whole frames only, so playout keeps its 20 ms grid.
    if (nowMs - m_nextPlayoutMs > kLongestCatchUpMs)
        m_nextPlayoutMs += (nowMs - m_nextPlayoutMs) / kFrameMs * kFrameMs;
    std::array<qint16, kFrameSamples> frame{};
    while (nowMs >= m_nextPlayoutMs) {
        // The frame's scheduled time is passed, not the current one, so that several frames played
        // in one tick each get their own playout time.
        const JitterBuffer::Frame next = m_jitter.pop(m_nextPlayoutMs);
        m_nextPlayoutMs += kFrameMs;
        switch (next.play) {
        case JitterBuffer::Play::Silence:
            frame.fill(0);
            break;
        case JitterBuffer::Play::Packet:
            // The decoder exists by now because tick calls start before playAudio.
            m_decoder->decode(next.opus, frame.data());
            break;
        case JitterBuffer::Play::FromNext:
            m_decoder->decodeFromNext(next.opus, frame.data());
            break;
        case JitterBuffer::Play::Conceal:
            m_decoder->conceal(frame.data());
            break;
        }
        if (m_speaker)
            m_speaker->play(frame.data());
    }
}

void OpusMediaEngine::received(Stream stream, const QByteArray &payload, qint64 nowMs)
{
    if (stream == Audio) {
        const auto parsed = AudioPayload::parse(payload);
        if (!parsed) {
            ++m_malformed;
            return;
        }
        // Nothing is decoded here; the packet waits until playAudio pops it.
        m_jitter.push(*parsed, nowMs);
        return;
    }
    const auto fragment = VideoFragment::parse(payload);
    if (!fragment) {
        ++m_malformed;
        return;
    }
    // The reassembler's count is a running total, so only its growth during this push is added.
    // Undecodable pictures are counted separately below, in the same statistic.
    const quint64 droppedBefore = m_reassembler.framesDropped();
    const auto jpeg = m_reassembler.push(*fragment);
    m_videoStats.framesDropped += m_reassembler.framesDropped() - droppedBefore;
    if (!jpeg)
        return;
    const QImage image = QImage::fromData(*jpeg, "JPG");
    if (image.isNull()) {
        ++m_videoStats.framesDropped;
        return;
    }
    ++m_videoStats.framesShown;
    if (m_peerFrames)
        m_peerFrames(image);
}

void OpusMediaEngine::setSendVideo(bool on)
{
    // The schedule restarts only if capture was off. If the local view is already running, its
    // frame timing is left alone.
    if (on && !m_sendVideo && !m_localFrames)
        m_videoFrames = -1; // the first frame at the next tick
    m_sendVideo = on;
    // The rest of a half-sent frame is discarded, so nothing of it goes out once video is off.
    if (!on)
        m_videoQueue.clear();
    updateCameraActivity();
}

void OpusMediaEngine::setPeerFrameHandler(std::function<void(const QImage &)> handler)
{
    m_peerFrames = std::move(handler);
}

void OpusMediaEngine::setLocalFrameHandler(std::function<void(const QImage &)> handler)
{
    // This must be tested before the handler is replaced, since it asks whether capture was off
    // until now.
    if (handler && !m_localFrames && !m_sendVideo)
        m_videoFrames = -1;
    m_localFrames = std::move(handler);
    updateCameraActivity();
}

void OpusMediaEngine::useBackCamera(bool back)
{
    if (m_camera)
        m_camera->useBackCamera(back);
}

void OpusMediaEngine::captureVideo(qint64 nowMs)
{
    if (!m_camera || (!m_localFrames && !m_sendVideo))
        return;
    // A negative count asks for a fresh start. A long stall does the same, so missed frames are
    // not made up for.
    if (m_videoFrames < 0 || nowMs - m_nextVideoMs > kLongestCatchUpMs) {
        m_videoStartMs = nowMs;
        m_videoFrames = 0;
        m_nextVideoMs = nowMs;
    }
    if (nowMs < m_nextVideoMs)
        return;
    ++m_videoFrames;
    // Each due time is worked out from the start, so rounding does not add up: at 15 frames per
    // second they fall at 66, 133 and 200 ms.
    m_nextVideoMs = m_videoStartMs + m_videoFrames * 1000 / m_settings.videoFps;

    const QImage frame = smoothFrame(m_camera->grab(nowMs), m_beautyLevel);
    if (frame.isNull())
        return;
    // The local view gets each frame before the sending checks, so a busy link does not slow it
    // down.
    if (m_localFrames)
        m_localFrames(frame);
    if (!m_sendVideo)
        return;
    if (!m_videoQueue.isEmpty()) {
        // The last frame is still going out: the link cannot carry the full rate.
        ++m_videoStats.framesSkipped;
        return;
    }
    const QList<QByteArray> pieces = VideoFragment::split(m_videoFrameNumber, encodeJpeg(frame, m_settings.jpegQuality),
                                                          m_settings.maxPayload);
    if (pieces.isEmpty()) {
        ++m_videoStats.framesSkipped;
        return;
    }
    // The number advances only for frames that are queued; skipped ones leave no gap in it.
    ++m_videoFrameNumber;
    ++m_videoStats.framesSent;
    m_videoQueue = pieces;
}

void OpusMediaEngine::sendVideoPieces(qint64 nowMs, const Send &send)
{
    if (m_videoQueue.isEmpty())
        return;
    // Spread over the frame's time, so that a frame does not go out as one burst.
    const qint64 ticksLeft = std::max<qint64>(1, (m_nextVideoMs - nowMs + kEngineTickMs - 1) / kEngineTickMs);
    // Rounded up so the queue empties in time: 20 pieces with 66 ms left means 7 ticks, so 3 go
    // now. The share is worked out again each tick from what remains.
    const qsizetype now = std::min<qsizetype>(m_videoQueue.size(), (m_videoQueue.size() + ticksLeft - 1) / ticksLeft);
    for (qsizetype i = 0; i < now; ++i)
        send(Video, m_videoQueue.takeFirst());
}

VideoStats OpusMediaEngine::videoStats() const { return m_videoStats; }

} // namespace conference
