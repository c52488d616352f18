#pragma once

#include "KVCall.h"
#include "KVCallFlowLinks.h"
#include "KVContactItem.h"
#include "KVFaceTimeConfig.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>

#include "KVSuspendFaceTimeWindow.h"

namespace platform {
class NotificationCenter;
}
class KVAccountCalls;
class KVCallMiniView;
class KVCallMiniViewPopup;
class KVFaceTimeController;

// The call manager: the one call window, the flag through which the rest of the app knows that
// a call is on screen, and the pre-call check of the phone's call state, camera and microphone.
// The call, its window, the banner and the flag are the signed-in account's (KVAccountCalls, in
// its account session): the manager reaches the current session's, so a sign-out, which ends
// the session, ends a call in progress at once and the next account finds none. What it does
// for the account's calls is theirs: its own functions of it are one-line forwards. Made at
// start-up, when it tells the pushed-message parser how to ask for the flag and starts listening
// for the sign-out notices (which end a call and take the banner away at once). Main thread, but
// for callList.
//
// A call (KVCall) shows in its call window (a layer of the app's window) with the call screen as
// root.
class KVFaceTimeManager {
public:
    // The pre-call check's answers.
    enum AuthStatus : qint64 { AuthStatusAllowed = 0, AuthStatusRefused = 1, AuthStatusPhoneCall = 2 };
    // Call kinds.
    enum FacetimeType : qint64 { FacetimeTypeVideo = KVCall::FacetimeTypeVideo, FacetimeTypeVoice = KVCall::FacetimeTypeVoice };
    using AuthCompletion = std::function<void(qint64 status)>;

    static KVFaceTimeManager &sharedManager();

    // True from the moment a call screen is made until the call ends or a sign-out hides it.
    bool isFacetimeDisplaying() const;
    void setFacetimeDisplaying(bool displaying);

    // The pre-call check; the completion runs exactly once, on the main thread: 2 when the
    // phone has a call in progress, 1 when the camera or the microphone is denied or refused
    // when asked, 0 when both may be used (a restricted camera or microphone counts as
    // allowed). A state not yet determined is asked for, the camera first. With displayError
    // the reason is shown in an alert on the topmost screen. A known answer comes before the
    // call returns (and before the alert shows); an asked one later.
    void configAuthStatusWithComplite(AuthCompletion complite, bool displayError);

    // Opens a call window with a new call screen, or when one is already open brings it back to
    // full screen and ignores the arguments; while the banner announces a call it does nothing.
    // The window is made one screen above the screen; the originator's slides down over it in
    // 0.3 s, after which its recognizers are off and the screen is given its window; a callee's
    // stays above and the banner is shown. A window still leaving from the last call goes at
    // once with its screen (the call list is announced as changed), so that nothing of the old
    // call can reach the new one.
    void showFacetimeViewWithChatUser(const KVContactItemPtr &chatUser, bool isOriginator, qint64 facetimeType,
                                      const std::optional<KVFaceTimeConfig> &config);
    // Ends the call: the banner goes, the flag is cleared and the call screen is told to end
    // with the delay flag (it removes the window through removeFacetimeWindow).
    void hideFacetimeViewWithDelay(bool delay);
    // Hides and drops the window, then announces that the call list changed (posted on the
    // main queue right after the present work).
    void removeFacetimeWindow();

    KVSuspendFaceTimeWindow *curFaceTimeWindow() const;

    // The incoming-call banner (KVCallMiniView) in its pop-up view at the top of the app window,
    // over the call window: any banner shown before goes at once. A tap on the banner brings
    // the call window over the screen (0.3 s, then its recognizers off); the pick-up does the
    // same after the call screen's pick-up, and ends editing; the hang-up lets the banner leave
    // (0.25 s) and hangs up through the call screen. The banner goes at once for a tap or a
    // pick-up.
    void displayCallMiniViewWithUser(const KVContactItemPtr &user, bool isVideo);
    // Takes the banner away (in 0.25 s, or at once) and forgets it, when there is one.
    void hideQuickEntryViewWithAnimated(bool animated);
    // The banner's pick-up button turns to the voice one, when a banner is shown.
    void updateQuickEntryViewToAudioType();
    // The banner's pop-up view and the banner: set while the banner is on screen (a pop-up view
    // swiped away reads empty once it has gone).
    KVCallMiniViewPopup *miniPopView() const;
    KVCallMiniView *callMiniView() const;

    // The incoming path (nothing in the app starts it): the announcement is kept in callList,
    // then the room service is asked whether a call waits for the signed-in user. When one does
    // and no call is on screen, the pre-call check runs with its alerts: refused, the caller is
    // told the user is busy; allowed, the call opens as a callee (the window above the screen,
    // the banner shown), a second later when a call window is still leaving. The answer arrives
    // on the framework's thread and is taken to the main thread first; an answer for an account
    // that has signed out (or changed) meanwhile is dropped.
    void checkFacetimeStatusWithGuid(const QString &guid, qint64 msgid);
    // The announcements of incoming calls, in order ("guid", "msgid" as decimal text); it only
    // grows. Any thread.
    QList<QJsonObject> callList() const;
    // The busy report to a caller: handed to the call screen's, which sends nothing; the title is
    // unused.
    void closeFacetimeWithFromId(qint64 fromId, bool isVideoCall, const QString &facetimeSip, const QString &guid,
                                 const QString &title);
    // Offered with the busy report; does nothing.
    void displayOfflineHangupMessageWithFromId(qint64 fromId, bool isVideoCall, const QString &guid, const QVariant &time);

private:
    // The call links: what each new call is made with (the application object's); the flow's
    // links: what its call screens and the prompt of a used-up balance open the recharge screen
    // with.
    KVFaceTimeManager(platform::NotificationCenter &center, std::function<KVCallLinks()> callLinks,
                      KVCallFlowLinks flowLinks);
    void existCurrentAccountNoti();
    void cameraAuthorized(const AuthCompletion &complite, bool displayError);
    void incomingCallAnswered(qint64 askedUid, qint64 callerId, qint64 kind, const QString &callId);

    platform::NotificationCenter &m_center; // the sign-out notices; the call list's changes
    const std::function<KVCallLinks()> m_callLinks;
    const KVCallFlowLinks m_flowLinks;
    mutable std::mutex m_callListLock;
    QList<QJsonObject> m_callList;
};
