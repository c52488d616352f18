/*
 * Places two video pictures under one host widget by setting their frames, stacking order,
 * visibility and whether they can be dragged. Each picture is made when first asked for, so a
 * layout call can bring both into being. A width of exactly 90 marks the floating picture, and
 * floatingFrame goes by that mark, so the order in which frames are read and set matters. An
 * animated change of form is moveToForm, followed by settleForm once the moves have ended.
 */
#include "KVCallVideoStage.h"

#include "KVCallGeometry.h"
#include "QNAssistiveTouchView.h"

#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>

using namespace platform;

namespace {
// The two pictures' places inside the small video window.
const QRectF kLargeInSmall(0, 0, 90, 166);
// 57 + 30 = 87 leaves 3 to the right edge of the 90 wide picture, the same gap as at the top.
// Being 30 wide, the inset is not taken for the floating picture by floatingFrame.
const QRectF kInsetInSmall(57, 3, 30, 50);

// A floating picture stays clear of the status bar and the home indicator.
EdgeInsets floatingMargins()
{
    // With a home indicator the top margin follows the status bar: a bar 44 high gives 39. Without
    // one it is a fixed 35.
    const bool indicator = callgeometry::hasHomeIndicator();
    return EdgeInsets{indicator ? callgeometry::statusBarHeight() - 5 : 35, 15, indicator ? 49.0 : 15.0, 15};
}
} // namespace

KVCallVideoStage::KVCallVideoStage(QWidget *host, std::function<KVContactItemPtr()> peer)
    : m_host(host), m_peerContact(std::move(peer))
{
}

QNAssistiveTouchView *KVCallVideoStage::camera()
{
    if (!m_camera) {
        auto *v = new QNAssistiveTouchView(m_host);
        v->setFrame(callgeometry::screenBounds());
        v->setBackgroundColor(Qt::black);
        v->touch().autoEdgeInset = floatingMargins();
        v->touch().setIsPanEnable(false);
        v->touch().didTapAssistiveTouchViewCallback = cameraTapped;
        v->show();
        m_camera = v;
    }
    return m_camera;
}

QNRTCVideoAssistiveTouchView *KVCallVideoStage::peer()
{
    if (!m_peer) {
        auto *v = new QNRTCVideoAssistiveTouchView(m_host);
        v->setGeometry(callgeometry::screenBounds().toRect());
        v->setBackgroundColor(Qt::red);
        v->chatUser = m_peerContact ? m_peerContact() : nullptr;
        v->touch().autoEdgeInset = floatingMargins();
        v->touch().setIsPanEnable(false);
        v->touch().didTapAssistiveTouchViewCallback = peerTapped;
        v->show();
        m_peer = v;
    }
    return m_peer;
}

QNAssistiveTouchView *KVCallVideoStage::existingCamera() const { return m_camera; }

QNRTCVideoAssistiveTouchView *KVCallVideoStage::existingPeer() const { return m_peer; }

bool KVCallVideoStage::cameraOnFront() const
{
    if (!m_camera || !m_peer)
        return m_camera != nullptr;
    // Qt keeps sibling widgets in stacking order in the parent's child list, the topmost last, so
    // the higher index is the picture in front.
    const QObjectList &order = m_host->children();
    return order.indexOf(m_camera.data()) > order.indexOf(m_peer.data());
}

void KVCallVideoStage::exchange()
{
    QNAssistiveTouchView *own = camera();
    QNRTCVideoAssistiveTouchView *other = peer();
    // stackUnder puts the front picture directly beneath the other one and moves nothing else.
    // From peer, camera, overlay the order becomes camera, peer, overlay, so an overlay above both
    // stays above both.
    if (cameraOnFront())
        own->stackUnder(other);
    else
        other->stackUnder(own);
}

QRectF KVCallVideoStage::floatingFrame(const QRectF &remembered) const
{
    if (m_camera && m_camera->width() == 90)
        return m_camera->frame();
    if (m_peer && m_peer->width() == 90)
        return QRectF(m_peer->geometry());
    if (remembered.width() == 90)
        return remembered;
    return callgeometry::defaultSmallVideoFrame();
}

void KVCallVideoStage::setPanEnabled(bool cameraPan, bool peerPan)
{
    camera()->touch().setIsPanEnable(cameraPan);
    peer()->touch().setIsPanEnable(peerPan);
}

void KVCallVideoStage::enlarge(Side large, const QRectF &remembered)
{
    // Read before either frame changes: the picture that is about to grow may be the one 90 wide,
    // and its place is lost once it fills the screen.
    const QRectF floating = floatingFrame(remembered);
    if (large == Side::Camera) {
        peer()->setGeometry(floating.toRect());
        camera()->setFrame(callgeometry::screenBounds());
    } else {
        camera()->setFrame(floating);
        peer()->setGeometry(callgeometry::screenBounds().toRect());
    }
    // This swaps whatever order it finds, so the picture that grows has to be in front beforehand
    // for the floating one to end up there.
    exchange();
    setPanEnabled(large == Side::Peer, large == Side::Camera);
}

void KVCallVideoStage::arrangeFullScreen(bool mine, bool other, const QRectF &remembered)
{
    QNAssistiveTouchView *own = camera();
    QNRTCVideoAssistiveTouchView *theirs = peer();
    if (other) {
        if (mine) {
            // The peer grows first because in the small window it is 90 wide too, and
            // floatingFrame could then answer that window's 0, 0 corner as the floating place.
            theirs->setGeometry(callgeometry::screenBounds().toRect());
            own->setFrame(floatingFrame(remembered));
            own->show();
        } else {
            if (theirs->width() != callgeometry::screenSize().width())
                theirs->setGeometry(callgeometry::screenBounds().toRect());
            // Even a hidden camera picture is kept 90 wide, so its place is still there to be
            // found when the camera comes back on.
            if (own->width() != 90)
                own->setFrame(floatingFrame(remembered));
            own->hide();
        }
        theirs->show();
        setPanEnabled(true, false);
        if (!cameraOnFront())
            exchange();
        return;
    }
    setPanEnabled(false, true);
    if (cameraOnFront() || own->width() != callgeometry::screenSize().width()) {
        const QRectF floating = floatingFrame(remembered);
        own->setFrame(callgeometry::screenBounds());
        theirs->setGeometry(floating.toRect());
        exchange();
    }
    own->show();
    theirs->hide();
}

void KVCallVideoStage::arrangeSmallWindow(bool mine, bool other)
{
    QNAssistiveTouchView *own = camera();
    QNRTCVideoAssistiveTouchView *theirs = peer();
    setPanEnabled(false, false);
    if (other) {
        theirs->setGeometry(kLargeInSmall.toRect());
        theirs->show();
        own->setFrame(kInsetInSmall);
        own->setVisible(mine);
        if (!cameraOnFront())
            exchange();
        return;
    }
    const bool wasOnTop = cameraOnFront();
    own->setFrame(kLargeInSmall);
    own->show();
    theirs->setGeometry(kInsetInSmall.toRect());
    theirs->hide();
    if (wasOnTop)
        exchange();
}

QList<Cancelable> KVCallVideoStage::moveToForm(bool fullScreen, bool other, const QRectF &floating, double duration)
{
    QNAssistiveTouchView *own = camera();
    QNRTCVideoAssistiveTouchView *theirs = peer();
    const QRectF large = fullScreen ? callgeometry::screenBounds() : kLargeInSmall;
    const QRectF small = fullScreen ? floating : kInsetInSmall;
    QList<Cancelable> moves;
    if (other) {
        moves << callgeometry::animateFrame(theirs, large, duration) << callgeometry::animateFrame(own, small, duration);
    } else {
        moves << callgeometry::animateFrame(own, large, duration) << callgeometry::animateFrame(theirs, small, duration);
    }
    // Going small, a peer without video disappears as the move starts. Going full screen,
    // visibility waits for settleForm.
    if (!fullScreen)
        theirs->setVisible(other);
    return moves;
}

void KVCallVideoStage::settleForm(bool fullScreen, bool other)
{
    if (!fullScreen) {
        setPanEnabled(false, false);
        return;
    }
    camera()->show();
    setPanEnabled(other, !other);
    peer()->setVisible(other);
}

QWidget *KVCallVideoStage::smallWindowInset(bool other)
{
    if (other)
        return camera();
    return peer();
}

void KVCallVideoStage::drop()
{
    for (QWidget *w : {static_cast<QWidget *>(m_camera.data()), static_cast<QWidget *>(m_peer.data())}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    // deleteLater leaves the widgets alive until the event loop runs, so the pointers are cleared
    // by hand; otherwise camera() or peer() could return a picture that is about to go.
    m_camera = nullptr;
    m_peer = nullptr;
}
