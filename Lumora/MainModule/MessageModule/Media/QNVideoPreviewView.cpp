/*
 * Plays one video over and over in a picture layer sized to the video's own shape. setVideoURL
 * measures the file, then hands the address to the player, whose item change connects the end
 * report that rewinds and plays on. The measurement stays in m_resolution and m_upsideDown, from
 * which the layout works out the layer's frame. Loading does not start playback; that takes a call
 * to startPlay.
 */
#include "QNVideoPreviewView.h"

#include <platform/Application.h>
#include <platform/MovieWriter.h>

#include <cmath>

namespace {
bool previewNear(double a, double b) { return std::abs(a - b) < 1e-6; }
} // namespace

QNVideoPreviewView::QNVideoPreviewView(platform::NotificationCenter &center, QWidget *parent)
    : QNVideoPreviewView(center, nullptr, parent)
{
}

QNVideoPreviewView::QNVideoPreviewView(platform::NotificationCenter &center, std::unique_ptr<platform::MediaPlayer> player,
                                       QWidget *parent)
    : platform::View(parent), m_center(center)
{
    commonSetUp(std::move(player));
}

QNVideoPreviewView *QNVideoPreviewView::withVideoURL(platform::NotificationCenter &center, const QUrl &url, QWidget *parent)
{
    auto *view = new QNVideoPreviewView(center, parent);
    view->setVideoURL(url);
    return view;
}

// The connections are cut by hand because m_player is destroyed before the QObject base drops
// them, and a report sent in between would reach a view already partly gone.
QNVideoPreviewView::~QNVideoPreviewView()
{
    m_center.removeObservers(this);
    disconnect(m_endConnection);
    disconnect(m_itemConnection);
}

void QNVideoPreviewView::commonSetUp(std::unique_ptr<platform::MediaPlayer> player)
{
    setBackgroundColor(Qt::black);
    m_playerLayer = new platform::MediaPlayerView(this);
    m_playerLayer->setVideoGravity(platform::MediaPlayerView::VideoGravity::ResizeAspectFill);
    m_playerLayer->setUserInteractionEnabled(false);
    m_playerLayer->lower();
    setClipsToBounds(true);
    m_resolution = QSizeF(size());
    setPlayer(player ? std::move(player) : platform::MediaPlayer::make());
    setNeedsLayout();
}

void QNVideoPreviewView::setPlayer(std::unique_ptr<platform::MediaPlayer> player)
{
    if (player.get() == m_player.get())
        return;
    // Cut before the assignment below, which destroys the old player.
    disconnect(m_endConnection);
    disconnect(m_itemConnection);
    m_player = std::move(player);
    m_playerLayer->setPlayer(m_player.get());
    if (m_player)
        m_itemConnection = connect(m_player.get(), &platform::MediaPlayer::currentItemChanged, this,
                                   &QNVideoPreviewView::currentItemChanged);
    // Called directly as well, because the player passed in may already hold an item and would
    // then report no change.
    currentItemChanged();
}

void QNVideoPreviewView::setVideoURL(const QUrl &url)
{
    if (!m_player)
        return;
    fixVideoGravityForFile(url);
    m_player->setSource(url);
}

void QNVideoPreviewView::startPlay()
{
    if (m_player)
        m_player->play();
}

void QNVideoPreviewView::stopPlay()
{
    if (m_player)
        m_player->pause();
}

QSizeF QNVideoPreviewView::shownSizeOfTrack(const QSizeF &naturalSize, const QTransform &t)
{
    // The tolerance accepts a matrix that is off by rounding. A 1920 x 1080 track with m12 = 1 and
    // m21 = -1 comes out as 1080 x 1920.
    const bool quarterTurn = previewNear(t.m11(), 0) && previewNear(t.m22(), 0) && previewNear(std::abs(t.m12()), 1)
        && previewNear(std::abs(t.m21()), 1);
    return quarterTurn ? naturalSize.transposed() : naturalSize;
}

void QNVideoPreviewView::fixVideoGravityForFile(const QUrl &url)
{
    QSizeF shown = QSizeF(size());
    // Cleared for each address, or a turned video would leave its flag to the next one.
    m_upsideDown = false;
    // A remote address has no track to read here; the view's own shape stands.
    const platform::MovieTrackInfo track =
        url.isLocalFile() ? platform::movieTrackInfo(url.toLocalFile()) : platform::MovieTrackInfo();
    if (track.valid && !track.naturalSize.isEmpty()) {
        // The track's matrix as stored; its translation plays no part in the turn.
        const QTransform &turn = track.preferredTransform;
        // A turn of -90 degrees, no mirror.
        m_upsideDown = turn.m11() == 0 && turn.m12() == -1 && turn.m21() == 1 && turn.m22() == 0;
        shown = shownSizeOfTrack(QSizeF(track.naturalSize), turn);
    }
    m_resolution = shown;
    m_playerLayer->setPlayer(m_player.get());
    setNeedsLayout();
}

void QNVideoPreviewView::currentItemChanged()
{
    disconnect(m_endConnection);
    if (!m_player || m_player->source().isEmpty())
        return;
    m_endConnection = connect(m_player.get(), &platform::MediaPlayer::didPlayToEnd, this, &QNVideoPreviewView::playReachedEnd);
    // The observers are added once, with the first item, however often the item changes later; the
    // end connection is renewed each time.
    if (!m_observesApp) {
        m_observesApp = true;
        auto &center = m_center;
        center.addObserver(platform::ApplicationDidBecomeActiveNotification, [this](const platform::Notification &) {
            appBecomeActive();
        }, this);
        center.addObserver(platform::ApplicationWillResignActiveNotification, [this](const platform::Notification &) {
            appWillResignActive();
        }, this);
    }
}

void QNVideoPreviewView::playReachedEnd()
{
    // Without end: back to the start and on.
    m_player->seek(0);
    m_player->play();
}

void QNVideoPreviewView::appWillResignActive()
{
    // A paused or failed player leaves the flag unset, so coming back does not start a video that
    // was not running.
    if (!m_player || m_player->rate() <= 0 || m_player->itemStatus() == platform::MediaPlayer::ItemStatus::Failed)
        return;
    m_player->pause();
    m_lastPlayTime = m_player->currentTime();
    m_playingBeforeResignActive = true;
}

void QNVideoPreviewView::appBecomeActive()
{
    if (!m_playingBeforeResignActive || !m_player)
        return;
    // Cleared before the seek, so a second activation does not seek again. The view may be gone by
    // the time the seek answers, hence the guarded pointer.
    m_playingBeforeResignActive = false;
    QPointer<QNVideoPreviewView> self(this);
    m_player->seek(m_lastPlayTime, [self](bool finished) {
        if (self && finished && self->m_player)
            self->m_player->play();
    });
}

void QNVideoPreviewView::layoutSubviews()
{
    const double width = this->width();
    const double height = this->height();
    double rw = m_resolution.width(), rh = m_resolution.height();
    if (rw <= 0 || rh <= 0) {
        rw = width;
        rh = height;
    }
    // A 390 x 844 view with a 1080 x 1920 video gives w = 400, h = 704 (711 rounded down to a
    // multiple of 16) and y = 70. The 10 surplus points hang over the right edge, or over the left
    // when m_upsideDown makes x = -10. A view without width gets h = 0 instead of a division by
    // zero.
    const double w = std::ceil(width / 16.0) * 16.0;
    const double h = rw > 0 ? std::floor(w * (rh / rw) / 16.0) * 16.0 : 0;
    const double x = m_upsideDown ? width - w : 0;
    const double y = (height - h) / 2.0;
    m_playerLayer->setGeometry(QRectF(x, y, w, h).toRect());
}
