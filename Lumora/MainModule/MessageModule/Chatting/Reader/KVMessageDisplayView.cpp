/*
 * Narrows a text view to reading and adds one menu action of its own: kForwardingAction is
 * answered here and ends in the stored callback, while other names go to the base class.
 */
#include "KVMessageDisplayView.h"

KVMessageDisplayView::KVMessageDisplayView(QWidget *parent) : platform::TextView(parent) { setEditable(false); }

bool KVMessageDisplayView::canPerformAction(EditAction action, QObject *sender) const
{
    // Select-all and copy still need the base class's consent; other edit actions are refused
    // without asking it.
    if (action != EditAction::SelectAll && action != EditAction::Copy)
        return false;
    return platform::TextView::canPerformAction(action, sender);
}

void KVMessageDisplayView::forwarding()
{
    if (m_forwarding)
        m_forwarding(this);
}

bool KVMessageDisplayView::respondsToMenuAction(const QString &action) const
{
    return action == kForwardingAction || platform::TextView::respondsToMenuAction(action);
}

bool KVMessageDisplayView::canPerformMenuAction(const QString &action) const
{
    return action == kForwardingAction || platform::TextView::canPerformMenuAction(action);
}

void KVMessageDisplayView::performMenuAction(const QString &action)
{
    if (action == kForwardingAction)
        forwarding();
    else
        platform::TextView::performMenuAction(action);
}
