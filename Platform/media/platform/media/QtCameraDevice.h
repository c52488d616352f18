#pragma once

#include <platform/CaptureDevice.h>

#include <QCameraDevice>
#include <QPointer>
#include <QVideoFrame>

#include <functional>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace platform {

// A camera of the machine through Qt Multimedia: a QCamera in a QMediaCaptureSession feeding a
// QVideoSink, whose frames (any of the camera formats: NV12, YUYV, BGRX…) become 32-bit RGB
// samples stamped on the platform clock. Zoom and focus go to the QCamera. The camera objects
// live on the main thread (made at the first start); frames come on whichever thread the sink
// reports them, one at a time.
class QtCameraDevice final : public CaptureDevice {
public:
    explicit QtCameraDevice(const QCameraDevice &device);
    ~QtCameraDevice() override;

    QString uniqueID() const override;
    QString localizedName() const override;
    CaptureMediaType mediaType() const override { return CaptureMediaType::Video; }
    Position position() const override;

    bool open(QString *error) override;
    void startStreaming(SampleHandler handler) override;
    void stopStreaming() override;

    // The sink the camera feeds; frames set on it reach the handler as the camera's do (tests
    // push frames there). Main thread.
    QVideoSink *videoSink();
    // A camera frame as a sample: 32-bit RGB, stamped now on the platform clock; null for a
    // frame without a picture.
    static SampleBufferRef sampleFromVideoFrame(const QVideoFrame &frame);

    // The machine's cameras, the default one first, as the machine lists them at this call: a
    // camera plugged in since the last call is there, one unplugged is not. A camera is one object
    // for the process, whenever it is listed (one streaming goes on as it was). Any thread; the
    // listing is read on the main thread, which a call from another thread waits for.
    static QList<std::shared_ptr<CaptureDevice>> machineCameras();

    // One camera as a listing gives it: its id, and how to make its device the first time.
    struct Listed {
        QByteArray id;
        std::function<std::shared_ptr<CaptureDevice>()> make;
    };
    using Lister = std::function<QList<Listed>()>;
    // The listing machineCameras reads instead of Qt Multimedia's (tests: cameras plugged in and
    // out); an empty lister: Qt Multimedia's again. Any thread.
    static void setLister(Lister lister);

protected:
    void zoomChanged(double factor, double rate) override;
    void focusChanged(QPointF point, FocusMode mode) override;

private:
    struct Impl;
    void ensureObjects(); // main thread
    void onFrame(const QVideoFrame &frame);

    QCameraDevice m_device;
    std::unique_ptr<Impl> d;
};

} // namespace platform
