#pragma once

#include <platform/ui/ViewController.h>
#include <platform/ui/ViewControllerTransitioning.h>

#include <QPointer>
#include <QWidget>

// What the browser's transitions keep per controller: a picture of the navigation controller's
// whole view, taken when the controller was covered by a push or was being removed, which the
// animators lay under the moving screens. The controller owns it (it goes with the controller);
// none until taken. Main thread.
namespace QNAnimatedTransition {

QWidget *snapshot(const platform::ViewController *controller);
// Replaces the snapshot (the one before is deleted unless it is the same); null clears it.
void setSnapshot(platform::ViewController *controller, QWidget *snapshot);
// A still picture of the view (as an image view), as the platform's snapshot view gives it.
QWidget *snapshotViewOf(QWidget *view);

} // namespace QNAnimatedTransition

// The animators of the browser's transitions: made per transition with the controllers it goes
// between and whether it enters (push) or leaves (pop).
class QNAnimatedTransitoning : public platform::AnimatedTransitioning {
public:
    QNAnimatedTransitoning(platform::ViewController *from, platform::ViewController *to, bool isEnterIn)
        : m_from(from), m_to(to), m_isEnterIn(isEnterIn)
    {
    }
    platform::ViewController *fromViewController() const { return m_from; }
    platform::ViewController *toViewController() const { return m_to; }
    bool isEnterIn() const { return m_isEnterIn; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }

protected:
    QPointer<platform::ViewController> m_from;
    QPointer<platform::ViewController> m_to;
    bool m_isEnterIn = true;
    double m_duration = 0.25;
};
