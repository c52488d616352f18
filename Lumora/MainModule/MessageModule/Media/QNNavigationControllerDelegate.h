#pragma once

#include <platform/ui/NavigationController.h>

#include <memory>

// A controller that answers with its own animator for a push onto it or a pop from it (the
// browser does); others get the platform's animation. Main thread.
class QNNavigationController {
public:
    virtual ~QNNavigationController() = default;
    virtual std::shared_ptr<platform::AnimatedTransitioning>
    animationTransitionOperation(platform::NavigationOperation operation, platform::ViewController *from,
                                 platform::ViewController *to) = 0;
};

// The shared navigation delegate of the browser's transitions: for a push it asks the controller
// pushed, for a pop the controller left, for their animator; it offers no interaction, so the
// transitions run to their end by themselves. From a push under it until a controller has been
// shown, the navigation controller's view takes no touches (the push hook switches them off).
// Main thread; the shared instance (the composition root's) is made once, safely from any thread.
class QNNavigationControllerDelegate : public platform::NavigationControllerDelegate {
public:
    static QNNavigationControllerDelegate *defaultDelegate();

    std::shared_ptr<platform::AnimatedTransitioning>
    animationControllerForOperation(platform::NavigationController *, platform::NavigationOperation operation,
                                    platform::ViewController *from, platform::ViewController *to) override;
    void didShowViewController(platform::NavigationController *nav, platform::ViewController *, bool) override;

    // The hooks every controller gets when the library loads: a controller being removed keeps
    // a snapshot of its navigation controller's view; a push under this delegate keeps one of
    // the covered controller (when it has none) and blocks touches. Each runs the original.
    // Installed once; calling again does nothing.
    static void installHooks();
};
