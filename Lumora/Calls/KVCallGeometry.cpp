/*
 * Reads screen measures from the current device and runs the two widget animations the call views
 * share. Both animations hold weak pointers, so a widget deleted midway is skipped, and both
 * return a Cancelable through which the owner stops them. They differ at the end: a cancelled move
 * does not call back, while a cancelled fade still hides its widgets.
 */
#include "KVCallGeometry.h"

#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <QPointer>
#include <QWidget>

using namespace platform;

namespace callgeometry {

QSizeF screenSize() { return Device::current().screen().size; }

double statusBarHeight() { return Device::current().screen().statusBarHeight; }

bool hasHomeIndicator()
{
    return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Phone &&
           Device::current().screen().homeIndicatorHeight > 0;
}

QRectF firstWindowFrame()
{
    const QList<Window *> windows = Window::windows();
    if (!windows.isEmpty())
        return frameOf(windows.first());
    return QRectF(QPointF(0, 0), screenSize());
}

Cancelable animateFrame(QWidget *widget, const QRectF &to, double duration, std::function<void()> done)
{
    // The start frame is read once and each step blends from it: x going from 10 to 30 is 20 at t
    // 0.5.
    const QRectF from = frameOf(widget);
    QPointer<QWidget> target(widget);
    return Animation::animate(
        duration,
        [target, from, to](double t) {
            if (target)
                setFrameOf(target, QRectF(from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
                                          from.width() + (to.width() - from.width()) * t,
                                          from.height() + (to.height() - from.height()) * t));
        },
        [target, done = std::move(done)](bool finished) {
            // `done` is also dropped when the widget has gone, so it must not be the sole place
            // that frees something.
            if (finished && target && done)
                done();
        });
}

Cancelable fadeOutAndHide(const QList<QWidget *> &widgets, double duration)
{
    QList<QPointer<QWidget>> targets;
    for (QWidget *w : widgets)
        targets << QPointer<QWidget>(w);
    const auto setAlpha = [](QWidget *w, double alpha) {
        if (auto *v = qobject_cast<View *>(w))
            v->setAlpha(alpha);
    };
    return Animation::animate(
        duration,
        [targets, setAlpha](double t) {
            for (const QPointer<QWidget> &w : targets)
                if (w)
                    setAlpha(w, 1 - t);
        },
        [targets, setAlpha](bool) {
            for (const QPointer<QWidget> &w : targets) {
                if (w) {
                    // Hidden before the alpha goes back to 1, or the widget would show opaque
                    // again for a moment.
                    w->hide();
                    setAlpha(w, 1);
                }
            }
        });
}

} // namespace callgeometry
