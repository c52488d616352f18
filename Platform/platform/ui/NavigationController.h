#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "GestureRecognizer.h"
#include "ViewController.h"
#include "ViewControllerTransitioning.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

class NavigationBar;
class NavigationController;
class PanGestureRecognizer;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController *, ViewController *, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController *, ViewController *, bool /*animated*/) {}
    // A custom animation for an animated push or pop of the top screen; none: the platform's.
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForOperation(NavigationController *,
                                                                                  NavigationOperation,
                                                                                  ViewController * /*from*/,
                                                                                  ViewController * /*to*/)
    {
        return nullptr;
    }
    // An interaction that drives that animation instead of the clock; none: it runs by itself.
    virtual InteractiveTransitioning *interactionControllerForAnimationController(NavigationController *,
                                                                                 AnimatedTransitioning *)
    {
        return nullptr;
    }
};

// The delegate of every navigation controller's back-swipe gesture: it lets the swipe begin
// only when there is a screen to go back to. Views that want to share a swipe with it can
// recognise it by this class.
class NavigationPopGestureDelegate : public GestureRecognizerDelegate {
public:
    explicit NavigationPopGestureDelegate(NavigationController *navigationController) : m_nav(navigationController) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer *gesture) override;
    NavigationController *navigationController() const { return m_nav; }

private:
    NavigationController *m_nav;
};

// A stack of screens under a navigation bar: push slides a screen in from the right, pop takes
// it away again. The bar shows the top screen's navigation item and a back button.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController *rootViewController = nullptr);
    ~NavigationController() override;

    QList<ViewController *> viewControllers() const;
    virtual void setViewControllers(const QList<ViewController *> &controllers, bool animated);
    // Pushes through the per-class replacements of MethodHooks (PushViewController), which end
    // in performPushViewController.
    void pushViewController(ViewController *controller, bool animated);
    virtual ViewController *popViewControllerAnimated(bool animated);
    QList<ViewController *> popToRootViewControllerAnimated(bool animated);
    QList<ViewController *> popToViewController(ViewController *controller, bool animated);

    ViewController *topViewController() const;
    // The top screen, or what it presents.
    ViewController *visibleViewController() const;

    NavigationBar *navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    // The back swipe; disable it to keep a screen from being swiped away.
    PanGestureRecognizer *interactivePopGestureRecognizer();

    NavigationControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(NavigationControllerDelegate *delegate) { m_delegate = delegate; }

    bool isTransitioning() const { return bool(m_finishTransition); }
    // The custom transition under way (its delegate's animator), none otherwise.
    TransitionContext *activeTransitionContext() const { return m_customContext.get(); }

    static constexpr double kTransitionDuration = 0.35;

protected:
    // What a push does; subclasses extend it here.
    virtual void performPushViewController(ViewController *controller, bool animated);

    void loadView() override;
    void viewDidLoad() override;
    QList<ViewController *> childrenForAppearance() const override;
    void childWasRemoved(ViewController *child) override;

private:
    friend class NavigationPopGestureDelegate;
    void transition(const QList<ViewController *> &stack, bool animated, bool forward);
    void finishTransition();
    void layoutContainer();
    QRectF contentFrame() const;
    void updateBar();
    void handlePopGesture(GestureRecognizer *gesture);
    void runCustomTransition(const std::shared_ptr<AnimatedTransitioning> &animator,
                             const QList<ViewController *> &oldStack, ViewController *oldTop, ViewController *newTop,
                             const QRectF &content, const std::function<void()> &finish);
    void compact();

    QList<QPointer<ViewController>> m_stack;
    NavigationBar *m_bar = nullptr;
    bool m_barHidden = false;
    NavigationControllerDelegate *m_delegate = nullptr;
    PanGestureRecognizer *m_popGesture = nullptr;
    NavigationPopGestureDelegate m_popDelegate;
    std::function<void()> m_finishTransition;
    bool m_interactive = false;
    std::shared_ptr<TransitionContext> m_customContext;
    std::shared_ptr<AnimatedTransitioning> m_customAnimator;
};

} // namespace platform
