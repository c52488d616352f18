/*
 * Turns a Qt camera into a source of samples: the capture session passes the camera's frames to
 * the sink, and onFrame converts each one and hands it to the handler given to startStreaming. The
 * Qt objects are made and driven on the main thread, while a mutex guards the handler because
 * frames may come on another thread. A separate roster keeps one device object per camera id, so
 * repeated listings return the same objects.
 */
#include "QtCameraDevice.h"

#include <platform/Clock.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QHash>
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

// The handler is emptied first, so no later frame calls out. The wait keeps `d` alive until the Qt
// objects are gone on the main thread, and the session goes before the camera and sink it refers
// to.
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

// Only a null device fails here; the QCamera is not made until ensureObjects, and its later errors
// go to reportProblem.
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
    // A null device gets a sink but no camera or session, which is why users of `d->camera` check
    // it first.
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
        // The handler is in place before the camera starts, so the first frame finds it. A second
        // call replaces it.
        std::lock_guard lock(d->mutex);
        d->handler = std::move(handler);
    }
    runOnMain([this] {
        ensureObjects();
        if (d->camera)
            d->camera->start();
    });
}

// Once the lock is released no further handler call begins and one already running has ended, even
// if the camera still delivers frames. The mutex is not recursive, so a handler must not call this
// or startStreaming from within its own call.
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
    // Both accepted formats hold 32 bits a pixel and pass as they are; the rest are converted.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // The stamp is the moment of conversion, not the frame's own time; a clock reading of 1500 ms
    // is passed as 1500000.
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

namespace {
struct CameraRoster {
    std::mutex mutex;
    QtCameraDevice::Lister lister;
    // Every camera listed so far, by id, kept for the process as every device is: an unplugged
    // camera's object may still be held by a session, and one plugged in again is the same.
    QHash<QByteArray, std::shared_ptr<CaptureDevice>> made;
};

CameraRoster &cameraRoster()
{
    // Never deleted, so it can still be used while other static objects are destroyed at exit.
    static auto *roster = new CameraRoster;
    return *roster;
}

QList<QtCameraDevice::Listed> qtListing()
{
    QList<QCameraDevice> inputs;
    // Qt Multimedia follows the machine's cameras as they come and go; its list is read afresh.
    runOnMainAndWait([&inputs] { inputs = QMediaDevices::videoInputs(); });
    QList<QtCameraDevice::Listed> listed;
    for (const QCameraDevice &input : inputs)
        listed.append({input.id(), [input] { return std::make_shared<QtCameraDevice>(input); }});
    return listed;
}
} // namespace

QList<std::shared_ptr<CaptureDevice>> QtCameraDevice::machineCameras()
{
    CameraRoster &roster = cameraRoster();
    QtCameraDevice::Lister lister;
    {
        std::lock_guard lock(roster.mutex);
        lister = roster.lister;
    }
    // Read without the lock: the main thread, which the listing waits for, may be listing too.
    const QList<Listed> listed = lister ? lister() : qtListing();
    QList<std::shared_ptr<CaptureDevice>> cameras;
    std::lock_guard lock(roster.mutex);
    for (const Listed &camera : listed) {
        // A new id gets an empty entry here, filled by `make`; if that gives null, the entry is
        // skipped and tried again at the next listing. With a and b listed, then b alone, then
        // both, the last call returns the same a as the first.
        std::shared_ptr<CaptureDevice> &device = roster.made[camera.id];
        if (!device && camera.make)
            device = camera.make();
        if (device && !cameras.contains(device))
            cameras.append(device);
    }
    return cameras;
}

void QtCameraDevice::setLister(Lister lister)
{
    CameraRoster &roster = cameraRoster();
    std::lock_guard lock(roster.mutex);
    // Devices already in `made` stay, so an id the new lister shares with an earlier one returns
    // the existing object.
    roster.lister = std::move(lister);
}

} // namespace platform
