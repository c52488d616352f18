#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <platform/CaptureSession.h>

#include <QImage>

#include <memory>

namespace platform PLATFORM_EXPORT {

// The camera's live picture (the preview layer): the latest frame of the session's camera, turned
// upright for a phone held in portrait and mirrored for the front camera, drawn to fill the view
// (aspect fill: scaled to cover it, the overflow cut off centred), aspect fit or stretched.
// Frames come from the camera's thread and are drawn on the main thread; main thread otherwise.
class CaptureVideoPreviewView : public View {
    Q_OBJECT
public:
    enum class VideoGravity { ResizeAspectFill, ResizeAspect, Resize };

    explicit CaptureVideoPreviewView(std::shared_ptr<CaptureSession> session, QWidget *parent = nullptr);
    ~CaptureVideoPreviewView() override;

    std::shared_ptr<CaptureSession> session() const { return m_session; }
    VideoGravity videoGravity() const { return m_gravity; }
    void setVideoGravity(VideoGravity gravity);

    // A point of the view as the camera's point of interest: (0,0) top left to (1,1) bottom right
    // of the camera's own (unturned, unmirrored) picture. Follows the gravity, the last frame's
    // size and camera; before any frame, the camera's default frame size.
    QPointF captureDevicePointOfInterestForPoint(QPointF viewPoint) const;
    // The inverse: where a point of interest shows in the view.
    QPointF pointForCaptureDevicePointOfInterest(QPointF pointOfInterest) const;

    // The picture on show (upright, mirrored as shown), null before the first frame.
    QImage currentFrame() const;
    // Frames drawn so far.
    qint64 framesShown() const { return m_framesShown; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Shared;
    QRectF displayedRect(QSize upright) const; // where the upright picture lies in the view
    void takeFrame();

    std::shared_ptr<CaptureSession> m_session;
    std::shared_ptr<Shared> m_shared;
    int m_observer = 0;
    VideoGravity m_gravity = VideoGravity::ResizeAspectFill;
    QImage m_frame;          // upright
    QSize m_sensorSize{1280, 720};
    bool m_mirrored = false;
    qint64 m_framesShown = 0;
};

} // namespace platform
