#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/Geometry.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Window.h>

#include <QPointF>
#include <QPointer>

#include <functional>

namespace platform {
class ViewController;
} // namespace platform

// The window a call is shown in: a layer of the app's one window (a phone has one screen), so
// the call stays over whatever the user opens meanwhile. While the call screen keeps it small,
// the user drags it inside the hover margins; on lifting the finger it glides to the nearer
// side (the right one when exactly in the middle); a tap spreads it to full screen. It never
// decides the status bar, which stays the app window's. Main thread, callbacks included.
class KVSuspendFaceTimeWindow : public platform::Window {
    Q_OBJECT
public:
    // A window of that frame (screen points) over the app's window, with the root controller
    // (owned) and the hover margins.
    KVSuspendFaceTimeWindow(const QRectF &frame, platform::ViewController *rootCtl);
    ~KVSuspendFaceTimeWindow() override;

    // Visible, with a fresh drag and tap recognizer in place of any earlier ones; lastOrigin
    // back to (0, 0).
    void show();

    platform::PanGestureRecognizer *panGesture() const { return m_pan; }
    platform::TapGestureRecognizer *tapGesture() const { return m_tap; }
    // A tap runs this instead of spreading the window, when set.
    std::function<void()> tapGestureHandle;
    // Called with the window's origin after every glide to a side, when set.
    std::function<void(QPointF)> moveWindowHandle;

    platform::EdgeInsets hoverEdgeInset() const { return m_hover; }
    QPointF lastOrigin() const { return m_lastOrigin; }

    void panGestureRecognizerHandle(platform::GestureRecognizer *pan);
    void tapGestureRecognizerHandle(platform::GestureRecognizer *tap);
    // Glides to the nearer side in 0.25 s.
    void adjustFrameAfterPan();
    // Full screen in 0.3 s, then both recognizers off.
    void spreadFaceTimeWindow();
    // 90 x 166 at lastOrigin in 0.3 s, then both recognizers on.
    void collapseToSmallWindow();
    // The window never decides the status bar's look.
    bool canAffectStatusBarAppearance() const { return false; }

    // Both recognizers on or off (the call screen's small and full layouts).
    void setRecognizersEnabled(bool enabled);

    static constexpr double kSnapDuration = 0.25;
    static constexpr double kSpreadDuration = 0.3;

private:
    platform::EdgeInsets m_hover;
    QPointF m_lastOrigin;
    QPointer<platform::PanGestureRecognizer> m_pan;
    QPointer<platform::TapGestureRecognizer> m_tap;
    platform::Cancelable m_move;
};
