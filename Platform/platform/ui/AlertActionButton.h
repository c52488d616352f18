#pragma once

#include <QWidget>

#include <functional>

namespace platform {

class AlertAction;
class Button;

namespace detail {
// The button of an action row in an alert or a sheet: the action's title in the tint colour
// (red when destructive, grey when disabled, semi-bold when it cancels), dimmed while pressed;
// a tap calls onTap with the action (when the action still exists).
Button *makeAlertActionButton(AlertAction *action, bool sheet, QWidget *parent,
                              std::function<void(AlertAction *)> onTap);
} // namespace detail

} // namespace platform
