#pragma once

#include <platform/MediaPlayer.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/MediaPlayerView.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QSizeF>
#include <QTransform>
#include <QUrl>

#include <memory>

// Replays a video just recorded, without end, until its owner sends it or records again: a
// black view whose picture layer fills the width (rounded up to 16 points) and is centred
// vertically. No menu, no seeking. Playback pauses when the app resigns active and goes on at
// the same place when it is back. Main thread; the player's reports arrive there.
class QNVideoPreviewView : public platform::View {
    Q_OBJECT
public:
    // Listens for the app's activity on the given centre (its screen's links').
    explicit QNVideoPreviewView(platform::NotificationCenter &center, QWidget *parent = nullptr);
    // Plays through the given player (a new one of the machine's when null).
    QNVideoPreviewView(platform::NotificationCenter &center, std::unique_ptr<platform::MediaPlayer> player,
                       QWidget *parent = nullptr);
    static QNVideoPreviewView *withVideoURL(platform::NotificationCenter &center, const QUrl &url, QWidget *parent = nullptr);
    ~QNVideoPreviewView() override;

    platform::MediaPlayer *player() const { return m_player.get(); }
    void setPlayer(std::unique_ptr<platform::MediaPlayer> player);
    platform::MediaPlayerView *playerLayer() const { return m_playerLayer; }

    // Loads the file (the address is not kept) and puts it in the player.
    void setVideoURL(const QUrl &url);
    void startPlay();
    void stopPlay();

    // The picture's size as shown, width and height after the track's turn.
    QSizeF currentAssetResolution() const { return m_resolution; }
    // The track is turned by -90 degrees.
    bool isUpsideDown() const { return m_upsideDown; }

    // The shown size of a track: width and height swap for a quarter turn, mirrored or not, and
    // for nothing else (a mirrored landscape track keeps its shape).
    static QSizeF shownSizeOfTrack(const QSizeF &naturalSize, const QTransform &preferredTransform);

protected:
    void layoutSubviews() override;

private:
    void commonSetUp(std::unique_ptr<platform::MediaPlayer> player);
    void fixVideoGravityForFile(const QUrl &url);
    void currentItemChanged();
    void playReachedEnd();
    void appWillResignActive();
    void appBecomeActive();

    platform::NotificationCenter &m_center;
    std::unique_ptr<platform::MediaPlayer> m_player;
    platform::MediaPlayerView *m_playerLayer = nullptr;
    QSizeF m_resolution;
    bool m_upsideDown = false;
    double m_lastPlayTime = 0;
    bool m_playingBeforeResignActive = false;
    QMetaObject::Connection m_endConnection;
    QMetaObject::Connection m_itemConnection;
    bool m_observesApp = false;
};
