/*
 * Keeps a capture device's zoom and focus settings, streams the microphone, and chooses which
 * cameras the app sees. Zoom and focus change only between lockForConfiguration and
 * unlockForConfiguration; each setter checks and stores under m_mutex, then calls zoomChanged or
 * focusChanged once the mutex is free. The microphone is one shared device whose audio source
 * lives on the main thread, with a generation number separating one start or stop from the next.
 * Camera lists come from the test pattern or from the media module, as the chosen backend says.
 * CaptureDeviceInput checks the user's permission before it opens a device.
 */
#include "CaptureDevice.h"

#include "Clock.h"
#include "Diagnostics.h"
#include "DispatchQueue.h"
#include "MediaAuthorization.h"
#include "PlatformModules.h"
#include "TestPatternCamera.h"

#include <algorithm>
#include <cmath>

namespace platform {

CaptureDevice::~CaptureDevice() = default;

// Replaces the limits only: a zoom, focus point or focus mode already set stays as it is until it
// is set again or resetConfiguration runs.
void CaptureDevice::setCapabilities(const Capabilities &capabilities)
{
    std::lock_guard lock(m_mutex);
    m_capabilities = capabilities;
}

// Zoom and target go back together, so a ramp under way ends here. The capabilities stay, and
// neither zoomChanged nor focusChanged is called.
void CaptureDevice::resetConfiguration()
{
    std::lock_guard lock(m_mutex);
    m_locked = false;
    m_zoom = m_zoomTarget = 1;
    m_rampRate = 0;
    m_focusPoint = QPointF(0.5, 0.5);
    m_focusMode = FocusMode::Locked;
}

bool CaptureDevice::canLock(QString *) { return true; }

// canLock runs before the mutex is taken, so a device's own check may call the getters, which lock
// it themselves. The lock is a flag, not a count: after two successful calls a single unlock
// releases it.
bool CaptureDevice::lockForConfiguration(QString *error)
{
    QString why;
    if (!canLock(&why)) {
        if (error)
            *error = why;
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_locked = true;
    return true;
}

// A ramp already accepted carries on after this, since advanceZoomRamp does not look at m_locked.
void CaptureDevice::unlockForConfiguration()
{
    std::lock_guard lock(m_mutex);
    m_locked = false;
}

bool CaptureDevice::isLockedForConfiguration() const
{
    std::lock_guard lock(m_mutex);
    return m_locked;
}

double CaptureDevice::videoZoomFactor() const
{
    std::lock_guard lock(m_mutex);
    return m_zoom;
}

double CaptureDevice::maxVideoZoomFactor() const
{
    std::lock_guard lock(m_mutex);
    return m_capabilities.maxZoom;
}

// Stores only where the zoom should go and how fast; m_zoom itself moves in advanceZoomRamp. A
// refused call leaves an earlier ramp untouched.
void CaptureDevice::rampToVideoZoomFactor(double factor, double rate)
{
    {
        std::lock_guard lock(m_mutex);
        // The negated comparisons also turn away NaN, which a plain factor < 1 or rate <= 0 would
        // let through.
        if (!m_locked || !(factor >= 1) || factor > m_capabilities.maxZoom || !(rate > 0)) {
            // The phone raises here; the stand-in refuses and says why.
            reportProblem(QStringLiteral("camera zoom %1 refused (%2)")
                              .arg(factor)
                              .arg(m_locked ? QStringLiteral("outside the format's range") : QStringLiteral("not locked")));
            return;
        }
        m_zoomTarget = factor;
        m_rampRate = rate;
    }
    zoomChanged(factor, rate);
}

// The rate is in doublings per second, so the zoom changes by equal ratios in equal times. From 1
// towards 3 at rate 1, one second gives 2; the next would give 4 but is held at the target, 3.
// Zooming out divides by the same step. Landing exactly on the target is what makes the inequality
// test end the ramp.
double CaptureDevice::advanceZoomRamp(double seconds)
{
    std::lock_guard lock(m_mutex);
    if (m_zoom != m_zoomTarget && m_rampRate > 0) {
        const double step = std::pow(2.0, m_rampRate * seconds);
        m_zoom = m_zoom < m_zoomTarget ? std::min(m_zoomTarget, m_zoom * step) : std::max(m_zoomTarget, m_zoom / step);
    }
    return m_zoom;
}

bool CaptureDevice::isFocusPointOfInterestSupported() const
{
    std::lock_guard lock(m_mutex);
    return m_capabilities.focusPointOfInterest;
}

QPointF CaptureDevice::focusPointOfInterest() const
{
    std::lock_guard lock(m_mutex);
    return m_focusPoint;
}

// A point outside the unit square is moved to its edge, not refused: (-0.2, 1.4) is kept as (0,
// 1). focusChanged gets the kept point together with the current mode.
void CaptureDevice::setFocusPointOfInterest(QPointF point)
{
    FocusMode mode;
    {
        std::lock_guard lock(m_mutex);
        if (!m_locked || !m_capabilities.focusPointOfInterest) {
            reportProblem(QStringLiteral("camera focus point refused (%1)")
                              .arg(m_locked ? QStringLiteral("not supported") : QStringLiteral("not locked")));
            return;
        }
        m_focusPoint = QPointF(std::clamp(point.x(), 0.0, 1.0), std::clamp(point.y(), 0.0, 1.0));
        point = m_focusPoint;
        mode = m_focusMode;
    }
    focusChanged(point, mode);
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const
{
    std::lock_guard lock(m_mutex);
    return m_capabilities.focusModes.contains(mode);
}

CaptureDevice::FocusMode CaptureDevice::focusMode() const
{
    std::lock_guard lock(m_mutex);
    return m_focusMode;
}

void CaptureDevice::setFocusMode(FocusMode mode)
{
    QPointF point;
    {
        std::lock_guard lock(m_mutex);
        if (!m_locked || !m_capabilities.focusModes.contains(mode)) {
            reportProblem(QStringLiteral("camera focus mode %1 refused").arg(int(mode)));
            return;
        }
        m_focusMode = mode;
        point = m_focusPoint;
    }
    focusChanged(point, mode);
}

namespace {

// The microphone as a capture device: the platform's audio source (a device, or the tone on the
// clock), started and stopped on the main thread, at 44.1 kHz mono.
class MicrophoneCaptureDevice final : public CaptureDevice {
public:
    static constexpr AudioFormat kFormat{44100, 1};

    QString uniqueID() const override { return QStringLiteral("microphone"); }
    QString localizedName() const override { return QStringLiteral("Microphone"); }
    CaptureMediaType mediaType() const override { return CaptureMediaType::Audio; }
    bool open(QString *) override { return true; }

    // The handler is in place on return, but the source starts later on the main thread, so a
    // failure there is reported and not returned to the caller.
    void startStreaming(SampleHandler handler) override
    {
        const qint64 generation = setHandler(std::move(handler));
        // Sources live on the main thread; a start there runs later, after the caller returns.
        runOnMain([this, generation] {
            // A stop or a newer start made before this ran has raised the generation, and this
            // start must then not open the microphone.
            if (!isGeneration(generation))
                return;
            QString error;
            m_source = makeAudioSource(&error);
            if (!m_source || !m_source->start(kFormat, [this, generation](const QByteArray &pcm) { onBuffer(generation, pcm); },
                                              [](const QString &reason) { reportProblem(QStringLiteral("microphone stopped: ") + reason); }, &error)) {
                reportProblem(QStringLiteral("no microphone for the capture: ") + error);
                m_source.reset();
            }
        });
    }

    // onBuffer holds m_handlerMutex while it calls the handler, so once this returns the old
    // handler is not running and gets no more buffers. For the same reason a handler must not call
    // startStreaming or stopStreaming itself: it would wait on its own lock. If a new start
    // follows before the queued work runs, that work does nothing and the start replaces the
    // source.
    void stopStreaming() override
    {
        const qint64 generation = setHandler({});
        runOnMain([this, generation] {
            if (isGeneration(generation) && m_source) {
                m_source->stop();
                m_source.reset();
            }
        });
    }

private:
    qint64 setHandler(SampleHandler handler)
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
        return ++m_generation;
    }
    bool isGeneration(qint64 generation)
    {
        std::lock_guard lock(m_handlerMutex);
        return generation == m_generation;
    }
    // Main thread. Stamped at its start: the buffer's sound ended now.
    void onBuffer(qint64 generation, const QByteArray &pcm)
    {
        const qint64 frames = pcm.size() / kFormat.bytesPerFrame();
        // In microseconds. 441 frames last 10000 µs, so a buffer arriving at clock 5000 ms is
        // stamped 4990000. Multiplying before dividing keeps the fraction of a second that
        // whole-number division would drop.
        const qint64 pts = Clock::nowMs() * 1000 - frames * 1000000 / kFormat.sampleRate;
        const SampleBufferRef sample = makeAudioSampleBuffer(pcm, kFormat, pts);
        std::lock_guard lock(m_handlerMutex);
        if (generation == m_generation && m_handler)
            m_handler(sample);
    }

    std::mutex m_handlerMutex;
    SampleHandler m_handler;
    qint64 m_generation = 0;
    std::unique_ptr<AudioSource> m_source; // main thread
};

// Case and surrounding spaces do not matter; an unset or unknown value means Automatic.
CaptureBackend settingsCaptureBackend()
{
    const QByteArray env = qgetenv("LUMORA_CAMERA").trimmed().toLower();
    if (env == "devices")
        return CaptureBackend::Devices;
    if (env == "pattern")
        return CaptureBackend::TestPattern;
    return CaptureBackend::Automatic;
}

std::atomic<CaptureBackend> &chosenCaptureBackend()
{
    // The environment is read once, at first use; after that only setCaptureBackend changes the
    // choice.
    static std::atomic<CaptureBackend> chosen{settingsCaptureBackend()};
    return chosen;
}

// The machine's cameras, through the media library (Qt Multimedia); empty when there are none or
// the library cannot be loaded.
struct MachineCamerasOverride {
    std::mutex mutex;
    // No value means ask the media module; an empty list is an answer of its own, a machine
    // without cameras.
    std::optional<QList<std::shared_ptr<CaptureDevice>>> cameras;
};

MachineCamerasOverride &machineCamerasOverride()
{
    static MachineCamerasOverride kept;
    return kept;
}

QList<std::shared_ptr<CaptureDevice>> machineCameras()
{
    {
        MachineCamerasOverride &o = machineCamerasOverride();
        std::lock_guard lock(o.mutex);
        if (o.cameras)
            return *o.cameras;
    }
    using Cameras = bool (*)(QList<std::shared_ptr<CaptureDevice>> *, QString *);
    // Looked up once per process, so a module that could not be loaded is not tried again. The
    // cameras themselves are listed afresh on each call.
    static const auto cameras = reinterpret_cast<Cameras>(
        moduleFunction(QStringLiteral("PlatformMedia"), "lumora_media_cameraDevices", QStringLiteral("no camera devices")));
    QList<std::shared_ptr<CaptureDevice>> out;
    QString error;
    if (cameras && !cameras(&out, &error))
        reportProblem(QStringLiteral("the machine's cameras cannot be listed: ") + error);
    return out;
}

} // namespace

CaptureBackend captureBackend() { return chosenCaptureBackend().load(); }
void setCaptureBackend(CaptureBackend backend) { chosenCaptureBackend() = backend; }

void setMachineCameras(std::optional<QList<std::shared_ptr<CaptureDevice>>> cameras)
{
    MachineCamerasOverride &o = machineCamerasOverride();
    std::lock_guard lock(o.mutex);
    o.cameras = std::move(cameras);
}

QList<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(CaptureMediaType type)
{
    if (type == CaptureMediaType::Audio) {
        // Every caller shares this one device, so a second startStreaming takes the sound away
        // from the first handler. Being static, it also outlives the main-thread work that holds a
        // bare this.
        static const auto microphone = std::make_shared<MicrophoneCaptureDevice>();
        return {microphone};
    }
    switch (captureBackend()) {
    case CaptureBackend::TestPattern:
        return TestPatternCamera::cameras();
    case CaptureBackend::Devices:
        return machineCameras();
    case CaptureBackend::Automatic: {
        auto cameras = machineCameras();
        return cameras.isEmpty() ? TestPatternCamera::cameras() : cameras;
    }
    }
    return {};
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType type)
{
    const auto devices = devicesWithMediaType(type);
    if (type == CaptureMediaType::Audio)
        return devices.value(0);
    // The phone's default camera is the back one.
    return deviceForPosition(devices, Position::Back);
}

// An exact match wins, the first in list order. Failing that, cameras that state no position stand
// in: of two such, the first serves as front and the last as back, while a single one serves as
// both. With neither, the first camera is given even though it faces the other way; an empty list
// gives null.
std::shared_ptr<CaptureDevice> CaptureDevice::deviceForPosition(const QList<std::shared_ptr<CaptureDevice>> &cameras,
                                                                Position position)
{
    const bool back = position == Position::Back;
    QList<std::shared_ptr<CaptureDevice>> unplaced;
    for (const auto &camera : cameras) {
        if (camera->position() == position)
            return camera;
        if (camera->position() == Position::Unspecified)
            unplaced.append(camera);
    }
    if (!unplaced.isEmpty())
        return back ? unplaced.last() : unplaced.first();
    return cameras.value(0);
}

// Null with the reason on failure; error may be null. A permission not yet determined passes here,
// as only Denied and Restricted refuse. The device is opened last, so a refused one is never
// touched beyond asking its media type.
std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(const std::shared_ptr<CaptureDevice> &device,
                                                                             QString *error)
{
    if (!device) {
        if (error)
            *error = QStringLiteral("no device");
        return nullptr;
    }
    const MediaType kind = device->mediaType() == CaptureMediaType::Video ? MediaType::Video : MediaType::Audio;
    const AuthorizationStatus status = MediaAuthorization::authorizationStatusForMediaType(kind);
    if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
        if (error)
            *error = QStringLiteral("the user has not allowed the %1")
                         .arg(kind == MediaType::Video ? QStringLiteral("camera") : QStringLiteral("microphone"));
        return nullptr;
    }
    if (!device->open(error))
        return nullptr;
    return std::make_shared<CaptureDeviceInput>(device);
}

} // namespace platform
