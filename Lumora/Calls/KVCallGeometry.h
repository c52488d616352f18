#pragma once

#include <platform/Cancelable.h>

#include <QColor>
#include <QList>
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

inline QRectF screenBounds() { return QRectF(QPointF(0, 0), screenSize()); }
// The small video window's place and size until the user moves it.
inline QRectF defaultSmallVideoFrame() { return QRectF(screenSize().width() - 105, statusBarHeight() + 15, 90, 166); }
// The small voice window's.
inline QRectF defaultSmallVoiceFrame() { return QRectF(screenSize().width() - 74, statusBarHeight(), 69, 89); }
// The call screen's background in full screen (the platform's light grey).
inline const QColor kCallLightGray{0xAA, 0xAA, 0xAA};

// Moves the widget's frame from where it is to `to` in `duration` seconds on the platform
// clock (at once with animations off); `done` runs at the end unless cancelled.
platform::Cancelable animateFrame(QWidget *widget, const QRectF &to, double duration,
                                  std::function<void()> done = {});

// Fades the widgets out in `duration` seconds (those that are views; others keep their look),
// then hides them and makes them opaque again, also when cancelled.
platform::Cancelable fadeOutAndHide(const QList<QWidget *> &widgets, double duration);

} // namespace callgeometry
