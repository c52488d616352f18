#include "KVHasBottomSafeAreaInset.h"

#include <platform/Application.h>
#include <platform/Device.h>
#include <platform/ui/Window.h>

bool KVHasBottomSafeAreaInset()
{
    if (platform::Device::current().userInterfaceIdiom() != platform::UserInterfaceIdiom::Phone)
        return false;
    // The window of the app in the foreground, else the one the app delegate made.
    platform::Window *window = nullptr;
    if (platform::Application::shared().applicationState() == platform::Application::State::Active)
        window = platform::Window::keyWindow();
    if (!window)
        window = platform::Window::appDelegateWindow();
    return window && window->safeAreaInsets().bottom > 0;
}
