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
// machine's cameras; the platform's moving pattern cameras on a machine without one). Only a
// camera that cannot be had at all (none listed, none opens) leaves the call the conference's
// own moving pattern, said once in the log. The camera streams only while the engine wants
// pictures (setActive); its newest frame is what grab hands over, scaled to fit the call's frame
// size. Switching sides switches devices where two stand for two sides (cameraFor).
//
// Threads: grab, useBackCamera and setActive on the engine's thread; the cameras are listed on
// the main thread (the machine's listing waits for it), queued there as the source is made;
// frames arrive on each device's own thread.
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
    // True once no camera could be had and the pattern stands in.
    bool showsPattern() const;

    // The camera of a list that stands for the back (or front) one: the one placed there; else,
    // of the cameras placed nowhere, the first for the front and the last for the back (a
    // desktop's two cameras are both "unspecified"); else the first. One camera stands for both.
    static std::shared_ptr<platform::CaptureDevice> cameraFor(const QList<std::shared_ptr<platform::CaptureDevice>> &cameras,
                                                              bool back);

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace conference::detail
