#include "KVAccountCalls.h"

#include "KVCallGeometry.h"
#include "KVCallMiniView.h"
#include "KVCallMiniViewPopup.h"
#include "KVFaceTimeController.h"
#include "KVNotificationNames.h"
#include "KVSuspendFaceTimeWindow.h"

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/PopupLayer.h>
#include <platform/ui/TextInput.h>
#include <platform/ui/Window.h>

using namespace platform;

namespace {
void announceCallListChange()
{
    mainQueue().async([] { NotificationCenter::defaultCenter().post(KVMessageCenterOfRefreshCallListNotification); });
}

// Brings a call window over the screen, then turns its recognizers off.
Cancelable bringCallWindowOver(const QPointer<KVSuspendFaceTimeWindow> &window, bool endEditing)
{
    if (!window)
        return {};
    return callgeometry::animateFrame(window, callgeometry::screenBounds(), KVSuspendFaceTimeWindow::kSpreadDuration,
                                      [window, endEditing] {
                                          if (window)
                                              window->setRecognizersEnabled(false);
                                          if (endEditing)
                                              platform::endEditing(Window::keyWindow());
                                      });
}

KVFaceTimeController *callScreenOf(const QPointer<KVSuspendFaceTimeWindow> &window)
{
    return window ? qobject_cast<KVFaceTimeController *>(window->rootViewController()) : nullptr;
}
} // namespace

KVAccountCalls::~KVAccountCalls()
{
    // The account signs out: a call in progress ends at once, as for the sign-out's notice.
    incomingOpen.cancel();
    hide(false);
    hideBanner(false);
    m_bannerSlide.cancel();
    // A window still sliding up goes when it is out of sight (through the manager, which finds
    // it no longer this account's); its call goes with it.
    m_call.reset();
}

std::function<void()> KVAccountCalls::endingLink()
{
    return [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock())
            return;
        m_displaying = false;
        hideBanner(false);
    };
}

std::function<void()> KVAccountCalls::peerSwitchedToVoiceLink()
{
    return [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            bannerToVoice();
    };
}

KVFaceTimeController *KVAccountCalls::controller() const { return callScreenOf(m_window); }

void KVAccountCalls::showCall(std::shared_ptr<KVCall> call, std::function<void(KVSuspendFaceTimeWindow *)> windowGone)
{
    if (m_window) {
        // The last call's window is still leaving: it goes now, so that nothing of that call
        // (its delayed removal, its flag) can reach this one.
        m_slide.cancel();
        KVSuspendFaceTimeWindow *leaving = m_window;
        m_window = nullptr;
        dropWindow(leaving);
    }
    m_displaying = true;
    m_call = std::move(call);
    auto *screen = new KVFaceTimeController(m_call);
    screen->windowGone = std::move(windowGone);
    const QSizeF size = callgeometry::screenSize();
    m_window = new KVSuspendFaceTimeWindow(QRectF(0, -size.height(), size.width(), size.height()), screen);
    m_window->show();
    if (!m_call->isOriginator()) {
        screen->setFaceTimeWindow(m_window);
        displayBanner(m_call->chatUser(), m_call->facetimeType() == KVCall::FacetimeTypeVideo);
        return;
    }
    QPointer<KVSuspendFaceTimeWindow> window(m_window);
    QPointer<KVFaceTimeController> guard(screen);
    m_slide.cancel();
    m_slide = callgeometry::animateFrame(m_window, callgeometry::screenBounds(), 0.3, [window, guard] {
        if (!window)
            return;
        window->setRecognizersEnabled(false);
        if (guard)
            guard->setFaceTimeWindow(window);
    });
}

void KVAccountCalls::hide(bool delay)
{
    hideBanner(false);
    m_displaying = false;
    if (m_window && m_call)
        m_call->hideFacetimeViewWithDelay(delay);
}

void KVAccountCalls::removeWindow(KVSuspendFaceTimeWindow *window)
{
    if (window && window != m_window) {
        window->QWidget::hide();
        window->deleteLater();
        announceCallListChange();
        return;
    }
    m_slide.cancel();
    if (m_window) {
        m_window->QWidget::hide();
        m_window->deleteLater();
        m_window = nullptr;
    }
    m_call.reset();
    announceCallListChange();
}

void KVAccountCalls::dropWindow(KVSuspendFaceTimeWindow *window)
{
    // At once, with its call screen: its delayed work is cancelled as it goes.
    window->QWidget::hide();
    delete window;
    announceCallListChange();
}

// ---- The incoming-call banner ----

void KVAccountCalls::displayBanner(const KVContactItemPtr &user, bool isVideo)
{
    if (m_miniPopView)
        m_miniPopView->dismissAnimated(false);
    m_miniPopView = nullptr;
    m_callMiniView = nullptr;
    Window *host = Window::appDelegateWindow() ? Window::appDelegateWindow() : Window::keyWindow();
    if (!host)
        return;
    const QSizeF screen = callgeometry::screenSize();
    auto *banner = new KVCallMiniView(QRectF(8, 0, screen.width() - 16, 102), user, isVideo);
    banner->setBackgroundColor(QColor(0x33, 0x33, 0x33));
    banner->setBorderColor(Qt::transparent);
    banner->setCornerRadius(10);
    auto *popup = new KVCallMiniViewPopup(banner, callgeometry::statusBarHeight() + 2, popupLayer(host));

    // The banner announces the call of the window open now.
    const QPointer<KVSuspendFaceTimeWindow> window(m_window);
    banner->clickMiniViewBlock = [this, window] {
        hideBanner(false);
        m_bannerSlide.cancel();
        m_bannerSlide = bringCallWindowOver(window, false);
    };
    banner->clickPickupBtnBlock = [this, window] {
        hideBanner(false);
        if (KVFaceTimeController *screen = callScreenOf(window))
            screen->clickPickUpBtn();
        m_bannerSlide.cancel();
        m_bannerSlide = bringCallWindowOver(window, true);
    };
    banner->clickHangupBtnBlock = [this, window] {
        hideBanner(true);
        if (KVFaceTimeController *screen = callScreenOf(window))
            screen->clickHangUpBtn();
    };
    m_callMiniView = banner;
    m_miniPopView = popup;
    popup->showAnimated(true);
}

KVCallMiniViewPopup *KVAccountCalls::miniPopView() const { return m_miniPopView; }
KVCallMiniView *KVAccountCalls::callMiniView() const { return m_callMiniView; }

void KVAccountCalls::hideBanner(bool animated)
{
    if (m_miniPopView)
        m_miniPopView->dismissAnimated(animated);
    m_miniPopView = nullptr;
    m_callMiniView = nullptr;
}

void KVAccountCalls::bannerToVoice()
{
    if (m_miniPopView && m_callMiniView)
        m_callMiniView->updateToAudioStatus();
}
