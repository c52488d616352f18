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
    signOut();
    m_bannerSlide.cancel();
    // A window still sliding up goes when it is out of sight (through the manager, which finds
    // it no longer this account's); its call goes with it.
    m_call.reset();
}

KVFaceTimeController *KVAccountCalls::currentController()
{
    const KVAccountCalls *c = currentIfMade();
    return c ? c->controller() : nullptr;
}

KVCall *KVAccountCalls::currentCall()
{
    const KVAccountCalls *c = currentIfMade();
    return c ? c->call() : nullptr;
}

std::optional<KVFaceTimeConfig> KVAccountCalls::currentConfig()
{
    const KVAccountCalls *c = currentIfMade();
    if (c && c->window() && c->call())
        return c->call()->config();
    return std::nullopt;
}

void KVAccountCalls::headsetDidChange(bool plugged)
{
    if (KVCall *call = currentCall())
        call->headsetDidChange(plugged);
}

void KVAccountCalls::callWindowGone(KVSuspendFaceTimeWindow *window)
{
    KVAccountCalls *c = currentIfMade();
    if (!c) {
        // A window of an account that has signed out, at the end of its slide.
        if (window) {
            window->QWidget::hide();
            window->deleteLater();
        }
        announceCallListChange();
        return;
    }
    const bool newer = window && c->window() && c->window() != window;
    c->removeWindow(window);
    if (!newer)
        c->setFacetimeDisplaying(false);
}

void KVAccountCalls::signOut()
{
    incomingOpen.cancel();
    hide(false);
    hideBanner(false);
}

void KVAccountCalls::quit()
{
    incomingOpen.cancel();
    if (m_call)
        m_call->hideFacetimeViewWithDelay(false);
}

KVFaceTimeController *KVAccountCalls::controller() const { return callScreenOf(m_window); }

void KVAccountCalls::showCall(std::shared_ptr<KVCall> call, const KVCallFlowLinks &links)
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
    // As the call closes no call is on screen any more and its banner goes (told before its
    // screen hears of it).
    QObject::connect(m_call.get(), &KVCall::willClose, &m_observing, [this] {
        m_displaying = false;
        hideBanner(false);
    });
    auto *screen = new KVFaceTimeController(m_call, links);
    screen->windowGone = [](KVSuspendFaceTimeWindow *window) { callWindowGone(window); };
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

    // The banner announces the call of the window open now, and follows it.
    const QPointer<KVSuspendFaceTimeWindow> window(m_window);
    const QPointer<KVCall> call(m_call.get());
    if (call) {
        const QPointer<KVCallMiniView> shown(banner);
        QObject::connect(call, &KVCall::switchedToVoice, &m_observing, [this, shown](bool byPeer) {
            // The peer switched: the pick-up turns to the voice one while this banner shows.
            if (byPeer && shown && m_callMiniView == shown)
                bannerToVoice();
        });
    }
    banner->clickMiniViewBlock = [this, window] {
        hideBanner(false);
        m_bannerSlide.cancel();
        m_bannerSlide = bringCallWindowOver(window, false);
    };
    banner->clickPickupBtnBlock = [this, window, call] {
        hideBanner(false);
        if (call)
            call->clickPickUpBtn();
        m_bannerSlide.cancel();
        m_bannerSlide = bringCallWindowOver(window, true);
    };
    banner->clickHangupBtnBlock = [this, call] {
        hideBanner(true);
        if (call)
            call->clickHangUpBtn();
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
