#pragma once

#include <platform/AudioIO.h>
#include <platform/Cancelable.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class AudioFileWriter;
}

// An error as the recorder reports it.
struct KVVoiceRecorderError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
};

// What the recorder reports, all on the main thread. Every method is optional: a missing one is
// skipped.
class KVVoiceRecorderDelegate {
public:
    virtual ~KVVoiceRecorderDelegate() = default;
    virtual void voiceRecorderStopWithPermissionDenied() {}
    virtual void voiceRecorderWillRecord() {}
    virtual void voiceRecorderStartFailWithError(const KVVoiceRecorderError &error) { Q_UNUSED(error); }
    virtual void voiceRecorderStartFailWithLastRunning() {}
    virtual void voiceRecorderDidVoiceDurationChanged(double seconds) { Q_UNUSED(seconds); }
    virtual void voiceRecorderPeakPowerForChannel(double level) { Q_UNUSED(level); }
    virtual void voiceRecorderFailWithRecordVoiceShort() {}
    virtual void voiceRecorderDidFinishRecordWithPath(const QString &path, qint32 duration)
    {
        Q_UNUSED(path);
        Q_UNUSED(duration);
    }
    virtual void voiceRecorderDidCancelRecord() {}
};

// Records one voice message at a time from the microphone (platform::makeAudioSource, 16 kHz
// mono) into an AAC file (MPEG-4 audio under the ".aac" name) in the signed-in user's voice folder.
// Time is samples captured over 16,000, so it is exact whatever the device's pace. Each captured
// buffer (some 20 ms) gives one level report; the count runs every 0.1 s of the platform clock.
// Encoding runs on the recorder's own serial queue; a stop waits for it, so the finished report
// comes only once the file is closed. A device lost while recording ends it as an interruption
// does (the recording so far is delivered or reported too short).
//
// Threads: main thread, reports included; the audio-session steps run on a background queue and
// hand back to the main queue. The recorder may be destroyed at any time: nothing of it runs
// afterwards (its file is then closed where it stands).
class KVVoiceRecorder : public QObject {
    Q_OBJECT
public:
    enum Status : quint64 { Idle = 0, Preparing = 1, Recording = 2, StopRequested = 3 };
    static constexpr int kSampleRate = 16000;
    // The platform recorder's own hard stop, far above any maximum the app sets.
    static constexpr double kHardStopSeconds = 160.0;

    // The source of sound; tests give their own.
    using SourceMaker = std::function<std::unique_ptr<platform::AudioSource>()>;

    explicit KVVoiceRecorder(QObject *parent = nullptr);
    KVVoiceRecorder(SourceMaker makeSource, QObject *parent = nullptr);
    ~KVVoiceRecorder() override;

    // The audio file's duration in whole seconds (rounded half up); 1 when that is below 2 or the
    // file cannot be read.
    static qint32 audioDurationWithFilepath(const QString &filepath);

    KVVoiceRecorderDelegate *recorderDelegate() const { return m_delegate; }
    // Not owned; the owner clears it before it goes.
    void setRecorderDelegate(KVVoiceRecorderDelegate *delegate) { m_delegate = delegate; }

    void startVoiceRecorder();
    void stopVoiceRecorder();
    void cancelVoiceRecorder();
    bool otherAudioPlaying() const;
    // Seconds recorded so far, rounded (a fraction above one half rounds up); 0 with no recording.
    qint32 voiceRecordTime();

    // 60 when unset or set to 0 or less.
    qint32 recordTimeMax();
    void setRecordTimeMax(qint32 seconds) { m_recordTimeMax = seconds; }
    QString recordPath() const { return m_recordPath; }
    quint64 recorderStatus() const { return m_status; }
    bool shouldDeactivation() const { return m_shouldDeactivation; }
    // Samples captured by the running or last recording (its time is this over 16,000).
    qint64 framesCaptured() const { return m_framesCaptured; }

private:
    struct Encoding;

    void recorderInit();
    QString getRecorderPath() const;
    void deleteRecorder();
    void voiceRecorderFailed(const KVVoiceRecorderError &error);
    void didReceiveBuffer(const QByteArray &pcm);
    void didCountTimerCallback();
    void audioSessionWasInterrupted(const platform::Notification &notification);
    void stopObserving();
    void releaseTimers();
    // Stops the source and closes the file, waiting for the encoder; false with the reason when
    // the file could not be written whole.
    bool endRecording(QString *error);
    void resetSession(bool duckOthers);

    SourceMaker m_makeSource;
    std::unique_ptr<platform::SerialQueue> m_encodeQueue;
    KVVoiceRecorderDelegate *m_delegate = nullptr;
    QString m_recordPath;
    std::unique_ptr<platform::AudioSource> m_recorder;
    std::shared_ptr<Encoding> m_encoding;
    platform::Cancelable m_countTimer;
    platform::ObserverToken m_interruptionToken = 0;
    quint64 m_status = Idle;
    bool m_shouldDeactivation = false;
    qint32 m_recordTimeMax = 0;
    qint64 m_framesCaptured = 0;
};

// The one-call conversion of a recorded AAC file into the 16 kHz mono WAV that speech
// recognition takes. Any thread.
class KVAudioConvertHelper {
public:
    // 0 when the WAV was written (under a temporary name, renamed into place); another value on a
    // failure, which leaves no file at the output path.
    static qint32 convertAccToWavWithInputPath(const QString &inputPath, const QString &outputPath);
};
