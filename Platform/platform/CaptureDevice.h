#pragma once

#include <platform/PlatformExport.h>

#include "SampleBuffer.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform PLATFORM_EXPORT {

// A camera or a microphone. Devices are kept for the process: the same object is found again by
// every lookup, so callers compare them by identity. Configuration (zoom, focus) is changed only
// between lockForConfiguration and unlockForConfiguration. Any thread; the sample handler runs on
// the device's own thread (cameras: a serial queue of the device; the microphone: the main
// thread), one call at a time, and never once stopStreaming has returned.
class CaptureDevice {
public:
    enum class Position { Unspecified = 0, Back = 1, Front = 2 };
    enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
    using SampleHandler = std::function<void(const SampleBufferRef &sample)>;

    virtual ~CaptureDevice();

    virtual QString uniqueID() const = 0;
    virtual QString localizedName() const = 0;
    virtual CaptureMediaType mediaType() const = 0;
    virtual Position position() const { return Position::Unspecified; }

    // False with the reason when the device refuses (a camera another program holds, say).
    bool lockForConfiguration(QString *error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // Zoom: 1 is the whole picture. A ramp moves the factor towards the target at `rate` powers of
    // two per second of the device's frames. Ignored (and logged) without the lock or outside
    // 1...maxVideoZoomFactor.
    double videoZoomFactor() const;
    double maxVideoZoomFactor() const; // of the active format
    void rampToVideoZoomFactor(double factor, double rate);

    // Focus: the point of interest is in the camera's own picture, (0,0) top left to (1,1) bottom
    // right of the unrotated frame. Setters need the lock.
    bool isFocusPointOfInterestSupported() const;
    QPointF focusPointOfInterest() const;
    void setFocusPointOfInterest(QPointF point);
    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    void setFocusMode(FocusMode mode);

    // For inputs and sessions. Whether the device can be opened now (false with the reason).
    virtual bool open(QString *error) = 0;
    virtual void startStreaming(SampleHandler handler) = 0;
    virtual void stopStreaming() = 0;

    // The devices of the chosen capture backend (below), cameras in the machine's order.
    static QList<std::shared_ptr<CaptureDevice>> devicesWithMediaType(CaptureMediaType type);
    // The microphone; for video the camera that stands for the back one (deviceForPosition).
    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(CaptureMediaType type);
    // The one rule for which camera of a list stands for a side (Back or Front): the one placed
    // there; else, of the cameras placed nowhere, the first for the front and the last for the
    // back (a desktop's two cameras are both "unspecified"); else the first. One camera stands
    // for both. Null for an empty list.
    static std::shared_ptr<CaptureDevice> deviceForPosition(const QList<std::shared_ptr<CaptureDevice>> &cameras,
                                                            Position position);

protected:
    struct Capabilities {
        double maxZoom = 1;
        bool focusPointOfInterest = false;
        QList<FocusMode> focusModes{FocusMode::Locked};
    };
    CaptureDevice() = default;
    void setCapabilities(const Capabilities &capabilities);
    // Moves the zoom along a running ramp by `seconds` of frames; answers the factor now.
    double advanceZoomRamp(double seconds);
    // Back to the state of a device nobody has touched (tests).
    void resetConfiguration();
    // Hooks: whether the lock may be taken; the new zoom and focus for a real device to apply.
    virtual bool canLock(QString *error);
    virtual void zoomChanged(double /*factor*/, double /*rate*/) {}
    virtual void focusChanged(QPointF /*point*/, FocusMode /*mode*/) {}

private:
    mutable std::mutex m_mutex;
    Capabilities m_capabilities;
    bool m_locked = false;
    double m_zoom = 1;
    double m_zoomTarget = 1;
    double m_rampRate = 0;
    QPointF m_focusPoint{0.5, 0.5};
    FocusMode m_focusMode = FocusMode::Locked;
};

// A capture input of a device. Making one fails (null, with the reason) when the device cannot be
// opened or the user has not allowed the camera (or microphone): platform::MediaAuthorization
// denied or restricted.
class CaptureDeviceInput {
public:
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<CaptureDevice> &device,
                                                                    QString *error = nullptr);
    std::shared_ptr<CaptureDevice> device() const { return m_device; }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : m_device(std::move(device)) {}

private:
    std::shared_ptr<CaptureDevice> m_device;
};

// Where cameras come from. Devices: the machine's cameras through Qt Multimedia (the media
// library, loaded then). TestPattern: a back and a front camera drawing a moving pattern on the
// platform clock. Automatic (the default, else LUMORA_CAMERA=devices|pattern): the machine's
// cameras when it has one, else the pattern. The microphone follows platform::audioBackend().
// Any thread.
enum class CaptureBackend { Automatic, Devices, TestPattern };
CaptureBackend captureBackend();
void setCaptureBackend(CaptureBackend backend);

// The machine's cameras are these instead of what the media library lists (tests: cameras of
// their own; an empty list: a machine without one), until reset with nullopt. Any thread.
void setMachineCameras(std::optional<QList<std::shared_ptr<CaptureDevice>>> cameras);

} // namespace platform
