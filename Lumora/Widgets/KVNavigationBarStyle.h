#pragma once

#include <QColor>

namespace platform {
class NavigationController;
}

// Restyles a navigation controller's bar (UINavigationController(InterfaceOrientationsConfig)):
// the title in the bold system font of size 17 and the title colour, the bar in the bar colour,
// no shadow line. A null controller does nothing. Main thread.
void configTitleColor(platform::NavigationController *navigationController, const QColor &titleColor,
                      const QColor &barTintColor);
