#pragma once

#include <platform/PlatformExport.h>

#include "AlertActions.h"
#include "ViewController.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

class Button;

class AlertAction : public QObject {
    Q_OBJECT
public:
    enum class Style { Default, Cancel, Destructive };
    using Handler = std::function<void(AlertAction *)>;

    AlertAction(const QString &title, Style style, Handler handler = {});

    QString title() const { return m_title; }
    Style style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    Handler handler() const { return m_handler; }

signals:
    void changed();

private:
    QString m_title;
    Style m_style;
    bool m_enabled = true;
    Handler m_handler;
};

// An alert in the middle of the screen or an action sheet at the bottom. Tapping an action
// dismisses the controller and then runs the action's handler.
class AlertController : public ViewController {
    Q_OBJECT
public:
    enum class Style { ActionSheet, Alert };

    AlertController(const QString &title, const QString &message, Style preferredStyle);
    ~AlertController() override;

    QString message() const { return m_message; }
    void setMessage(const QString &message);
    Style preferredStyle() const { return m_style; }

    // The controller owns its actions.
    void addAction(AlertAction *action);
    QList<AlertAction *> actions() const;

    // The button that shows an action.
    Button *buttonForAction(const AlertAction *action) const;
    // What a tap on the action's button does: dismiss, then the handler. Answers false for an
    // action that is not there or not enabled.
    bool tapAction(AlertAction *action);

protected:
    void loadView() override;

private:
    void rebuild();

    QString m_message;
    Style m_style;
    detail::AlertActions m_actions;
};

} // namespace platform
