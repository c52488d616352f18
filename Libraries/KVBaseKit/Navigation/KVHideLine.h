#pragma once

#include <QColor>

namespace platform {
class NavigationBar;
}

// The line under a navigation bar. Both work on the bar's scroll-edge look (or, when the bar
// has none, on its standard look) and set the result as both looks.

// No line under the bar.
void kv_hideBottomHairline(platform::NavigationBar *bar);
// A line of the colour, one pixel high, under the bar.
void kv_setBottomHairlineColor(platform::NavigationBar *bar, const QColor &color);
