#pragma once

#include <platform/ui/ViewController.h>

#include <QColor>
#include <QImage>
#include <QString>

namespace platform {
class NavigationController;
}

// App-wide presentation and rotation rules, installed when the library loads:
// - every controller that does not answer otherwise runs in portrait only, does not rotate and
//   shows the status bar in its default style; a navigation controller passes these questions
//   to its top screen (supported orientations: portrait while an alert is visible, else the
//   visible screen's answer);
// - every presentation in the process goes through kv_presentViewController.

// Presents through the rule: a controller that is already presenting dismisses that one first
// (without animation) and presents once the dismissal has finished; the caller's completion
// runs after the new presentation. A controller whose flag answers YES is shown full screen.
void kv_presentViewController(platform::ViewController *presenter, platform::ViewController *controller, bool animated,
                              platform::ViewController::Completion completion = {});

// Whether presenting this controller forces the full-screen style: the value set on it, else
// the default of its class.
bool kv_automaticallySetModalPresentationStyle(const platform::ViewController *controller);
void setKv_automaticallySetModalPresentationStyle(platform::ViewController *controller, bool value);
// The class default: NO for the platform's image picker and alert controller classes (exact
// class names, so their subclasses answer YES), YES for every other class.
bool kv_automaticallySetModalPresentationStyle(const QString &className);

// Turns the device to an orientation when the device offers an orientation setter: the
// stand-in's turns its interface (platform::setStatusBarOrientation). Main thread.
void changeInterfaceOrientationTo(platform::InterfaceOrientation orientation);

// Restyles the bar of a navigation controller (usually the caller's own): title colour with the
// bold 17-point font, and a bar colour or a background picture, without the line under the bar.
void configTitleColor(platform::NavigationController *navigationController, const QColor &titleColor,
                      const QColor &barTintColor);
void configTitleColor(platform::NavigationController *navigationController, const QColor &titleColor,
                      const QImage &backgroundImage);
