/*
 * Keeps the actions of an alert, builds their buttons and carries out a chosen one. Adding an
 * action gives it to the controller and passes on its change signals. A tap is accepted only for
 * an enabled action still in the list and only until one has been handled; it dismisses the
 * controller first and runs the handler when that completes.
 */
#include "AlertActions.h"

#include "AlertController.h"
#include "Button.h"
#include "Label.h"
#include "Style.h"

#include <QPointer>

namespace platform::detail {

Button *makeAlertActionButton(AlertAction *action, bool sheet, QWidget *parent, std::function<void(AlertAction *)> onTap)
{
    auto *button = new Button(Button::Type::Custom, parent);
    button->setTitle(action->title());
    QColor ink = SystemColor::tint();
    if (action->style() == AlertAction::Style::Destructive)
        ink = SystemColor::red();
    if (!action->isEnabled())
        ink = SystemColor::secondaryLabel();
    button->setTitleColor(ink);
    button->setTitleColor(QColor(ink.red(), ink.green(), ink.blue(), 120), ControlState::Highlighted);
    button->titleLabel()->setFont(systemFont(sheet ? 20 : 17,
                                             action->style() == AlertAction::Style::Cancel ? QFont::DemiBold : QFont::Normal));
    button->setEnabled(action->isEnabled());
    QPointer<AlertAction> target(action);
    button->addAction(ControlEvent::TouchUpInside, [target, onTap = std::move(onTap)](Control *) {
        if (target && onTap)
            onTap(target);
    });
    button->show();
    return button;
}

void AlertActions::add(ViewController *controller, AlertAction *action, std::function<void()> onChange)
{
    if (!action)
        return;
    action->setParent(controller);
    m_actions.append(action);
    // With the controller as context, the connection ends when the controller is destroyed.
    QObject::connect(action, &AlertAction::changed, controller, [onChange = std::move(onChange)] {
        if (onChange)
            onChange();
    });
}

QList<AlertAction *> AlertActions::list() const
{
    QList<AlertAction *> out;
    for (const auto &a : m_actions) {
        // Null entries are left out, so an index here can differ from one in m_actions.
        if (a)
            out.append(a);
    }
    return out;
}

bool AlertActions::tap(ViewController *controller, AlertAction *action)
{
    if (!action || !list().contains(action) || !action->isEnabled() || m_handled)
        return false;
    // Set before the dismissal, so a second tap while the controller is going away is refused.
    m_handled = true;
    QPointer<AlertAction> target(action);
    // Copied now, so the handler still runs if the action is deleted during the dismissal; it is
    // then given null.
    auto handler = action->handler();
    controller->dismissViewControllerAnimated(true, [target, handler] {
        if (handler)
            handler(target);
    });
    return true;
}

} // namespace platform::detail
