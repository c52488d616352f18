// The call screen's two forms (full screen and the small floating window), their voice and
// video layouts, and the overlay's showing and hiding.
#include "KVCallGeometry.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNAssistiveTouchView.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"

#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Window.h>

using namespace platform;
using namespace callgeometry;

namespace {
// Switches the call screen between full screen and a small floating window, and lays each form out
// for voice or video. A layout method sets the starting state, animates the window and its layers
// together, and settles the form in a completion block. updateCaptureDisplayWithChangeSide
// rearranges the current form for the cameras that are on; the completions call it when the call
// has changed between voice and video meanwhile. m_lastCameraRect carries the small window's place
// between these methods, and its width tells the kind: 69 for voice, 90 for video.
constexpr double kFormDuration = 0.5;    // full screen <-> small window
constexpr double kPlaceDuration = 0.25;  // the small window to its place for a media change
constexpr double kOverlayDuration = 0.3; // the overlay, or the small window's buttons, fading
constexpr double kOverlayAutoHide = 10.0;
constexpr double kSmallButtonsAutoHide = 5.0;

void setAlphaOf(QWidget *w, double alpha)
{
    if (auto *v = qobject_cast<View *>(w))
        v->setAlpha(alpha);
}

void setBackground(QWidget *w, const QColor &c)
{
    if (auto *v = qobject_cast<View *>(w))
        v->setBackgroundColor(c);
}
} // namespace

// A remembered place counts only when it is 90 wide: a voice rectangle (69) or a saved full-screen
// frame gives way to the default video place. Once there is a stage, the choice is left to it.
QRectF KVFaceTimeController::currentSmallViewFrame() const
{
    return m_stage ? m_stage->floatingFrame(m_lastCameraRect)
                   : (m_lastCameraRect.width() == 90 ? m_lastCameraRect : defaultSmallVideoFrame());
}

// Raise order is stacking order: the zoom button, raised last, ends above the info view and the
// panel.
void KVFaceTimeController::bringOverlaysToFront()
{
    if (m_container)
        m_container->raise();
    infoView()->raise();
    smallZoomBtn()->raise();
}

// Panel states come in threes: 0 to 2 with the own camera off, 3 to 5 with it on. Status 2 with
// the camera on gives 2 + 3 = 5, the value configConnectedState passes; without an info view, or
// with another status, the base is 0.
qint64 KVFaceTimeController::panelStateForStatus() const
{
    const qint64 status = m_infoView ? m_infoView->status() : 0;
    const qint64 base = status == 1 ? 1 : status == 2 ? 2 : 0;
    return m_call->isMySideVideoOpen() ? base + 3 : base;
}

void KVFaceTimeController::moveWindow(const QRectF &to, double duration)
{
    if (m_window)
        m_animations.append(animateFrame(m_window, to, duration));
}

// The name must match the one the layouts cancel, or a change of form would leave an old hide
// pending.
void KVFaceTimeController::armOverlayHide()
{
    QPointer<KVFaceTimeController> self(this);
    m_delayed.schedule(QStringLiteral("didHideMenuView"), kOverlayAutoHide, [self] {
        if (self)
            self->didHideMenuView();
    });
}

void KVFaceTimeController::armSmallButtonsHide()
{
    QPointer<KVFaceTimeController> self(this);
    m_delayed.schedule(QStringLiteral("didSmallStateHideMenuView"), kSmallButtonsAutoHide, [self] {
        if (self)
            self->didSmallStateHideMenuView();
    });
}

void KVFaceTimeController::reArm()
{
    if (infoView()->status() == 2 && isDisplayVideoStatus() && m_isSpreadFullScreen)
        armOverlayHide();
}

void KVFaceTimeController::toggleForm()
{
    // What the call presents (the fee prompt, the recharge screen) needs the whole screen: the
    // call shrinks once it is gone.
    if (m_isSpreadFullScreen && presentedViewController())
        return;
    m_isSpreadFullScreen = !m_isSpreadFullScreen;
    layoutFaceTimeWindowSize();
}

void KVFaceTimeController::layoutFaceTimeWindowSize()
{
    if (isDisplayVideoStatus())
        layoutFaceTimeWindowForVideo();
    else
        layoutFaceTimeWindowForAudio();
}

void KVFaceTimeController::updateInfoView()
{
    const bool video = isDisplayVideoStatus();
    QNFacetimeInfoView *info = infoView();
    // The view is configured again only when voice and video swap or it has no layout yet. On a
    // screen 800 high its top lands at 200 for video and 160 for voice.
    if (info->hasLayout() && info->isDisplayingVideoInfo() == video)
        return;
    info->configInfoViewWithFacetimeType(m_call->facetimeType(), video);
    const double top = screenSize().height() * (video ? 0.25 : 0.2);
    info->setFrame(QRectF(0, top, view()->width(), 190));
}

// Small, a tap can only spread the window. Full screen, with the peer's camera on and the own
// picture in front, a tap on the own picture enlarges it and one on the peer's toggles the
// overlay. With the peer's camera off the own picture does not count as floating, so a tap on it
// toggles the overlay too.
void KVFaceTimeController::pictureTapped(KVCallVideoStage::Side side)
{
    using Side = KVCallVideoStage::Side;
    if (!isDisplayVideoStatus())
        return;
    if (!m_isSpreadFullScreen) {
        // The small window's own camera alone is tapped open only while the peer shows none.
        if (side == Side::Peer || !m_call->isOtherSideVideoOpen()) {
            m_isSpreadFullScreen = true;
            layoutFaceTimeWindowForVideo();
        }
        return;
    }
    if (infoView()->status() != 2)
        return;
    // The floating picture trades places with the large one; the large one toggles the overlay.
    const bool floating = side == Side::Camera ? isMyCameraOnFront() && m_call->isOtherSideVideoOpen() : !isMyCameraOnFront();
    if (!floating) {
        operateMenuContainerIsDisplay(m_container->isHidden(), true);
        return;
    }
    stage().enlarge(side, m_lastCameraRect);
    bringOverlaysToFront();
}

void KVFaceTimeController::layoutFaceTimeWindowForAudio()
{
    const bool full = m_isSpreadFullScreen;
    if (full) {
        smallZoomBtn()->hide();
        blurImageView()->show();
        infoView()->show();
        // Saved before moveWindow below changes it, so that the next shrink can return to this
        // place.
        if (m_window)
            m_lastCameraRect = m_window->frame();
    } else {
        Button *face = voiceGrideView();
        face->setAlpha(0);
        face->show();
        face->raise();
        if (m_lastCameraRect.width() != 69)
            m_lastCameraRect = defaultSmallVoiceFrame();
    }
    // The full screen's layers and the small window's face cross-fade.
    const double faceFrom = full && m_voiceGrideView ? m_voiceGrideView->alpha() : 0;
    // Spreading picks the fade up where the panel was left: from an alpha of 0.4, halfway gives
    // 0.4 + 0.6 * 0.5 = 0.7. Shrinking starts from 1.
    const double layersFrom = full ? m_container->alpha() : 1;
    moveWindow(full ? screenBounds() : m_lastCameraRect, kFormDuration);
    setBackground(view(), full ? kCallLightGray : QColor(Qt::transparent));
    QPointer<KVFaceTimeController> self(this);
    m_animations.append(Animation::animate(
        kFormDuration,
        [self, full, faceFrom, layersFrom](double t) {
            if (!self)
                return;
            if (self->m_voiceGrideView)
                self->m_voiceGrideView->setAlpha(full ? faceFrom * (1 - t) : t);
            const double a = full ? layersFrom + (1 - layersFrom) * t : 1 - t;
            self->m_container->setAlpha(a);
            setAlphaOf(self->infoView(), a);
            setAlphaOf(self->blurImageView(), a);
        },
        [self, full](bool) {
            if (!self)
                return;
            // Hidden first: setting the alpha back to 1 on a visible face would flash it over the
            // full screen.
            if (full && self->m_voiceGrideView) {
                self->m_voiceGrideView->hide();
                self->m_voiceGrideView->setAlpha(1);
            }
            if (full) {
                self->operateMenuContainerIsDisplay(true, false);
            } else {
                self->smallZoomBtn()->show();
                self->smallZoomBtn()->raise();
            }
            if (self->m_window)
                self->m_window->setRecognizersEnabled(!full);
            // A camera may have been turned on during the half second; the voice form then gives
            // way to the video arrangement.
            if (self->isDisplayVideoStatus())
                self->updateCaptureDisplayWithChangeSide(true);
        }));
}

void KVFaceTimeController::layoutFaceTimeWindowForVideo()
{
    // Hides armed for the old form must not fire into the new one; the completion arms what the
    // new form needs.
    m_delayed.cancel(QStringLiteral("didSmallStateHideMenuView"));
    m_delayed.cancel(QStringLiteral("didHideMenuView"));
    setStatusBarHidden(false);
    smallZoomBtn()->hide();
    stage().camera();
    stage().peer();
    const bool other = m_call->isOtherSideVideoOpen();
    if (other && !isMyCameraOnFront())
        stage().enlarge(KVCallVideoStage::Side::Peer, m_lastCameraRect);
    stage().setPanEnabled(true, false);
    // The target is worked out before m_lastCameraRect is overwritten below. A remembered 90-wide
    // place is kept; a 69-wide voice place is dropped for the default one.
    QRectF r = m_lastCameraRect.width() == 90 ? m_lastCameraRect : defaultSmallVideoFrame();
    r.setWidth(90);
    const bool full = m_isSpreadFullScreen;
    if (full) {
        if (m_window)
            m_lastCameraRect = m_window->frame();
        moveWindow(screenBounds(), kFormDuration);
    } else {
        m_lastCameraRect = other ? cameraView()->frame() : QRectF(remoteView()->geometry());
        operateMenuContainerIsDisplay(false, false);
        infoView()->hide();
        moveWindow(r, kFormDuration);
    }
    m_animations.append(stage().moveToForm(full, other, r, kFormDuration));
    QPointer<KVFaceTimeController> self(this);
    // An empty animation of the same length as the move, used for its completion.
    m_animations.append(Animation::perform(kFormDuration, [] {}, [self, full](bool) {
        if (!self)
            return;
        // Read again, since the peer's camera may have changed during the move; the earlier value
        // only started it.
        const bool peerOpen = self->m_call->isOtherSideVideoOpen();
        if (full) {
            self->infoView()->setVisible(self->infoView()->status() != 2);
            self->operateMenuContainerIsDisplay(true, true);
        }
        self->stage().settleForm(full, peerOpen);
        if (self->m_window)
            self->m_window->setRecognizersEnabled(!full);
        if (!full) {
            self->smallZoomBtn()->show();
            self->smallZoomBtn()->raise();
            self->armSmallButtonsHide();
        }
        if (!self->isDisplayVideoStatus())
            self->updateCaptureDisplayWithChangeSide(true);
    }));
}

// deleteLater leaves the view alive until the event loop runs, so it is hidden and the pointer
// cleared at once.
void KVFaceTimeController::dropVoiceGrideView()
{
    if (m_voiceGrideView) {
        m_voiceGrideView->hide();
        m_voiceGrideView->deleteLater();
        m_voiceGrideView = nullptr;
    }
}

// Rearranges the current form without changing it, for the cameras as they are now: both off gives
// the voice layout, either one on gives the video layout. The panel and its switches are brought
// up to date at the end in both cases.
void KVFaceTimeController::updateCaptureDisplayWithChangeSide(bool)
{
    updateInfoView();
    const bool mine = m_call->isMySideVideoOpen(), other = m_call->isOtherSideVideoOpen();
    if (!mine && !other) {
        m_delayed.cancel(QStringLiteral("didSmallStateHideMenuView"));
        m_delayed.cancel(QStringLiteral("didHideMenuView"));
        if (m_isSpreadFullScreen) {
            infoView()->show();
            infoView()->setAlpha(1);
            operateMenuContainerIsDisplay(true, false);
            dropVoiceGrideView();
        } else {
            infoView()->hide();
            operateMenuContainerIsDisplay(false, false);
            blurImageView()->hide();
            Button *face = voiceGrideView();
            face->setAlpha(1);
            face->show();
            face->raise();
            setBackground(view(), Qt::transparent);
            QRectF target = defaultSmallVoiceFrame();
            // The last voice place is reused when the window comes from another width and the
            // remembered rectangle is 69 wide. Coming from 90 with a 90-wide memory, it takes the
            // default place.
            if (m_window && m_window->width() != 69 && m_lastCameraRect.width() == 69)
                target = m_lastCameraRect;
            face->setTitle(m_container->facetimeChatTime());
            moveWindow(target, kPlaceDuration);
        }
        // A call that has shown no picture may have no stage.
        if (m_stage)
            m_stage->drop();
    } else {
        if (infoView()->status() == 2)
            infoView()->hide();
        stage().camera();
        stage().peer();
        if (!m_isSpreadFullScreen) {
            QRectF target = defaultSmallVideoFrame();
            if (m_window && m_window->width() != 90 && m_lastCameraRect.width() == 90)
                target = m_lastCameraRect;
            moveWindow(target, kPlaceDuration);
            dropVoiceGrideView();
            infoView()->hide();
            smallZoomBtn()->show();
            armSmallButtonsHide();
            stage().arrangeSmallWindow(mine, other);
        } else {
            stage().arrangeFullScreen(mine, other, m_lastCameraRect);
        }
    }
    bringOverlaysToFront();
    menuView()->configMenuViewStatus(panelStateForStatus(), m_call->isMySideVideoOpen(), m_call->isOtherSideVideoOpen());
    // Comes after the panel's configuration, which can make fresh buttons that do not yet show the
    // call's switches.
    showCallSwitches();
}

void KVFaceTimeController::configConnectedState()
{
    const bool mine = m_call->isMySideVideoOpen();
    menuView()->configMenuViewStatus(mine ? 5 : 2, mine, m_call->isOtherSideVideoOpen());
    showCallSwitches();
    if (isDisplayVideoStatus()) {
        // The peer's view stays blurred until firstFrame hides the blur.
        remoteView()->blurImageView()->show();
        if (m_isSpreadFullScreen)
            armOverlayHide();
        stage().exchange();
    }
    cameraView()->setFrame(defaultSmallVideoFrame());
    // A voice call has no picture of its own to show there (an empty preview is a black box);
    // turning the camera on lays the preview out again.
    if (!isDisplayVideoStatus())
        cameraView()->hide();
    // Each lower() goes to the very bottom, so the blur, lowered second, ends beneath the info
    // view.
    infoView()->lower();
    blurImageView()->lower();
    cameraView()->touch().setIsPanEnable(true);
}

// The cancel comes first: after arming, it would drop the hide just scheduled. Showing the overlay
// again thus restarts the ten seconds. The status bar is shown and hidden along with the overlay.
void KVFaceTimeController::operateMenuContainerIsDisplay(bool display, bool animated)
{
    m_delayed.cancel();
    setStatusBarHidden(!display);
    m_animations.append(m_container->setDisplayed(display, animated ? kOverlayDuration : 0));
    // Only full-screen video at status 2 hides its overlay by time; voice and ringing screens keep
    // it.
    if (display && isDisplayVideoStatus() && m_isSpreadFullScreen && infoView()->status() == 2)
        armOverlayHide();
}

// The stage picks the inset picture by whether the peer's camera is on when the time is up, not
// when the hide was armed.
void KVFaceTimeController::didSmallStateHideMenuView()
{
    QWidget *inset = stage().smallWindowInset(m_call->isOtherSideVideoOpen());
    m_animations.append(fadeOutAndHide({smallZoomBtn(), inset}, kOverlayDuration));
}
