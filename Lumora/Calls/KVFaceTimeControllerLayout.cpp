// The call screen's two forms (full screen and the small floating window), their voice and
// video layouts, the large and small video views, and the overlay's showing and hiding.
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
const QRectF kLargeInSmall(0, 0, 90, 166);
const QRectF kInsetInSmall(57, 3, 30, 50);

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

QRectF KVFaceTimeController::currentSmallViewFrame() const
{
    if (m_cameraView && m_cameraView->width() == 90)
        return m_cameraView->frame();
    if (m_remoteView && m_remoteView->width() == 90)
        return QRectF(m_remoteView->geometry());
    if (m_lastCameraRect.width() == 90)
        return m_lastCameraRect;
    return defaultSmallVideoFrame();
}

bool KVFaceTimeController::isMyCameraOnFront() const
{
    if (!m_cameraView || !m_remoteView)
        return m_cameraView != nullptr;
    const QObjectList &order = viewIfLoaded()->children();
    return order.indexOf(m_cameraView.data()) > order.indexOf(m_remoteView.data());
}

void KVFaceTimeController::exchangeCameraViewIndex()
{
    QNAssistiveTouchView *camera = cameraView();
    QNRTCVideoAssistiveTouchView *remote = remoteView();
    if (isMyCameraOnFront())
        camera->stackUnder(remote);
    else
        remote->stackUnder(camera);
}

void KVFaceTimeController::bringOverlaysToFront()
{
    if (m_container)
        m_container->raise();
    infoView()->raise();
    smallZoomBtn()->raise();
}

qint64 KVFaceTimeController::panelStateForStatus() const
{
    const qint64 status = m_infoView ? m_infoView->status() : 0;
    const qint64 base = status == 1 ? 1 : status == 2 ? 2 : 0;
    static const qint64 states[3][2] = {{0, 3}, {1, 4}, {2, 5}};
    return states[base][m_call->isMySideVideoOpen() ? 1 : 0];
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
    if (info->hasLayout() && info->isDisplayingVideoInfo() == video)
        return;
    info->configInfoViewWithFacetimeType(m_call->facetimeType(), video);
    const double top = screenSize().height() * (video ? 0.25 : 0.2);
    info->setFrame(QRectF(0, top, view()->width(), 190));
}

void KVFaceTimeController::layoutFaceTimeWindowForAudio()
{
    QWidget *root = view();
    if (m_isSpreadFullScreen) {
        smallZoomBtn()->hide();
        blurImageView()->show();
        infoView()->show();
        if (m_window)
            m_lastCameraRect = m_window->frame();
        QPointer<KVFaceTimeController> self(this);
        const QRectF from = m_window ? m_window->frame() : screenBounds();
        const double faceFrom = m_voiceGrideView ? m_voiceGrideView->alpha() : 0;
        const double containerFrom = m_container->alpha();
        if (m_window)
            m_animations.append(animateFrame(m_window, screenBounds(), kFormDuration));
        setBackground(root, kCallLightGray);
        m_animations.append(Animation::animate(
            kFormDuration,
            [self, faceFrom, containerFrom](double t) {
                if (!self)
                    return;
                if (self->m_voiceGrideView)
                    self->m_voiceGrideView->setAlpha(faceFrom * (1 - t));
                const double a = containerFrom + (1 - containerFrom) * t;
                self->m_container->setAlpha(a);
                setAlphaOf(self->infoView(), a);
                setAlphaOf(self->blurImageView(), a);
            },
            [self](bool) {
                if (!self)
                    return;
                if (self->m_voiceGrideView) {
                    self->m_voiceGrideView->hide();
                    self->m_voiceGrideView->setAlpha(1);
                }
                self->operateMenuContainerIsDisplay(true, false);
                if (self->m_window)
                    self->m_window->setRecognizersEnabled(false);
                if (self->isDisplayVideoStatus())
                    self->updateCaptureDisplayWithChangeSide(true);
            }));
        Q_UNUSED(from);
        return;
    }
    Button *face = voiceGrideView();
    face->setAlpha(0);
    face->show();
    face->raise();
    if (m_lastCameraRect.width() != 69)
        m_lastCameraRect = defaultSmallVoiceFrame();
    if (m_window)
        m_animations.append(animateFrame(m_window, m_lastCameraRect, kFormDuration));
    setBackground(root, Qt::transparent);
    QPointer<KVFaceTimeController> self(this);
    m_animations.append(Animation::animate(
        kFormDuration,
        [self](double t) {
            if (!self)
                return;
            if (self->m_voiceGrideView)
                self->m_voiceGrideView->setAlpha(t);
            self->m_container->setAlpha(1 - t);
            setAlphaOf(self->infoView(), 1 - t);
            setAlphaOf(self->blurImageView(), 1 - t);
        },
        [self](bool) {
            if (!self)
                return;
            if (self->m_window)
                self->m_window->setRecognizersEnabled(true);
            self->smallZoomBtn()->show();
            self->smallZoomBtn()->raise();
            if (self->isDisplayVideoStatus())
                self->updateCaptureDisplayWithChangeSide(true);
        }));
}

void KVFaceTimeController::layoutFaceTimeWindowForVideo()
{
    cancelDelayed(QStringLiteral("didSmallStateHideMenuView"));
    cancelDelayed(QStringLiteral("didHideMenuView"));
    setStatusBarHidden(false);
    smallZoomBtn()->hide();
    QNAssistiveTouchView *camera = cameraView();
    QNRTCVideoAssistiveTouchView *remote = remoteView();
    if (m_call->isOtherSideVideoOpen() && !isMyCameraOnFront()) {
        camera->setFrame(currentSmallViewFrame());
        remote->setGeometry(screenBounds().toRect());
        exchangeCameraViewIndex();
    }
    camera->touch().setIsPanEnable(true);
    remote->touch().setIsPanEnable(false);
    QRectF r = m_lastCameraRect.width() == 90 ? m_lastCameraRect : defaultSmallVideoFrame();
    r.setWidth(90);
    QPointer<KVFaceTimeController> self(this);
    if (m_isSpreadFullScreen) {
        if (m_window)
            m_lastCameraRect = m_window->frame();
        if (m_window)
            m_animations.append(animateFrame(m_window, screenBounds(), kFormDuration));
        if (m_call->isOtherSideVideoOpen()) {
            m_animations.append(animateFrame(remote, screenBounds(), kFormDuration));
            m_animations.append(animateFrame(camera, r, kFormDuration));
        } else {
            m_animations.append(animateFrame(camera, screenBounds(), kFormDuration));
            m_animations.append(animateFrame(remote, r, kFormDuration));
        }
        m_animations.append(Animation::perform(kFormDuration, [] {}, [self](bool) {
            if (!self)
                return;
            self->infoView()->setVisible(self->infoView()->status() != 2);
            self->operateMenuContainerIsDisplay(true, true);
            self->cameraView()->show();
            if (self->m_call->isOtherSideVideoOpen()) {
                self->cameraView()->touch().setIsPanEnable(true);
                self->remoteView()->touch().setIsPanEnable(false);
                self->remoteView()->show();
            } else {
                self->cameraView()->touch().setIsPanEnable(false);
                self->remoteView()->touch().setIsPanEnable(true);
                self->remoteView()->hide();
            }
            if (self->m_window)
                self->m_window->setRecognizersEnabled(false);
            if (!self->isDisplayVideoStatus())
                self->updateCaptureDisplayWithChangeSide(true);
        }));
        return;
    }
    m_lastCameraRect = m_call->isOtherSideVideoOpen() ? camera->frame() : QRectF(remote->geometry());
    operateMenuContainerIsDisplay(false, false);
    infoView()->hide();
    if (m_window)
        m_animations.append(animateFrame(m_window, r, kFormDuration));
    if (m_call->isOtherSideVideoOpen()) {
        m_animations.append(animateFrame(remote, kLargeInSmall, kFormDuration));
        m_animations.append(animateFrame(camera, kInsetInSmall, kFormDuration));
        remote->show();
    } else {
        m_animations.append(animateFrame(camera, kLargeInSmall, kFormDuration));
        m_animations.append(animateFrame(remote, kInsetInSmall, kFormDuration));
        remote->hide();
    }
    m_animations.append(Animation::perform(kFormDuration, [] {}, [self](bool) {
        if (!self)
            return;
        self->cameraView()->touch().setIsPanEnable(false);
        self->remoteView()->touch().setIsPanEnable(false);
        if (self->m_window)
            self->m_window->setRecognizersEnabled(true);
        self->smallZoomBtn()->show();
        self->smallZoomBtn()->raise();
        self->schedule(QStringLiteral("didSmallStateHideMenuView"), kSmallButtonsAutoHide,
                       &KVFaceTimeController::didSmallStateHideMenuView);
        if (!self->isDisplayVideoStatus())
            self->updateCaptureDisplayWithChangeSide(true);
    }));
}

void KVFaceTimeController::dropVoiceGrideView()
{
    if (m_voiceGrideView) {
        m_voiceGrideView->hide();
        m_voiceGrideView->deleteLater();
        m_voiceGrideView = nullptr;
    }
}

void KVFaceTimeController::dropVideoViews()
{
    for (QWidget *w : {static_cast<QWidget *>(m_cameraView.data()), static_cast<QWidget *>(m_remoteView.data())}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    m_cameraView = nullptr;
    m_remoteView = nullptr;
}

void KVFaceTimeController::updateCaptureDisplayWithChangeSide(bool)
{
    updateInfoView();
    const bool mine = m_call->isMySideVideoOpen(), other = m_call->isOtherSideVideoOpen();
    if (!mine && !other) {
        cancelDelayed(QStringLiteral("didSmallStateHideMenuView"));
        cancelDelayed(QStringLiteral("didHideMenuView"));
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
            if (m_window && m_window->width() != 69 && m_lastCameraRect.width() == 69)
                target = m_lastCameraRect;
            face->setTitle(m_container->facetimeChatTime());
            if (m_window)
                m_animations.append(animateFrame(m_window, target, kPlaceDuration));
        }
        dropVideoViews();
    } else {
        if (infoView()->status() == 2)
            infoView()->hide();
        QNAssistiveTouchView *camera = cameraView();
        QNRTCVideoAssistiveTouchView *remote = remoteView();
        if (!m_isSpreadFullScreen) {
            QRectF target = defaultSmallVideoFrame();
            if (m_window && m_window->width() != 90 && m_lastCameraRect.width() == 90)
                target = m_lastCameraRect;
            if (m_window)
                m_animations.append(animateFrame(m_window, target, kPlaceDuration));
            dropVoiceGrideView();
            infoView()->hide();
            camera->touch().setIsPanEnable(false);
            remote->touch().setIsPanEnable(false);
            smallZoomBtn()->show();
            schedule(QStringLiteral("didSmallStateHideMenuView"), kSmallButtonsAutoHide,
                     &KVFaceTimeController::didSmallStateHideMenuView);
            if (other) {
                remote->setGeometry(kLargeInSmall.toRect());
                remote->show();
                camera->setFrame(kInsetInSmall);
                camera->setVisible(mine);
                if (!isMyCameraOnFront())
                    exchangeCameraViewIndex();
            } else {
                const bool wasOnTop = isMyCameraOnFront();
                camera->setFrame(kLargeInSmall);
                camera->show();
                remote->setGeometry(kInsetInSmall.toRect());
                remote->hide();
                if (wasOnTop)
                    exchangeCameraViewIndex();
            }
        } else if (other) {
            if (mine) {
                remote->setGeometry(screenBounds().toRect());
                camera->setFrame(currentSmallViewFrame());
                camera->show();
            } else {
                if (remote->width() != screenSize().width())
                    remote->setGeometry(screenBounds().toRect());
                if (camera->width() != 90)
                    camera->setFrame(currentSmallViewFrame());
                camera->hide();
            }
            remote->show();
            camera->touch().setIsPanEnable(true);
            remote->touch().setIsPanEnable(false);
            if (!isMyCameraOnFront())
                exchangeCameraViewIndex();
        } else {
            remote->touch().setIsPanEnable(true);
            camera->touch().setIsPanEnable(false);
            if (!(!isMyCameraOnFront() && camera->width() == screenSize().width())) {
                const QRectF small = currentSmallViewFrame();
                camera->setFrame(screenBounds());
                remote->setGeometry(small.toRect());
                exchangeCameraViewIndex();
            }
            camera->show();
            remote->hide();
        }
    }
    bringOverlaysToFront();
    menuView()->configMenuViewStatus(panelStateForStatus(), m_call->isMySideVideoOpen(), m_call->isOtherSideVideoOpen());
}

void KVFaceTimeController::configConnectedState()
{
    if (isDisplayVideoStatus()) {
        remoteView()->blurImageView()->show();
        menuView()->configMenuViewStatus(m_call->isMySideVideoOpen() ? 5 : 2, m_call->isMySideVideoOpen(), m_call->isOtherSideVideoOpen());
        if (m_isSpreadFullScreen)
            schedule(QStringLiteral("didHideMenuView"), kOverlayAutoHide, &KVFaceTimeController::didHideMenuView);
        exchangeCameraViewIndex();
    } else {
        menuView()->configMenuViewStatus(m_call->isMySideVideoOpen() ? 5 : 2, m_call->isMySideVideoOpen(), m_call->isOtherSideVideoOpen());
    }
    cameraView()->setFrame(defaultSmallVideoFrame());
    // A voice call has no picture of its own to show there (an empty preview is a black box);
    // turning the camera on lays the preview out again.
    if (!isDisplayVideoStatus())
        cameraView()->hide();
    infoView()->lower();
    blurImageView()->lower();
    cameraView()->touch().setIsPanEnable(true);
}

void KVFaceTimeController::operateMenuContainerIsDisplay(bool display, bool animated)
{
    m_menuDisplaying = display;
    cancelDelayed();
    const double duration = animated ? kOverlayDuration : 0;
    KVFaceTimeMenuContainerView *container = m_container;
    QPointer<KVFaceTimeController> self(this);
    const auto done = [self](bool) {
        if (!self || !self->m_container)
            return;
        self->m_container->setVisible(self->m_menuDisplaying);
        self->m_container->setAlpha(1.0);
        self->m_container->setScale(1.0);
    };
    if (display) {
        setStatusBarHidden(false);
        container->setScale(1.2);
        container->show();
        container->raise();
        const double fromAlpha = container->alpha();
        m_animations.append(Animation::animate(
            duration,
            [self, fromAlpha](double t) {
                if (!self || !self->m_container)
                    return;
                self->m_container->setScale(1.2 - 0.2 * t);
                self->m_container->setAlpha(fromAlpha + (1 - fromAlpha) * t);
            },
            done));
        if (isDisplayVideoStatus() && m_isSpreadFullScreen && infoView()->status() == 2)
            schedule(QStringLiteral("didHideMenuView"), kOverlayAutoHide, &KVFaceTimeController::didHideMenuView);
        return;
    }
    setStatusBarHidden(true);
    container->setScale(1.0);
    m_animations.append(Animation::animate(
        duration,
        [self](double t) {
            if (!self || !self->m_container)
                return;
            self->m_container->setAlpha(1 - t);
            self->m_container->setScale(1.0 + 0.2 * t);
        },
        done));
}

void KVFaceTimeController::didHideMenuView() { operateMenuContainerIsDisplay(false, true); }

void KVFaceTimeController::didSmallStateHideMenuView()
{
    QPointer<QWidget> inset = m_call->isOtherSideVideoOpen() ? static_cast<QWidget *>(cameraView()) : remoteView();
    QPointer<Button> zoom = smallZoomBtn();
    auto *insetView = qobject_cast<View *>(inset.data());
    m_animations.append(Animation::animate(
        kOverlayDuration,
        [zoom, insetView, inset](double t) {
            if (zoom)
                zoom->setAlpha(1 - t);
            if (inset && insetView)
                insetView->setAlpha(1 - t);
        },
        [zoom, insetView, inset](bool) {
            if (zoom) {
                zoom->hide();
                zoom->setAlpha(1);
            }
            if (inset) {
                inset->hide();
                if (insetView)
                    insetView->setAlpha(1);
            }
        }));
}
