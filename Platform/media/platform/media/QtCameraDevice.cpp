#include "QtCameraDevice.h"

#include <platform/Clock.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

#include <mutex>

namespace platform {

struct QtCameraDevice::Impl {
    std::mutex mutex; // the handler; a frame's call holds it
    SampleHandler handler;
    // Main thread.
    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QVideoSink> sink;
};

QtCameraDevice::QtCameraDevice(const QCameraDevice &device) : m_device(device), d(std::make_unique<Impl>())
{
    // Until the camera runs, Qt does not say how far it zooms or whether it focuses on a point.
    setCapabilities({1.0, false, {FocusMode::Locked, FocusMode::ContinuousAutoFocus}});
}

QtCameraDevice::~QtCameraDevice()
{
    stopStreaming();
    runOnMainAndWait([this] {
        d->session.reset();
        d->camera.reset();
        d->sink.reset();
    });
}

QString QtCameraDevice::uniqueID() const { return QString::fromUtf8(m_device.id()); }

QString QtCameraDevice::localizedName() const
{
    return m_device.isNull() ? QStringLiteral("Camera") : m_device.description();
}

CaptureDevice::Position QtCameraDevice::position() const
{
    switch (m_device.position()) {
    case QCameraDevice::FrontFace: return Position::Front;
    case QCameraDevice::BackFace: return Position::Back;
    default: return Position::Unspecified;
    }
}

bool QtCameraDevice::open(QString *error)
{
    if (m_device.isNull()) {
        if (error)
            *error = QStringLiteral("no such camera");
        return false;
    }
    return true;
}

void QtCameraDevice::ensureObjects()
{
    if (d->sink)
        return;
    d->sink = std::make_unique<QVideoSink>();
    // Direct: the frame is handled where the sink reports it, never waiting for the main loop.
    QObject::connect(d->sink.get(), &QVideoSink::videoFrameChanged, d->sink.get(),
                     [this](const QVideoFrame &frame) { onFrame(frame); }, Qt::DirectConnection);
    if (m_device.isNull())
        return;
    d->camera = std::make_unique<QCamera>(m_device);
    d->session = std::make_unique<QMediaCaptureSession>();
    d->session->setCamera(d->camera.get());
    d->session->setVideoSink(d->sink.get());
    QObject::connect(d->camera.get(), &QCamera::errorOccurred, d->camera.get(),
                     [this](QCamera::Error, const QString &text) { reportProblem(QStringLiteral("camera %1: %2").arg(localizedName(), text)); });
    QObject::connect(d->camera.get(), &QCamera::activeChanged, d->camera.get(), [this](bool active) {
        if (!active)
            return;
        const bool point = d->camera->supportedFeatures().testFlag(QCamera::Feature::CustomFocusPoint);
        setCapabilities({std::max(1.0f, d->camera->maximumZoomFactor()), point, {FocusMode::Locked, FocusMode::ContinuousAutoFocus}});
    });
}

QVideoSink *QtCameraDevice::videoSink()
{
    ensureObjects();
    return d->sink.get();
}

void QtCameraDevice::startStreaming(SampleHandler handler)
{
    {
        std::lock_guard lock(d->mutex);
        d->handler = std::move(handler);
    }
    runOnMain([this] {
        ensureObjects();
        if (d->camera)
            d->camera->start();
    });
}

void QtCameraDevice::stopStreaming()
{
    {
        std::lock_guard lock(d->mutex);
        d->handler = {};
    }
    runOnMain([this] {
        if (d->camera)
            d->camera->stop();
    });
}

void QtCameraDevice::onFrame(const QVideoFrame &frame)
{
    std::lock_guard lock(d->mutex);
    if (!d->handler)
        return;
    if (const SampleBufferRef sample = sampleFromVideoFrame(frame))
        d->handler(sample);
}

SampleBufferRef QtCameraDevice::sampleFromVideoFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return nullptr;
    QImage image = frame.toImage();
    if (image.isNull())
        return nullptr;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return makeVideoSampleBuffer(image, Clock::nowMs() * 1000);
}

void QtCameraDevice::zoomChanged(double factor, double rate)
{
    runOnMain([this, factor, rate] {
        if (d->camera)
            d->camera->zoomTo(float(factor), float(rate));
    });
}

void QtCameraDevice::focusChanged(QPointF point, FocusMode mode)
{
    runOnMain([this, point, mode] {
        if (!d->camera)
            return;
        if (d->camera->supportedFeatures().testFlag(QCamera::Feature::CustomFocusPoint))
            d->camera->setCustomFocusPoint(point);
        d->camera->setFocusMode(mode == FocusMode::Locked ? QCamera::FocusModeInfinity : QCamera::FocusModeAuto);
    });
}

QList<std::shared_ptr<CaptureDevice>> QtCameraDevice::machineCameras()
{
    // Kept for the process, as every device is: the same object for every lookup.
    static std::mutex mutex;
    static QList<std::shared_ptr<CaptureDevice>> *cameras = nullptr;
    std::lock_guard lock(mutex);
    if (!cameras) {
        cameras = new QList<std::shared_ptr<CaptureDevice>>;
        QList<QCameraDevice> inputs;
        runOnMainAndWait([&inputs] { inputs = QMediaDevices::videoInputs(); });
        for (const QCameraDevice &input : inputs)
            cameras->append(std::make_shared<QtCameraDevice>(input));
    }
    return *cameras;
}

} // namespace platform
