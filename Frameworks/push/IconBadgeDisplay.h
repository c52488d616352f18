#pragma once

#include <QString>

namespace push {

// Shows the application's icon badge on the desktop: the number in the app window's title
// ("Lumora (3)"; none at 0) and, where the desktop's launcher takes one, as the launcher's count
// (the com.canonical.Unity.LauncherEntry signal on the session bus, for lumora.desktop). A
// desktop without a session bus keeps the title only (reported once). Main thread.
class IconBadgeDisplay {
public:
    // Follows the platform application's badge from now on (once; later calls do nothing).
    static void install();
    // The title the window shows for a badge number.
    static QString windowTitle(qint64 badge);
    // Shows the number now (install() calls it on every change).
    static void show(qint64 badge);
};

} // namespace push
