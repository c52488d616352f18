#pragma once

#include "QNCaptureQueues.h"

#include <platform/CaptureSession.h>

#include <QPointF>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <mutex>

class QNCaptureSessionCoordinator;
namespace platform {
class CaptureVideoPreviewView;
}

// Reports of a recording, sent by the recording subclass on the delegate's queue.
class QNCaptureSessionCoordinatorDelegate {
public:
    virtual ~QNCaptureSessionCoordinatorDelegate() = default;
    // The recording ended: the file is complete (no error) or gone (the error).
    virtual void didFinishRecordingToOutputFileURL(QNCaptureSessionCoordinator *coordinator, const QUrl &outputFileURL,
                                                   const QNCaptureError &error) = 0;
    // Optional: the recording has begun (a delegate without it hears nothing).
    virtual void coordinatorDidBeginRecording(QNCaptureSessionCoordinator * /*coordinator*/) {}
};

// The capture session of the camera screen: the default camera and microphone, run and stopped
// on a serial session queue, camera swap, zoom, focus and the live preview. It records nothing
// itself (see QNCaptureSessionAssetWriterCoordinator). Made with std::make_shared. Building,
// swapping, zooming and focusing run on the caller's thread (the main thread for the screen);
// the delegate and its queue are set under the instance lock.
class QNCaptureSessionCoordinator : public std::enable_shared_from_this<QNCaptureSessionCoordinator> {
public:
    QNCaptureSessionCoordinator();
    virtual ~QNCaptureSessionCoordinator();

    // Stored (weakly: a QObject delegate is forgotten when it is destroyed) with its queue, or
    // cleared with a null delegate; a delegate without a queue is ignored.
    void setDelegate(QNCaptureSessionCoordinatorDelegate *delegate, QNQueueRef callbackQueue);

    // The live picture of the session, made on first use (main thread); null without a session.
    // The caller places it in its view, which then owns it; the coordinator keeps a guarded
    // reference.
    platform::CaptureVideoPreviewView *previewLayer();

    // Asynchronous on the session queue; they return at once, a stop always after an earlier start.
    void startRunning();
    void stopRunning();

    virtual void startRecordingToOutputFileURL(const QUrl & /*outputFileURL*/) {}
    virtual void stopRecording() {}

    // Back to front camera or front to back. When the other camera cannot be opened or added,
    // the current one stays (the session never ends without a camera).
    void swapFrontAndBackCameras();
    // Zooms (ramp at rate 30) when the factor is below the camera's maximum and the camera could
    // be locked; answers whether it did.
    bool setScaleFactor(double factor);
    // Focuses on a point of interest (0...1 both ways) when the camera supports that and could be
    // locked.
    void setFocusPoint(QPointF point);

    bool addInput(const std::shared_ptr<platform::CaptureDeviceInput> &input,
                  const std::shared_ptr<platform::CaptureSession> &captureSession);
    bool addOutput(const std::shared_ptr<platform::CaptureOutput> &output,
                   const std::shared_ptr<platform::CaptureSession> &captureSession);
    bool addDefaultCameraInputToCaptureSession(const std::shared_ptr<platform::CaptureSession> &captureSession);
    bool addDefaultMicInputToCaptureSession(const std::shared_ptr<platform::CaptureSession> &captureSession);
    bool addCameraAtPosition(platform::CaptureDevice::Position position,
                             const std::shared_ptr<platform::CaptureSession> &captureSession);
    static std::shared_ptr<platform::CaptureDevice> deviceWithMediaType(platform::CaptureMediaType mediaType,
                                                                       platform::CaptureDevice::Position position);

    std::shared_ptr<platform::CaptureSession> captureSession() const { return m_captureSession; }
    std::shared_ptr<platform::CaptureDeviceInput> cameraDeviceInput() const;
    QNCaptureSessionCoordinatorDelegate *delegate() const;
    QNQueueRef delegateCallbackQueue() const;
    platform::SerialQueue &sessionQueue() const { return *m_sessionQueue; }

protected:
    void setupCaptureSession();
    // Runs the report on the delegate's queue when a delegate is (still) there.
    void reportToDelegate(std::function<void(QNCaptureSessionCoordinatorDelegate *delegate)> report);

    mutable std::recursive_mutex m_lock;

private:
    std::shared_ptr<platform::CaptureSession> m_captureSession;
    std::shared_ptr<platform::CaptureDeviceInput> m_cameraDeviceInput; // m_lock
    std::shared_ptr<platform::SerialQueue> m_sessionQueue;
    QNCaptureSessionCoordinatorDelegate *m_delegate = nullptr; // m_lock
    QPointer<QObject> m_delegateObject;                        // guards a QObject delegate
    bool m_delegateIsObject = false;
    QNQueueRef m_delegateCallbackQueue;                        // m_lock
    QPointer<platform::CaptureVideoPreviewView> m_previewLayer; // main thread
    bool m_previewMade = false;
};
