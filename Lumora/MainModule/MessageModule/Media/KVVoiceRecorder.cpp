/*
 * Captures microphone sound into a compressed file and tells a delegate how it goes. A start asks
 * for permission, then recorderInit sets up the audio session on a background queue and returns to
 * the main queue to open the writer, the source and the timer. Captured buffers are counted, cut
 * at the hard stop, queued for encoding and measured for the meter, while the timer turns the
 * count into seconds and stops at the maximum. Stop and cancel share endRecording, which ends the
 * source and closes the file. During preparation they only change m_status, and recorderInit acts
 * on it at its end.
 */
#include "KVVoiceRecorder.h"

#include "KVFileManagerHelper.h"
#include "QNMessageUtility.h"

#include <platform/AudioFiles.h>
#include <platform/AudioSession.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/VideoFrames.h>

#include <QFile>
#include <QPointer>

#include <cmath>
#include <mutex>

using platform::AudioSession;

namespace {
const QString kErrorDomain = QStringLiteral("com.zt.qn.voiceRecorder");

// The session steps run off the main thread, as the phone's audio session calls block.
platform::ConcurrentQueue &sessionQueue()
{
    static auto *const queue = new platform::ConcurrentQueue(QStringLiteral("com.lumora.voiceRecorder.session"), 1);
    return *queue;
}

KVVoiceRecorderError sessionError(const QString &why)
{
    return KVVoiceRecorderError{QStringLiteral("AVAudioSessionErrorDomain"), -1, why};
}

// The buffer's average power in decibels (0 full scale, -160 silence), as a recorder's meter
// reads it.
double averagePowerOf(const QByteArray &pcm)
{
    // Samples are 16-bit, so the count is half the byte size and an odd last byte is left out.
    // Dividing by 32768 maps them to -1 to 1: a constant 16384 gives an rms of 0.5, about -6
    // decibels.
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return -160;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = s[i] / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / n);
    return rms > 0 ? std::max(-160.0, 20 * std::log10(rms)) : -160.0;
}
} // namespace

// The file being written, handed to the encoding queue: the writer is used there only.
struct KVVoiceRecorder::Encoding {
    std::unique_ptr<platform::AudioFileWriter> writer;
    QString error; // the first write failure; read after the queue has drained
};

KVVoiceRecorder::KVVoiceRecorder(QObject *parent)
    : KVVoiceRecorder([] { return platform::makeAudioSource(); }, parent)
{
}

KVVoiceRecorder::KVVoiceRecorder(SourceMaker makeSource, QObject *parent)
    : QObject(parent), m_makeSource(std::move(makeSource)),
      // Its thread starts with the first buffer.
      m_encodeQueue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.lumora.voiceRecorder.encode")))
{
}

KVVoiceRecorder::~KVVoiceRecorder()
{
    stopObserving();
    releaseTimers();
    QString ignored;
    endRecording(&ignored);
}

qint32 KVVoiceRecorder::audioDurationWithFilepath(const QString &filepath)
{
    if (filepath.isEmpty())
        return 1;
    // Read through the media library, loaded on first use.
    const double seconds = platform::mediaDurationSeconds(filepath);
    // NaN fails every comparison, so the negated test catches it together with negative values;
    // infinity needs the second test.
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return 1;
    if (seconds >= 2147483647.0)
        return 2147483647;
    // 1.4 gives 1 and 2.5 gives 3, while voiceRecordTime gives 2 for 2.5, so a file read back can
    // differ by a second from the length reported when it was recorded.
    const qint64 rounded = std::llround(seconds);
    return rounded < 2 ? 1 : static_cast<qint32>(rounded);
}

qint32 KVVoiceRecorder::recordTimeMax()
{
    // The default is written back, so the result is at least 1 and the limits built on it are
    // positive.
    if (m_recordTimeMax <= 0)
        m_recordTimeMax = 60;
    return m_recordTimeMax;
}

bool KVVoiceRecorder::otherAudioPlaying() const { return AudioSession::sharedInstance().isOtherAudioPlaying(); }

void KVVoiceRecorder::startVoiceRecorder()
{
    // The answer is read right after asking: a decided permission answers within the call; a
    // question put to the user now leaves -1, and the user starts again after answering.
    auto cell = std::make_shared<int>(-1);
    // The cell is shared because an answer may come after this method has returned; it then writes
    // to memory the callback still holds, and nothing reads it.
    AudioSession::sharedInstance().requestRecordPermission([cell](bool granted) { *cell = granted ? 1 : 0; });
    if (*cell == 0) {
        if (m_delegate)
            m_delegate->voiceRecorderStopWithPermissionDenied();
    } else if (*cell == 1) {
        recorderInit();
    } else if (m_delegate) {
        m_delegate->voiceRecorderDidCancelRecord();
    }
}

void KVVoiceRecorder::recorderInit()
{
    if (m_status != Idle) {
        if (m_delegate)
            m_delegate->voiceRecorderStartFailWithLastRunning();
        return;
    }
    m_status = Preparing;
    if (otherAudioPlaying())
        m_shouldDeactivation = true;
    const bool activate = m_shouldDeactivation;
    QPointer<KVVoiceRecorder> self(this);
    sessionQueue().async([self, activate] {
        AudioSession &session = AudioSession::sharedInstance();
        QString why;
        bool ok = session.setCategory(AudioSession::Category::PlayAndRecord, AudioSession::DuckOthers, &why);
        if (ok && activate)
            ok = session.setActive(true, false, &why);
        platform::mainQueue().async([self, ok, why] {
            if (!self)
                return;
            if (!ok) {
                self->voiceRecorderFailed(sessionError(why));
                return;
            }
            // Reported before the file and the microphone are opened, so a delegate can still get
            // voiceRecorderStartFailWithError after it.
            if (self->m_delegate)
                self->m_delegate->voiceRecorderWillRecord();
            // Must come before the new path is set, as it removes the file at the old
            // m_recordPath. It does so only while a source or an encoding is still held; stop and
            // cancel have let go of both, so a delivered file survives the next start.
            self->deleteRecorder();
            self->m_recordPath = self->getRecorderPath();

            QString error;
            auto encoding = std::make_shared<Encoding>();
            encoding->writer = platform::AudioFileWriter::createAac(
                self->m_recordPath, platform::AudioFormat{kSampleRate, 1}, &error);
            std::unique_ptr<platform::AudioSource> source = encoding->writer ? self->m_makeSource() : nullptr;
            if (encoding->writer && !source)
                error = QStringLiteral("no microphone");
            if (!source) {
                self->voiceRecorderFailed(KVVoiceRecorderError{kErrorDomain, -2, error});
                return;
            }
            self->m_recorder = std::move(source);
            self->m_encoding = std::move(encoding);
            self->m_framesCaptured = 0;
            self->m_interruptionToken = platform::NotificationCenter::defaultCenter().addObserver(
                AudioSession::kInterruptionNotification,
                [weak = QPointer<KVVoiceRecorder>(self)](const platform::Notification &n) {
                    if (weak)
                        weak->audioSessionWasInterrupted(n);
                },
                self);
            // The source's callbacks hold a plain pointer. The recorder owns the source and stops
            // it in endRecording, which the destructor also runs, so that call must stay there.
            KVVoiceRecorder *recorder = self;
            const bool started = recorder->m_recorder->start(
                platform::AudioFormat{kSampleRate, 1},
                [recorder](const QByteArray &pcm) { recorder->didReceiveBuffer(pcm); },
                // A device lost mid-recording: what was recorded is kept, as after an interruption.
                [recorder](const QString &why) {
                    platform::reportProblem(QStringLiteral("the voice recording lost its microphone: ") + why);
                    recorder->stopVoiceRecorder();
                },
                &error);
            if (!started) {
                // As with the phone's recorder, a source that does not run records nothing: the
                // stop then reports the recording as too short.
                platform::reportProblem(QStringLiteral("the microphone did not start: ") + error);
            }
            recorder->releaseTimers();
            recorder->m_countTimer = platform::mainQueue().every(0.1, [self = QPointer<KVVoiceRecorder>(recorder)] {
                if (self)
                    self->didCountTimerCallback();
            });
            // A stop asked for during preparation left only StopRequested behind. The status is no
            // longer Preparing, so this second call runs through to the end and reports.
            if (recorder->m_status == StopRequested)
                recorder->stopVoiceRecorder();
            else
                recorder->m_status = Recording;
        });
    });
}

QString KVVoiceRecorder::getRecorderPath() const
{
    return KVFileManagerHelper::voiceDirectoryPathOfCurrentUser() + QLatin1Char('/')
           + QNMessageUtility::createHashName(QStringLiteral("MySound.aac"));
}

void KVVoiceRecorder::deleteRecorder()
{
    releaseTimers();
    if (m_recorder || m_encoding) {
        QString ignored;
        endRecording(&ignored);
        if (!m_recordPath.isEmpty() && QFile::exists(m_recordPath))
            QFile::remove(m_recordPath);
    }
}

void KVVoiceRecorder::voiceRecorderFailed(const KVVoiceRecorderError &error)
{
    if (!platform::isMainThread()) {
        QPointer<KVVoiceRecorder> self(this);
        platform::mainQueue().async([self, error] {
            if (self)
                self->voiceRecorderFailed(error);
        });
        return;
    }
    if (m_delegate)
        m_delegate->voiceRecorderStartFailWithError(error);
    m_status = Idle;
}

void KVVoiceRecorder::didReceiveBuffer(const QByteArray &pcm)
{
    if (!m_recorder || !m_encoding)
        return;
    // The platform recorder's own hard stop: nothing is kept past it.
    const qint64 room = qint64(kHardStopSeconds * kSampleRate) - m_framesCaptured;
    // A sample takes two bytes, hence the doubling. The limit is 160 x 16000 = 2,560,000 samples:
    // with 2,559,900 captured, a buffer of 320 is cut to its first 100, and later ones come out
    // empty and give no level either.
    QByteArray kept = pcm.left(qsizetype(std::max<qint64>(0, room)) * 2);
    if (kept.isEmpty())
        return;
    m_framesCaptured += kept.size() / 2;
    // The job holds its own reference, so the writer outlives the recorder's. After a failed write
    // later buffers are skipped, which keeps the first reason for the report.
    m_encodeQueue->async([encoding = m_encoding, kept] {
        QString why;
        if (encoding->error.isEmpty() && !encoding->writer->write(kept, &why))
            encoding->error = why;
    });
    // Level once per buffer: the mean power of what just came in.
    const double level = std::pow(10.0, 0.015 * averagePowerOf(kept));
    // The level falls smoothly with the decibels: 0 gives 1, -20 about 0.5, -40 about 0.25 and the
    // floor of -160 about 0.004, so it stays above 0.
    if (m_delegate)
        m_delegate->voiceRecorderPeakPowerForChannel(level);
}

qint32 KVVoiceRecorder::voiceRecordTime()
{
    if (!m_recorder)
        return 0;
    const double t = double(m_framesCaptured) / kSampleRate;
    // The error bound is ten times the maximum. With the default of 60 that is 600 s, which the
    // 160 s hard stop keeps out of reach; only a maximum of 15 or less can meet it. The delegate
    // then hears a cancel, and after it the error.
    if (t > 10.0 * recordTimeMax()) {
        cancelVoiceRecorder();
        voiceRecorderFailed(KVVoiceRecorderError{kErrorDomain, -1, QStringLiteral("录音出现错误,请重试")});
        return 0;
    }
    const double whole = std::floor(t);
    // Exactly one half rounds down: 2.5 gives 2 and 2.6 gives 3. Up to 0.5 s therefore counts as
    // 0, which a stop reports as too short.
    return qint32(whole) + (t - whole > 0.5 ? 1 : 0);
}

void KVVoiceRecorder::didCountTimerCallback()
{
    const qint32 n = voiceRecordTime();
    if (n <= 0)
        return;
    // Rounding makes this true early: with a maximum of 60 the stop comes at the first tick past
    // 59.5 s, and the recording is delivered as 60 seconds.
    if (n >= recordTimeMax()) {
        stopVoiceRecorder();
        return;
    }
    if (m_delegate)
        m_delegate->voiceRecorderDidVoiceDurationChanged(double(n));
}

void KVVoiceRecorder::stopObserving()
{
    if (m_interruptionToken) {
        platform::NotificationCenter::defaultCenter().removeObserver(m_interruptionToken);
        m_interruptionToken = 0;
    }
}

void KVVoiceRecorder::releaseTimers()
{
    m_countTimer.cancel();
    m_countTimer = platform::Cancelable();
}

bool KVVoiceRecorder::endRecording(QString *error)
{
    // The source ends first so that no new buffers are queued behind the close.
    if (m_recorder) {
        m_recorder->stop();
        m_recorder.reset();
    }
    if (!m_encoding)
        return true;
    // Moving the encoding out leaves the member null, so a second call returns true at once and
    // didReceiveBuffer drops whatever still arrives.
    std::shared_ptr<Encoding> encoding = std::move(m_encoding);
    auto close = [encoding] {
        QString why;
        if (!encoding->writer->close(&why) && encoding->error.isEmpty())
            encoding->error = why;
    };
    // The finished report waits for the file to be whole.
    m_encodeQueue->sync(close);
    if (error)
        *error = encoding->error;
    return encoding->error.isEmpty();
}

void KVVoiceRecorder::resetSession(bool duckOthers)
{
    // Copied on the main thread; the job does not use the recorder, so the session is put back
    // even if the recorder is destroyed meanwhile.
    const bool deactivate = m_shouldDeactivation;
    sessionQueue().async([deactivate, duckOthers] {
        AudioSession &session = AudioSession::sharedInstance();
        QString why;
        if (!session.setCategory(AudioSession::Category::Ambient, duckOthers ? AudioSession::DuckOthers : 0u, &why))
            platform::reportProblem(QStringLiteral("the audio session stays recording: ") + why);
        // Other apps' sound resumes.
        if (deactivate)
            session.setActive(false, true);
    });
}

void KVVoiceRecorder::stopVoiceRecorder()
{
    const quint64 old = m_status;
    m_status = StopRequested;
    if (old == Preparing)
        return; // the preparation stops it as it ends
    stopObserving();
    releaseTimers();
    // The time must be read before endRecording, which drops the source; without one
    // voiceRecordTime answers 0 and the recording would count as too short.
    const qint32 n = voiceRecordTime();
    if (m_status == Idle)
        return; // the time was broken: cancelled and reported already
    QString why;
    const bool written = endRecording(&why);
    if (!written) {
        // Never reported as a recording: the file is not whole.
        platform::reportProblem(QStringLiteral("the voice file could not be written: ") + why);
        if (m_delegate)
            m_delegate->voiceRecorderStartFailWithError(KVVoiceRecorderError{kErrorDomain, -3, why});
    } else if (n < 1) {
        if (m_delegate)
            m_delegate->voiceRecorderFailWithRecordVoiceShort();
    } else if (m_delegate) {
        m_delegate->voiceRecorderDidFinishRecordWithPath(m_recordPath, n);
    }
    // Set only after the report, so a delegate that starts again from inside it is refused as
    // still running.
    m_status = Idle;
    resetSession(true);
}

void KVVoiceRecorder::cancelVoiceRecorder()
{
    const quint64 old = m_status;
    m_status = StopRequested;
    if (old == Preparing)
        return;
    stopObserving();
    releaseTimers();
    QString ignored;
    endRecording(&ignored); // the cancelled file stays on disk
    if (m_delegate)
        m_delegate->voiceRecorderDidCancelRecord();
    m_status = Idle;
    resetSession(false);
}

void KVVoiceRecorder::audioSessionWasInterrupted(const platform::Notification &notification)
{
    // An interruption stops rather than cancels, so what was said before it is delivered if it is
    // long enough.
    if (notification.userInfo.value(AudioSession::kInterruptionTypeKey).toInt() != 1 || !m_recorder)
        return;
    // Notifications arrive on the main thread.
    stopVoiceRecorder();
}

qint32 KVAudioConvertHelper::convertAccToWavWithInputPath(const QString &inputPath, const QString &outputPath)
{
    // The rate is the recorder's own constant, so changing kSampleRate changes the WAV as well.
    return platform::convertAudioToWav(inputPath, outputPath, KVVoiceRecorder::kSampleRate, 1);
}
