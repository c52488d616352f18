#pragma once

#include <platform/PlatformExport.h>

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace platform PLATFORM_EXPORT {

class AlertAction;
class Button;
class ViewController;

namespace detail {
// The button of an action row in an alert or a sheet: the action's title in the tint colour
// (red when destructive, grey when disabled, semi-bold when it cancels), dimmed while pressed;
// a tap calls onTap with the action (when the action still exists).
Button *makeAlertActionButton(AlertAction *action, bool sheet, QWidget *parent,
                              std::function<void(AlertAction *)> onTap);

// The actions of an alert-like controller: owned by it, and one tap per controller, which
// dismisses it and then runs the action's handler.
class AlertActions {
public:
    // The controller takes the action; onChange runs when the action changes.
    void add(ViewController *controller, AlertAction *action, std::function<void()> onChange);
    QList<AlertAction *> list() const;
    // False for an action that is not there or not enabled, and after the first tap.
    bool tap(ViewController *controller, AlertAction *action);

private:
    QList<QPointer<AlertAction>> m_actions;
    bool m_handled = false;
};
} // namespace detail

} // namespace platform
