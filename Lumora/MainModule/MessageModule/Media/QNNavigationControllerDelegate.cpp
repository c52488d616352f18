/*
 * Chooses the animator for a push or pop by asking the controller that arrives or leaves, and
 * hooks the platform's controller methods so that snapshots exist for such transitions. The push
 * hook switches off touches on the navigation controller's view and didShowViewController switches
 * them on again, so the two work as a pair. The hooks go in while the library's static objects are
 * initialised, and the once flag keeps a second call from stacking them.
 */
#include "QNNavigationControllerDelegate.h"

#include "QNAnimatedTransition.h"

#include "KVSwizzleInstanceMethod.h"

#include <platform/ui/View.h>

#include <mutex>

std::shared_ptr<platform::AnimatedTransitioning>
QNNavigationControllerDelegate::animationControllerForOperation(platform::NavigationController *,
                                                                platform::NavigationOperation operation,
                                                                platform::ViewController *from,
                                                                platform::ViewController *to)
{
    platform::ViewController *asked = operation == platform::NavigationOperation::Push ? to : from;
    auto *answering = dynamic_cast<QNNavigationController *>(asked);
    // The cast goes sideways from a view controller to an unrelated interface, so it has to be
    // dynamic; it yields null for a controller that does not implement the interface.
    if (!answering)
        return nullptr;
    return answering->animationTransitionOperation(operation, from, to);
}

void QNNavigationControllerDelegate::didShowViewController(platform::NavigationController *nav,
                                                           platform::ViewController *, bool)
{
    if (auto *view = qobject_cast<platform::View *>(nav->view()))
        view->setUserInteractionEnabled(true);
}

void QNNavigationControllerDelegate::installHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KVSwizzleInstanceMethodOfKind<platform::ViewController>(
            platform::HookableMethod::ViewWillDisappear, QStringLiteral("swizzle_viewWillDisappear:"),
            [](const platform::MethodCall &call, const platform::MethodImplementation &original) {
                original(call);
                platform::ViewController *self = call.self;
                platform::NavigationController *nav = self->navigationController();
                // Moving from its parent: no longer on the stack it is leaving.
                if (nav && nav != self && !nav->viewControllers().contains(self))
                    QNAnimatedTransition::setSnapshot(self, QNAnimatedTransition::snapshotViewOf(nav->view()));
            });
        // View loading is not changed: its hook only runs the original.
        KVSwizzleInstanceMethodOfKind<platform::ViewController>(
            platform::HookableMethod::ViewDidLoad, QStringLiteral("swizzle_viewDidLoad"),
            [](const platform::MethodCall &call, const platform::MethodImplementation &original) { original(call); });
        KVSwizzleInstanceMethodOfKind<platform::NavigationController>(
            platform::HookableMethod::PushViewController, QStringLiteral("swizzle_pushViewController:animated:"),
            [](const platform::MethodCall &call, const platform::MethodImplementation &original) {
                auto *nav = static_cast<platform::NavigationController *>(call.self);
                // Limited to the shared delegate because its didShowViewController is what
                // restores touches; under another delegate the view would stay blocked.
                if (nav->delegate() == defaultDelegate()) {
                    if (auto *view = qobject_cast<platform::View *>(nav->view()))
                        view->setUserInteractionEnabled(false);
                    platform::ViewController *top = nav->topViewController();
                    // Taken before the original runs, while the covered controller is still the
                    // top one. A snapshot it already holds is kept.
                    if (top && !QNAnimatedTransition::snapshot(top))
                        QNAnimatedTransition::setSnapshot(top, QNAnimatedTransition::snapshotViewOf(nav->view()));
                }
                original(call);
            });
    });
}

namespace {
// As the classes load: the hooks are in place before the first controller is made.
[[maybe_unused]] const bool g_qnTransitionHooksInstalled = [] {
    QNNavigationControllerDelegate::installHooks();
    return true;
}();
} // namespace
