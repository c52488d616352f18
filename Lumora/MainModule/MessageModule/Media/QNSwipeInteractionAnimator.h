#pragma once

#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/ViewControllerTransitioning.h>

#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>

// Drives a transition by a pan on a controller's view, by rules its owner gives as blocks: whether
// a pan may start (allowSwipe: where the touch went down, and the velocity; non-zero allows), how far the
// transition has come (progress: location, translation, velocity; clamped to 0..1), and what
// happens when the pan begins, changes and ends (finished past a quarter, else cancelled).
// Without allowSwipe no pan starts; without progress every change counts as full progress.
// Main thread; the pan's events arrive there.
class QNSwipeInteractionAnimator : public QObject, public platform::GestureRecognizerDelegate {
    Q_OBJECT
public:
    using AllowSwipe = std::function<double(QPointF location, QPointF velocity)>;
    using Progress = std::function<double(QPointF location, QPointF translation, QPointF velocity)>;
    using Begin = std::function<void(platform::PercentDrivenInteractiveTransition *)>;
    using End = std::function<void(platform::PercentDrivenInteractiveTransition *, bool finished)>;
    using Update = std::function<void(platform::PercentDrivenInteractiveTransition *, double progress)>;

    explicit QNSwipeInteractionAnimator(platform::ViewController *viewController);
    static std::unique_ptr<QNSwipeInteractionAnimator> interactionControllerWithViewController(platform::ViewController *vc);
    ~QNSwipeInteractionAnimator() override;

    std::shared_ptr<platform::PercentDrivenInteractiveTransition> requireInteractiveTransition() const;

    bool enable() const;
    void setEnable(bool enabled);
    bool interactionInProgress() const { return m_inProgress; }
    platform::ViewController *viewController() const { return m_viewController; }
    platform::PanGestureRecognizer *panGestureRecognizer() const { return m_pan; }
    // The gesture's transition while a pan is under way, else none.
    platform::PercentDrivenInteractiveTransition *interactiveTransition() const { return m_transition.get(); }

    AllowSwipe allowSwipe;
    Progress progress;
    Begin begin;
    End end;
    Update update;

    bool gestureRecognizerShouldBegin(platform::GestureRecognizer *gesture) override;

protected:
    void prepareGestureRecognizerInView(QWidget *view);
    void handlePanGestureRecognizer(platform::GestureRecognizer *gesture);
    double clampedProgress() const;

    QPointer<platform::ViewController> m_viewController;
    QPointer<platform::PanGestureRecognizer> m_pan;
    bool m_inProgress = false;
    std::shared_ptr<platform::PercentDrivenInteractiveTransition> m_transition;
};

// Pops the controller with a rightward pan that starts within horizontalOffset (20) points of
// the left edge; the progress is the horizontal translation over the view's width.
class QNPopInteractionAnimator : public QNSwipeInteractionAnimator {
    Q_OBJECT
public:
    explicit QNPopInteractionAnimator(platform::ViewController *viewController);

    double horizontalOffset() const { return m_horizontalOffset; }
    void setHorizontalOffset(double points) { m_horizontalOffset = points; }

private:
    double m_horizontalOffset = 20;
};
