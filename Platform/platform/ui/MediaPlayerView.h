#pragma once

#include <platform/PlatformExport.h>

#include "../MediaPlayer.h"
#include "View.h"

#include <QPointer>

namespace platform PLATFORM_EXPORT {

// Shows a media player's frames, as the phone's player layer does: the latest frame (upright:
// the player turns it as its track asks) drawn into the view by the gravity.
// Without a player, or before its first frame, it shows its background only.
// Threads: main thread.
class MediaPlayerView : public View {
    Q_OBJECT
public:
    enum class VideoGravity { ResizeAspect, ResizeAspectFill, Resize };

    explicit MediaPlayerView(QWidget *parent = nullptr);

    MediaPlayer *player() const { return m_player; }
    // Not owned; a player destroyed while shown leaves the view empty.
    void setPlayer(MediaPlayer *player);

    VideoGravity videoGravity() const { return m_gravity; }
    void setVideoGravity(VideoGravity gravity);

    // The frame drawn, null when there is none.
    QImage displayedFrame() const;
    // Where that frame lies in the view (it may reach outside with aspect fill); empty when none.
    QRectF videoRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<MediaPlayer> m_player;
    QMetaObject::Connection m_frameConnection;
    VideoGravity m_gravity = VideoGravity::ResizeAspect;
};

} // namespace platform
