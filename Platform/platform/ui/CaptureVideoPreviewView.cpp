/*
 * Shows the live frames of a capture session and converts points between the view and the camera's
 * picture. The session's observer puts each frame in a shared slot and queues a takeFrame on the
 * main queue; takeFrame empties the slot, turns and mirrors the picture and asks for a repaint.
 * Painting and both point conversions go through displayedRect, so they agree on where the picture
 * lies.
 */
#include "CaptureVideoPreviewView.h"

#include <platform/DispatchQueue.h>

#include <QPainter>
#include <QPointer>
#include <QTransform>

#include <algorithm>
#include <mutex>

namespace platform {

// Between the camera's thread and the view: the newest frame, and whether a draw is already asked.
struct CaptureVideoPreviewView::Shared {
    std::mutex mutex;
    SampleBufferRef frame;
    CaptureDevice::Position position = CaptureDevice::Position::Back;
    // True from the queuing of takeFrame until it runs. Frames arriving in between replace the
    // stored one, so a busy main thread skips frames instead of piling up calls.
    bool drawAsked = false;
};

CaptureVideoPreviewView::CaptureVideoPreviewView(std::shared_ptr<CaptureSession> session, QWidget *parent)
    : View(parent), m_session(std::move(session)), m_shared(std::make_shared<Shared>())
{
    setBackgroundColor(Qt::black);
    if (!m_session)
        return;
    // The observer holds no strong reference, so a callback that outlives the view finds nothing
    // to lock and returns.
    std::weak_ptr<Shared> weakShared = m_shared;
    QPointer<CaptureVideoPreviewView> self(this);
    m_observer = m_session->addFrameObserver([weakShared, self](const SampleBufferRef &frame, CaptureDevice::Position position) {
        const auto shared = weakShared.lock();
        if (!shared)
            return;
        std::lock_guard lock(shared->mutex);
        shared->frame = frame;
        shared->position = position;
        if (shared->drawAsked)
            return;
        shared->drawAsked = true;
        mainQueue().async([self] {
            if (self)
                self->takeFrame();
        });
    });
}

CaptureVideoPreviewView::~CaptureVideoPreviewView()
{
    if (m_session)
        m_session->removeFrameObserver(m_observer);
}

void CaptureVideoPreviewView::setVideoGravity(VideoGravity gravity)
{
    m_gravity = gravity;
    update();
}

void CaptureVideoPreviewView::takeFrame()
{
    SampleBufferRef frame;
    CaptureDevice::Position position;
    {
        // The flag is cleared under the same lock that takes the frame, so a later frame queues a
        // new call. Turning the picture happens outside the lock and doesn't hold up the camera's
        // thread.
        std::lock_guard lock(m_shared->mutex);
        frame = std::move(m_shared->frame);
        position = m_shared->position;
        m_shared->drawAsked = false;
    }
    if (!frame)
        return;
    m_sensorSize = frame->image.size();
    m_mirrored = position == CaptureDevice::Position::Front;
    // Portrait: the camera's landscape picture turns a quarter clockwise.
    QImage upright = frame->image.transformed(QTransform().rotate(90));
    // Flipped after the turn, so left and right swap as seen upright.
    if (m_mirrored)
        upright = upright.mirrored(true, false);
    m_frame = upright;
    ++m_framesShown;
    update();
}

QImage CaptureVideoPreviewView::currentFrame() const { return m_frame; }

QRectF CaptureVideoPreviewView::displayedRect(QSize upright) const
{
    const QSizeF view = size();
    if (upright.isEmpty() || view.isEmpty() || m_gravity == VideoGravity::Resize)
        return QRectF(QPointF(0, 0), view);
    // For an upright 720x1280 picture in a 360x800 view, fill gives 450x800 at x = -45 and fit
    // gives 360x640 at y = 80.
    QSizeF shown = QSizeF(upright).scaled(view, m_gravity == VideoGravity::ResizeAspectFill ? Qt::KeepAspectRatioByExpanding
                                                                                               : Qt::KeepAspectRatio);
    return QRectF(QPointF((view.width() - shown.width()) / 2, (view.height() - shown.height()) / 2), shown);
}

QPointF CaptureVideoPreviewView::captureDevicePointOfInterestForPoint(QPointF viewPoint) const
{
    const QRectF shown = displayedRect(m_sensorSize.transposed());
    if (shown.isEmpty())
        return QPointF(0.5, 0.5);
    // In the upright picture, 0...1.
    double u = (viewPoint.x() - shown.left()) / shown.width();
    const double v = (viewPoint.y() - shown.top()) / shown.height();
    // Mirroring is undone before the turn, the reverse of takeFrame's order.
    if (m_mirrored)
        u = 1 - u;
    // Upright is the camera's picture turned a quarter clockwise: its left edge is the camera's
    // bottom, its top the camera's left.
    return QPointF(std::clamp(v, 0.0, 1.0), std::clamp(1 - u, 0.0, 1.0));
}

// The result isn't clamped: under aspect fill a point in the cut-off part lies outside the view.
QPointF CaptureVideoPreviewView::pointForCaptureDevicePointOfInterest(QPointF poi) const
{
    const QRectF shown = displayedRect(m_sensorSize.transposed());
    double u = 1 - poi.y();
    const double v = poi.x();
    if (m_mirrored)
        u = 1 - u;
    return QPointF(shown.left() + u * shown.width(), shown.top() + v * shown.height());
}

void CaptureVideoPreviewView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    if (m_frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(displayedRect(m_frame.size()), m_frame);
}

} // namespace platform
