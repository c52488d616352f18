/*
 * Plays a picture by chaining one-shot timers: each shown frame schedules advanceFrame() after its
 * own delay, which moves on and schedules the next. m_playing tells whether such a chain is
 * running, while the frame index and loop count outlive a stop. Without an animated picture, the
 * calls fall through to ImageView.
 */
#include "AnimatedImageView.h"

#include "../DispatchQueue.h"

#include <QPointer>

namespace platform {

AnimatedImageView::AnimatedImageView(QWidget *parent) : ImageView(parent) {}

AnimatedImageView::~AnimatedImageView() { m_next.cancel(); }

void AnimatedImageView::setAnimatedImage(std::shared_ptr<const AnimatedImage> image)
{
    // Setting the same picture again leaves its playback undisturbed.
    if (image == m_animated)
        return;
    // The old timer must go before the swap, or it would advance the new picture.
    stopAnimating();
    m_animated = std::move(image);
    m_frameIndex = 0;
    m_loops = 0;
    updateGeometry();
    update();
    if (isVisible())
        startAnimating();
}

QImage AnimatedImageView::currentFrame() const
{
    return m_animated ? m_animated->imageAtIndex(m_frameIndex) : QImage();
}

void AnimatedImageView::startAnimating()
{
    if (!m_animated) {
        ImageView::startAnimating();
        return;
    }
    if (m_playing || m_animated->frameCount() < 2)
        return;
    const int loops = m_animated->loopCount();
    // The loop count is reset only by a different picture, so hiding and showing does not replay a
    // finished one.
    if (loops > 0 && m_loops >= loops)
        return; // played out
    m_playing = true;
    scheduleNextFrame();
}

void AnimatedImageView::stopAnimating()
{
    m_next.cancel();
    m_next = {};
    m_playing = false;
    ImageView::stopAnimating();
}

bool AnimatedImageView::isAnimating() const { return m_animated ? m_playing : ImageView::isAnimating(); }

void AnimatedImageView::scheduleNextFrame()
{
    QPointer<AnimatedImageView> self(this);
    m_next = mainQueue().after(m_animated->delayTimeAtIndex(m_frameIndex), [self] {
        if (self)
            self->advanceFrame();
    });
}

void AnimatedImageView::advanceFrame()
{
    if (!m_playing || !m_animated)
        return;
    // With 3 frames and 2 loops, the index reaches 3 for the second time, m_loops becomes 2, and
    // the view stays on frame 2.
    if (++m_frameIndex >= m_animated->frameCount()) {
        m_frameIndex = 0;
        ++m_loops;
        const int loops = m_animated->loopCount();
        if (loops > 0 && m_loops >= loops) {
            // The last loop ends on its last frame, as a picture that stops playing does.
            m_frameIndex = m_animated->frameCount() - 1;
            m_playing = false;
            update();
            return;
        }
    }
    update();
    scheduleNextFrame();
}

QImage AnimatedImageView::displayedImage() const
{
    // A highlighted image, when set, takes precedence over the frames.
    if (m_animated && !(isHighlighted() && !highlightedImage().isNull()))
        return currentFrame();
    return ImageView::displayedImage();
}

QSizeF AnimatedImageView::sizeThatFits(const QSizeF &size) const
{
    return m_animated ? m_animated->size() : ImageView::sizeThatFits(size);
}

void AnimatedImageView::showEvent(QShowEvent *event)
{
    ImageView::showEvent(event);
    if (m_animated)
        startAnimating();
}

void AnimatedImageView::hideEvent(QHideEvent *event)
{
    ImageView::hideEvent(event);
    // Frames are not played unseen; they go on from where they stood when shown again.
    if (m_animated) {
        // The index is kept, but the frame's delay starts anew when shown.
        m_next.cancel();
        m_next = {};
        m_playing = false;
    }
}

} // namespace platform
