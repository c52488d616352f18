/*
 * Changes the line under a navigation bar and leaves the rest of its look alone. Each function
 * copies the look the bar has now, replaces its shadow fields and writes the copy back through
 * apply; a null bar is ignored.
 */
#include "KVHideLine.h"

#include "KVColorImage.h"

#include <platform/Device.h>
#include <platform/ui/NavigationBar.h>

using namespace platform;

namespace {
NavigationBarAppearance currentAppearance(const NavigationBar *bar)
{
    // Without a scroll-edge look of its own the bar shows its standard one; start from what
    // it shows rather than resetting its theme.
    if (auto edge = bar->scrollEdgeAppearance())
        return *edge;
    if (auto standard = bar->standardAppearance())
        return *standard;
    return {};
}

void apply(NavigationBar *bar, const NavigationBarAppearance &appearance)
{
    bar->setScrollEdgeAppearance(appearance);
    bar->setStandardAppearance(appearance);
}
} // namespace

void kv_hideBottomHairline(NavigationBar *bar)
{
    if (!bar)
        return;
    NavigationBarAppearance appearance = currentAppearance(bar);
    appearance.shadowImage = QImage();
    appearance.shadowColor = QColor(Qt::transparent);
    apply(bar, appearance);
}

void kv_setBottomHairlineColor(NavigationBar *bar, const QColor &color)
{
    if (!bar)
        return;
    const double scale = Device::current().screen().scale;
    // One pixel is 1/scale points: at scale 3 the picture is a third of a point high. A scale of
    // zero or less counts as 1, which avoids a division by zero.
    const QImage line = kv_imageWithColor(color, QSizeF(1, 1.0 / (scale > 0 ? scale : 1)));
    NavigationBarAppearance appearance = currentAppearance(bar);
    appearance.shadowImage = line;
    appearance.shadowColor = QColor(Qt::transparent);
    apply(bar, appearance);
}
