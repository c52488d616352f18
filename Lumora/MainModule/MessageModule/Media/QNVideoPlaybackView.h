#pragma once

#include <platform/ui/MediaPlayerView.h>

// The picture of the video page: a view that is itself the player's picture (the page's zoom
// view for the browser transitions). Main thread.
class QNVideoPlaybackView : public platform::MediaPlayerView {
    Q_OBJECT
public:
    explicit QNVideoPlaybackView(QWidget *parent = nullptr) : platform::MediaPlayerView(parent) {}

    // The view draws the frames itself; its "layer" is the view.
    platform::MediaPlayerView *playerLayer() { return this; }
    void setVideoFillMode(VideoGravity gravity) { setVideoGravity(gravity); }
};
