/*
 * Follows one press on a widget from down to up, turning mouse events into control events for the
 * registered actions. A press starts tracking, moves change only the highlight, and a release or
 * cancelTracking ends it; without tracking, moves and releases do nothing. Where actions are sent,
 * that is the last step, since an action may delete the control.
 */
#include "Control.h"

#include <QMouseEvent>
#include <QPointer>

namespace platform {

Control::Control(QWidget *parent) : View(parent) {}

int Control::addAction(ControlEvents events, Action action)
{
    const int id = m_nextId++;
    m_actions.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeAction(int id)
{
    std::erase_if(m_actions, [id](const Entry &e) { return e.id == id; });
}

void Control::removeAllActions() { m_actions.clear(); }

void Control::sendActionsForControlEvents(ControlEvents events)
{
    // Copy first: an action may add or remove actions, or delete the control.
    const std::vector<Entry> entries = m_actions;
    // Becomes null when an action deletes the control, so the loop stops there. An action removed
    // by an earlier one still runs in this pass, from the copy.
    QPointer<Control> self(this);
    for (const Entry &e : entries) {
        if (!self)
            return;
        if ((e.events & events) && e.action)
            e.action(this);
    }
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Set directly, not through setHighlighted, so that disabling a highlighted control calls
    // stateChanged once rather than twice.
    if (!enabled)
        m_highlighted = false;
    stateChanged();
}

void Control::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateChanged();
}

ControlStates Control::state() const
{
    ControlStates s;
    if (m_highlighted)
        s |= ControlState::Highlighted;
    if (!m_enabled)
        s |= ControlState::Disabled;
    if (m_selected)
        s |= ControlState::Selected;
    return s;
}

void Control::cancelTracking()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

// For a 100 by 40 control, x from -70 to 170 and y from -70 to 110 count as inside.
bool Control::touchInside(const QPointF &pos) const
{
    // The phone keeps a touch "inside" a little beyond the bounds.
    return QRectF(rect()).adjusted(-70, -70, 70, 70).contains(pos);
}

void Control::mousePressEvent(QMouseEvent *event)
{
    if (!m_enabled || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_tracking = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
}

void Control::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second quick press is one more press, not a special event.
    mousePressEvent(event);
}

void Control::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking)
        return;
    setHighlighted(touchInside(event->position()));
}

void Control::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    // Cleared before the actions run, so one that calls cancelTracking does not send a TouchCancel
    // after the up.
    m_tracking = false;
    const bool inside = touchInside(event->position());
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

} // namespace platform
