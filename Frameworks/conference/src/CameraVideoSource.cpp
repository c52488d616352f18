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
    QSize frameSize;
    TestPatternSource pattern;

    // The choice of device; held while a device starts or stops (never by a frame's delivery).
    mutable std::mutex mutex;
    bool listed = false;
    Cameras cameras;
    bool back = false;
    bool active = false;
    std::shared_ptr<CaptureDevice> streaming;
    bool usesPattern = false;

    // The newest frame, set on the device's thread.
    mutable std::mutex frameMutex;
    QImage frame;
    quint64 frameNumber = 0;

    // The engine's thread only: the last frame scaled.
    quint64 scaledNumber = 0;
    QImage scaled;

    explicit State(QSize size) : frameSize(size), pattern(size) {}

    void clearFrame()
    {
        std::lock_guard lock(frameMutex);
        frame = QImage();
        ++frameNumber;
    }

    // Streams the device that is wanted now, and only it. Under `mutex`.
    void apply()
    {
        if (active && listed && !usesPattern && cameras.isEmpty())
            showPattern(QStringLiteral("there is no camera"));
        const std::shared_ptr<CaptureDevice> wanted = active && listed && !usesPattern ? cameraFor(cameras, back) : nullptr;
        if (wanted == streaming)
            return;
        if (streaming) {
            streaming->stopStreaming();
            streaming.reset();
            clearFrame();
        }
        if (!wanted)
            return;
        QString error;
        if (!platform::CaptureDeviceInput::deviceInputWithDevice(wanted, &error)) {
            showPattern(QStringLiteral("camera %1 cannot be opened: %2").arg(wanted->localizedName(), error));
            return;
        }
        streaming = wanted;
        std::weak_ptr<State> weak = weak_from_this();
        wanted->startStreaming([weak](const platform::SampleBufferRef &sample) {
            const auto self = weak.lock();
            if (!self || !sample || sample->image.isNull())
                return;
            std::lock_guard lock(self->frameMutex);
            self->frame = sample->image;
            ++self->frameNumber;
        });
    }

    void showPattern(const QString &why)
    {
        usesPattern = true;
        log(QStringLiteral("call video: %1; the moving pattern is sent instead").arg(why));
    }
};

CameraVideoSource::CameraVideoSource(Lister cameras, QSize frameSize) : d(std::make_shared<State>(frameSize))
{
    if (!cameras)
        cameras = [] { return CaptureDevice::devicesWithMediaType(platform::CaptureMediaType::Video); };
    std::weak_ptr<State> weak = d;
    platform::runOnMain([weak, cameras = std::move(cameras)] {
        const auto self = weak.lock();
        if (!self)
            return;
        Cameras listed = cameras();
        std::lock_guard lock(self->mutex);
        self->cameras = std::move(listed);
        self->listed = true;
        self->apply();
    });
}

CameraVideoSource::~CameraVideoSource()
{
    std::lock_guard lock(d->mutex);
    d->active = false;
    d->apply();
}

QImage CameraVideoSource::grab(qint64 nowMs)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->usesPattern)
            return d->pattern.grab(nowMs);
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
    d->apply();
}

void CameraVideoSource::setActive(bool on)
{
    std::lock_guard lock(d->mutex);
    d->active = on;
    d->apply();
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

std::shared_ptr<CaptureDevice> CameraVideoSource::cameraFor(const Cameras &cameras, bool back)
{
    const auto placed = back ? CaptureDevice::Position::Back : CaptureDevice::Position::Front;
    Cameras unplaced;
    for (const auto &camera : cameras) {
        if (camera->position() == placed)
            return camera;
        if (camera->position() == CaptureDevice::Position::Unspecified)
            unplaced.append(camera);
    }
    if (!unplaced.isEmpty())
        return back ? unplaced.last() : unplaced.first();
    return cameras.value(0);
}

} // namespace conference::detail
