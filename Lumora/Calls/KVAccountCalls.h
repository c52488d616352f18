#pragma once

#include "KVCall.h"

#include <platform/Cancelable.h>

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class KVCallMiniView;
class KVCallMiniViewPopup;
class KVFaceTimeController;
class KVSuspendFaceTimeWindow;

// The signed-in account's calls: whether a call is in progress, the call on screen with its
// window (the call screen its root), and the incoming-call banner. Owned by the account session
// (KVAccountSession::owned), so the next account finds none of it: as the session ends, a call
// in progress ends at once (media closed, the banner gone, the window removed, sliding up first
// in full screen) and the call goes with its window. The call manager reaches it for the current
// session. Main thread.
class KVAccountCalls {
public:
    KVAccountCalls() = default;
    ~KVAccountCalls();
    KVAccountCalls(const KVAccountCalls &) = delete;
    KVAccountCalls &operator=(const KVAccountCalls &) = delete;

    // True from the moment a call screen is made until the call ends or a sign-out hides it.
    bool isFacetimeDisplaying() const { return m_displaying; }
    void setFacetimeDisplaying(bool displaying) { m_displaying = displaying; }

    // Opens a call (see KVFaceTimeManager::showFacetimeViewWithChatUser) with the call's links;
    // its screen hands back the window it ended in through windowGone (main thread).
    void showCall(std::shared_ptr<KVCall> call, std::function<void(KVSuspendFaceTimeWindow *)> windowGone);
    // Ends the call: the banner goes, the flag is cleared and the call is told to end with the
    // delay flag (its screen then removes the window through removeWindow).
    void hide(bool delay);
    // Hides and drops the window (none: the current one); the current one takes its call along.
    void removeWindow(KVSuspendFaceTimeWindow *window);

    KVSuspendFaceTimeWindow *window() const { return m_window; }
    KVFaceTimeController *controller() const;
    KVCall *call() const { return m_call.get(); }

    void displayBanner(const KVContactItemPtr &user, bool isVideo);
    void hideBanner(bool animated);
    void bannerToVoice();
    KVCallMiniViewPopup *miniPopView() const;
    KVCallMiniView *callMiniView() const;

    // What a call of this account does as it ends (the flag cleared, the banner gone) and when
    // the peer switches to voice (the banner's pick-up turns to voice): nothing once this
    // account's calls have gone.
    std::function<void()> endingLink();
    std::function<void()> peerSwitchedToVoiceLink();

    // An incoming call waits its turn (a leaving window's second); the sign-out drops it.
    platform::Cancelable incomingOpen;

private:
    void dropWindow(KVSuspendFaceTimeWindow *window);

    bool m_displaying = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<KVCall> m_call;
    QPointer<KVSuspendFaceTimeWindow> m_window;
    platform::Cancelable m_slide;
    platform::Cancelable m_bannerSlide;
    QPointer<KVCallMiniViewPopup> m_miniPopView;
    QPointer<KVCallMiniView> m_callMiniView;
};
