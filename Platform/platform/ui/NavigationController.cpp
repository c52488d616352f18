/*
 * Keeps a stack of screens under one bar and moves between them by push, pop, replacing the stack
 * or a rightward drag. These changes meet in transition(), which ends any running transition,
 * swaps the stack, updates the bar, tells the screens and the delegate, and then changes at once,
 * slides or runs the delegate's animation. m_finishTransition holds the way to end a running
 * animation early. Screens taken off the stack are detached only at the end, as their views may
 * still be moving out. The drag moves the views itself and finishes with a pop that is not
 * animated.
 */
#include "NavigationController.h"

#include "MethodHooks.h"

#include "Animation.h"
#include "BarItems.h"
#include "NavigationBar.h"
#include "TabBarController.h"
#include "View.h"

#include <cmath>
#include <memory>

namespace platform {

namespace {
// Hands its layout back to the controller through a callback, so a resize of the container places
// the bar and the screens again. The callback must not be used after the controller is gone.
class NavigationContainerView : public View {
public:
    explicit NavigationContainerView(std::function<void()> layout) : m_layout(std::move(layout))
    {
        setBackgroundColor(Qt::white);
    }

protected:
    void layoutSubviews() override { m_layout(); }

private:
    std::function<void()> m_layout;
};

// Null is allowed because the animations hold guarded pointers, and a view may be deleted while it
// is moving.
void moveTo(QWidget *w, double x, const QRectF &frame)
{
    if (w)
        setFrameOf(w, frame.translated(x, 0));
}
} // namespace

// Lets the drag start only when there is a screen to go back to, no transition is running and the
// top screen permits it.
bool NavigationPopGestureDelegate::gestureRecognizerShouldBegin(GestureRecognizer *gesture)
{
    auto *pan = qobject_cast<PanGestureRecognizer *>(gesture);
    if (!pan || m_nav->viewControllers().size() < 2 || m_nav->isTransitioning())
        return false;
    if (ViewController *top = m_nav->topViewController(); top && top->isInteractivePopDisabled())
        return false;
    const QPointF t = pan->translationInView();
    // The drag must go right and be more horizontal than vertical: (12, 5) starts it, while (5,
    // 12) and (-12, 5) do not.
    return t.x() > 0 && std::abs(t.x()) > std::abs(t.y());
}

NavigationController::NavigationController(ViewController *rootViewController) : m_popDelegate(this)
{
    // The root goes straight onto the stack without a transition, since no view is loaded yet;
    // viewDidLoad() brings it on screen.
    if (rootViewController) {
        addChildViewController(rootViewController);
        m_stack.append(rootViewController);
    }
}

NavigationController::~NavigationController()
{
    // The pending finish is dropped, not run, so no screen or delegate hears of an end during
    // destruction.
    m_finishTransition = nullptr;
    m_stack.clear();
    // m_popDelegate is a member and goes with the controller, so the recognizer must not keep a
    // pointer to it.
    if (m_popGesture)
        m_popGesture->setDelegate(nullptr);
}

// Removes the null entries that deleted controllers leave in the stack. The readers below skip
// such entries themselves, so this need not run first.
void NavigationController::compact() { m_stack.removeAll(nullptr); }

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> out;
    for (const auto &vc : m_stack) {
        if (vc)
            out.append(vc);
    }
    return out;
}

// Searches downwards past null entries, so the result is the highest screen still alive, or null
// if there is none.
ViewController *NavigationController::topViewController() const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        if (m_stack[i])
            return m_stack[i];
    }
    return nullptr;
}

ViewController *NavigationController::visibleViewController() const
{
    if (ViewController *presented = presentedViewController())
        return presented;
    return topViewController();
}

NavigationBar *NavigationController::navigationBar()
{
    // The bar is made in loadView(), so the view has to be loaded before m_bar is read. Asking for
    // the bar therefore loads the view.
    view();
    return m_bar;
}

PanGestureRecognizer *NavigationController::interactivePopGestureRecognizer()
{
    view();
    return m_popGesture;
}

void NavigationController::loadView()
{
    // The bar is a child of this container, as the screens' views are, which is why stacking order
    // matters and the bar is raised again and again below.
    auto *container = new NavigationContainerView([this] { layoutContainer(); });
    setView(container);
    m_bar = new NavigationBar(container);
    m_bar->show();
    m_popGesture = new PanGestureRecognizer([this](GestureRecognizer *g) { handlePopGesture(g); });
    m_popGesture->setDelegate(&m_popDelegate);
    addGestureRecognizer(container, m_popGesture);
}

void NavigationController::viewDidLoad()
{
    // Presented over the screen beneath (a card on a half-transparent ground), the container is
    // clear so that its screens show what lies under them, as on the phone.
    const ModalPresentationStyle style = modalPresentationStyle();
    if (style == ModalPresentationStyle::Custom || style == ModalPresentationStyle::OverFullScreen)
        static_cast<View *>(view())->setBackgroundColor(Qt::transparent);
    // The flag can only hide the bar here. A bar hidden through setNavigationBarHidden() before
    // loading stays hidden.
    if (ViewController *top = topViewController(); top && top->prefersNavigationBarHidden())
        m_barHidden = true;
    // Only the top screen's view is needed now; those below are loaded when they come up.
    if (ViewController *top = topViewController()) {
        QWidget *v = top->view();
        v->setParent(view());
        v->show();
    }
    updateBar();
    layoutContainer();
}

// Only the top screen shares the container's appearing and disappearing, and none does before the
// view is loaded.
QList<ViewController *> NavigationController::childrenForAppearance() const
{
    ViewController *top = topViewController();
    return top && isViewLoaded() ? QList<ViewController *>{top} : QList<ViewController *>{};
}

// Covers a child taken away from outside. When transition() detaches a screen, the stack no longer
// holds it, so the size stays the same and nothing is laid out again.
void NavigationController::childWasRemoved(ViewController *child)
{
    const qsizetype before = m_stack.size();
    m_stack.removeAll(child);
    if (m_stack.size() != before && isViewLoaded()) {
        updateBar();
        layoutContainer();
    }
}

QRectF NavigationController::contentFrame() const
{
    QWidget *v = viewIfLoaded();
    if (!v)
        return {};
    const QRectF bounds(v->rect());
    // Under a translucent bar the screens fill the whole container, and layoutContainer() gives
    // them an inset instead. Only an opaque, visible bar pushes them down.
    if (m_barHidden || !m_bar || m_bar->isTranslucent())
        return bounds;
    // QRect::bottom() is the last row inside the rectangle: for a bar 64 high at the top it is 63,
    // and the content starts at 64.
    const double barBottom = m_bar->geometry().bottom() + 1;
    return bounds.adjusted(0, barBottom, 0, 0);
}

void NavigationController::layoutContainer()
{
    QWidget *v = viewIfLoaded();
    if (!v || !m_bar)
        return;
    // The bar reaches up under the status bar when the screen starts at the top.
    const double safeTop = qMax(0.0, safeAreaInsets().top - additionalSafeAreaInsets().top);
    // With a safe top of 20 the bar is 64 high and its row starts at 20, so the background fills
    // the strip above the row.
    m_bar->setContentTop(safeTop);
    m_bar->setFrame(QRectF(0, 0, v->width(), safeTop + NavigationBar::kContentHeight));
    m_bar->setVisible(!m_barHidden);
    m_bar->raise();
    // Has to follow setFrame() above, because contentFrame() reads the bar's geometry.
    const QRectF content = contentFrame();
    const bool underBar = !m_barHidden && m_bar->isTranslucent();
    for (ViewController *vc : viewControllers())
        vc->setAdditionalSafeAreaInsets(EdgeInsets{underBar ? NavigationBar::kContentHeight : 0, 0, 0, 0});
    // During a transition or a drag the views' positions belong to the animation. The bar and the
    // insets are already up to date by now, and the end of either one calls this method again to
    // place the views.
    if (isTransitioning() || m_interactive)
        return;
    ViewController *top = topViewController();
    for (ViewController *vc : viewControllers()) {
        QWidget *cv = vc->viewIfLoaded();
        if (!cv)
            continue;
        if (vc == top) {
            // A new parent hides the view, so show() follows in any case.
            if (cv->parentWidget() != v)
                cv->setParent(v);
            setFrameOf(cv, content);
            cv->show();
        } else {
            cv->hide();
        }
    }
    // A view given a new parent lands above its siblings and would cover the bar.
    m_bar->raise();
}

void NavigationController::updateBar()
{
    if (!m_bar)
        return;
    const QList<ViewController *> stack = viewControllers();
    ViewController *top = stack.isEmpty() ? nullptr : stack.last();
    ViewController *below = stack.size() > 1 ? stack[stack.size() - 2] : nullptr;
    // The bar keeps this action for later taps, so it holds a guarded pointer and does nothing
    // once the controller is gone.
    QPointer<NavigationController> self(this);
    m_bar->setItems(top ? top->navigationItem() : nullptr, below ? below->navigationItem() : nullptr, [self] {
        if (self)
            self->popViewControllerAnimated(true);
    });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    // Before the view is loaded only the flag changes, as layoutContainer() returns early; it is
    // applied when the view loads.
    if (m_barHidden == hidden)
        return;
    m_barHidden = hidden;
    layoutContainer();
}

// Offers the push to MethodHooks, with performPushViewController() as the work to be done. The
// lambda captures nothing and reads the controller and the flag from the call it receives, so it
// acts on what that call holds by then.
void NavigationController::pushViewController(ViewController *controller, bool animated)
{
    MethodCall call;
    call.self = this;
    call.animated = animated;
    call.controller = controller;
    MethodHooks::invoke(HookableMethod::PushViewController, call, [](const MethodCall &c) {
        static_cast<NavigationController *>(c.self)->performPushViewController(c.controller, c.animated);
    });
}

void NavigationController::performPushViewController(ViewController *controller, bool animated)
{
    // A screen has one view and one parent, so it can stand on the stack only once.
    if (!controller || viewControllers().contains(controller)) {
        qWarning("NavigationController: cannot push a controller that is null or already on the stack");
        return;
    }
    transition(viewControllers() << controller, animated, true);
}

ViewController *NavigationController::popViewControllerAnimated(bool animated)
{
    QList<ViewController *> stack = viewControllers();
    // The last screen is never popped; null tells the caller that nothing happened.
    if (stack.size() < 2)
        return nullptr;
    ViewController *popped = stack.takeLast();
    transition(stack, animated, false);
    return popped;
}

QList<ViewController *> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    const QList<ViewController *> stack = viewControllers();
    if (stack.size() < 2)
        return {};
    transition({stack.first()}, animated, false);
    // With the stack A, B, C this leaves A and returns B and C, in stack order.
    return stack.mid(1);
}

QList<ViewController *> NavigationController::popToViewController(ViewController *controller, bool animated)
{
    const QList<ViewController *> stack = viewControllers();
    const qsizetype index = stack.indexOf(controller);
    // Nothing happens for a controller that is not on the stack or is already on top. With A, B,
    // C, D and the target B, the index is 1, so A and B stay and C and D are returned.
    if (index < 0 || index == stack.size() - 1)
        return {};
    transition(stack.mid(0, index + 1), animated, false);
    return stack.mid(index + 1);
}

void NavigationController::setViewControllers(const QList<ViewController *> &controllers, bool animated)
{
    // Nulls and repeats are dropped and the first place is kept: A, null, B, A becomes A, B.
    QList<ViewController *> stack;
    for (ViewController *vc : controllers) {
        if (vc && !stack.contains(vc))
            stack.append(vc);
    }
    // With the old stack A, B, C, a new stack ending in B is a pop, as B stood at index 1, below
    // the top. One ending in a new screen D, or still in C, counts as a push.
    const QList<ViewController *> old = viewControllers();
    // Going back to a screen that was already below the top is a pop; anything else a push.
    const bool forward = stack.isEmpty() || !old.contains(stack.last()) || old.indexOf(stack.last()) >= old.size() - 1;
    transition(stack, animated, forward);
}

// The function is moved out before it runs, so a call back into this method finds nothing left to
// finish. A moved-from std::function has no specified state, hence the explicit null.
void NavigationController::finishTransition()
{
    if (auto finish = std::move(m_finishTransition)) {
        m_finishTransition = nullptr;
        finish();
    }
}

// Replaces the stack and carries the screens from the old top to the new one. The forward flag
// picks the direction of the slide, which view lies on top and whether the delegate is asked about
// a push or a pop; the stack itself comes from the caller.
void NavigationController::transition(const QList<ViewController *> &stack, bool animated, bool forward)
{
    // Must come before the old stack is read: ending a cancelled custom transition puts back an
    // earlier stack.
    finishTransition();
    compact();
    const QList<ViewController *> old = viewControllers();
    ViewController *oldTop = old.isEmpty() ? nullptr : old.last();
    ViewController *newTop = stack.isEmpty() ? nullptr : stack.last();
    for (ViewController *vc : stack) {
        if (vc->parentViewController() != this)
            addChildViewController(vc);
    }
    m_stack.clear();
    for (ViewController *vc : stack)
        m_stack.append(vc);
    // Guarded pointers, because a removed screen may be deleted before the animation ends.
    QList<QPointer<ViewController>> removed;
    for (ViewController *vc : old) {
        if (!stack.contains(vc))
            removed.append(vc);
    }
    // Runs at the end of the transition, so it checks again: a screen that is back on the stack is
    // kept, and one that has found another parent is not taken from it.
    auto dropRemoved = [removed, this] {
        for (const auto &vc : removed) {
            if (!vc || m_stack.contains(vc))
                continue;
            if (QWidget *v = vc->viewIfLoaded())
                v->hide();
            if (vc->parentViewController() == this)
                vc->removeFromParentViewController();
        }
    };
    // Without a view there is no bar to update and no screen to move; viewDidLoad() later starts
    // from the stack as it stands.
    if (!isViewLoaded()) {
        dropRemoved();
        return;
    }
    updateBar();
    if (TabBarController *tab = tabBarController())
        tab->updateTabBarVisibility();
    QWidget *container = view();
    if (newTop) {
        QWidget *nv = newTop->view();
        if (nv->parentWidget() != container)
            nv->setParent(container);
    }
    // Only screens below the top changed, or both stacks are empty. The visible screen must not be
    // told that it disappears and appears again.
    if (oldTop == newTop) {
        dropRemoved();
        layoutContainer();
        return;
    }
    // A screen that keeps the bar hidden while on top hides it when it comes on top, and the
    // screen after it gets the bar back (or keeps it hidden) by its own flag. Between screens
    // that do not use the flag the bar stays as it was set.
    if (newTop && ((oldTop && oldTop->prefersNavigationBarHidden()) || newTop->prefersNavigationBarHidden())) {
        m_barHidden = newTop->prefersNavigationBarHidden();
        m_bar->setVisible(!m_barHidden);
    }
    if (newTop) {
        // The incoming screen has its place and the bar's reach before it is told it will
        // appear, as on the phone, so that what it lays out and scrolls to then holds.
        const bool underBar = !m_barHidden && m_bar->isTranslucent();
        newTop->setAdditionalSafeAreaInsets(EdgeInsets{underBar ? NavigationBar::kContentHeight : 0, 0, 0, 0});
        setFrameOf(newTop->view(), contentFrame());
    }
    // Both are read once, before the delegate and the screens run code of their own. finish() uses
    // the same onScreen, so the ends it sends match the begins sent here.
    const bool onScreen = appearance() == Appearance::Appeared;
    const bool appearing = appearance() == Appearance::Appearing;
    if (m_delegate && newTop)
        m_delegate->willShowViewController(this, newTop, animated);
    if (onScreen) {
        if (oldTop)
            oldTop->beginAppearanceTransition(false, animated);
        if (newTop)
            newTop->beginAppearanceTransition(true, animated);
    } else if (appearing) {
        // The container itself is still coming on screen. The old top gets a complete
        // disappearance at once, while the new top gets only its beginning here.
        if (oldTop) {
            oldTop->beginAppearanceTransition(false, false);
            oldTop->endAppearanceTransition();
        }
        if (newTop)
            newTop->beginAppearanceTransition(true, false);
    }
    // Read again because the delegate or a screen may have shown or hidden the bar in the calls
    // above.
    const QRectF content = contentFrame();
    QWidget *oldView = oldTop ? oldTop->viewIfLoaded() : nullptr;
    QWidget *newView = newTop ? newTop->viewIfLoaded() : nullptr;
    if (newView) {
        setFrameOf(newView, content);
        newView->show();
        // A pushed screen slides in over the old one; a popped screen slides away above the one it
        // uncovers.
        if (forward)
            newView->raise();
        else if (oldView)
            oldView->raise();
    }
    m_bar->raise();

    QPointer<NavigationController> self(this);
    QPointer<ViewController> o(oldTop), n(newTop);
    QPointer<QWidget> ov(oldView), nv(newView);
    // Shared between the copies of finish: the animation's end and m_finishTransition each hold
    // one, and only the first to run takes effect. A plain bool would be copied with the lambda.
    auto done = std::make_shared<bool>(false);
    auto finish = [self, o, n, ov, nv, content, onScreen, animated, dropRemoved, done] {
        if (*done || !self)
            return;
        *done = true;
        self->m_finishTransition = nullptr;
        if (nv)
            setFrameOf(nv, content);
        // The old view was shifted by the slide, so it is hidden and put back in its normal place.
        // It is left alone if its screen is on top again by now.
        if (ov && o != self->topViewController()) {
            ov->hide();
            setFrameOf(ov, content);
        }
        if (onScreen) {
            if (o)
                o->endAppearanceTransition();
            if (n)
                n->endAppearanceTransition();
        }
        dropRemoved();
        if (self) {
            self->layoutContainer();
            if (self->m_delegate && n)
                self->m_delegate->didShowViewController(self, n, animated);
        }
    };
    // A custom animation from the delegate, for a push or a pop of the top screen on screen.
    std::shared_ptr<AnimatedTransitioning> animator;
    // The delegate is asked only for a single step. Going from A, B to A, B, C qualifies, while
    // popping from three screens to the root does not and uses the built-in slide. A null animator
    // also leads to the slide.
    if (animated && onScreen && m_delegate && oldTop && newTop && !m_interactive
        && (forward ? old.contains(oldTop) && stack.size() == old.size() + 1 : old.size() == stack.size() + 1))
        animator = m_delegate->animationControllerForOperation(
            this, forward ? NavigationOperation::Push : NavigationOperation::Pop, oldTop, newTop);
    if (animator) {
        runCustomTransition(animator, old, oldTop, newTop, content, finish);
        return;
    }
    // Here the whole change, including the end of the screens' appearance, is over before the
    // caller gets control back.
    if (!animated || Animation::effectiveDuration(kTransitionDuration) <= 0) {
        finish();
        return;
    }
    const double w = content.width();
    Cancelable anim = Animation::animate(
        kTransitionDuration,
        [ov, nv, content, w, forward](double t) {
            // With a width of 375 and t at 0.5, a pushed view stands at 187.5 and the old one at
            // -62.5. A pop mirrors this: the old view moves out to 375 while the one below comes
            // back from -125 to 0.
            if (forward) {
                moveTo(nv, w * (1 - t), content);
                moveTo(ov, -w / 3 * t, content);
            } else {
                moveTo(ov, w * t, content);
                moveTo(nv, -w / 3 * (1 - t), content);
            }
        },
        [finish](bool) { finish(); }, Animation::Curve::EaseOut);
    // Lets the next transition end this one at once. Should cancel() also run the end callback,
    // the done flag keeps finish from acting twice.
    m_finishTransition = [anim, finish] {
        anim.cancel();
        finish();
    };
}

// Hands the change to the delegate's animator and waits for the context to report the end. On
// completion the shared finish runs; on cancellation the old stack is restored from guarded
// copies, since transition() has already replaced it.
void NavigationController::runCustomTransition(const std::shared_ptr<AnimatedTransitioning> &animator,
                                               const QList<ViewController *> &oldStack, ViewController *oldTop,
                                               ViewController *newTop, const QRectF &content,
                                               const std::function<void()> &finish)
{
    QPointer<NavigationController> self(this);
    QList<QPointer<ViewController>> previous;
    for (ViewController *vc : oldStack)
        previous.append(vc);
    QPointer<ViewController> o(oldTop), n(newTop);
    auto context = std::make_shared<TransitionContext>(
        view(), oldTop, newTop, content, content, true, [self, previous, o, n, finish](bool didComplete) {
            if (!self)
                return;
            // The context and animator stay alive until this call returns.
            auto keptContext = std::move(self->m_customContext);
            auto keptAnimator = std::move(self->m_customAnimator);
            self->m_finishTransition = nullptr;
            if (didComplete) {
                finish();
                return;
            }
            // Cancelled: the stack as it was, the screens' appearance turned back.
            self->m_stack.clear();
            for (const auto &vc : previous)
                if (vc)
                    self->m_stack.append(vc);
            // transition() had already told the new screen that it appears and the old one that it
            // disappears, so both get the opposite pair.
            if (n) {
                n->beginAppearanceTransition(false, true);
                n->endAppearanceTransition();
            }
            if (o) {
                o->beginAppearanceTransition(true, true);
                o->endAppearanceTransition();
            }
            // After a cancelled push the new screen is not on the old stack and is detached. After
            // a cancelled pop it was there before and stays.
            if (n && !self->m_stack.contains(n)) {
                if (QWidget *v = n->viewIfLoaded())
                    v->hide();
                if (n->parentViewController() == self)
                    n->removeFromParentViewController();
            }
            // The bar already shows the new top's items and has to go back to the old ones.
            self->updateBar();
            self->layoutContainer();
        });
    // All three members are set before the animation starts, because it may complete within that
    // call, and completion clears them.
    m_customContext = context;
    m_customAnimator = animator;
    // An early end counts as completed unless the context was already marked as cancelled.
    m_finishTransition = [context] { context->completeTransition(!context->transitionWasCancelled()); };
    // With an interaction controller, that object starts the transition; otherwise the animator
    // runs by itself.
    if (InteractiveTransitioning *interaction = m_delegate->interactionControllerForAnimationController(this, animator.get()))
        interaction->startInteractiveTransition(context, animator.get());
    else
        animator->animateTransition(context.get());
}

// Moves the two top views with the finger while the stack stays untouched. Only when the closing
// animation has ended is the screen popped, or the layout restored.
void NavigationController::handlePopGesture(GestureRecognizer *gesture)
{
    auto *pan = static_cast<PanGestureRecognizer *>(gesture);
    const QList<ViewController *> stack = viewControllers();
    QWidget *container = viewIfLoaded();
    if (stack.size() < 2 || !container)
        return;
    ViewController *top = stack.last();
    ViewController *below = stack[stack.size() - 2];
    const QRectF content = contentFrame();
    const double w = content.width();
    QWidget *topView = top->view();
    QWidget *belowView = below->view();
    switch (gesture->state()) {
    case GestureRecognizer::State::Began:
        // Keeps layoutContainer() from putting the views back in place during the drag and the
        // closing animation.
        m_interactive = true;
        if (belowView->parentWidget() != container)
            belowView->setParent(container);
        // The same starting place as in the animated pop: a third of the width to the left, under
        // the top view.
        moveTo(belowView, -w / 3, content);
        belowView->show();
        topView->raise();
        m_bar->raise();
        return;
    case GestureRecognizer::State::Changed: {
        // The clamp keeps a drag back past its start from pulling the top view to the left. With a
        // width of 300 and x at 120, the top view stands at 120 and the one below at -60.
        const double x = qBound(0.0, pan->translationInView().x(), w);
        moveTo(topView, x, content);
        moveTo(belowView, -w / 3 * (1 - x / w), content);
        return;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
        const double x = qBound(0.0, pan->translationInView().x(), w);
        const double progress = w > 0 ? x / w : 1;
        // With a width of 300, the pop goes through after more than 90 of travel, or at a
        // rightward speed above 300 however short the drag. A cancelled gesture goes back in any
        // case.
        const bool complete = gesture->state() == GestureRecognizer::State::Ended &&
                              (progress > 0.3 || pan->velocityInView().x() > 300);
        QPointer<NavigationController> self(this);
        QPointer<QWidget> tv(topView), bv(belowView);
        // The time matches the distance left: at a progress of 0.4, completing takes 0.6 of the
        // full duration and going back takes 0.4.
        const double remaining = kTransitionDuration * (complete ? 1 - progress : progress);
        Animation::animate(
            remaining,
            [tv, bv, x, w, content, complete](double t) {
                // From x 120 of 300, halfway through the animation the top view is at 210 when
                // completing and at 60 when going back.
                const double pos = complete ? x + (w - x) * t : x * (1 - t);
                moveTo(tv, pos, content);
                moveTo(bv, -w / 3 * (1 - pos / w), content);
            },
            [self, complete, bv](bool) {
                if (!self)
                    return;
                // Must be cleared first, as layoutContainer(), reached on both paths below, places
                // no views while it is set.
                self->m_interactive = false;
                if (complete) {
                    // The views already stand where a pop would leave them, so no second slide is
                    // wanted. The stack, the bar, the screens' appearance and the delegate are
                    // dealt with here.
                    self->popViewControllerAnimated(false);
                } else {
                    if (bv)
                        bv->hide();
                    self->layoutContainer();
                }
            },
            Animation::Curve::EaseOut);
        return;
    }
    default:
        return;
    }
}

} // namespace platform
