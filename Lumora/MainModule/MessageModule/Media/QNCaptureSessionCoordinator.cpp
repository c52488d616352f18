/*
 * Sets up a capture session with the default camera and microphone, controls it and passes reports
 * to a delegate. Starting and stopping run on a private serial queue, while camera swap, zoom and
 * focus act on the calling thread. m_lock guards the camera input and the delegate with its queue,
 * and the getters hand out copies taken under it. Recording code gives its events to
 * reportToDelegate, which runs them later on the delegate's queue.
 */
#include "QNCaptureSessionCoordinator.h"

#include <platform/Diagnostics.h>
#include <platform/ui/CaptureVideoPreviewView.h>

#include <QObject>

using platform::CaptureDevice;
using platform::CaptureDeviceInput;
using platform::CaptureMediaType;
using platform::CaptureSession;

QNCaptureSessionCoordinator::QNCaptureSessionCoordinator()
    : m_sessionQueue(qnMakeSerialQueue(QStringLiteral("com.example.capturepipeline.session")))
{
    setupCaptureSession();
}

QNCaptureSessionCoordinator::~QNCaptureSessionCoordinator()
{
    // The session's start and stop run to their end first.
    m_sessionQueue.reset();
}

// The results of adding the inputs are ignored, so the session is made even without a camera or
// microphone; the missing one is merely reported.
void QNCaptureSessionCoordinator::setupCaptureSession()
{
    m_captureSession = std::make_shared<CaptureSession>();
    addDefaultCameraInputToCaptureSession(m_captureSession);
    addDefaultMicInputToCaptureSession(m_captureSession);
    if (m_captureSession->canSetSessionPreset(CaptureSession::kPresetHigh))
        m_captureSession->setSessionPreset(CaptureSession::kPresetHigh);
}

bool QNCaptureSessionCoordinator::addInput(const std::shared_ptr<CaptureDeviceInput> &input,
                                           const std::shared_ptr<CaptureSession> &captureSession)
{
    if (!captureSession || !captureSession->canAddInput(input))
        return false;
    captureSession->addInput(input);
    return true;
}

bool QNCaptureSessionCoordinator::addOutput(const std::shared_ptr<platform::CaptureOutput> &output,
                                            const std::shared_ptr<CaptureSession> &captureSession)
{
    if (!captureSession || !captureSession->canAddOutput(output))
        return false;
    captureSession->addOutput(output);
    return true;
}

bool QNCaptureSessionCoordinator::addDefaultCameraInputToCaptureSession(const std::shared_ptr<CaptureSession> &captureSession)
{
    QString error;
    const auto input = CaptureDeviceInput::deviceInputWithDevice(
        CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video), &error);
    if (!input) {
        platform::reportProblem(QStringLiteral("no camera for the capture session: ") + error);
        return false;
    }
    const bool added = addInput(input, captureSession);
    // Focus is set only on an input the session took and only under the configuration lock.
    // Failing to get that lock costs the autofocus mode, not the camera.
    if (added) {
        const auto device = input->device();
        if (device->lockForConfiguration()) {
            if (device->isFocusModeSupported(CaptureDevice::FocusMode::ContinuousAutoFocus))
                device->setFocusMode(CaptureDevice::FocusMode::ContinuousAutoFocus);
            device->unlockForConfiguration();
        }
    }
    std::lock_guard lock(m_lock);
    m_cameraDeviceInput = input;
    return added;
}

bool QNCaptureSessionCoordinator::addDefaultMicInputToCaptureSession(const std::shared_ptr<CaptureSession> &captureSession)
{
    QString error;
    const auto input = CaptureDeviceInput::deviceInputWithDevice(
        CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Audio), &error);
    if (!input) {
        platform::reportProblem(QStringLiteral("no microphone for the capture session: ") + error);
        return false;
    }
    return addInput(input, captureSession);
}

bool QNCaptureSessionCoordinator::addCameraAtPosition(CaptureDevice::Position position,
                                                      const std::shared_ptr<CaptureSession> &captureSession)
{
    std::shared_ptr<CaptureDevice> found;
    for (const auto &device : CaptureDevice::devicesWithMediaType(CaptureMediaType::Video))
        if (device->position() == position)
            found = device; // the last one there
    if (!found)
        return false;
    QString error;
    const auto input = CaptureDeviceInput::deviceInputWithDevice(found, &error);
    if (!input)
        return false;
    const bool added = addInput(input, captureSession);
    std::lock_guard lock(m_lock);
    m_cameraDeviceInput = input;
    return added;
}

std::shared_ptr<CaptureDevice> QNCaptureSessionCoordinator::deviceWithMediaType(CaptureMediaType mediaType,
                                                                               CaptureDevice::Position position)
{
    const auto devices = CaptureDevice::devicesWithMediaType(mediaType);
    for (const auto &device : devices)
        if (device->position() == position)
            return device;
    // Without a match the first device of this type serves, whatever its position; value(0) gives
    // a null pointer when the list is empty.
    return devices.value(0);
}

std::shared_ptr<CaptureDeviceInput> QNCaptureSessionCoordinator::cameraDeviceInput() const
{
    // The returned copy keeps the input alive for the caller even if a swap replaces the member
    // meanwhile.
    std::lock_guard lock(m_lock);
    return m_cameraDeviceInput;
}

void QNCaptureSessionCoordinator::setDelegate(QNCaptureSessionCoordinatorDelegate *delegate, QNQueueRef callbackQueue)
{
    std::lock_guard lock(m_lock);
    // A delegate without a queue is refused and the previous pair stays. A null delegate is
    // accepted and ends the reports, including those already queued.
    if (delegate && !callbackQueue)
        return;
    m_delegate = delegate;
    // m_delegateIsObject records the outcome of this cast, because a null m_delegateObject alone
    // could mean either a plain delegate or a QObject already destroyed.
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
    if (callbackQueue != m_delegateCallbackQueue)
        m_delegateCallbackQueue = std::move(callbackQueue);
}

QNCaptureSessionCoordinatorDelegate *QNCaptureSessionCoordinator::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate;
}

QNQueueRef QNCaptureSessionCoordinator::delegateCallbackQueue() const
{
    std::lock_guard lock(m_lock);
    return m_delegateCallbackQueue;
}

void QNCaptureSessionCoordinator::reportToDelegate(std::function<void(QNCaptureSessionCoordinatorDelegate *)> report)
{
    std::lock_guard lock(m_lock);
    if (!m_delegate || !m_delegateCallbackQueue)
        return;
    // The shared pointer keeps the coordinator alive until the task has run. shared_from_this
    // needs a living owner, so no report can be made from a constructor or destructor.
    auto self = shared_from_this();
    QNCaptureSessionCoordinatorDelegate *delegate = m_delegate;
    const bool guarded = m_delegateIsObject;
    QPointer<QObject> object = m_delegateObject;
    m_delegateCallbackQueue->async([self, delegate, guarded, object, report] {
        // A QObject delegate that has gone meanwhile hears nothing (its queue is the main one).
        if (guarded && !object)
            return;
        // A report queued for a delegate that has since been replaced or cleared is dropped here.
        if (self->delegate() != delegate)
            return;
        report(delegate);
    });
}

platform::CaptureVideoPreviewView *QNCaptureSessionCoordinator::previewLayer()
{
    if (!m_captureSession)
        return nullptr;
    // The flag decides, not the pointer: one view is made per coordinator, and later calls return
    // whatever m_previewLayer then holds, null included.
    if (!m_previewMade) {
        m_previewMade = true;
        m_previewLayer = new platform::CaptureVideoPreviewView(m_captureSession);
    }
    return m_previewLayer.data();
}

void QNCaptureSessionCoordinator::startRunning()
{
    // The task holds the session and not the coordinator; the serial queue keeps a start and a
    // following stop in the order of the calls.
    const auto session = m_captureSession;
    m_sessionQueue->async([session] { session->startRunning(); });
}

void QNCaptureSessionCoordinator::stopRunning()
{
    const auto session = m_captureSession;
    m_sessionQueue->async([session] { session->stopRunning(); });
}

void QNCaptureSessionCoordinator::swapFrontAndBackCameras()
{
    const auto current = cameraDeviceInput();
    const auto currentPosition = current ? current->device()->position() : CaptureDevice::Position::Unspecified;
    // Front and Unspecified both lead to Back. If no camera has the wanted position,
    // deviceWithMediaType falls back to the first one.
    const auto wanted = currentPosition == CaptureDevice::Position::Back ? CaptureDevice::Position::Front
                                                                         : CaptureDevice::Position::Back;
    QString error;
    const auto input = CaptureDeviceInput::deviceInputWithDevice(deviceWithMediaType(CaptureMediaType::Video, wanted), &error);
    if (!input) {
        // The camera in use stays: without it the session would have none.
        platform::reportProblem(QStringLiteral("camera swap: the other camera cannot be opened: ") + error);
        return;
    }
    // Begin and commit group the removal and the adding into one change. The current input goes
    // out before the new one is offered and comes back on a refusal; m_cameraDeviceInput changes
    // only once the new input is in.
    m_captureSession->beginConfiguration();
    if (current)
        m_captureSession->removeInput(current);
    if (m_captureSession->canAddInput(input)) {
        m_captureSession->addInput(input);
        std::lock_guard lock(m_lock);
        m_cameraDeviceInput = input;
    } else {
        platform::reportProblem(QStringLiteral("camera swap: the session refused ") + input->device()->localizedName());
        if (current)
            m_captureSession->addInput(current);
    }
    m_captureSession->commitConfiguration();
}

bool QNCaptureSessionCoordinator::setScaleFactor(double factor)
{
    const auto input = cameraDeviceInput();
    if (!input)
        return false;
    const auto device = input->device();
    QString error;
    if (!device->lockForConfiguration(&error)) {
        platform::reportProblem(QStringLiteral("zoom: the camera cannot be locked: ") + error);
        return false;
    }
    // The limit itself is excluded: with a maximum of 4.0, a factor of 3.0 ramps and returns true,
    // while 4.0 returns false and leaves the zoom alone. Keeping the result lets both paths reach
    // the unlock.
    const bool below = factor < device->maxVideoZoomFactor();
    if (below)
        device->rampToVideoZoomFactor(factor, 30.0);
    device->unlockForConfiguration();
    return below;
}

void QNCaptureSessionCoordinator::setFocusPoint(QPointF point)
{
    const auto input = cameraDeviceInput();
    if (!input)
        return;
    const auto device = input->device();
    if (!device->isFocusPointOfInterestSupported())
        return;
    QString error;
    if (!device->lockForConfiguration(&error)) {
        platform::reportProblem(QStringLiteral("focus: the camera cannot be locked: ") + error);
        return;
    }
    device->setFocusPointOfInterest(point);
    // Set after the point, so that autofocus is asked for with the new point already in place.
    if (device->isFocusModeSupported(CaptureDevice::FocusMode::ContinuousAutoFocus))
        device->setFocusMode(CaptureDevice::FocusMode::ContinuousAutoFocus);
    device->unlockForConfiguration();
}
