/*
 * Walks from a window's root controller through tab bars, navigation stacks and presented screens
 * to find the controller in front. getTopDisplayCtl prefers the end of the key window's
 * presentation chain and falls back to the app delegate window's current screen. The two lookups
 * may therefore start from different windows. Results can be null.
 */
#include "KVControllerHelper.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

using namespace platform;

ViewController *KVControllerHelper::currentRootViewCtl()
{
    Window *window = Window::appDelegateWindow();
    return window ? window->rootViewController() : nullptr;
}

ViewController *KVControllerHelper::getCurrentDisplayCtl()
{
    ViewController *root = currentRootViewCtl();
    if (auto *tab = qobject_cast<TabBarController *>(root)) {
        ViewController *selected = tab->selectedViewController();
        if (auto *nav = qobject_cast<NavigationController *>(selected))
            return nav->topViewController();
        return selected;
    }
    if (auto *nav = qobject_cast<NavigationController *>(root))
        return nav->topViewController();
    return root;
}

ViewController *KVControllerHelper::getFirstPresentCtl()
{
    Window *key = Window::keyWindow();
    ViewController *root = key ? key->rootViewController() : nullptr;
    if (!root)
        return nullptr;
    // Only the first presentation is followed; a screen presented on top of that one is not looked
    // for here.
    if (ViewController *presented = root->presentedViewController()) {
        if (auto *nav = qobject_cast<NavigationController *>(presented))
            return nav->topViewController();
        return presented;
    }
    return root;
}

ViewController *KVControllerHelper::_topViewController(ViewController *controller)
{
    // The recursion unwraps nested containers, such as a navigation controller inside a tab, until
    // a plain controller is left. An empty container yields null, which fails both casts and is
    // returned.
    if (auto *nav = qobject_cast<NavigationController *>(controller))
        return _topViewController(nav->topViewController());
    if (auto *tab = qobject_cast<TabBarController *>(controller))
        return _topViewController(tab->selectedViewController());
    return controller;
}

ViewController *KVControllerHelper::_topPresentViewController(ViewController *controller)
{
    if (auto *nav = qobject_cast<NavigationController *>(controller))
        return _topViewController(nav->topViewController());
    if (qobject_cast<TabBarController *>(controller))
        return _topViewController(controller);
    return controller;
}

ViewController *KVControllerHelper::getTopPresentCtl()
{
    Window *key = Window::keyWindow();
    ViewController *r = key ? key->rootViewController() : nullptr;
    ViewController *result = nullptr;
    // Presentation chains are short; the bound only guards against a cycle.
    for (int i = 0; r && i < 64; ++i) {
        ViewController *presented = r->presentedViewController();
        if (!presented)
            break;
        // The result is the presented controller itself, even when it is a container. The search
        // goes on from the screen inside it, since that screen may be the one presenting the next.
        result = presented;
        r = _topPresentViewController(presented);
    }
    return result;
}

ViewController *KVControllerHelper::getTopDisplayCtl()
{
    if (ViewController *top = getTopPresentCtl())
        return top;
    return getCurrentDisplayCtl();
}
