#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "View.h"
#include "ViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

// The phone's screen: a phone-sized top-level widget that shows a root controller, the
// controllers presented over it, a status bar and the home indicator.
//
// A window made with another window as its parent is a layer of that one screen, as every
// window after the app's is on a phone: its frame is in screen points and can be any size, it
// shows its root controller and the controllers presented over it, takes the recognizers added
// to it, and touches outside its frame reach what lies beneath. Layers stand over the screen in
// the order they were shown, those of a higher level above; the screen's status bar and home
// indicator are drawn over every layer of the normal level (a layer draws neither).
class Window : public View {
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // Levels of layers: the input panel's stays above the status bar and every normal layer.
    static constexpr int kLevelNormal = 0;
    static constexpr int kLevelInputPanel = 1000;
    int windowLevel() const { return m_level; }
    void setWindowLevel(int level);
    bool isLayer() const { return m_layer; }

    ViewController *rootViewController() const { return m_root; }
    // The window owns its root; a root that is replaced is deleted later.
    void setRootViewController(ViewController *controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static Window *keyWindow();
    static QList<Window *> windows();
    // The window the app delegate made at launch.
    static Window *appDelegateWindow();
    static void setAppDelegateWindow(Window *window);

    // Status bar at the top and home indicator at the bottom, from the device's screen.
    EdgeInsets safeAreaInsets() const;
    void setNeedsStatusBarAppearanceUpdate();
    bool isStatusBarHidden() const;
    StatusBarStyle statusBarStyle() const;
    // The controller that decides the status bar.
    ViewController *statusBarController(bool forHidden) const;

    // A layer over everything the window shows (screens, presented screens, status bar), as
    // large as the window, so its subviews are placed in window coordinates. It is for drawing
    // over the screens: it takes no touches, and neither do its subviews; touches reach what
    // lies under it.
    View *overlayLayer() const { return m_overlayLayer; }

    // Runs the task once the window has drawn its first frame: after that paint and after what
    // was queued meanwhile, so work the first frame does not show does not hold it up. Tasks
    // given before then run in the order given; afterwards a task runs at once (in the call).
    // A window that is not drawn within a second of the first task (hidden, or covered on a
    // desktop; LUMORA_FIRST_FRAME_WAIT seconds if set) runs them then. A window deleted before that drops them. Main thread.
    void afterFirstFrame(std::function<void()> task);
    bool hasDrawnFirstFrame() const { return m_firstFrameDone; }
    // afterFirstFrame of the window the app delegate made; at once without one (a screen made
    // on its own, as in tests).
    static void afterLaunchFrame(std::function<void()> task);

    // The root and the presented controllers over it, bottom first.
    QList<ViewController *> presentationLayers() const;
    bool isTransitioning() const { return bool(m_finishTransition); }

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class ViewController;
    void present(ViewController *presenter, ViewController *controller, bool animated, ViewController::Completion completion);
    void dismiss(ViewController *controller, bool animated, ViewController::Completion completion);
    void removeAt_once(ViewController *controller);
    QRectF frameFor(ViewController *controller) const;
    void updateLayerVisibility();
    void raiseOverlays();
    void finishTransition();

    QPointer<ViewController> m_root;
    bool m_layer = false;
    int m_level = kLevelNormal;
    quint64 m_shownOrder = 0;
    QHash<ViewController *, QPointer<View>> m_dims;
    View *m_statusBar;
    View *m_homeIndicator;
    View *m_overlayLayer;
    std::function<void()> m_finishTransition;
    void runAfterFirstFrameWork();
    bool m_firstPaintSeen = false;
    bool m_firstFrameDone = false;
    QList<std::function<void()>> m_afterFirstFrame;
    Cancelable m_firstFrameDeadline;
};

ModalPresentationStyle resolvedPresentationStyle(ModalPresentationStyle style);

} // namespace platform
