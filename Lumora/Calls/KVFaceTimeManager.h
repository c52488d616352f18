#pragma once

#include "KVContactItem.h"
#include "KVFaceTimeConfig.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <optional>

#include "KVSuspendFaceTimeWindow.h"

class KVFaceTimeController;

// The call manager: the one call window, the flag through which the rest of the app knows that
// a call is on screen, and the pre-call check of the phone's call state, camera and microphone.
// Made at start-up, when it tells the pushed-message parser how to ask for the flag and starts
// listening for sign-outs (which end a call at once). Main thread, but for
// isFacetimeDisplaying, which the parser reads from its queue.
//
// A call shows in its call window (a layer of the app's window) with the call screen as root.
class KVFaceTimeManager {
public:
    // The pre-call check's answers.
    enum AuthStatus : qint64 { AuthStatusAllowed = 0, AuthStatusRefused = 1, AuthStatusPhoneCall = 2 };
    // Call kinds.
    enum FacetimeType : qint64 { FacetimeTypeVideo = 0, FacetimeTypeVoice = 1 };
    using AuthCompletion = std::function<void(qint64 status)>;

    static KVFaceTimeManager &sharedManager();

    // True from the moment a call screen is made until the call ends or a sign-out hides it.
    bool isFacetimeDisplaying() const { return m_facetimeDisplaying.load(); }
    void setFacetimeDisplaying(bool displaying) { m_facetimeDisplaying = displaying; }

    // The pre-call check; the completion runs exactly once, on the main thread: 2 when the
    // phone has a call in progress, 1 when the camera or the microphone is denied or refused
    // when asked, 0 when both may be used (a restricted camera or microphone counts as
    // allowed). A state not yet determined is asked for, the camera first. With displayError
    // the reason is shown in an alert on the topmost screen. A known answer comes before the
    // call returns (and before the alert shows); an asked one later.
    void configAuthStatusWithComplite(AuthCompletion complite, bool displayError);

    // Opens a call window with a new call screen, or when one is already open brings it back to
    // full screen and ignores the arguments. The window is made one screen above the screen;
    // the originator's slides down over it in 0.3 s, after which its recognizers are off and
    // the screen is given its window; a callee's stays above (the banner brings it).
    void showFacetimeViewWithChatUser(const KVContactItemPtr &chatUser, bool isOriginator, qint64 facetimeType,
                                      const std::optional<KVFaceTimeConfig> &config);
    // Ends the call: the banner goes, the flag is cleared and the call screen is told to end
    // with the delay flag (it removes the window through removeFacetimeWindow).
    void hideFacetimeViewWithDelay(bool delay);
    // Hides and drops the window, then announces that the call list changed (posted on the
    // main queue right after the present work).
    void removeFacetimeWindow();
    // The same for the window a call screen ends in: a call started while that window was on
    // its way out has a window of its own, which stays.
    void removeFacetimeWindow(KVSuspendFaceTimeWindow *window);

    KVSuspendFaceTimeWindow *curFaceTimeWindow() const { return m_window; }
    // The call screen of the window (none without a window).
    KVFaceTimeController *currentController() const;

    // The incoming-call banner's operations: they come with the banner and do nothing yet.
    void displayCallMiniViewWithUser(const KVContactItemPtr &user, bool isVideo) { Q_UNUSED(user); Q_UNUSED(isVideo); }
    void hideQuickEntryViewWithAnimated(bool animated) { Q_UNUSED(animated); }
    void updateQuickEntryViewToAudioType() {}
    QWidget *miniPopView() const { return nullptr; }
    // What the open call was given (none without a window).
    std::optional<KVFaceTimeConfig> currentConfig() const;

private:
    KVFaceTimeManager();
    void existCurrentAccountNoti();
    void cameraAuthorized(const AuthCompletion &complite, bool displayError);

    std::atomic<bool> m_facetimeDisplaying{false};
    QPointer<KVSuspendFaceTimeWindow> m_window;
    platform::Cancelable m_slide;
};
