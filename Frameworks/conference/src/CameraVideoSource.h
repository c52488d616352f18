#pragma once

#include <VideoSource.h>

#include <QList>
#include <QSize>

#include <functional>
#include <memory>

namespace platform {
class CaptureDevice;
}

namespace conference::detail {

// The call's camera: the platform's capture devices, the ones the chat's camera screen uses (the
// machine's cameras; the platform's moving pattern cameras on a machine without one), listed the
// first time pictures are wanted. The camera for the side asked for (the platform's rule,
// CaptureDevice::deviceForPosition) is opened; when it cannot be, the others are tried in the
// list's order. While no camera can be had (none listed, none opens) the conference's own moving
// pattern stands in, said once in the log, and the cameras are listed and tried again every few
// seconds of frames, and at each switch or new start. The camera streams only while the engine
// wants pictures (setActive); its newest frame is what grab hands over, scaled to fit the call's
// frame size.
//
// Threads: grab, useBackCamera and setActive on the engine's thread; the cameras are listed on
// the main thread (the machine's listing waits for it), queued there; frames arrive on each
// device's own thread.
class CameraVideoSource final : public VideoSource {
public:
    using Lister = std::function<QList<std::shared_ptr<platform::CaptureDevice>>()>;
    // Null lister: the platform's video capture devices.
    explicit CameraVideoSource(Lister cameras = {}, QSize frameSize = QSize(320, 240));
    ~CameraVideoSource() override;

    QImage grab(qint64 nowMs) override;
    void useBackCamera(bool back) override;
    void setActive(bool on) override;

    // The device streaming now; null when none is (inactive, not listed yet, or none usable).
    std::shared_ptr<platform::CaptureDevice> streamingCamera() const;
    // True while no camera could be had and the pattern stands in.
    bool showsPattern() const;

    // How long of frames the pattern stands in before the cameras are tried again.
    static constexpr qint64 kRetryMs = 3000;

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace conference::detail
