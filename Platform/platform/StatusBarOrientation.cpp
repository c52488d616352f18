/*
 * Keeps the orientation in one atomic int, so it can be read on any thread while the main thread
 * changes it.
 */
#include "StatusBarOrientation.h"

#include "NotificationCenter.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> g_statusBarOrientation{int(InterfaceOrientation::Portrait)};
}

InterfaceOrientation statusBarOrientation() { return InterfaceOrientation(g_statusBarOrientation.load()); }

void setStatusBarOrientation(InterfaceOrientation orientation)
{
    if (statusBarOrientation() == orientation)
        return;
    // Until the store below, statusBarOrientation() still gives observers the old orientation.
    NotificationCenter::defaultCenter().post(ApplicationWillChangeStatusBarOrientationNotification, int(orientation));
    g_statusBarOrientation = int(orientation);
}

} // namespace platform
