/*
 * Builds one bar appearance from the two colours and gives it to the controller's navigation bar
 * for both of its scroll states.
 */
#include "KVNavigationBarStyle.h"

#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

void configTitleColor(platform::NavigationController *navigationController, const QColor &titleColor,
                      const QColor &barTintColor)
{
    if (!navigationController)
        return;
    platform::NavigationBarAppearance appearance;
    appearance.backgroundColor = barTintColor;
    appearance.shadowImage = QImage(); // an empty picture in place of the hairline
    appearance.titleTextAttributes.font = platform::boldSystemFont(17);
    appearance.titleTextAttributes.foregroundColor = titleColor;
    platform::NavigationBar *bar = navigationController->navigationBar();
    // The scroll-edge appearance applies while content rests at its top; sharing one value keeps
    // the bar from changing look as scrolling starts.
    bar->setStandardAppearance(appearance);
    bar->setScrollEdgeAppearance(appearance);
}
