#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <QFlags>

#include <functional>
#include <vector>

namespace platform PLATFORM_EXPORT {

enum class ControlState : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };
Q_DECLARE_FLAGS(ControlStates, ControlState)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlStates)

enum class ControlEvent : unsigned {
    TouchDown = 1 << 0,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    // Text inputs: editing began, the text changed by the user, editing ended, and editing
    // ended by the return key.
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
};
Q_DECLARE_FLAGS(ControlEvents, ControlEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlEvents)

// A view that tracks a touch and sends actions for control events (touch down, up inside...).
class Control : public View {
    Q_OBJECT
public:
    using Action = std::function<void(Control *)>;

    explicit Control(QWidget *parent = nullptr);

    // Adds an action for the events; answers an id for removeAction.
    int addAction(ControlEvents events, Action action);
    void removeAction(int id);
    void removeAllActions();
    void sendActionsForControlEvents(ControlEvents events);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    ControlStates state() const;

    // A gesture took over the touch: drop it without an up-inside.
    void cancelTracking();
    bool isTracking() const { return m_tracking; }

protected:
    virtual void stateChanged() { update(); }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool touchInside(const QPointF &pos) const;

    struct Entry {
        int id;
        ControlEvents events;
        Action action;
    };
    std::vector<Entry> m_actions;
    int m_nextId = 1;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
};

} // namespace platform
