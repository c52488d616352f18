#pragma once

#include <platform/PlatformExport.h>

#include "ui/ViewController.h"

#include <QString>

namespace platform PLATFORM_EXPORT {

// Posted on the main thread just before the interface turns to another orientation; the
// object is the new orientation (int of InterfaceOrientation).
inline const QString ApplicationWillChangeStatusBarOrientationNotification =
    QStringLiteral("UIApplicationWillChangeStatusBarOrientationNotification");

// The orientation the interface (and its status bar) is drawn in; portrait at start.
InterfaceOrientation statusBarOrientation();
// Turns the interface: posts the will-change notification first when the orientation differs,
// then records it. The stand-in's device turns only when told (tests, the desktop driver).
// Main thread.
void setStatusBarOrientation(InterfaceOrientation orientation);

} // namespace platform
