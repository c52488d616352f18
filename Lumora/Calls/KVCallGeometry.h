#pragma once

#include <platform/Cancelable.h>

#include <QRectF>
#include <QSizeF>

#include <functional>

class QWidget;

// Measures and moves shared by the call window and the views of the call screen. Main thread.
namespace callgeometry {

// The main screen's bounds size, in points.
QSizeF screenSize();
// The height of the status bar.
double statusBarHeight();
// A phone whose window has a bottom safe area (a home indicator).
bool hasHomeIndicator();
// The frame of the first window of the app's window list (the screen when there is none).
QRectF firstWindowFrame();

// Moves the widget's frame from where it is to `to` in `duration` seconds on the platform
// clock (at once with animations off); `done` runs at the end unless cancelled.
platform::Cancelable animateFrame(QWidget *widget, const QRectF &to, double duration,
                                  std::function<void()> done = {});

} // namespace callgeometry
