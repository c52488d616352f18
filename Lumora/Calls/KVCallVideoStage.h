#pragma once

#include "KVContactItem.h"

#include <platform/Cancelable.h>

#include <QList>
#include <QPointer>
#include <QRectF>

#include <functional>

class QNAssistiveTouchView;
class QNRTCVideoAssistiveTouchView;
class QWidget;

// The two pictures of a video call, the own camera's and the peer's, and where they lie: one
// filling the screen with the other floating over it (draggable), or both inside the small
// window, the peer's filling it and the own one as an inset. They are made on first use as
// children of the call screen's view, so that they stack with its overlays; which of the two
// lies in front is their order there. Taps reach the call screen through the callbacks. Main
// thread.
class KVCallVideoStage {
public:
    enum class Side { Camera, Peer };

    // `host` is the call screen's view; `peer` answers the peer as the peer's picture is made.
    KVCallVideoStage(QWidget *host, std::function<KVContactItemPtr()> peer);

    // A tap on either picture (main thread); set before the pictures are made.
    std::function<void()> cameraTapped;
    std::function<void()> peerTapped;

    QNAssistiveTouchView *camera();
    QNRTCVideoAssistiveTouchView *peer();
    QNAssistiveTouchView *existingCamera() const;
    QNRTCVideoAssistiveTouchView *existingPeer() const;

    // The own camera lies over the peer's picture (with one of them only: whether it is the camera).
    bool cameraOnFront() const;
    // The two change places in the stacking order (both made first).
    void exchange();
    // Where the floating picture is: the picture 90 wide, else `remembered` when it is 90 wide,
    // else the small video window's default place.
    QRectF floatingFrame(const QRectF &remembered) const;
    void setPanEnabled(bool camera, bool peer);

    // `large` fills the screen and the other floats where the floating one was, in front and
    // draggable.
    void enlarge(Side large, const QRectF &remembered);
    // Full screen for the video that is on: with the peer's, it fills the screen and the own
    // one floats (hidden while the own camera is off); else the own one fills it alone.
    void arrangeFullScreen(bool mine, bool other, const QRectF &remembered);
    // The small window: the peer's picture fills it with the own one as the inset (hidden while
    // the own camera is off), or the own one fills it alone. Neither can be dragged.
    void arrangeSmallWindow(bool mine, bool other);
    // The same two arrangements as moves of `duration` seconds, the full screen's floating
    // picture going to `floating`; settleForm finishes one at the moves' end.
    QList<platform::Cancelable> moveToForm(bool fullScreen, bool other, const QRectF &floating, double duration);
    void settleForm(bool fullScreen, bool other);
    // The picture that floats over the small window, which fades away with its zoom button.
    QWidget *smallWindowInset(bool other);
    // Both pictures go (the call has no video any more).
    void drop();

private:
    QWidget *m_host;
    std::function<KVContactItemPtr()> m_peerContact;
    QPointer<QNAssistiveTouchView> m_camera;
    QPointer<QNRTCVideoAssistiveTouchView> m_peer;
};
