#pragma once

#include <platform/PlatformExport.h>

#include "AudioIO.h"
#include "Cancelable.h"

#include <QList>

namespace platform PLATFORM_EXPORT {

// A source on the platform clock for tests and machines without a microphone: every 20 ms of
// the clock it gives 20 ms of a 440 Hz tone whose peak follows a script of levels. Threads as
// AudioSource: buffers come from the main queue's clock timer.
class ToneAudioSource final : public AudioSource {
public:
    // From `fromSeconds` (time since start, counted in samples) the tone's peak is `level`
    // (0 silence to 1 full scale), until the next step.
    struct LevelStep {
        double fromSeconds = 0;
        double level = 0.5;
    };
    static constexpr qint64 kBufferMs = 20;

    ToneAudioSource();
    ~ToneAudioSource() override;

    void setLevels(const QList<LevelStep> &steps);
    // The script of the sources made from now on (makeAudioSource included); tests. Main thread.
    static void setDefaultLevels(const QList<LevelStep> &steps);
    static void resetDefaults();
    // Fails every running tone source with the reason, as a lost device would; tests. Main thread.
    static void failRunning(const QString &reason);

    bool start(const AudioFormat &format, BufferHandler onBuffer, ErrorHandler onError,
               QString *error = nullptr) override;
    void stop() override;
    bool isRunning() const override { return m_timer.isValid(); }

    qint64 framesDelivered() const { return m_frames; }
    double levelAt(double seconds) const;

private:
    void tick();
    void fail(const QString &reason);

    AudioFormat m_format;
    QList<LevelStep> m_steps;
    BufferHandler m_onBuffer;
    ErrorHandler m_onError;
    Cancelable m_timer;
    qint64 m_frames = 0;
};

// A sink on the platform clock that plays into nothing: every 20 ms of the clock it pulls 20 ms
// of sound, which it keeps when asked to (tests read back what was played). Threads as AudioSink.
class SilentAudioSink final : public AudioSink {
public:
    static constexpr qint64 kBufferMs = 20;

    SilentAudioSink();
    ~SilentAudioSink() override;

    bool start(const AudioFormat &format, PullHandler pull, FinishedHandler onFinished,
               QString *error = nullptr) override;
    void setPaused(bool paused) override { m_paused = paused; }
    void stop() override;
    bool isRunning() const override { return m_timer.isValid(); }
    qint64 framesPulled() const override { return m_frames; }

    void setKeepsSound(bool keeps) { m_keeps = keeps; }
    QByteArray keptSound() const { return m_kept; }

private:
    void tick();

    AudioFormat m_format;
    PullHandler m_pull;
    FinishedHandler m_onFinished;
    Cancelable m_timer;
    qint64 m_frames = 0;
    bool m_paused = false;
    bool m_keeps = false;
    QByteArray m_kept;
};

} // namespace platform
