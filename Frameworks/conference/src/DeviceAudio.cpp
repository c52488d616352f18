/*
 * Bridges the platform's audio source and sink, which live on the main thread, to the frame-sized
 * PCM ends that the call's engine reads and writes. makeDeviceAudio builds two rings and one
 * shared Devices, hands start to the main thread and returns the ends. Captured sound then goes
 * from the source's callback through a ring to Microphone::read, and the peer's voice from
 * Loudspeaker::play through the other ring to the sink's callback. Neither side waits for the
 * other's data: a ring that runs short is made up with silence, and one that runs over loses its
 * oldest samples. The devices stop when both ends have been destroyed.
 */
#include "DeviceAudio.h"

#include "Framework.h"

#include <PcmAudio.h>
#include "CameraVideoSource.h"

#include <platform/AudioIO.h>
#include <platform/AudioSession.h>
#include <platform/DispatchQueue.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace conference::detail {

namespace {

// A device's buffers come 10 to 40 ms apart: the buffers hold a frame and that much more, and
// what lies beyond is older sound that would only add to the call's delay.
constexpr qsizetype kSlackSamples = 2 * kFrameSamples;
// Three frames in all: the one being read and two of slack.
constexpr qsizetype kKeptSamples = kFrameSamples + kSlackSamples;

// Totals of the whole process, over every call and not reset between them. They are atomic because
// the device callbacks and the engine's side add to them while deviceAudioCounts may read on
// another thread.
std::atomic<qint64> g_captured{0};
std::atomic<qint64> g_dropped{0};
std::atomic<qint64> g_played{0};

// Samples between the main thread and the engine's thread; at most kKeptSamples, the oldest
// going first.
class SampleRing {
public:
    void write(const qint16 *samples, qsizetype count)
    {
        std::lock_guard lock(m_mutex);
        // Appending before trimming means that even a write larger than the ring keeps its newest
        // part. With two frames waiting and two more written, four are held for a moment and the
        // oldest one is then dropped.
        m_samples.insert(m_samples.end(), samples, samples + count);
        trimLocked();
    }
    // Up to `count` samples, the oldest first; answers how many.
    qsizetype read(qint16 *into, qsizetype count)
    {
        std::lock_guard lock(m_mutex);
        // Clamped to what is there, so an empty ring answers 0 and leaves the buffer untouched;
        // both readers fill the rest with zeros themselves.
        const qsizetype n = std::min<qsizetype>(count, qsizetype(m_samples.size()));
        std::copy_n(m_samples.begin(), n, into);
        m_samples.erase(m_samples.begin(), m_samples.begin() + n);
        return n;
    }

private:
    // The caller holds m_mutex. Both rings add to the same g_dropped, so it does not tell which
    // direction lost sound.
    void trimLocked()
    {
        const qsizetype excess = qsizetype(m_samples.size()) - kKeptSamples;
        if (excess <= 0)
            return;
        m_samples.erase(m_samples.begin(), m_samples.begin() + excess);
        g_dropped += excess;
    }

    std::mutex m_mutex;
    std::deque<qint16> m_samples;
};

// The platform's ends of a call; main thread only.
struct Devices {
    std::unique_ptr<platform::AudioSource> source;
    std::unique_ptr<platform::AudioSink> sink;
    // Counted apart from the shared_ptr references, since queued lambdas hold those too and would
    // put off the stop.
    int users = 2; // the microphone and the loudspeaker

    // Called once from the destructor of each end. The first call just counts down; the second
    // stops the devices that did start, frees them and then gives up the audio session. The count
    // needs no lock because both calls are run on the main thread.
    void release()
    {
        if (--users > 0)
            return;
        if (source)
            source->stop();
        if (sink)
            sink->stop();
        source.reset();
        sink.reset();
        QString error;
        if (!platform::AudioSession::sharedInstance().setActive(false, true, &error))
            log(QStringLiteral("call audio: the session stays active (%1)").arg(error));
    }
};

const platform::AudioFormat kFormat{kSampleRate, 1};

// The two devices fail independently. When one cannot be made or started its pointer is reset and
// the call goes on: without a source the captured ring stays empty and reads as silence, without a
// sink the other ring keeps overwriting its oldest sound. A session that cannot be activated is
// logged, and the devices are tried all the same.
void start(const std::shared_ptr<Devices> &devices, const DeviceMakers &makers,
           const std::shared_ptr<SampleRing> &captured, const std::shared_ptr<SampleRing> &toPlay)
{
    auto &session = platform::AudioSession::sharedInstance();
    // A call plays and records; a route the user chose (the loudspeaker) stays.
    if (session.category() != platform::AudioSession::Category::PlayAndRecord)
        session.setCategory(platform::AudioSession::Category::PlayAndRecord);
    QString error;
    if (!session.setActive(true, false, &error))
        log(QStringLiteral("call audio: the session cannot be activated (%1)").arg(error));

    devices->source = makers.source ? makers.source() : platform::makeAudioSource(&error);
    if (!devices->source
        || !devices->source->start(kFormat,
                                   [captured](const QByteArray &pcm) {
                                       // Samples are 16 bits wide, so 1920 bytes are 960 samples;
                                       // an odd last byte would be left out.
                                       const qsizetype n = pcm.size() / 2;
                                       captured->write(reinterpret_cast<const qint16 *>(pcm.constData()), n);
                                       g_captured += n;
                                   },
                                   [](const QString &reason) { log(QStringLiteral("call audio: the microphone failed (%1)").arg(reason)); },
                                   &error)) {
        log(QStringLiteral("call audio: no microphone (%1)").arg(error));
        devices->source.reset();
    }
    devices->sink = makers.sink ? makers.sink() : platform::makeAudioSink(&error);
    if (!devices->sink
        || !devices->sink->start(kFormat,
                                 [toPlay](char *data, qint64 maxBytes) -> qint64 {
                                     auto *out = reinterpret_cast<qint16 *>(data);
                                     // If 1920 bytes are asked for and 480 samples are waiting,
                                     // want is 960, got is 480, the other 480 samples are zeroed
                                     // and 1920 is returned.
                                     const qsizetype want = qsizetype(maxBytes / 2);
                                     const qsizetype got = toPlay->read(out, want);
                                     // Counts the peer's voice alone, not the silence added after
                                     // it.
                                     g_played += got;
                                     // Late voice is silence: the stream never ends while the call lasts.
                                     std::memset(out + got, 0, size_t(want - got) * 2);
                                     return qint64(want) * 2;
                                 },
                                 [](const QString &reason) {
                                     if (!reason.isEmpty())
                                         log(QStringLiteral("call audio: the loudspeaker failed (%1)").arg(reason));
                                 },
                                 &error)) {
        log(QStringLiteral("call audio: no loudspeaker (%1)").arg(error));
        devices->sink.reset();
    }
}

class Microphone final : public PcmSource {
public:
    Microphone(std::shared_ptr<SampleRing> ring, std::shared_ptr<Devices> devices)
        : m_ring(std::move(ring)), m_devices(std::move(devices)) {}
    // Captures the Devices and not this, because the object may be gone by the time the main
    // thread gets to the release.
    ~Microphone() override { platform::runOnMain([devices = m_devices] { devices->release(); }); }

    void read(qint16 *frame) override
    {
        // The engine gets a full frame however little was captured, so this call does not wait for
        // the device.
        const qsizetype got = m_ring->read(frame, kFrameSamples);
        // Sound that has not come yet is silence; what waited is at most the ring's newest.
        std::fill(frame + got, frame + kFrameSamples, qint16(0));
    }

private:
    std::shared_ptr<SampleRing> m_ring;
    std::shared_ptr<Devices> m_devices;
};

class Loudspeaker final : public PcmSink {
public:
    Loudspeaker(std::shared_ptr<SampleRing> ring, std::shared_ptr<Devices> devices)
        : m_ring(std::move(ring)), m_devices(std::move(devices)) {}
    ~Loudspeaker() override { platform::runOnMain([devices = m_devices] { devices->release(); }); }

    void play(const qint16 *frame) override { m_ring->write(frame, kFrameSamples); }

private:
    std::shared_ptr<SampleRing> m_ring;
    std::shared_ptr<Devices> m_devices;
};

} // namespace

DeviceAudioCounts deviceAudioCounts() { return {g_captured.load(), g_dropped.load(), g_played.load()}; }

// The start is handed to the main thread before the ends exist, so their releases are handed over
// after it. The rings are shared by the ends and the device callbacks, which lets either side go
// first.
RTCSettings::CallDevices makeDeviceAudio(DeviceMakers makers)
{
    auto devices = std::make_shared<Devices>();
    auto captured = std::make_shared<SampleRing>();
    auto toPlay = std::make_shared<SampleRing>();
    platform::runOnMain([devices, makers = std::move(makers), captured, toPlay] { start(devices, makers, captured, toPlay); });
    RTCSettings::CallDevices call;
    call.microphone = std::make_shared<Microphone>(captured, devices);
    call.speaker = std::make_shared<Loudspeaker>(toPlay, devices);
    call.camera = std::make_shared<CameraVideoSource>();
    return call;
}

} // namespace conference::detail
