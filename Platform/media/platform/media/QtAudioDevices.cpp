/*
 * Moves 16-bit PCM between the program's callbacks and Qt's audio devices. Recording pushes: the
 * device's readyRead leads to readAvailable, which cuts the bytes to whole frames, converts them
 * if needed and hands them to the buffer handler. Playback pulls: the QAudioSink reads from Feed,
 * whose fill asks the caller's pull handler for sound and converts it to the device's format. A
 * converter exists just when the two formats differ. Failures and the end of playback are reported
 * from a later event-loop turn, after the Qt device object has been torn down.
 */
#include "QtAudioDevices.h"

#include <platform/AudioSession.h>
#include <platform/NotificationCenter.h>

#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

namespace platform {

namespace {
QAudioFormat int16Format(const AudioFormat &format)
{
    QAudioFormat out;
    out.setSampleRate(format.sampleRate);
    out.setChannelCount(format.channels);
    out.setSampleFormat(QAudioFormat::Int16);
    return out;
}

// A sample format without a case here, Unknown included, is treated as Int16. This matches
// chooseDeviceFormat, which turns an Unknown preferred format into Int16.
AudioConverter::Pcm pcmOf(const QAudioFormat &format)
{
    AudioConverter::Pcm pcm;
    pcm.sampleRate = format.sampleRate();
    pcm.channels = format.channelCount();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: pcm.type = AudioConverter::SampleType::UInt8; break;
    case QAudioFormat::Int32: pcm.type = AudioConverter::SampleType::Int32; break;
    case QAudioFormat::Float: pcm.type = AudioConverter::SampleType::Float; break;
    default: pcm.type = AudioConverter::SampleType::Int16; break;
    }
    return pcm;
}

// The caller's side is always Int16, so comparing this with the device's Pcm decides whether a
// converter is needed.
AudioConverter::Pcm pcmOf(const AudioFormat &format) { return pcmOf(int16Format(format)); }

// The caller's format when the device takes it, else the device's own (libswresample bridges).
QAudioFormat chooseDeviceFormat(const QAudioDevice &device, const AudioFormat &wanted,
                                const std::optional<QAudioFormat> &fixed)
{
    // A fixed format wins without asking the device whether it supports it; an unsupported one
    // shows up later, when the device is started.
    if (fixed && fixed->isValid())
        return *fixed;
    const QAudioFormat exact = int16Format(wanted);
    if (device.isFormatSupported(exact))
        return exact;
    QAudioFormat preferred = device.preferredFormat();
    if (preferred.sampleFormat() == QAudioFormat::Unknown)
        preferred.setSampleFormat(QAudioFormat::Int16);
    return preferred;
}

// NoError gives an empty string, so callers that need a reason must supply their own, as
// QtAudioSource::start does.
QString stateError(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError: return QString();
    case QAudio::OpenError: return QStringLiteral("the audio device could not be opened");
    case QAudio::IOError: return QStringLiteral("the audio device failed");
    case QAudio::UnderrunError: return QStringLiteral("the audio device ran out of sound");
    case QAudio::FatalError: return QStringLiteral("the audio device is gone");
    }
    return QStringLiteral("the audio device failed");
}

// Falls back when no id is set and also when the device with that id is no longer listed, so a
// stale choice ends at the default device.
QAudioDevice deviceWithId(const QList<QAudioDevice> &devices, const QByteArray &id, const QAudioDevice &fallback)
{
    if (!id.isEmpty()) {
        for (const QAudioDevice &device : devices) {
            if (device.id() == id)
                return device;
        }
    }
    return fallback;
}
} // namespace

QAudioDevice sessionInputDevice()
{
    prepareAudioDevices();
    return deviceWithId(QMediaDevices::audioInputs(), AudioSession::sharedInstance().inputDeviceId(),
                        QMediaDevices::defaultAudioInput());
}

// The session's choice is looked up at each call and the result does not follow later changes;
// routeChanged calls this again to learn the new device.
QAudioDevice sessionOutputDevice()
{
    prepareAudioDevices();
    return deviceWithId(QMediaDevices::audioOutputs(), AudioSession::sharedInstance().outputDeviceId(),
                        QMediaDevices::defaultAudioOutput());
}

void followHeadsetOutputs()
{
    prepareAudioDevices();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The list lives on the main thread. It is read at every call: this Qt's sound-server backend
    // sends no change reports, the watcher takes them where a backend does.
    QMetaObject::invokeMethod(app, [app] {
        // With no headset id set, the loop can match nothing and the session is told that no
        // headset is plugged in.
        const auto update = [] {
            AudioSession &session = AudioSession::sharedInstance();
            const QByteArray headset = session.headsetDeviceId();
            bool listed = false;
            for (const QAudioDevice &device : QMediaDevices::audioOutputs())
                listed = listed || (!headset.isEmpty() && device.id() == headset);
            session.setHeadsetPluggedIn(listed);
        };
        // One watcher serves repeated calls, so the signal is connected once per watcher. It
        // belongs to the application, and the QPointer becomes null when it is destroyed, which
        // lets a later call create a new one.
        static QPointer<QMediaDevices> watcher;
        if (!watcher) {
            watcher = new QMediaDevices(app);
            QObject::connect(watcher, &QMediaDevices::audioOutputsChanged, watcher, update);
        }
        update();
    });
}

// ---- source

QtAudioSource::QtAudioSource(const QAudioDevice &device, std::optional<QAudioFormat> deviceFormat)
    : m_device(device), m_fixedFormat(std::move(deviceFormat))
{
    prepareAudioDevices();
}

QtAudioSource::~QtAudioSource() { stop(); }

// Stops a running recording first, so it can be called again to restart. A failure here is
// reported through the return value and the optional error text, not through onError, because the
// signals are connected after the device has started.
bool QtAudioSource::start(const AudioFormat &format, BufferHandler onBuffer, ErrorHandler onError, QString *error)
{
    stop();
    auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!format.isValid())
        return refuse(QStringLiteral("no sound can be recorded at %1 Hz, %2 channels").arg(format.sampleRate).arg(format.channels));
    if (m_device.isNull())
        return refuse(QStringLiteral("the machine has no microphone"));
    m_format = format;
    m_onBuffer = std::move(onBuffer);
    m_onError = std::move(onError);
    // Leftover bytes of an earlier run could be half a frame in another format and would shift
    // every sample that follows.
    m_partial.clear();
    m_deviceFormat = chooseDeviceFormat(m_device, format, m_fixedFormat);
    m_converter.reset();
    if (pcmOf(m_deviceFormat) != pcmOf(format)) {
        m_converter = std::make_unique<AudioConverter>();
        QString why;
        if (!m_converter->open(pcmOf(m_deviceFormat), pcmOf(format), &why))
            return refuse(why);
    }
    m_source = new QAudioSource(m_device, m_deviceFormat, this);
    // Buffers of some 20 ms reach the caller, as a phone's input callback gives them.
    m_source->setBufferSize(int(m_deviceFormat.bytesForDuration(80000)));
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError)
        return refuse(stateError(m_source->error()).isEmpty() ? QStringLiteral("the microphone could not start")
                                                              : stateError(m_source->error()));
    connect(m_io, &QIODevice::readyRead, this, [this] { readAvailable(); });
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (m_source && state == QAudio::StoppedState && m_source->error() != QAudio::NoError)
            fail(stateError(m_source->error()));
    });
    // A microphone unplugged while recording.
    auto *devices = new QMediaDevices(m_source);
    // The watcher is a child of m_source, so it goes when stop deletes the source. A change that
    // leaves this microphone in the list is ignored.
    connect(devices, &QMediaDevices::audioInputsChanged, this, [this] {
        const QByteArray id = m_device.id();
        for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
            if (d.id() == id)
                return;
        }
        fail(QStringLiteral("the microphone went away"));
    });
    return true;
}

// Can be called repeatedly. The members are cleared and the signals disconnected before the device
// is stopped, so a state change raised by stopping it cannot come back in here. m_io belongs to
// the source and is not deleted separately. No handler is called.
void QtAudioSource::stop()
{
    if (!m_source)
        return;
    QAudioSource *source = m_source;
    m_source = nullptr;
    m_io = nullptr;
    source->disconnect(this);
    source->stop();
    delete source;
}

void QtAudioSource::readAvailable()
{
    if (!m_source || !m_io)
        return;
    QByteArray raw = m_partial + m_io->readAll();
    const int frameBytes = m_deviceFormat.bytesPerFrame();
    // The device may deliver part of a frame. With 4-byte frames, 4098 bytes give 4096 to pass on,
    // and the last 2 wait in m_partial to be put before the next read.
    const qsizetype whole = frameBytes > 0 ? raw.size() - raw.size() % frameBytes : 0;
    m_partial = raw.mid(whole);
    raw.truncate(whole);
    if (raw.isEmpty())
        return;
    const QByteArray pcm = m_converter ? m_converter->convert(raw.constData(), raw.size()) : raw;
    if (pcm.isEmpty())
        return;
    // The handler may stop or destroy this source.
    const BufferHandler handler = m_onBuffer;
    if (handler)
        handler(pcm);
}

// The source is checked again when the timer fires, since stop may have run in between; a second
// report queued behind the first then finds nothing to do. The timer is bound to this object, so
// it is dropped if the object is destroyed. The handler is copied to a local because it may
// destroy this source.
void QtAudioSource::fail(const QString &reason)
{
    if (!m_source)
        return;
    // Never from within Qt's own signal of the device being torn down here.
    QTimer::singleShot(0, this, [this, reason] {
        if (!m_source)
            return;
        stop();
        const ErrorHandler handler = m_onError;
        if (handler)
            handler(reason);
    });
}

// ---- sink

// What the device pulls: the caller's pull, converted when needed.
class QtAudioSink::Feed final : public QIODevice {
public:
    explicit Feed(QtAudioSink *owner) : QIODevice(owner), m_owner(owner) {}
    bool isSequential() const override { return true; }
    // A pulled stream has no known length, so a nominal 65536 bytes are announced until the
    // caller's sound has ended.
    qint64 bytesAvailable() const override { return m_owner->m_ended ? 0 : 1 << 16; }
    bool atEnd() const override { return m_owner->m_ended && m_owner->m_converted.isEmpty(); }

protected:
    qint64 readData(char *data, qint64 maxBytes) override { return m_owner->fill(data, maxBytes); }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QtAudioSink *m_owner;
};

QtAudioSink::QtAudioSink(const QAudioDevice &device, std::optional<QAudioFormat> deviceFormat, bool followsRoute)
    : m_device(device), m_fixedFormat(std::move(deviceFormat))
{
    prepareAudioDevices();
    if (followsRoute) {
        NotificationCenter::defaultCenter().addObserver(
            AudioSession::kRouteChangeNotification, [this](const Notification &) { routeChanged(); }, this);
    }
}

QtAudioSink::~QtAudioSink() { stop(); }

// The handlers and counters are set before openDevice because the device may pull sound as soon as
// it starts. A paused state from an earlier run is cleared, so setPaused has to come after start.
bool QtAudioSink::start(const AudioFormat &format, PullHandler pull, FinishedHandler onFinished, QString *error)
{
    stop();
    auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!format.isValid() || !pull)
        return refuse(QStringLiteral("no sound can be played at %1 Hz, %2 channels").arg(format.sampleRate).arg(format.channels));
    m_format = format;
    m_pull = std::move(pull);
    m_onFinished = std::move(onFinished);
    m_frames = 0;
    m_ended = false;
    m_paused = false;
    m_feed = new Feed(this);
    m_feed->open(QIODevice::ReadOnly);
    QString why;
    if (!openDevice(&why))
        return refuse(why);
    return true;
}

// Shared by start and routeChanged, so it leaves the pull handler, the frame count and the ended
// and paused flags alone. On failure it may leave a sink in m_sink, which the caller must remove;
// error must not be null.
bool QtAudioSink::openDevice(QString *error)
{
    if (m_device.isNull()) {
        *error = QStringLiteral("the machine has no sound output");
        return false;
    }
    // These bytes are in the previous device's format and cannot be played on the new one.
    m_converted.clear();
    m_deviceFormat = chooseDeviceFormat(m_device, m_format, m_fixedFormat);
    m_converter.reset();
    if (pcmOf(m_deviceFormat) != pcmOf(m_format)) {
        m_converter = std::make_unique<AudioConverter>();
        if (!m_converter->open(pcmOf(m_format), pcmOf(m_deviceFormat), error))
            return false;
    }
    if (!m_feed->isOpen())
        m_feed->open(QIODevice::ReadOnly);
    // m_sink is set before the device starts because fill gives no data while it is null.
    m_sink = new QAudioSink(m_device, m_deviceFormat, this);
    connect(m_sink, &QAudioSink::stateChanged, this, [this] { stateChanged(); });
    m_sink->start(m_feed);
    // An underrun is not a failed start: the device is open and merely waiting for sound.
    if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError) {
        *error = stateError(m_sink->error());
        return false;
    }
    // Keeps a paused stream paused when the route changes.
    if (m_paused)
        m_sink->suspend();
    return true;
}

void QtAudioSink::routeChanged()
{
    if (!m_sink)
        return;
    const QAudioDevice next = sessionOutputDevice();
    if (next.isNull() || next.id() == m_device.id())
        return;
    // The stream goes on from where it is on the new port's device; the few milliseconds the old
    // device still held are dropped.
    QAudioSink *old = m_sink;
    m_sink = nullptr;
    old->disconnect(this);
    old->stop();
    delete old;
    m_device = next;
    QString why;
    if (!openDevice(&why)) {
        // Finished with the reason, as when a device fails.
        QAudioSink *opened = m_sink;
        m_sink = nullptr;
        delete opened;
        // finish would do nothing here because m_sink is already null, so the handler is called
        // through its own timer, after stop has also removed the feed.
        const FinishedHandler handler = m_onFinished;
        stop();
        if (handler)
            QTimer::singleShot(0, this, [handler, why] { handler(why); });
    }
}

void QtAudioSink::setPaused(bool paused)
{
    m_paused = paused;
    if (!m_sink)
        return;
    if (paused)
        m_sink->suspend();
    else
        m_sink->resume();
}

// The sink goes before the feed because it reads from it. The finished handler is not called, so a
// caller that stops playback gets no report.
void QtAudioSink::stop()
{
    if (m_sink) {
        QAudioSink *sink = m_sink;
        m_sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        delete sink;
    }
    delete m_feed;
    m_feed = nullptr;
}

// Gives the device whole frames only. Without a converter the caller writes straight into the
// device's buffer; otherwise converted sound collects in m_converted, and what exceeds the request
// stays there for the next read.
qint64 QtAudioSink::fill(char *data, qint64 maxBytes)
{
    const int deviceFrame = m_deviceFormat.bytesPerFrame();
    maxBytes -= deviceFrame > 0 ? maxBytes % deviceFrame : 0;
    if (maxBytes <= 0 || !m_sink)
        return 0;
    auto pullFrames = [this](char *into, qint64 bytes) -> qint64 {
        if (m_ended)
            return 0;
        bytes -= bytes % m_format.bytesPerFrame();
        qint64 got = bytes > 0 ? m_pull(into, bytes) : 0;
        got = qBound<qint64>(0, got, bytes);
        got -= got % m_format.bytesPerFrame();
        // A pull of less than one frame ends the stream for good: the pull handler is not asked
        // again until the next start.
        if (got == 0)
            m_ended = true;
        // Counts frames at the caller's rate as they are pulled, which is before the device has
        // played them.
        m_frames += got / m_format.bytesPerFrame();
        return got;
    };
    if (!m_converter)
        return pullFrames(data, maxBytes);
    // Pull about what the device asked for, in the caller's format, until enough is converted.
    while (m_converted.size() < maxBytes && !m_ended) {
        // Both roundings go up, so a pass seldom falls short. For 3840 bytes of 4-byte frames at
        // 48000 Hz from a 44100 Hz caller, 961 device frames are wanted, and 961 * 44100 / 48000 +
        // 1 gives 883 caller frames.
        const qint64 deviceFrames = (maxBytes - m_converted.size()) / deviceFrame + 1;
        const qint64 callerFrames = qMax<qint64>(1, deviceFrames * m_format.sampleRate / m_deviceFormat.sampleRate() + 1);
        QByteArray pulled(int(m_format.bytesForFrames(callerFrames)), Qt::Uninitialized);
        const qint64 got = pullFrames(pulled.data(), pulled.size());
        // An empty pull has just set m_ended, so the flush that fetches the converter's remaining
        // sound runs once and the loop then ends.
        m_converted += got > 0 ? m_converter->convert(pulled.constData(), got) : m_converter->flush();
    }
    const qint64 given = qMin<qint64>(maxBytes, m_converted.size() - m_converted.size() % deviceFrame);
    memcpy(data, m_converted.constData(), size_t(given));
    m_converted.remove(0, given);
    return given;
}

// The device also goes idle when the sound merely comes late, so idle counts as the end only once
// the caller has ended and no converted bytes remain.
void QtAudioSink::stateChanged()
{
    if (!m_sink)
        return;
    const QAudio::State state = m_sink->state();
    const QAudio::Error error = m_sink->error();
    if (state == QAudio::StoppedState && error != QAudio::NoError)
        finish(stateError(error));
    else if (state == QAudio::IdleState && m_ended && m_converted.isEmpty())
        finish(QString()); // the device has drained what the stream gave
}

// Deferred because stateChanged runs inside the sink's own signal and stop deletes that sink. An
// empty error tells the handler that the sound played to its end. The handler is copied first
// since it may destroy this object.
void QtAudioSink::finish(const QString &error)
{
    QTimer::singleShot(0, this, [this, error] {
        if (!m_sink)
            return;
        stop();
        const FinishedHandler handler = m_onFinished;
        if (handler)
            handler(error);
    });
}

} // namespace platform
