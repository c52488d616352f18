#pragma once

namespace platform {
class ViewController;
}

// Finds the screen on which a service may present something. The "current" operations read the
// window of the app delegate, the "present" operations the key window.
class KVControllerHelper {
public:
    static platform::ViewController *currentRootViewCtl();
    // One level into the root: the selected tab (its top screen when it is a navigation
    // controller), a navigation controller's top screen, or the root itself.
    static platform::ViewController *getCurrentDisplayCtl();
    // The key window root's presented screen (its top screen for a navigation controller), or
    // the root.
    static platform::ViewController *getFirstPresentCtl();
    static platform::ViewController *_topViewController(platform::ViewController *controller);
    static platform::ViewController *_topPresentViewController(platform::ViewController *controller);
    // The last screen of the presentation chain from the key window's root; none when nothing
    // is presented.
    static platform::ViewController *getTopPresentCtl();
    static platform::ViewController *getTopDisplayCtl();
};
