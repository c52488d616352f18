#pragma once

#include "KVContactItem.h"
#include "KVFaceTimeConfig.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <optional>

#include "KVPlainCallWindow.h"

// The call manager: the one call window, the flag through which the rest of the app knows that
// a call is on screen, and the pre-call check of the phone's call state, camera and microphone.
// Made at start-up, when it tells the pushed-message parser how to ask for the flag and starts
// listening for sign-outs (which end a call at once). Main thread, but for
// isFacetimeDisplaying, which the parser reads from its queue.
//
// Until the call screen exists, a call opens a plain call window that shows the call's
// configuration and a hang-up button.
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

    // Opens a call window for the call, or when one is already open brings it back and ignores
    // the arguments. The originator's window slides down over the screen in 0.3 s.
    void showFacetimeViewWithChatUser(const KVContactItemPtr &chatUser, bool isOriginator, qint64 facetimeType,
                                      const std::optional<KVFaceTimeConfig> &config);
    // Ends the call: the flag is cleared and the window goes (the delay is the call screen's).
    void hideFacetimeViewWithDelay(bool delay);
    // Hides and drops the window, then announces that the call list changed (posted on the
    // main queue right after the present work).
    void removeFacetimeWindow();

    KVPlainCallWindow *curFaceTimeWindow() const { return m_window; }
    // What the open call was given (none without a window).
    std::optional<KVFaceTimeConfig> currentConfig() const;

private:
    KVFaceTimeManager();
    void existCurrentAccountNoti();
    void cameraAuthorized(const AuthCompletion &complite, bool displayError);

    std::atomic<bool> m_facetimeDisplaying{false};
    QPointer<KVPlainCallWindow> m_window;
};
