/*
 * Carries samples from capture devices to outputs and frame observers. A session reduces its
 * inputs, outputs and running flag to a set of connections and streaming devices, and reconciles
 * both in one step after such a change. Samples come back on the devices' threads, are matched to
 * outputs by media type, and then hop to a delegate's queue or become a still on a serial queue.
 * The session's device lock is taken before its configuration lock, and the configuration lock is
 * released before a device is started or stopped or a sample is handed on.
 */
#include "CaptureSession.h"

#include "Diagnostics.h"

#include <QBuffer>
#include <QHash>
#include <QTransform>

#include <map>

namespace platform {

// ---- connection

QImage CaptureConnection::applyTo(const QImage &frame) const
{
    if (frame.isNull())
        return frame;
    QImage out = frame;
    const double crop = videoScaleAndCropFactor();
    // Cuts out the centre and scales it back to the frame's size. A 1920x1080 frame at factor 2
    // keeps the 960x540 pixels starting at (480, 270), then grows to 1920x1080 again.
    if (crop > 1) {
        const QSize size(int(frame.width() / crop), int(frame.height() / crop));
        out = out.copy(QRect(QPoint((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2), size))
                  .scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The camera's picture is landscape right; the others turn it upright for how the phone is held.
    int clockwise = 0;
    switch (videoOrientation()) {
    case VideoOrientation::Portrait: clockwise = 90; break;
    case VideoOrientation::PortraitUpsideDown: clockwise = 270; break;
    case VideoOrientation::LandscapeLeft: clockwise = 180; break;
    case VideoOrientation::LandscapeRight: clockwise = 0; break;
    }
    // A quarter turn swaps the sides, so a 1920x1080 frame leaves here as 1080x1920 for both
    // portrait orientations.
    if (clockwise)
        out = out.transformed(QTransform().rotate(clockwise));
    // Mirroring comes after the turn so that it swaps left and right of the upright picture;
    // before a quarter turn it would end up swapping top and bottom.
    if (isVideoMirrored())
        out = out.mirrored(true, false);
    return out;
}

// ---- outputs

CaptureOutput::~CaptureOutput() = default;

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(CaptureMediaType type) const
{
    // The caller gets its own reference, so the connection stays alive even if the session clears
    // it right after.
    std::lock_guard lock(m_connectionsMutex);
    return type == CaptureMediaType::Video ? m_video : m_audio;
}

void CaptureOutput::setConnection(CaptureMediaType type, std::shared_ptr<CaptureConnection> connection)
{
    std::lock_guard lock(m_connectionsMutex);
    (type == CaptureMediaType::Video ? m_video : m_audio) = std::move(connection);
}

// One pairing of delegate and queue. The output and each queued block share it, so a block that is
// still waiting can lock it and see a cleared delegate after the output has moved on to another
// pairing.
struct CaptureDataOutput::Target {
    std::mutex mutex; // held while the delegate runs, so clearing it waits for a running call
    CaptureSampleBufferDelegate *delegate = nullptr; // cleared under mutex
    DispatchQueue *queue = nullptr;                  // fixed once made
};

void CaptureDataOutput::setSampleBufferDelegate(CaptureSampleBufferDelegate *delegate, DispatchQueue *queue)
{
    std::shared_ptr<Target> old;
    {
        std::lock_guard lock(m_mutex);
        old = m_target;
        auto target = std::make_shared<Target>();
        // Delegate and queue count only together: if either is null both are stored as null, and
        // deliver then passes nothing on.
        target->delegate = queue ? delegate : nullptr;
        target->queue = delegate ? queue : nullptr;
        m_target = std::move(target);
    }
    if (old) {
        // Samples already on their way to the old delegate stop here; one being handled finishes
        // first (unless this is that handler's own call).
        std::unique_lock clear(old->mutex, std::defer_lock);
        // On the old queue the running handler may already hold this mutex, which is not
        // recursive, so locking again would deadlock. m_mutex has been released by now, so a
        // device thread entering deliver is not held up by the wait.
        if (!old->queue || !old->queue->isCurrent())
            clear.lock();
        old->delegate = nullptr;
    }
}

std::shared_ptr<CaptureDataOutput::Target> CaptureDataOutput::target() const
{
    std::lock_guard lock(m_mutex);
    return m_target;
}

void CaptureDataOutput::deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection)
{
    const std::shared_ptr<Target> t = target();
    // A target's queue is fixed when it is made; only its delegate is cleared later.
    DispatchQueue *const queue = t ? t->queue : nullptr;
    if (!queue)
        return;
    // m_inFlight counts blocks queued but not yet begun. If frame A is queued (1) when B arrives,
    // B is dropped; once A's block begins (0), C is accepted even while A is still being handled.
    if (discardsLate() && m_inFlight.load() > 0) {
        ++m_dropped;
        return;
    }
    ++m_inFlight;
    ++m_delivered;
    queue->async([this, t, sample, connection] {
        // Lowered before the delegate runs and also when it has been cleared; otherwise a
        // discarding output would drop every later frame.
        --m_inFlight;
        std::lock_guard lock(t->mutex);
        if (t->delegate)
            t->delegate->captureOutputDidOutputSampleBuffer(this, sample, connection);
    });
}

void CaptureAudioDataOutput::deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection)
{
    // The format is remembered even when no delegate is set; a sample without a description leaves
    // the last one in place.
    if (sample->formatDescription) {
        std::lock_guard lock(m_formatMutex);
        m_lastFormat = sample->formatDescription->audio;
    }
    CaptureDataOutput::deliver(sample, connection);
}

QVariantMap CaptureAudioDataOutput::recommendedAudioSettingsForAssetWriter() const
{
    std::lock_guard lock(m_formatMutex);
    if (!m_lastFormat.isValid())
        return {};
    // The bit rate is 64000 per channel, so stereo sound gives 128000.
    return {{QStringLiteral("formatID"), QStringLiteral("aac ")},
            {QStringLiteral("sampleRate"), m_lastFormat.sampleRate},
            {QStringLiteral("channels"), m_lastFormat.channels},
            {QStringLiteral("bitRate"), m_lastFormat.channels * 64000}};
}

CaptureStillImageOutput::CaptureStillImageOutput() : m_queue(std::make_unique<SerialQueue>(QStringLiteral("still image output"))) {}

CaptureStillImageOutput::~CaptureStillImageOutput() = default;

bool CaptureStillImageOutput::isCapturingStillImage() const
{
    std::lock_guard lock(m_mutex);
    // Turns false as soon as a frame takes the requests, which can be before their completions
    // have run.
    return !m_waiting.isEmpty();
}

void CaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(
    const std::shared_ptr<CaptureConnection> &connection, Completion completion)
{
    if (!completion)
        return;
    // The connection must be the one this output holds now; one kept from before the input was
    // removed fails here. The error goes through the queue so that completions run in the same
    // place for failure and success.
    if (!connection || connection != connectionWithMediaType(CaptureMediaType::Video)) {
        m_queue->async([completion] { completion(nullptr, QStringLiteral("the connection is not active")); });
        return;
    }
    std::lock_guard lock(m_mutex);
    m_waiting.append(std::move(completion));
}

void CaptureStillImageOutput::deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection)
{
    QList<Completion> waiting;
    {
        std::lock_guard lock(m_mutex);
        // Takes every waiting request at once: three requests made before a frame share that one
        // still, and a later request waits for the next frame. Emptying the list here keeps a
        // completion from being called twice.
        waiting.swap(m_waiting);
    }
    if (waiting.isEmpty())
        return;
    // Turning and scaling run on the output's queue to keep the device's thread free. The
    // connection's settings are read when the block runs, not when the frame arrived.
    m_queue->async([waiting, sample, connection] {
        const SampleBufferRef still = makeVideoSampleBuffer(connection->applyTo(sample->image), sample->presentationTimeUs);
        for (const Completion &completion : waiting)
            completion(still, QString());
    });
}

QByteArray CaptureStillImageOutput::jpegStillImageDataRepresentation(const SampleBufferRef &still)
{
    if (!still || still->image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!still->image.save(&buffer, "JPEG", 90))
        return {};
    return bytes;
}

// ---- session

const QString CaptureSession::kPresetHigh = QStringLiteral("AVCaptureSessionPresetHigh");
const QString CaptureSession::kPresetPhoto = QStringLiteral("AVCaptureSessionPresetPhoto");
const QString CaptureSession::kPreset1280x720 = QStringLiteral("AVCaptureSessionPreset1280x720");

// Owned through a shared pointer so that device handlers can hold it weakly.
struct CaptureSession::Impl : std::enable_shared_from_this<CaptureSession::Impl> {
    // Held while devices start and stop (never taken from a device's thread).
    std::recursive_mutex devicesMutex;
    // The configuration; taken briefly by the devices' threads as samples come.
    mutable std::recursive_mutex mutex;
    QList<std::shared_ptr<CaptureDeviceInput>> inputs;
    QList<std::shared_ptr<CaptureOutput>> outputs;
    QString preset = kPresetHigh;
    bool running = false;
    // Depth of open begin calls; above zero, apply changes nothing.
    int configuring = 0;
    std::map<int, FrameObserver> observers;
    int nextObserver = 1;
    // Devices streaming into this session (devicesMutex).
    QList<std::shared_ptr<CaptureDevice>> streaming;

    // The caller holds mutex. Inputs in the list have a device, because canAddInput refuses those
    // without one.
    bool hasInputOf(CaptureMediaType type) const
    {
        for (const auto &input : inputs)
            if (input->device()->mediaType() == type)
                return true;
        return false;
    }

    // Connections for what the inputs give; devices streaming exactly while running.
    void apply()
    {
        // Held to the end so that two threads cannot interleave their starts and stops; whichever
        // comes second reads the newer configuration.
        std::lock_guard devices(devicesMutex);
        QList<std::shared_ptr<CaptureDevice>> wanted;
        {
            std::lock_guard lock(mutex);
            if (configuring > 0)
                return;
            for (const auto &output : outputs)
                for (auto type : {CaptureMediaType::Video, CaptureMediaType::Audio}) {
                    // An existing connection is kept, and with it the orientation and mirroring
                    // set on it. Swapping cameras inside begin and commit therefore keeps the
                    // connection, while a separate remove and add makes a fresh one with default
                    // settings.
                    const bool connected = hasInputOf(type) && output->acceptsMediaType(type);
                    const auto existing = output->connectionWithMediaType(type);
                    if (connected && !existing)
                        output->setConnection(type, std::make_shared<CaptureConnection>(type));
                    else if (!connected && existing)
                        output->setConnection(type, nullptr);
                }
            // When not running, the wanted list stays empty and the loop below stops every device.
            if (running)
                for (const auto &input : inputs)
                    wanted.append(input->device());
        }
        // Walks a copy because the loop removes from the list. mutex must not be held here:
        // stopStreaming lets no handler run after it returns, and a handler needs mutex in route,
        // so the two could wait for each other.
        for (const auto &device : QList(streaming))
            if (!wanted.contains(device)) {
                device->stopStreaming();
                streaming.removeOne(device);
            }
        for (const auto &device : wanted)
            if (!streaming.contains(device)) {
                // A strong pointer would let the device's handler keep the session's state alive.
                std::weak_ptr<Impl> self = weak_from_this();
                const auto position = device->position();
                device->startStreaming([self, position](const SampleBufferRef &sample) {
                    if (auto impl = self.lock())
                        impl->route(sample, position);
                });
                streaming.append(device);
            }
    }

    // On a device's thread.
    void route(const SampleBufferRef &sample, CaptureDevice::Position position)
    {
        QList<std::shared_ptr<CaptureOutput>> targets;
        QList<FrameObserver> watchers;
        {
            std::lock_guard lock(mutex);
            // Drops samples that arrive after the flag is cleared but before the device has
            // stopped.
            if (!running)
                return;
            // Outputs and observers are copied so that they run without the lock. One removed at
            // this moment can still receive this sample.
            targets = outputs;
            if (sample->mediaType == CaptureMediaType::Video)
                for (const auto &[token, observer] : observers)
                    watchers.append(observer);
        }
        for (const auto &output : targets)
            if (output->acceptsMediaType(sample->mediaType))
                if (auto connection = output->connectionWithMediaType(sample->mediaType))
                    output->deliver(sample, connection);
        // Observers run on the device's thread after the outputs, so a slow one delays the next
        // frame.
        for (const auto &watcher : watchers)
            watcher(sample, position);
    }
};

CaptureSession::CaptureSession() : d(std::make_shared<Impl>()) {}

CaptureSession::~CaptureSession() { stopRunning(); }

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput> &input) const
{
    std::lock_guard lock(d->mutex);
    if (!input || !input->device() || d->inputs.contains(input))
        return false;
    // One camera and one microphone at a time.
    return !d->hasInputOf(input->device()->mediaType());
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput> &input)
{
    {
        // Check and append share one lock, so two threads cannot both add a camera. canAddInput
        // locks again, which is why the mutex is recursive.
        std::lock_guard lock(d->mutex);
        if (!canAddInput(input)) {
            reportProblem(QStringLiteral("capture input refused: ") + (input ? input->device()->localizedName() : QString()));
            return;
        }
        d->inputs.append(input);
    }
    d->apply();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput> &input)
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->inputs.removeOne(input))
            return;
    }
    d->apply();
}

QList<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const
{
    std::lock_guard lock(d->mutex);
    return d->inputs;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput> &output) const
{
    std::lock_guard lock(d->mutex);
    return output && !d->outputs.contains(output);
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput> &output)
{
    {
        std::lock_guard lock(d->mutex);
        if (!canAddOutput(output))
            return;
        d->outputs.append(output);
    }
    d->apply();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput> &output)
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->outputs.removeOne(output))
            return;
        // Cleared here because apply visits only outputs still in the list.
        output->setConnection(CaptureMediaType::Video, nullptr);
        output->setConnection(CaptureMediaType::Audio, nullptr);
    }
    d->apply();
}

QList<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const
{
    std::lock_guard lock(d->mutex);
    return d->outputs;
}

void CaptureSession::beginConfiguration()
{
    std::lock_guard lock(d->mutex);
    ++d->configuring;
}

void CaptureSession::commitConfiguration()
{
    {
        std::lock_guard lock(d->mutex);
        // After two begins the first commit leaves 1 and apply still holds back; a commit without
        // a begin leaves the count at 0.
        if (d->configuring > 0)
            --d->configuring;
    }
    d->apply();
}

bool CaptureSession::canSetSessionPreset(const QString &preset) const
{
    return preset == kPresetHigh || preset == kPresetPhoto || preset == kPreset1280x720;
}

void CaptureSession::setSessionPreset(const QString &preset)
{
    if (!canSetSessionPreset(preset))
        return;
    std::lock_guard lock(d->mutex);
    d->preset = preset;
}

QString CaptureSession::sessionPreset() const
{
    std::lock_guard lock(d->mutex);
    return d->preset;
}

void CaptureSession::startRunning()
{
    {
        std::lock_guard lock(d->mutex);
        // Set before the devices start, or route would drop their first samples. With a
        // configuration open, they start at the commit.
        d->running = true;
    }
    d->apply();
}

void CaptureSession::stopRunning()
{
    {
        std::lock_guard lock(d->mutex);
        d->running = false;
    }
    d->apply();
}

bool CaptureSession::isRunning() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

int CaptureSession::addFrameObserver(FrameObserver observer)
{
    std::lock_guard lock(d->mutex);
    const int token = d->nextObserver++;
    d->observers[token] = std::move(observer);
    return token;
}

void CaptureSession::removeFrameObserver(int token)
{
    std::lock_guard lock(d->mutex);
    // An unknown token does nothing. A frame already being routed may still call the observer
    // after this returns.
    d->observers.erase(token);
}

} // namespace platform
