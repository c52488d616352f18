/*
 * Runs a page that plays one asset's video and ties player, placeholder, menu and buffering ring
 * together. prepareToPlay() asks for the address, prepareToPlayURL() makes the player and gives it
 * the source, and then the player's signals drive the page: status feeds the menu, buffering the
 * ring, real playback the placeholder's fade. m_isPause records the wish to pause,
 * m_seekToZeroBeforePlay asks the next play() to rewind, and m_sliderSeeking marks a drag. The
 * player is missing until an address arrives and again after a failed item, so handlers test for
 * it.
 */
#include "QNVideoPreviewController.h"

#include "KVSafeTimer.h"
#include "QNRingProgressView.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/NavigationController.h>

QNVideoPreviewController::QNVideoPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset,
                                                   QObject *parent)
    : QNPreviewController(links, std::move(asset), parent)
{
}

QNVideoPreviewController::~QNVideoPreviewController()
{
    // Observers go first, so no notification reaches a page being torn down; the two views lose
    // their delegate for the same reason.
    links().center.removeObservers(this);
    m_playControlTimer.reset();
    m_placeholderHide.cancel();
    if (m_playControl)
        m_playControl->setDelegate(nullptr);
    if (m_gestureView)
        m_gestureView->setGestureDetectingDelegate(nullptr);
    if (m_player) {
        m_player->pause();
        dropPlayer();
    }
}

// Judged by the player's rate, not by m_isPause, which is only the wish and can change while there
// is no player.
bool QNVideoPreviewController::isPlaying() const { return m_player && m_player->rate() != 0; }

void QNVideoPreviewController::viewDidLoad()
{
    QNPreviewController::viewDidLoad();
    QWidget *root = view();
    m_gestureView = new QNGestureDetectingView(root);
    m_gestureView->setGestureDetectingDelegate(this);
    m_gestureView->setGeometry(root->rect());
    m_playbackView = new QNVideoPlaybackView(m_gestureView);
    m_playbackView->setGeometry(m_gestureView->rect());
    // Created after the gesture view as its sibling, so it covers the picture; interaction is off
    // to leave touches to the gesture view.
    m_placeholder = new platform::ImageView(root);
    m_placeholder->setContentMode(platform::ContentMode::AspectFit);
    m_placeholder->setUserInteractionEnabled(false);
    m_placeholder->setGeometry(root->rect());
    m_bufferingIndicator = new QNRingProgressView(root);
    m_bufferingIndicator->setFrame(QRectF(140, 30, 40, 40));
    m_bufferingIndicator->hide();
    // The menu is first built by showPlayControl() below, so whatever the preparation calls must
    // cope with m_playControl being null.
    prepareToPlay();
    showPlayControl();
    QPointer<QNVideoPreviewController> self(this);
    auto &center = links().center;
    // Registered under this, the key the destructor hands to removeObservers().
    center.addObserver(QNAssetLoadingDidEndNotification, [self](const platform::Notification &n) {
        if (self)
            self->handleAssetLoadingDidEnd(n);
    }, this);
    center.addObserver(QNNetworkReachableAgainNotification, [self](const platform::Notification &) {
        if (self)
            self->netReconnectHandle();
    }, this);
}

void QNVideoPreviewController::viewWillAppear(bool animated)
{
    QNPreviewController::viewWillAppear(animated);
    if (auto a = asset()) {
        const QImage placeholder = a->displayPlaceholderImage();
        m_placeholder->setImage(placeholder);
        if (placeholder.isNull()) {
            // The poster the chat cached comes from the disk, off the main thread.
            QPointer<QNVideoPreviewController> self(this);
            // Held weakly, so a slow search does not keep the asset alive. The poster is used only
            // if the page still shows the asset that asked and no picture has been set since.
            std::weak_ptr<QNAsset> shown = a;
            a->findPosterImage([self, shown](const QImage &poster) {
                if (self && self->m_placeholder && self->asset() == shown.lock() && self->m_placeholder->image().isNull())
                    self->m_placeholder->setImage(poster);
            });
        }
    }
    loadAssetUnderlyingAssetIfNeeded();
    // The order decides what lies on top: the placeholder is raised first, then the menu, then the
    // ring if loading is under way. showPlayControl() lifts the menu over them all and restarts
    // its countdown.
    showPlaceholderImageView();
    if (m_playControl)
        m_playControl->raise();
    if (asset() && asset()->loadingInProgress())
        showBufferingIndicator();
    showPlayControl();
}

void QNVideoPreviewController::viewDidAppear(bool animated)
{
    QNPreviewController::viewDidAppear(animated);
    // prepareToPlayURL() reads this flag too and starts playback itself when the address comes
    // after the page has appeared. If the player is already there, play() below starts it.
    m_viewDidAppear = true;
    play();
}

void QNVideoPreviewController::viewWillDisappear(bool animated)
{
    QNPreviewController::viewWillDisappear(animated);
    // A video still running gets the rewind mark here, so it starts from zero when the page
    // appears again.
    pause();
}

void QNVideoPreviewController::viewDidDisappear(bool animated)
{
    QNPreviewController::viewDidDisappear(animated);
    m_viewDidAppear = false;
}

void QNVideoPreviewController::viewWillLayoutSubviews()
{
    QNPreviewController::viewWillLayoutSubviews();
    QWidget *root = view();
    if (m_gestureView)
        m_gestureView->setGeometry(root->rect());
    if (m_playbackView && m_gestureView)
        m_playbackView->setGeometry(m_gestureView->rect());
    if (m_placeholder)
        m_placeholder->setGeometry(root->rect());
    if (m_playControl) {
        const double h = KVVideoPlayMenuView::kHeight;
        // The menu's lower edge lies at the page's height plus the offset: height 800 and offset
        // -34 put it at 766.
        m_playControl->setFrame(QRectF(0, root->height() + bottomMenuOffset() - h, root->width(), h));
    }
    if (m_bufferingIndicator && m_bufferingIndicator->isVisible())
        m_bufferingIndicator->move(root->rect().center() - QPoint(20, 20));
}

void QNVideoPreviewController::loadAssetUnderlyingAssetIfNeeded()
{
    if (auto a = asset(); a && !a->hasUnderlyingAsset())
        a->loadUnderlyingAssetAndNotify();
}

void QNVideoPreviewController::prepareToPlay()
{
    auto a = asset();
    if (!a)
        return;
    QPointer<QNVideoPreviewController> self(this);
    a->getVideoURL([self](const QUrl &url) {
        // No address: no player, the placeholder stays.
        if (url.isEmpty())
            return;
        // The player is made on the main thread whatever thread the address arrives on, and self
        // is tested there because the page may have gone meanwhile.
        platform::runOnMain([self, url] {
            if (self)
                self->prepareToPlayURL(url);
        });
    });
}

void QNVideoPreviewController::prepareToPlayURL(const QUrl &url)
{
    m_seekToZeroBeforePlay = false;
    // The signals and the time observer are tied to the player object, so they are set up only
    // when one is made; a later address just replaces the source.
    if (!m_player) {
        QString error;
        m_player = platform::MediaPlayer::make(&error);
        if (!m_player)
            return;
        platform::MediaPlayer *player = m_player.get();
        connect(player, &platform::MediaPlayer::itemStatusChanged, this, &QNVideoPreviewController::itemStatusChanged);
        connect(player, &platform::MediaPlayer::timeControlStatusChanged, this,
                &QNVideoPreviewController::timeControlStatusChanged);
        connect(player, &platform::MediaPlayer::bufferingChanged, this, &QNVideoPreviewController::bufferingChanged);
        connect(player, &platform::MediaPlayer::currentItemChanged, this, &QNVideoPreviewController::currentItemChanged);
        connect(player, &platform::MediaPlayer::didPlayToEnd, this, &QNVideoPreviewController::playerItemDidReachEnd);
        QPointer<QNVideoPreviewController> self(this);
        auto &center = links().center;
        center.addObserver(platform::ApplicationDidBecomeActiveNotification, [self](const platform::Notification &) {
            if (self)
                self->appBecomeActive();
        }, this);
        center.addObserver(platform::ApplicationWillResignActiveNotification, [self](const platform::Notification &) {
            if (self)
                self->appWillResignActive();
        }, this);
        m_timeObserver = player->addPeriodicTimeObserver(0.1, [self](double seconds) {
            if (self)
                self->periodicTime(seconds);
        });
    }
    // Preparing the same address again leaves the item as it is.
    if (m_itemURL != url || m_player->source() != url) {
        m_itemURL = url;
        m_player->setSource(url);
    }
    // The initial observation of the new item: its status (unknown until it opens).
    itemStatusChanged(m_player->itemStatus());
    currentItemChanged();
    if (m_viewDidAppear) {
        m_player->setMuted(m_muted);
        m_isPause = false;
        m_player->play();
        if (m_playControl)
            m_playControl->videoStatusChanged(true);
    }
}

// What is tied to the player goes before the player does: signals, time observer, remembered
// address. With later set, deletion waits for the event loop.
void QNVideoPreviewController::dropPlayer(bool later)
{
    if (!m_player)
        return;
    disconnect(m_player.get(), nullptr, this, nullptr);
    if (m_timeObserver)
        m_player->removeTimeObserver(m_timeObserver);
    m_timeObserver = 0;
    m_itemURL.clear();
    // Dropped from within the player's own report (a failed item): destroying it there would pull
    // the object out from under the emission still running, so it goes on the next turn;
    // disconnected, nothing of it reaches the page any more.
    if (later)
        m_player.release()->deleteLater();
    else
        m_player.reset();
}

double QNVideoPreviewController::playerItemDuration() const
{
    // -1 tells a length not yet known from a video of length 0.
    if (!m_player || m_player->itemStatus() != platform::MediaPlayer::ItemStatus::ReadyToPlay)
        return -1;
    return m_player->duration();
}

void QNVideoPreviewController::itemStatusChanged(platform::MediaPlayer::ItemStatus status)
{
    switch (status) {
    case platform::MediaPlayer::ItemStatus::ReadyToPlay:
        if (m_playControl)
            m_playControl->videoReadyPlayWithTotalTime(m_player ? qMax(0.0, m_player->duration()) : 0);
        return;
    case platform::MediaPlayer::ItemStatus::Failed:
        // Dropped; the page plays again only after a new preparation.
        if (m_player)
            platform::reportProblem(QStringLiteral("video page: the video cannot be played: ") + m_player->errorString());
        // m_player is null after this, which is why the error text is read first.
        dropPlayer(true);
        if (m_playControl)
            m_playControl->videoPreparing();
        return;
    case platform::MediaPlayer::ItemStatus::Unknown:
        if (m_playControl)
            m_playControl->videoPreparing();
        return;
    }
}

// prepareToPlayURL() also calls this directly, so the view gets its player even when the source
// has not changed and no signal comes.
void QNVideoPreviewController::currentItemChanged()
{
    if (!m_player || m_player->source().isEmpty() || !m_playbackView)
        return;
    m_playbackView->setPlayer(m_player.get());
    m_playbackView->setVideoFillMode(platform::MediaPlayerView::VideoGravity::ResizeAspect);
}

void QNVideoPreviewController::bufferingChanged()
{
    if (!m_player)
        return;
    // Two separate tests with the hiding one last: a player that reports both an empty buffer and
    // likely to keep up ends without a ring.
    if (m_player->isPlaybackBufferEmpty())
        showBufferingIndicator();
    if (m_player->isPlaybackLikelyToKeepUp() || m_player->isPlaybackBufferFull())
        hideBufferingIndicator();
}

void QNVideoPreviewController::timeControlStatusChanged(platform::MediaPlayer::TimeControlStatus status)
{
    if (status != platform::MediaPlayer::TimeControlStatus::Playing)
        return;
    // The picture really moves: the placeholder fades a little later.
    QPointer<QNVideoPreviewController> self(this);
    // Another Playing report within the delay starts the wait over, so no more than one fade is
    // pending.
    m_placeholderHide.cancel();
    m_placeholderHide = platform::mainQueue().after(0.35, [self] {
        if (self && self->m_placeholder && self->m_placeholder->isVisible())
            self->hidePlaceholderImageView();
    });
}

void QNVideoPreviewController::play()
{
    // Does nothing while the video runs, so the calls on appearing, on loading end and on looping
    // may overlap without harm to the position.
    if (isPlaying() || !m_player)
        return;
    m_isPause = false;
    // The mark comes from pause() or from the end of the video, and is cleared so that it rewinds
    // one start only.
    if (m_seekToZeroBeforePlay) {
        m_player->seek(0);
        m_seekToZeroBeforePlay = false;
    }
    m_player->setMuted(m_muted);
    m_player->play();
    if (m_playControl)
        m_playControl->videoStatusChanged(true);
}

void QNVideoPreviewController::pause()
{
    // A video already stopped from the menu returns here and gets no rewind mark, so leaving the
    // page does not cost it its position.
    if (!isPlaying())
        return;
    m_isPause = true;
    m_player->pause();
    if (m_playControl)
        m_playControl->videoStatusChanged(false);
    m_seekToZeroBeforePlay = true;
}

void QNVideoPreviewController::showPlayControl()
{
    if (!m_playControl) {
        auto *menu = new KVVideoPlayMenuView(view());
        menu->setDelegate(this);
        menu->setBackgroundColor(Qt::transparent);
        m_playControl = menu;
        const double h = KVVideoPlayMenuView::kHeight;
        menu->setFrame(QRectF(0, view()->height() + bottomMenuOffset() - h, view()->width(), h));
    }
    // The earlier countdown is dropped, so it cannot hide a menu just brought back.
    m_playControlTimer.reset();
    m_playControl->raise();
    m_playControl->show();
    m_playControlTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(
        5.0, this, &QNVideoPreviewController::hidePlayControlTimer, QVariant(), false);
}

void QNVideoPreviewController::hidePlayControl()
{
    m_playControlTimer.reset();
    // A drag keeps the menu: the countdown starts over.
    if (m_sliderSeeking) {
        m_playControlTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(
            5.0, this, &QNVideoPreviewController::hidePlayControlTimer, QVariant(), false);
        return;
    }
    if (m_playControl)
        m_playControl->hide();
}

void QNVideoPreviewController::showBufferingIndicator()
{
    if (!m_bufferingIndicator)
        return;
    m_bufferingIndicator->show();
    m_bufferingIndicator->raise();
    // Layout skips a hidden ring, so its place is worked out anew here; 20 is half its side of 40.
    m_bufferingIndicator->move(view()->rect().center() - QPoint(20, 20));
    m_bufferingIndicator->startSpinProgressBackgroundLayer();
}

void QNVideoPreviewController::hideBufferingIndicator()
{
    if (!m_bufferingIndicator || m_bufferingIndicator->isHidden())
        return;
    m_bufferingIndicator->lower();
    m_bufferingIndicator->hide();
    m_bufferingIndicator->setProgress(0);
    m_bufferingIndicator->stopSpinProgressBackgroundLayer();
}

void QNVideoPreviewController::showPlaceholderImageView()
{
    if (!m_placeholder)
        return;
    m_placeholder->raise();
    m_placeholder->show();
    // An earlier fade left the alpha at 0.
    m_placeholder->setAlpha(1);
    if (m_playControl)
        m_playControl->raise();
}

void QNVideoPreviewController::hidePlaceholderImageView()
{
    if (!m_placeholder)
        return;
    // The blocks hold the view and not the page, so the fade does not depend on the page staying
    // alive.
    QPointer<platform::ImageView> placeholder = m_placeholder;
    platform::Animation::animate(
        0.05, [placeholder](double p) {
            if (placeholder)
                placeholder->setAlpha(1 - p);
        },
        [placeholder](bool) {
            if (placeholder) {
                placeholder->hide();
                placeholder->lower();
            }
        });
}

void QNVideoPreviewController::periodicTime(double)
{
    if (m_sliderSeeking || !m_player)
        return;
    const double now = m_player->source().isEmpty() ? 0 : m_player->currentTime();
    // The picture has not yet reached the seek's target.
    if (now < m_sliderSeekingTime)
        return;
    m_sliderSeekingTime = 0;
    hideBufferingIndicator();
    if (m_playControl)
        m_playControl->videoDidUpldateCurrentTime(now);
}

void QNVideoPreviewController::playerItemDidReachEnd()
{
    if (!m_viewDidAppear)
        return;
    // Set before play(), which reads it to start the next loop from zero.
    m_seekToZeroBeforePlay = true;
    if (m_playControl)
        m_playControl->videoDidUpldateCurrentTime(0);
    if (m_loopPlay)
        play();
}

void QNVideoPreviewController::appWillResignActive()
{
    if (!isPlaying() || m_player->itemStatus() == platform::MediaPlayer::ItemStatus::Failed)
        return;
    // pause() also leaves the rewind mark, so the position is saved separately for
    // appBecomeActive() to return to.
    pause();
    m_playTimeBeforeResignActive = m_player->currentTime();
    m_isPlayingBeforeResignActive = true;
}

void QNVideoPreviewController::appBecomeActive()
{
    if (!m_isPlayingBeforeResignActive || !m_player)
        return;
    // Used up at once, so one interruption resumes playback once.
    m_isPlayingBeforeResignActive = false;
    QPointer<QNVideoPreviewController> self(this);
    // Goes straight to the player, because play() would obey the rewind mark left by pause() and
    // start at zero instead of the saved time. A seek that did not finish starts nothing.
    m_player->seek(m_playTimeBeforeResignActive, [self](bool finished) {
        if (!self || !finished || !self->m_player)
            return;
        self->m_player->setMuted(self->m_muted);
        self->m_isPause = false;
        self->m_player->play();
        if (self->m_playControl)
            self->m_playControl->videoStatusChanged(true);
    });
}

void QNVideoPreviewController::handleAssetLoadingDidEnd(const platform::Notification &notification)
{
    auto a = asset();
    // The notification carries the asset's address as a number. It is only compared, so news of
    // other assets ends here.
    if (!a || notification.object.value<quintptr>() != quintptr(a.get()))
        return;
    if (a->hasUnderlyingAsset() && m_viewDidAppear)
        play();
}

void QNVideoPreviewController::netReconnectHandle()
{
    // With no player, after a failed item or an address that never came, the whole preparation
    // starts over.
    if (!m_player) {
        prepareToPlay();
        return;
    }
    m_isPause = false;
    m_player->play();
}

void QNVideoPreviewController::singleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *)
{
    // During a drag a tap cannot hide the menu: hidePlayControl() then only restarts the
    // countdown.
    if (!m_playControl || m_playControl->isHidden())
        showPlayControl();
    else
        hidePlayControl();
}

void QNVideoPreviewController::longPressDetected(QNGestureDetectingView *, platform::GestureRecognizer *)
{
    if (asset() && !asset()->loadingInProgress())
        showShareSheetHandle();
}

void QNVideoPreviewController::playMenuDidClickPlayBtn(bool playing)
{
    // The wish is recorded even without a player. The player is driven directly, so a pause from
    // the menu leaves no rewind mark and keeps the position.
    m_isPause = !playing;
    if (!m_player)
        return;
    if (playing)
        m_player->play();
    else
        m_player->pause();
}

void QNVideoPreviewController::playMenuSliderValueDidBegin()
{
    // Taken from the wish, to decide after the drag whether to go on. pause() is not used below,
    // since it would change that wish and mark a rewind.
    m_isPlayPreSeeking = !m_isPause;
    if (m_player)
        m_player->pause();
    m_sliderSeeking = true;
}

void QNVideoPreviewController::playMenuDidPlayToTime(double seconds)
{
    if (!m_player)
        return;
    QPointer<QNVideoPreviewController> self(this);
    // Whole seconds, no tolerance.
    m_player->seek(double(qint64(seconds)), [self, seconds](bool) {
        if (!self || !self->m_player)
            return;
        // The seek may end during the drag or after it. Still dragging, the player stays paused;
        // afterwards it goes on only if it was to play before the drag, the same choice
        // playMenuSliderValueDidEnd() makes.
        self->m_sliderSeekingTime = seconds;
        if (self->m_sliderSeeking)
            self->m_player->pause();
        else if (self->m_isPlayPreSeeking)
            self->m_player->play();
        else
            self->m_player->pause();
    });
}

void QNVideoPreviewController::playMenuSliderValueDidEnd()
{
    // A video paused before the drag stays paused after it.
    if (m_isPlayPreSeeking && m_player)
        m_player->play();
    // From here the menu may hide again, and time reports reach it once they have caught up with
    // m_sliderSeekingTime.
    m_sliderSeeking = false;
}

void QNVideoPreviewController::playMenuDidClickCloseBtn()
{
    if (platform::NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

void QNVideoPreviewController::playMenuDidClickMoreBtn() { showShareSheetHandle(); }
