/*
 * Draws a still picture or a running frame animation in a view. Setters store state and ask for a
 * repaint; paintEvent then picks the picture through displayedImage, tints it if it is a template,
 * and draws it either with stretched caps or where placeImage puts it. While animating, a ticker
 * on the main queue calls nextFrame, which moves the frame index and counts cycles until the
 * repeat count is reached.
 */
#include "ImageView.h"

#include "../DispatchQueue.h"
#include "Image.h"

#include <qdrawutil.h>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

namespace platform {

ImageView::ImageView(QWidget *parent) : View(parent) {}

ImageView::ImageView(const QImage &image, QWidget *parent) : View(parent), m_image(image)
{
    // The size is in points and rounded up, so a fractional picture is not cut at its right or
    // bottom edge.
    const QSizeF s = imageSize(image);
    resize(qCeil(s.width()), qCeil(s.height()));
}

ImageView::~ImageView() { m_ticker.cancel(); }

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    // sizeHint depends on the image, so layouts have to ask for it again.
    updateGeometry();
    update();
}

void ImageView::setHighlightedImage(const QImage &image)
{
    m_highlightedImage = image;
    if (m_highlighted)
        update();
}

void ImageView::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QImage ImageView::displayedImage() const
{
    // value() gives a null image for an index past the end, which can happen when a shorter list
    // replaces the frames during a run; the next tick wraps the index.
    if (m_animating && !m_frames.isEmpty())
        return m_frames.value(m_frame);
    if (m_highlighted && !m_highlightedImage.isNull())
        return m_highlightedImage;
    return m_image;
}

void ImageView::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    update();
}

void ImageView::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void ImageView::setAnimationImages(const QList<QImage> &images)
{
    m_frames = images;
    if (m_frames.isEmpty())
        stopAnimating();
    update();
}

void ImageView::setAnimationDuration(double seconds)
{
    m_duration = qMax(0.0, seconds);
    // The tick interval is fixed when the ticker is made, so a new duration takes effect only
    // through a restart, which begins again at the first frame.
    if (m_animating) {
        stopAnimating();
        startAnimating();
    }
}

void ImageView::setAnimationRepeatCount(int count) { m_repeatCount = qMax(0, count); }

void ImageView::startAnimating()
{
    if (m_animating || m_frames.isEmpty())
        return;
    m_animating = true;
    m_frame = 0;
    m_cycles = 0;
    // With 15 frames and no duration a cycle lasts 0.5 s, so the ticker fires every 1/30 s; with a
    // duration of 3 s it fires every 0.2 s.
    const double cycle = m_duration > 0 ? m_duration : m_frames.size() / 30.0;
    QPointer<ImageView> self(this);
    m_ticker = mainQueue().every(cycle / m_frames.size(), [self] {
        if (self)
            self->nextFrame();
    });
    update();
}

void ImageView::stopAnimating()
{
    m_ticker.cancel();
    m_ticker = {};
    if (!m_animating)
        return;
    m_animating = false;
    update();
}

void ImageView::nextFrame()
{
    if (!m_animating)
        return;
    // Cycles are counted on the wrap: 3 frames repeated twice stop on the sixth tick. Once
    // stopped, displayedImage falls back to the still picture.
    if (++m_frame >= m_frames.size()) {
        m_frame = 0;
        ++m_cycles;
        if (m_repeatCount > 0 && m_cycles >= m_repeatCount) {
            stopAnimating();
            return;
        }
    }
    update();
}

QSizeF ImageView::sizeThatFits(const QSizeF &) const
{
    // The proposed size is ignored. A view that has only frames takes its size from the first one.
    const QImage &shown = (m_image.isNull() && !m_frames.isEmpty()) ? m_frames.first() : m_image;
    return imageSize(shown);
}

QSize ImageView::sizeHint() const
{
    const QSizeF s = sizeThatFits({});
    return s.isEmpty() ? QSize(0, 0) : QSize(qCeil(s.width()), qCeil(s.height()));
}

// A 100x50 picture in a 200x200 rectangle has scales 2 and 4. AspectFit takes 2 and gives 200x100
// starting at y 50; AspectFill takes 4 and gives 400x200 starting at x -100, so the caller must
// clip it. An empty size returns an empty rectangle, which also avoids dividing by zero.
QRectF placeImage(const QSizeF &size, const QRectF &rect, ContentMode mode)
{
    if (size.isEmpty())
        return {};
    switch (mode) {
    case ContentMode::ScaleToFill: return rect;
    case ContentMode::AspectFit:
    case ContentMode::AspectFill: {
        const double sx = rect.width() / size.width(), sy = rect.height() / size.height();
        const double s = mode == ContentMode::AspectFit ? qMin(sx, sy) : qMax(sx, sy);
        const QSizeF placed = size * s;
        return QRectF(rect.center() - QPointF(placed.width() / 2, placed.height() / 2), placed);
    }
    case ContentMode::Center:
        return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    return rect;
}

void ImageView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    QImage shown = displayedImage();
    if (shown.isNull())
        return;
    if (m_tint.isValid() && renderingMode(shown) == ImageRenderingMode::Template)
        shown = tintedImage(shown, m_tint);
    // What subviews cover with opaque pixels would never show: the picture is not drawn there.
    QRegion covered;
    // Subviews that are hidden or have a graphics effect are left out, since their opaque region
    // does not tell what ends up on screen.
    for (QObject *child : children()) {
        auto *sub = qobject_cast<View *>(child);
        if (sub && !sub->isHidden() && !sub->graphicsEffect())
            covered += sub->opaqueRegion().intersected(sub->rect()).translated(sub->pos());
    }
    QPainter p(this);
    if (!covered.isEmpty()) {
        const QRegion shown = event->region().subtracted(covered);
        if (shown.isEmpty())
            return;
        p.setClipRegion(shown);
    }
    // Once the covered parts are clipped away, a further clip must intersect with that region;
    // replacing it would bring them back.
    const Qt::ClipOperation clip = covered.isEmpty() ? Qt::ReplaceClip : Qt::IntersectClip;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // A view that clips to its bounds cuts the picture to its rounded corners.
    if (clipsToBounds() && cornerRadius() > 0)
        p.setClipPath(boundsPath(), clip);
    else if (m_contentMode == ContentMode::AspectFill)
        p.setClipRect(rect(), clip);
    if (const std::optional<EdgeInsets> caps = capInsets(shown)) {
        // Only the middle stretches; the caps keep their size (in points).
        const double r = shown.devicePixelRatio();
        // Source margins are in the picture's pixels, target margins in points: a left cap of 10
        // at ratio 2 reads 20 pixels and fills 10 points. The content mode plays no part in where
        // a capped picture lands.
        const QMargins source(qRound(caps->left * r), qRound(caps->top * r), qRound(caps->right * r),
                              qRound(caps->bottom * r));
        const QMargins target(qRound(caps->left), qRound(caps->top), qRound(caps->right), qRound(caps->bottom));
        qDrawBorderPixmap(&p, rect(), target, QPixmap::fromImage(shown), shown.rect(), source, QTileRules());
        return;
    }
    p.drawImage(placeImage(imageSize(shown), QRectF(rect()), m_contentMode), shown);
}

} // namespace platform
