#pragma once

#include "KVVideoPlayMenuView.h"
#include "QNGestureDetectingView.h"
#include "QNPreviewController.h"
#include "QNRingProgressView.h"
#include "QNVideoPlaybackView.h"

#include <platform/Cancelable.h>
#include <platform/MediaPlayer.h>
#include <platform/ui/ImageView.h>

#include <QPointer>

#include <memory>

class KVSafeTimer;
class KVTimer;

// Posted by whatever learns that the network is usable again (nothing in the app does yet):
// every video page holding a player plays on, one without a player prepares again.
inline const QString QNNetworkReachableAgainNotification = QStringLiteral("ZTNetRebility");

// The browser's page of a video: the player's picture full screen, the asset's placeholder until
// the picture really moves, a spinning ring while the stream waits for data, and the play menu
// over the bottom (hidden 5 seconds after it was last shown; a single tap toggles it). The video
// starts when the page is shown, loops at its end, pauses when the page leaves the screen or the
// app resigns active (and goes on at the same place when it is back). A video not yet on the
// phone plays from its address while the asset downloads it.
// Main thread: every handler, the player's reports and the time observer included.
class QNVideoPreviewController : public QNPreviewController,
                                 private QNGestureDetectingViewDelegate,
                                 private KVVideoPlayMenuViewDelegate {
    Q_OBJECT
public:
    QNVideoPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent = nullptr);
    ~QNVideoPreviewController() override;

    bool muted() const { return m_muted; }
    void setMuted(bool muted) { m_muted = muted; }
    bool loopPlay() const { return m_loopPlay; }
    void setLoopPlay(bool loop) { m_loopPlay = loop; }
    bool isPlaying() const;

    QWidget *assetPreviewView() const override { return m_playbackView; }

    void loadAssetUnderlyingAssetIfNeeded();
    void prepareToPlay();
    void prepareToPlayURL(const QUrl &url);
    void play();
    void pause();
    void showPlayControl();
    void hidePlayControl();
    void showBufferingIndicator();
    void hideBufferingIndicator();
    void showPlaceholderImageView();
    void hidePlaceholderImageView();
    // The item's duration once it is ready to play, else negative.
    double playerItemDuration() const;

    // For tests and the browser.
    platform::MediaPlayer *player() const { return m_player.get(); }
    KVVideoPlayMenuView *playControl() const { return m_playControl; }
    QNVideoPlaybackView *playbackView() const { return m_playbackView; }
    platform::ImageView *placeholder() const { return m_placeholder; }
    QNRingProgressView *bufferingIndicator() const { return m_bufferingIndicator; }
    QNGestureDetectingView *gestureDetectingView() const { return m_gestureView; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    // Gesture view.
    void singleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *) override;
    void longPressDetected(QNGestureDetectingView *, platform::GestureRecognizer *) override;
    // Menu.
    void playMenuDidClickPlayBtn(bool playing) override;
    void playMenuSliderValueDidBegin() override;
    void playMenuDidPlayToTime(double seconds) override;
    void playMenuSliderValueDidEnd() override;
    void playMenuDidClickListBtn() override {}
    void playMenuDidClickCloseBtn() override;
    void playMenuDidClickMoreBtn() override;

    void itemStatusChanged(platform::MediaPlayer::ItemStatus status);
    void timeControlStatusChanged(platform::MediaPlayer::TimeControlStatus status);
    void bufferingChanged();
    void currentItemChanged();
    void playerItemDidReachEnd();
    void periodicTime(double seconds);
    void appWillResignActive();
    void appBecomeActive();
    void handleAssetLoadingDidEnd(const platform::Notification &notification);
    void netReconnectHandle();
    // later: the player is reporting right now (its destruction waits for the next turn).
    void dropPlayer(bool later = false);
    void hidePlayControlTimer(KVTimer &) { hidePlayControl(); }

    bool m_muted = false;
    bool m_loopPlay = true;
    std::unique_ptr<platform::MediaPlayer> m_player;
    QUrl m_itemURL;
    QPointer<QNGestureDetectingView> m_gestureView;
    QPointer<QNVideoPlaybackView> m_playbackView;
    QPointer<QNRingProgressView> m_bufferingIndicator;
    QPointer<platform::ImageView> m_placeholder;
    QPointer<KVVideoPlayMenuView> m_playControl;
    bool m_isPlayingBeforeResignActive = false;
    double m_playTimeBeforeResignActive = 0;
    bool m_viewDidAppear = false;
    bool m_isPause = false;
    std::unique_ptr<KVSafeTimer> m_playControlTimer;
    int m_timeObserver = 0;
    bool m_seekToZeroBeforePlay = false;
    bool m_sliderSeeking = false;
    double m_sliderSeekingTime = 0;
    bool m_isPlayPreSeeking = false;
    platform::Cancelable m_placeholderHide;
};
