/*
 * Draws the current frame of a media player into a view. A new frame or a change of player or
 * gravity only asks for a repaint; paintEvent then fetches the frame from the player and places it
 * by videoRect, so no frame is stored here.
 */
#include "MediaPlayerView.h"

#include <QPainter>

namespace platform {

MediaPlayerView::MediaPlayerView(QWidget *parent) : View(parent) {}

void MediaPlayerView::setPlayer(MediaPlayer *player)
{
    if (m_player == player)
        return;
    // The kept connection is cut first, so that frames of the former player no longer repaint this
    // view.
    disconnect(m_frameConnection);
    m_player = player;
    if (player)
        m_frameConnection = connect(player, &MediaPlayer::frameChanged, this, [this] { update(); });
    update();
}

void MediaPlayerView::setVideoGravity(VideoGravity gravity)
{
    if (m_gravity == gravity)
        return;
    m_gravity = gravity;
    update();
}

QImage MediaPlayerView::displayedFrame() const
{
    if (!m_player)
        return {};
    return m_player->currentFrame();
}

QRectF MediaPlayerView::videoRect() const
{
    if (!m_player)
        return {};
    QSizeF size = m_player->currentFrame().size();
    if (size.isEmpty())
        return {};
    const QSizeF bounds = QWidget::size();
    switch (m_gravity) {
    case VideoGravity::Resize:
        return QRectF(QPointF(), bounds);
    case VideoGravity::ResizeAspect:
        size.scale(bounds, Qt::KeepAspectRatio);
        break;
    case VideoGravity::ResizeAspectFill:
        size.scale(bounds, Qt::KeepAspectRatioByExpanding);
        break;
    }
    // Centres the scaled frame: 1920x1080 in a 300x300 view gives 300x168.75 at y 65.625 with
    // ResizeAspect, and about 533.3x300 at x -116.7 with ResizeAspectFill.
    return QRectF(QPointF((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2), size);
}

void MediaPlayerView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    const QRectF target = videoRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(target, displayedFrame());
}

} // namespace platform
