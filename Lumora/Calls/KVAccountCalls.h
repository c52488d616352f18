#pragma once

#include "KVCall.h"
#include "KVCallFlowLinks.h"

#include <platform/Cancelable.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class KVCallMiniView;
class KVCallMiniViewPopup;
class KVFaceTimeController;
class KVSuspendFaceTimeWindow;

// The signed-in account's calls: whether a call is in progress, the call on screen with its
// window (the call screen its root), and the incoming-call banner. One of the account's services
// (KVAccountServices, which go with its session), so the next account finds none of it: as the session ends, a call
// in progress ends at once (media closed, the banner gone, the window removed, sliding up first
// in full screen) and the call goes with its window. The call manager reaches it for the current
// session, and so does the rest of the app (current()). It observes its call (the flag, the
// banner) beside the call screen. Main thread.
class KVAccountCalls {
public:
    KVAccountCalls() = default;
    ~KVAccountCalls();

    // The current account session's calls: made on first use, or none when not made yet.
    static KVAccountCalls &current();
    static KVAccountCalls *currentIfMade();
    // The current session's call screen, call and what the open call was given (none without a
    // window).
    static KVFaceTimeController *currentController();
    static KVCall *currentCall();
    static std::optional<KVFaceTimeConfig> currentConfig();
    // A headset came or went (the framework's report, taken to the main thread): the call in
    // progress hears of it.
    static void headsetDidChange(bool plugged);
    // A call's screen has gone out of sight in `window`: the window goes (also when its account
    // has signed out meanwhile), and the flag is cleared unless a newer call has a window of its
    // own by now.
    static void callWindowGone(KVSuspendFaceTimeWindow *window);

    // The account signs out (the sign-out's notices, the session's end): a call in progress
    // ends at once, its window removed, a waiting incoming call and the banner dropped.
    void signOut();
    // The app quits: a call in progress ends at once (its camera, microphone and link stop); what
    // else is on screen stays for the app's own end.
    void quit();
    KVAccountCalls(const KVAccountCalls &) = delete;
    KVAccountCalls &operator=(const KVAccountCalls &) = delete;

    // True from the moment a call screen is made until the call ends or a sign-out hides it.
    bool isFacetimeDisplaying() const { return m_displaying; }
    void setFacetimeDisplaying(bool displaying) { m_displaying = displaying; }

    // Opens a call (see KVFaceTimeManager::showFacetimeViewWithChatUser) on a call screen made
    // with the links; the screen hands back the window it ended in to callWindowGone.
    void showCall(std::shared_ptr<KVCall> call, const KVCallFlowLinks &links);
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

    // An incoming call waits its turn (a leaving window's second); the sign-out drops it.
    platform::Cancelable incomingOpen;

private:
    void dropWindow(KVSuspendFaceTimeWindow *window);

    bool m_displaying = false;
    // The context of this account's observations of its calls: they end with it.
    QObject m_observing;
    std::shared_ptr<KVCall> m_call;
    QPointer<KVSuspendFaceTimeWindow> m_window;
    platform::Cancelable m_slide;
    platform::Cancelable m_bannerSlide;
    QPointer<KVCallMiniViewPopup> m_miniPopView;
    QPointer<KVCallMiniView> m_callMiniView;
};
