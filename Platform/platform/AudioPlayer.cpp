/*
 * Plays PCM held whole in memory by letting a sink pull it. m_frame is the single position: pull()
 * advances it, seeking rewrites it, and it outlives the sink, so stopping or changing route loses
 * no place. A paused player keeps its sink, a stopped one drops it, and play() tells the two apart
 * by m_sink. The end of the stream or a device failure arrives through sinkFinished(), which
 * clears the state before telling the owner.
 */
#include "AudioPlayer.h"

#include "AudioSession.h"
#include "DispatchQueue.h"
#include "PlatformModules.h"

#include <cmath>
#include <cstring>

namespace platform {

namespace {
using DecodeAudio = bool (*)(const QString *, const QByteArray *, int *, int *, QByteArray *, QString *);

std::unique_ptr<AudioPlayer> decoded(const QString &path, const QByteArray &bytes, QString *error)
{
    static const auto decode = reinterpret_cast<DecodeAudio>(
        moduleFunction(QStringLiteral("PlatformMedia"), "lumora_media_decodeAudio", QStringLiteral("no sound can be played")));
    if (!decode) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return nullptr;
    }
    int rate = 0, channels = 0;
    QByteArray pcm;
    // The decoder gets both inputs, of which the callers fill exactly one, and sets the rate and
    // channel count the player then runs at.
    if (!decode(&path, &bytes, &rate, &channels, &pcm, error))
        return nullptr;
    return std::make_unique<AudioPlayer>(AudioFormat{rate, channels}, std::move(pcm));
}
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no file");
        return nullptr;
    }
    return decoded(path, {}, error);
}

std::unique_ptr<AudioPlayer> AudioPlayer::withData(const QByteArray &bytes, QString *error)
{
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("no sound data");
        return nullptr;
    }
    return decoded(QString(), bytes, error);
}

AudioPlayer::AudioPlayer(const AudioFormat &format, QByteArray pcm) : m_format(format), m_pcm(std::move(pcm))
{
    // Drops a trailing partial frame so that pull() always lands exactly on the end: 10 bytes of
    // stereo (4 per frame) become 8. qMax keeps a channel count of 0 from dividing by zero.
    m_pcm.truncate(m_pcm.size() - m_pcm.size() % qMax(1, m_format.bytesPerFrame()));
    // A new route while playing: go on from the same sample on the new port's device.
    NotificationCenter::defaultCenter().addObserver(
        AudioSession::kRouteChangeNotification,
        [this](const Notification &) {
            if (!m_playing)
                return;
            // Only the sink is replaced. m_frame and m_loopsLeft stay as they are, so the run
            // continues with the loops it had left.
            stopSink();
            QString why;
            if (!startSink(&why)) {
                m_playing = false;
                if (didFinishPlaying)
                    didFinishPlaying(false, why);
            }
        },
        &m_observerOwner);
}

// The sink's handlers capture this, so it is stopped before the members go away.
AudioPlayer::~AudioPlayer() { stopSink(); }

double AudioPlayer::duration() const
{
    const qint64 frames = m_pcm.size() / qMax(1, m_format.bytesPerFrame());
    return m_format.sampleRate > 0 ? double(frames) / m_format.sampleRate : 0;
}

double AudioPlayer::currentTime() const { return m_format.sampleRate > 0 ? double(m_frame) / m_format.sampleRate : 0; }

void AudioPlayer::setCurrentTime(double seconds)
{
    const qint64 total = m_pcm.size() / qMax(1, m_format.bytesPerFrame());
    // Rounds to the nearest frame: 0.00004 s at 16000 Hz is 0.64, plus 0.5 gives frame 1. A seek
    // to the total is allowed, and a play() from there starts over.
    m_frame = qBound<qint64>(0, qint64(seconds * m_format.sampleRate + 0.5), total);
}

void AudioPlayer::setVolume(double volume) { m_volume = qBound(0.0, volume, 1.0); }

bool AudioPlayer::play(QString *error)
{
    if (m_playing)
        return true;
    if (m_frame * m_format.bytesPerFrame() >= m_pcm.size())
        m_frame = 0;
    // pull() counts this copy down, so setNumberOfLoops() takes effect at the next play() that
    // starts or resumes, not in the present run.
    m_loopsLeft = m_loops;
    if (m_sink) { // paused: the sink holds its place
        m_sink->setPaused(false);
        m_playing = true;
        return true;
    }
    if (!startSink(error))
        return false;
    m_playing = true;
    return true;
}

void AudioPlayer::pause()
{
    if (!m_playing)
        return;
    m_playing = false;
    if (m_sink)
        m_sink->setPaused(true);
}

void AudioPlayer::stop()
{
    // didFinishPlaying is not called for a stop the owner asked for.
    m_playing = false;
    stopSink();
}

bool AudioPlayer::startSink(QString *error)
{
    std::unique_ptr<AudioSink> sink = makeAudioSink(error);
    if (!sink)
        return false;
    if (!sink->start(
            m_format, [this](char *data, qint64 maxBytes) { return pull(data, maxBytes); },
            [this](const QString &why) { sinkFinished(why); }, error))
        return false;
    // Kept only after a successful start, so a failure leaves m_sink null and a later play() tries
    // a new sink.
    m_sink = std::move(sink);
    return true;
}

void AudioPlayer::stopSink()
{
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
}

qint64 AudioPlayer::pull(char *data, qint64 maxBytes)
{
    const qint64 frameBytes = m_format.bytesPerFrame();
    qint64 done = 0;
    // Fills across the loop point so that a short answer means the real end. With 3 mono frames,
    // m_frame 1, one loop left and 8 bytes asked: 4 bytes are copied, the position wraps to 0,
    // then 4 more, leaving m_frame at 2.
    while (done < maxBytes) {
        const qint64 at = m_frame * frameBytes;
        if (at >= m_pcm.size()) {
            // Without the empty check, a negative loop count on an empty sound would spin here
            // forever.
            if (m_loopsLeft == 0 || m_pcm.isEmpty())
                break;
            // A negative count is never lowered, which makes it endless.
            if (m_loopsLeft > 0)
                --m_loopsLeft;
            m_frame = 0;
            continue;
        }
        const qint64 n = qMin(maxBytes - done, m_pcm.size() - at);
        memcpy(data + done, m_pcm.constData() + at, size_t(n));
        m_frame += n / frameBytes;
        done += n;
    }
    // Scales the copy in the sink's buffer, never m_pcm, so a volume change applies from the next
    // pull. The gain is at most 1, so the result fits 16 bits: 1000 at 0.25 gives 250.
    if (m_volume < 1.0) {
        auto *samples = reinterpret_cast<qint16 *>(data);
        for (qint64 i = 0; i < done / 2; ++i)
            samples[i] = qint16(std::lround(samples[i] * m_volume));
    }
    return done;
}

void AudioPlayer::sinkFinished(const QString &why)
{
    // The sink calls this as its last act; it is dropped only once back on the queue.
    std::shared_ptr<AudioSink> done(std::move(m_sink));
    // The lambda's copy keeps the sink alive until a later turn of the main queue, since
    // destroying it here would pull it from under its own call.
    mainQueue().async([done] {});
    // m_sink is already empty and this is cleared before the callback, so didFinishPlaying may
    // call play() and get a new sink.
    m_playing = false;
    if (didFinishPlaying)
        didFinishPlaying(why.isEmpty(), why);
}

} // namespace platform
