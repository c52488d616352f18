#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "TextInput.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

namespace platform PLATFORM_EXPORT {

class KeyboardHostView;

// Posted on the main thread with no object. User info: the keyboard's frame before and after
// the move (QRectF, window coordinates), the move's duration in seconds and its curve.
inline const QString KeyboardWillShowNotification = QStringLiteral("UIKeyboardWillShowNotification");
inline const QString KeyboardWillHideNotification = QStringLiteral("UIKeyboardWillHideNotification");
// Posted right after each will-show and will-hide, with the same user info.
inline const QString KeyboardWillChangeFrameNotification = QStringLiteral("UIKeyboardWillChangeFrameNotification");
inline const QString KeyboardFrameBeginUserInfoKey = QStringLiteral("UIKeyboardFrameBeginUserInfoKey");
inline const QString KeyboardFrameEndUserInfoKey = QStringLiteral("UIKeyboardFrameEndUserInfoKey");
inline const QString KeyboardAnimationDurationUserInfoKey = QStringLiteral("UIKeyboardAnimationDurationUserInfoKey");
inline const QString KeyboardAnimationCurveUserInfoKey = QStringLiteral("UIKeyboardAnimationCurveUserInfoKey");

// The stand-in for the phone's soft keyboard. While a text input is first responder, a
// KeyboardHostView stands along the bottom of the screen with the input's accessory view on
// top, so screens lay themselves out around it as they would on the phone; the typing itself
// comes from the machine's keyboard. Showing it (or changing its height) posts will-show,
// hiding it posts will-hide, each with the frames. Main thread only.
//
// The host view lives in the root view of the last window, where the keyboard-height lookup of
// the base library finds it; hostContainer() is the one place that decides this.
class Keyboard {
public:
    static Keyboard &shared();

    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7; // the keyboard's own curve on the phone

    // The text input that is first responder, or none.
    TextInput *firstResponder() const { return m_first; }

    bool isVisible() const { return m_first != nullptr; }
    // Where the keyboard stands, accessory view included, in window coordinates; empty while
    // hidden. During a move this is already the frame the move ends at.
    QRectF frame() const;
    // The height of the keys of a keyboard type on the device's screen (the part under the
    // accessory view), bottom safe area included.
    static double heightForKeyboardType(KeyboardType type);

    // The view on screen while the keyboard shows, or none.
    KeyboardHostView *hostView() const;

    // Keyboard tracking: the handler gets the keyboard's frame in the view's coordinates at the
    // start of every move and at each step of it, with whether the keyboard is opening (showing
    // or changing height) or closing. Main thread; the handler runs on it. A handler whose view
    // has gone is skipped; remove it with the token.
    using TrackingToken = quint64;
    using TrackingHandler = std::function<void(const QRectF &frameInView, bool opening, bool closing)>;
    TrackingToken addTracking(QWidget *view, TrackingHandler handler);
    void removeTracking(TrackingToken token);

private:
    friend class TextInput;
    Keyboard() = default;

    // The input becomes first responder; the one before it ends editing without the keyboard
    // going away.
    void setFirstResponder(TextInput *input);
    // Shows the keyboard for the first responder (again, when its traits changed), or hides it
    // when there is none.
    void update();

    // Where the host view goes: the root view of the keyboard's own window, made over the
    // app's window (the last other window), or none without one.
    QWidget *hostContainer();
    // The keyboard's window takes touches and draws only where the keyboard stands.
    void updateWindowMask();
    void show(TextInput *input);
    void hide();
    void moveHost(const QRectF &from, const QRectF &to, bool removeWhenDone);
    void post(const QString &name, const QRectF &begin, const QRectF &end);
    void track(const QRectF &frameInHost, bool opening);

    struct Tracking {
        TrackingToken token;
        QPointer<QWidget> view;
        TrackingHandler handler;
    };
    std::vector<Tracking> m_tracking;
    TrackingToken m_nextTracking = 0;

    TextInput *m_first = nullptr;
    QPointer<class Window> m_window;
    QPointer<KeyboardHostView> m_host;
    QPointer<QWidget> m_accessoryShown;
    QRectF m_frame;
    Cancelable m_motion;
};

} // namespace platform
