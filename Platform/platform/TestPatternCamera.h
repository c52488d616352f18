#pragma once

#include <platform/PlatformExport.h>

#include "CaptureDevice.h"
#include "Cancelable.h"

#include <QSet>

namespace platform PLATFORM_EXPORT {

// A camera on the platform clock for tests and machines without one: at 30 frames a second it
// draws moving colour bars (scaled by the zoom), its name, the frame's number and the zoom.
// Frames are drawn on a serial queue of the camera's own and stamped with the platform clock's
// time when each is taken (the clock the microphone's sound is stamped by), so a recording keeps
// picture and sound side by side however late frames come; a frame the machine had no time for is
// dropped, not drawn late.
class TestPatternCamera final : public CaptureDevice {
public:
    // The switches of the pattern cameras; tests set them (reset() between tests).
    struct Options {
        bool hasFrontCamera = true;
        QSet<Position> cannotOpen;     // cameras whose input cannot be made
        bool lockFails = false;        // lockForConfiguration answers false
        double maxZoom = 16;
        QSize frameSize{1280, 720};    // landscape, as camera sensors give it
    };
    static constexpr int kFramesPerSecond = 30;

    static Options options();
    static void setOptions(const Options &options);
    // Options back to their defaults; every pattern camera's zoom and focus as new. Main thread,
    // with no session running.
    static void reset();
    // The back and (unless switched off) the front camera.
    static QList<std::shared_ptr<CaptureDevice>> cameras();

    ~TestPatternCamera() override;

    QString uniqueID() const override;
    QString localizedName() const override;
    CaptureMediaType mediaType() const override { return CaptureMediaType::Video; }
    Position position() const override { return m_position; }

    bool open(QString *error) override;
    void startStreaming(SampleHandler handler) override;
    void stopStreaming() override;

    // Frames drawn since the last start.
    qint64 framesDrawn() const;
    // The picture of frame `index` at a zoom (what the camera delivers then).
    QImage drawFrame(qint64 index, double zoom) const;

    explicit TestPatternCamera(Position position);

protected:
    bool canLock(QString *error) override;

private:
    struct Impl;
    void tick();

    Position m_position;
    std::unique_ptr<Impl> d;
};

} // namespace platform
