/*
 * Generates and consumes 16-bit sound in 20 ms steps driven by a repeating timer on the main
 * queue, with no audio device. The source's tick synthesizes a sine whose loudness follows a
 * script of levels and hands each buffer to its handler. The sink's tick works the other way
 * round, pulling bytes until a pull yields less than one frame. In both, a valid timer is what
 * counts as running, and starting again first stops the earlier run. Sources also share a default
 * script, copied at construction, and a list of running instances used to fail them together.
 */
#include "ClockAudio.h"

#include "DispatchQueue.h"

#include <QtMath>

#include <cmath>

namespace platform {

namespace {
constexpr double kToneHz = 440.0;

QList<ToneAudioSource::LevelStep> &defaultLevels()
{
    static QList<ToneAudioSource::LevelStep> steps{{0, 0.5}};
    return steps;
}

// The tone sources running now, so that a test can fail them as a lost device would.
QList<ToneAudioSource *> &runningTones()
{
    static QList<ToneAudioSource *> running;
    return running;
}
} // namespace

ToneAudioSource::ToneAudioSource() : m_steps(defaultLevels()) {}

// Stopping cancels the timer, whose callback holds this pointer, and takes the pointer off the
// running list.
ToneAudioSource::~ToneAudioSource() { stop(); }

void ToneAudioSource::setLevels(const QList<LevelStep> &steps) { m_steps = steps; }

void ToneAudioSource::setDefaultLevels(const QList<LevelStep> &steps) { defaultLevels() = steps; }

void ToneAudioSource::resetDefaults() { defaultLevels() = {{0, 0.5}}; }

void ToneAudioSource::failRunning(const QString &reason)
{
    // Iterates over a copy, since each failure removes its source from the shared list.
    const QList<ToneAudioSource *> running = runningTones();
    for (ToneAudioSource *source : running) {
        if (runningTones().contains(source)) // an earlier handler may have stopped it
            source->fail(reason);
    }
}

double ToneAudioSource::levelAt(double seconds) const
{
    double level = 0;
    for (const LevelStep &step : m_steps) {
        // The last step reached in list order wins, so steps belong in ascending time. With {0,
        // 0.5} and {1, 0}, 0.98 s gives 0.5 and 1 s gives 0. The small tolerance keeps rounding
        // from delaying a step by a sample.
        if (seconds + 1e-9 >= step.fromSeconds)
            level = step.level;
    }
    return qBound(0.0, level, 1.0);
}

bool ToneAudioSource::start(const AudioFormat &format, BufferHandler onBuffer, ErrorHandler onError, QString *error)
{
    if (!format.isValid()) {
        if (error)
            *error = QStringLiteral("the tone source cannot give %1 Hz, %2 channels").arg(format.sampleRate).arg(format.channels);
        return false;
    }
    stop();
    m_format = format;
    m_onBuffer = std::move(onBuffer);
    m_onError = std::move(onError);
    m_frames = 0;
    m_timer = mainQueue().every(kBufferMs / 1000.0, [this] { tick(); });
    runningTones().append(this);
    return true;
}

void ToneAudioSource::stop()
{
    m_timer.cancel();
    m_timer = Cancelable();
    runningTones().removeAll(this);
}

void ToneAudioSource::tick()
{
    const qint64 frames = m_format.framesForMs(kBufferMs);
    QByteArray pcm(int(m_format.bytesForFrames(frames)), Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        // Time comes from the frames already produced, not the clock, so the wave continues
        // without a jump between buffers.
        const double t = double(m_frames + i) / m_format.sampleRate;
        const double v = levelAt(t) * std::sin(2 * M_PI * kToneHz * t);
        // A value of 0.5 becomes 16384.
        const auto sample = qint16(qBound(-32767.0, std::round(v * 32767.0), 32767.0));
        for (int c = 0; c < m_format.channels; ++c)
            *out++ = sample;
    }
    m_frames += frames;
    // The handler may stop or destroy this source: nothing of it is touched afterwards.
    const BufferHandler handler = m_onBuffer;
    if (handler)
        handler(pcm);
}

void ToneAudioSource::fail(const QString &reason)
{
    // Stops first, so the handler finds the source stopped and can start it again.
    stop();
    const ErrorHandler handler = m_onError;
    if (handler)
        handler(reason);
}

SilentAudioSink::SilentAudioSink() = default;

SilentAudioSink::~SilentAudioSink() { stop(); }

bool SilentAudioSink::start(const AudioFormat &format, PullHandler pull, FinishedHandler onFinished, QString *error)
{
    if (!format.isValid() || !pull) {
        if (error)
            *error = QStringLiteral("the silent sink cannot play %1 Hz, %2 channels").arg(format.sampleRate).arg(format.channels);
        return false;
    }
    stop();
    m_format = format;
    m_pull = std::move(pull);
    m_onFinished = std::move(onFinished);
    m_frames = 0;
    m_paused = false;
    m_kept.clear();
    m_timer = mainQueue().every(kBufferMs / 1000.0, [this] { tick(); });
    return true;
}

void SilentAudioSink::stop()
{
    m_timer.cancel();
    m_timer = Cancelable();
}

void SilentAudioSink::tick()
{
    // The timer stays alive while paused, so the sink still counts as running.
    if (m_paused)
        return;
    const qint64 want = m_format.bytesForFrames(m_format.framesForMs(kBufferMs));
    QByteArray buffer(int(want), Qt::Uninitialized);
    qint64 got = m_pull(buffer.data(), want);
    if (!isRunning())
        return; // the pull stopped the sink
    // Only whole frames count: with 4-byte frames, an answer of 10 is taken as 8, and a negative
    // one as 0.
    got = qBound<qint64>(0, got, want);
    got -= got % m_format.bytesPerFrame();
    m_frames += got / m_format.bytesPerFrame();
    if (m_keeps)
        m_kept.append(buffer.constData(), got);
    if (got > 0)
        return;
    // Nothing buffered here: what was pulled has been played.
    stop();
    const FinishedHandler handler = m_onFinished;
    if (handler)
        handler(QString());
}

} // namespace platform
