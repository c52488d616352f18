#include "CameraVideoSource.h"

#include "Framework.h"

#include <TestPatternSource.h>

#include <platform/CaptureDevice.h>
#include <platform/DispatchQueue.h>

#include <mutex>

namespace conference::detail {

using platform::CaptureDevice;
using Cameras = QList<std::shared_ptr<CaptureDevice>>;

struct CameraVideoSource::State : std::enable_shared_from_this<State> {
    State(Lister l, QSize size) : lister(std::move(l)), frameSize(size), pattern(size) {}

    const Lister lister; // called on the main thread only
    QSize frameSize;
    TestPatternSource pattern;

    // The choice of device; held while a device starts or stops (never by a frame's delivery).
    mutable std::mutex mutex;
    enum class Listing { Not, Asked, Done } listing = Listing::Not;
    Cameras cameras;
    bool back = false;
    bool active = false;
    std::shared_ptr<CaptureDevice> streaming;
    bool usesPattern = false;
    qint64 retryAtMs = -1; // engine time of the next try while the pattern stands in; -1: at the next frame

    // The newest frame, set on the device's thread.
    mutable std::mutex frameMutex;
    QImage frame;
    quint64 frameNumber = 0;

    // The engine's thread only: the last frame scaled.
    quint64 scaledNumber = 0;
    QImage scaled;

    void clearFrame()
    {
        std::lock_guard lock(frameMutex);
        frame = QImage();
        ++frameNumber;
    }

    // Asks the main thread for the cameras (again). Under `mutex`.
    void list()
    {
        if (listing == Listing::Asked)
            return;
        listing = Listing::Asked;
        // Always queued: the caller holds `mutex`, which the listing takes.
        std::weak_ptr<State> weak = weak_from_this();
        platform::mainQueue().async([weak] {
            const auto self = weak.lock();
            if (!self)
                return;
            Cameras listed = self->lister();
            std::lock_guard lock(self->mutex);
            self->cameras = std::move(listed);
            self->listing = Listing::Done;
            self->apply(true);
        });
    }

    // Streams the device that is wanted now, and only it. `retry`: a camera that could not be
    // had is tried again. Under `mutex`.
    void apply(bool retry)
    {
        if (!active) {
            stop();
            return;
        }
        if (listing == Listing::Not) {
            list();
            return;
        }
        // Without a reason to look again, what streams (or the pattern) stays.
        if (listing == Listing::Asked || (!retry && (usesPattern || streaming)))
            return;
        const auto side = back ? CaptureDevice::Position::Back : CaptureDevice::Position::Front;
        const std::shared_ptr<CaptureDevice> wanted = CaptureDevice::deviceForPosition(cameras, side);
        if (wanted && wanted == streaming)
            return;
        stop();
        // The side's camera first, then the others in the list's order.
        Cameras order;
        if (wanted)
            order << wanted;
        for (const auto &camera : cameras)
            if (camera != wanted)
                order << camera;
        QStringList failures;
        for (const auto &camera : order) {
            QString error;
            if (platform::CaptureDeviceInput::deviceInputWithDevice(camera, &error)) {
                start(camera);
                return;
            }
            failures << QStringLiteral("%1 cannot be opened: %2").arg(camera->localizedName(), error);
        }
        showPattern(failures.isEmpty() ? QStringLiteral("there is no camera") : failures.join(QStringLiteral("; ")));
    }

    void start(const std::shared_ptr<CaptureDevice> &camera)
    {
        if (usesPattern)
            log(QStringLiteral("call video: %1 gives the pictures again").arg(camera->localizedName()));
        usesPattern = false;
        streaming = camera;
        std::weak_ptr<State> weak = weak_from_this();
        camera->startStreaming([weak](const platform::SampleBufferRef &sample) {
            const auto self = weak.lock();
            if (!self || !sample || sample->image.isNull())
                return;
            std::lock_guard lock(self->frameMutex);
            self->frame = sample->image;
            ++self->frameNumber;
        });
    }

    void stop()
    {
        if (!streaming)
            return;
        streaming->stopStreaming();
        streaming.reset();
        clearFrame();
    }

    void showPattern(const QString &why)
    {
        if (usesPattern)
            return;
        log(QStringLiteral("call video: %1; the moving pattern is sent until a camera can be had").arg(why));
        usesPattern = true;
        retryAtMs = -1;
    }
};

CameraVideoSource::CameraVideoSource(Lister cameras, QSize frameSize)
    : d(std::make_shared<State>(cameras ? std::move(cameras)
                                        : Lister([] { return CaptureDevice::devicesWithMediaType(platform::CaptureMediaType::Video); }),
                                frameSize))
{
}

CameraVideoSource::~CameraVideoSource()
{
    std::lock_guard lock(d->mutex);
    d->active = false;
    d->apply(false);
}

QImage CameraVideoSource::grab(qint64 nowMs)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->usesPattern) {
            // The cameras are listed and tried again a while after the pattern came in (a
            // camera plugged in, or let go by the program that held it).
            if (d->retryAtMs < 0)
                d->retryAtMs = nowMs + kRetryMs;
            else if (nowMs >= d->retryAtMs) {
                d->retryAtMs = nowMs + kRetryMs;
                d->list();
            }
            return d->pattern.grab(nowMs);
        }
    }
    QImage frame;
    quint64 number = 0;
    {
        std::lock_guard lock(d->frameMutex);
        frame = d->frame;
        number = d->frameNumber;
    }
    if (number != d->scaledNumber) {
        d->scaledNumber = number;
        d->scaled = frame.isNull() ? QImage()
                                   : frame.scaled(d->frameSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return d->scaled;
}

void CameraVideoSource::useBackCamera(bool back)
{
    std::lock_guard lock(d->mutex);
    d->back = back;
    d->pattern.useBackCamera(back);
    d->apply(true);
}

void CameraVideoSource::setActive(bool on)
{
    std::lock_guard lock(d->mutex);
    const bool starting = on && !d->active;
    d->active = on;
    d->apply(starting);
}

std::shared_ptr<CaptureDevice> CameraVideoSource::streamingCamera() const
{
    std::lock_guard lock(d->mutex);
    return d->streaming;
}

bool CameraVideoSource::showsPattern() const
{
    std::lock_guard lock(d->mutex);
    return d->usesPattern;
}

} // namespace conference::detail
