/*
 * Builds a button from an alert action's title, style and enabled state as they are at the call;
 * later changes to the action do not reach the button.
 */
#include "AlertActionButton.h"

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
    // Tested last, so a disabled destructive action is grey and not red.
    if (!action->isEnabled())
        ink = SystemColor::secondaryLabel();
    button->setTitleColor(ink);
    button->setTitleColor(QColor(ink.red(), ink.green(), ink.blue(), 120), ControlState::Highlighted);
    button->titleLabel()->setFont(systemFont(sheet ? 20 : 17,
                                             action->style() == AlertAction::Style::Cancel ? QFont::DemiBold : QFont::Normal));
    button->setEnabled(action->isEnabled());
    // The button may outlive the action, so the tap keeps a guarded pointer that turns null when
    // the action is deleted.
    QPointer<AlertAction> target(action);
    button->addAction(ControlEvent::TouchUpInside, [target, onTap = std::move(onTap)](Control *) {
        if (target && onTap)
            onTap(target);
    });
    button->show();
    return button;
}

} // namespace platform::detail
