/*
 * Shows an alert or an action sheet as one view with a main panel and, for a sheet, a separate
 * cancel panel. The controller holds the data (title, message, actions), and the view holds only
 * widgets derived from it. Adding an action, setting the message or enabling an action leads to
 * rebuild(), which discards the buttons, makes new ones and lays them out. Before the view is
 * loaded that call does nothing, and loadView() catches up. Taps travel the other way, from a
 * button or the backdrop through tapAction() into the action list.
 */
#include "AlertController.h"

#include "AlertActions.h"
#include "Button.h"
#include "GestureRecognizer.h"
#include "Label.h"
#include "Style.h"
#include "View.h"

#include <QHash>

namespace platform {

AlertAction::AlertAction(const QString &title, Style style, Handler handler)
    : m_title(title), m_style(style), m_handler(std::move(handler))
{
}

// Emits changed() even when the value stays the same. Once the action is in a controller with a
// loaded view, this replaces all its buttons, so a Button pointer fetched earlier is no longer the
// current one.
void AlertAction::setEnabled(bool enabled)
{
    m_enabled = enabled;
    emit changed();
}

namespace {
constexpr double kAlertWidth = 270;
constexpr double kAlertButtonHeight = 44;
constexpr double kAlertSheetRowHeight = 57;
const QColor kPanelColor(0xF8, 0xF8, 0xF8);
const QColor kAlertLineColor(0xC6, 0xC6, 0xC8);

// Entry i of m_buttons belongs to entry i of the controller's actions. The layout methods rely on
// this pairing to tell which button cancels, so both must change together through rebuild().
class AlertView : public View {
public:
    AlertView(AlertController *controller) : m_controller(controller), m_panel(new View(this)), m_cancelPanel(new View(this))
    {
        setBackgroundColor(QColor(0, 0, 0, 100));
        for (View *panel : {m_panel, m_cancelPanel}) {
            panel->setBackgroundColor(kPanelColor);
            panel->setCornerRadius(controller->preferredStyle() == AlertController::Style::Alert ? 14 : 13);
        }
        m_title = new Label(m_panel);
        m_title->setNumberOfLines(0);
        m_title->setTextAlignment(TextAlignment::Center);
        m_message = new Label(m_panel);
        m_message->setNumberOfLines(0);
        m_message->setTextAlignment(TextAlignment::Center);
        if (controller->preferredStyle() == AlertController::Style::Alert) {
            m_title->setFont(boldSystemFont(17));
            m_message->setFont(systemFont(13));
        } else {
            m_title->setFont(boldSystemFont(13));
            m_title->setTextColor(SystemColor::secondaryLabel());
            m_message->setFont(systemFont(13));
            m_message->setTextColor(SystemColor::secondaryLabel());
        }
        // A tap beside an action sheet picks its cancel action.
        auto *tap = new TapGestureRecognizer([this](GestureRecognizer *g) {
            if (m_controller->preferredStyle() != AlertController::Style::ActionSheet)
                return;
            const QPointF p = g->locationInView(this);
            // The point and both panel frames are in this view's coordinates, so they compare
            // directly. A tap on a panel, even on its title, is not a tap beside the sheet.
            if (m_panel->geometry().contains(p.toPoint()) || m_cancelPanel->geometry().contains(p.toPoint()))
                return;
            // The first cancel action is taken; a sheet without one ignores taps beside it.
            for (AlertAction *a : m_controller->actions()) {
                if (a->style() == AlertAction::Style::Cancel) {
                    m_controller->tapAction(a);
                    return;
                }
            }
        });
        // Touches still reach the buttons inside the panels although this recognizer sits on the
        // view around them.
        tap->setCancelsTouchesInView(false);
        addGestureRecognizer(this, tap);
    }

    void rebuild()
    {
        m_title->setText(m_controller->title());
        m_message->setText(m_controller->message());
        qDeleteAll(m_lines);
        m_lines.clear();
        // Deferred deletion keeps a button alive until control is back in the event loop, so a
        // rebuild reached from a button's own callback does not destroy the object that is still
        // running it.
        for (Button *b : std::as_const(m_buttons))
            b->deleteLater();
        m_buttons.clear();
        m_buttonFor.clear();
        const bool sheet = m_controller->preferredStyle() == AlertController::Style::ActionSheet;
        for (AlertAction *action : m_controller->actions()) {
            const bool separateCancel = sheet && action->style() == AlertAction::Style::Cancel;
            // The callback holds the controller weakly, because a button waiting for its deferred
            // deletion may outlive it.
            QPointer<AlertController> controller(m_controller);
            Button *button = detail::makeAlertActionButton(action, sheet, separateCancel ? m_cancelPanel : m_panel,
                                                           [controller](AlertAction *a) {
                                                               if (controller)
                                                                   controller->tapAction(a);
                                                           });
            m_buttons.append(button);
            m_buttonFor.insert(action, button);
        }
        // Laid out at once: the new buttons have no frames yet and the separators have just been
        // removed.
        layoutSubviews();
    }

    // Null for an action without a button. The argument serves only as a hash key and is not
    // dereferenced.
    Button *buttonFor(const AlertAction *action) const { return m_buttonFor.value(action); }

protected:
    void layoutSubviews() override
    {
        if (m_controller->preferredStyle() == AlertController::Style::Alert)
            layoutAlert();
        else
            layoutSheet();
    }

private:
    // Adds a separator and records it in m_lines, so that the next layout can delete it. A child
    // created after its parent became visible stays hidden until show() is called.
    View *line(QWidget *parent, const QRectF &frame)
    {
        auto *v = new View(parent);
        v->setBackgroundColor(kAlertLineColor);
        v->setFrame(frame);
        v->show();
        m_lines.append(v);
        return v;
    }

    // Places title and message from top downwards and answers where the buttons start. With both
    // texts empty it answers 0, dropping the padding too. For example, top 20, a title 22 high, a
    // message 16 high and a bottom gap of 20 give 20 + 22 + 4 + 16 + 20 = 82.
    double layoutHeader(double width, double top, double bottomGap)
    {
        double y = top;
        const bool hasTitle = !m_title->text().isEmpty(), hasMessage = !m_message->text().isEmpty();
        m_title->setVisible(hasTitle);
        m_message->setVisible(hasMessage);
        if (hasTitle) {
            const double h = m_title->sizeThatFits({width - 32, 1e6}).height();
            m_title->setFrame(QRectF(16, y, width - 32, h));
            y += h + (hasMessage ? 4 : 0);
        }
        if (hasMessage) {
            const double h = m_message->sizeThatFits({width - 32, 1e6}).height();
            m_message->setFrame(QRectF(16, y, width - 32, h));
            y += h;
        }
        return (hasTitle || hasMessage) ? y + bottomGap : 0;
    }

    void layoutAlert()
    {
        qDeleteAll(m_lines);
        m_lines.clear();
        m_cancelPanel->hide();
        double y = layoutHeader(kAlertWidth, 20, 20);
        const int n = int(m_buttons.size());
        if (n == 2) {
            line(m_panel, QRectF(0, y, kAlertWidth, 1));
            line(m_panel, QRectF(kAlertWidth / 2, y, 1, kAlertButtonHeight));
            // A cancel action of two sits on the left.
            const QList<AlertAction *> actions = m_controller->actions();
            // For the actions OK, Cancel the index is 1, so Cancel goes left and OK right; for
            // Cancel, OK it is 0 with the same result. Without a cancel action the first one added
            // is on the left.
            int cancelIndex = actions.value(1) && actions[1]->style() == AlertAction::Style::Cancel ? 1 : 0;
            Button *left = m_buttons[cancelIndex], *right = m_buttons[1 - cancelIndex];
            left->setFrame(QRectF(0, y, kAlertWidth / 2, kAlertButtonHeight));
            right->setFrame(QRectF(kAlertWidth / 2, y, kAlertWidth / 2, kAlertButtonHeight));
            y += kAlertButtonHeight;
        } else {
            // Stacked, the cancel action last.
            QList<Button *> ordered;
            const QList<AlertAction *> actions = m_controller->actions();
            // Two passes over the same indices, so that actions keep their order of adding within
            // each group.
            for (int i = 0; i < n; ++i) {
                if (actions.value(i) && actions[i]->style() != AlertAction::Style::Cancel)
                    ordered.append(m_buttons[i]);
            }
            for (int i = 0; i < n; ++i) {
                if (actions.value(i) && actions[i]->style() == AlertAction::Style::Cancel)
                    ordered.append(m_buttons[i]);
            }
            for (Button *b : ordered) {
                line(m_panel, QRectF(0, y, kAlertWidth, 1));
                b->setFrame(QRectF(0, y, kAlertWidth, kAlertButtonHeight));
                y += kAlertButtonHeight;
            }
        }
        // By now y is the height of the whole panel. In a view of 390 x 844, a header of 82 and
        // one row of buttons make y 126, which puts the panel at (60, 359).
        m_panel->setFrame(QRectF((width() - kAlertWidth) / 2.0, (height() - y) / 2.0, kAlertWidth, y));
    }

    // Rows run downwards inside the main panel, while the panels themselves are stacked upwards
    // from the bottom edge, so the panel's position is known only after its rows have been
    // counted.
    void layoutSheet()
    {
        qDeleteAll(m_lines);
        m_lines.clear();
        const double w = width() - 16;
        double y = layoutHeader(w, 14, 14);
        Button *cancel = nullptr;
        const QList<AlertAction *> actions = m_controller->actions();
        for (int i = 0; i < m_buttons.size(); ++i) {
            if (actions.value(i) && actions[i]->style() == AlertAction::Style::Cancel) {
                cancel = m_buttons[i];
                continue;
            }
            // The first row gets no line when there is no header above it.
            if (y > 0)
                line(m_panel, QRectF(0, y, w, 1));
            m_buttons[i]->setFrame(QRectF(0, y, w, kAlertSheetRowHeight));
            y += kAlertSheetRowHeight;
        }
        const double safeBottom = m_controller->safeAreaInsets().bottom;
        // In a height of 844 with a safe area of 34, bottom is 810. A cancel panel then starts at
        // 753 and bottom moves to 745, leaving a gap of 8 below the main panel.
        double bottom = height() - qMax(8.0, safeBottom);
        if (cancel) {
            m_cancelPanel->show();
            m_cancelPanel->setFrame(QRectF(8, bottom - kAlertSheetRowHeight, w, kAlertSheetRowHeight));
            cancel->setFrame(QRectF(0, 0, w, kAlertSheetRowHeight));
            bottom -= kAlertSheetRowHeight + 8;
        } else {
            m_cancelPanel->hide();
        }
        // A sheet with only a cancel action and no texts has nothing to put in the main panel.
        m_panel->setVisible(y > 0);
        m_panel->setFrame(QRectF(8, bottom - y, w, y));
    }

    AlertController *m_controller;
    View *m_panel;
    View *m_cancelPanel;
    Label *m_title;
    Label *m_message;
    QList<Button *> m_buttons;
    QHash<const AlertAction *, Button *> m_buttonFor;
    QList<View *> m_lines;
};
} // namespace

AlertController::AlertController(const QString &title, const QString &message, Style preferredStyle)
    : m_message(message), m_style(preferredStyle)
{
    setTitle(title);
    setModalPresentationStyle(ModalPresentationStyle::Custom);
}

AlertController::~AlertController() = default;

void AlertController::setMessage(const QString &message)
{
    m_message = message;
    rebuild();
}

void AlertController::addAction(AlertAction *action)
{
    if (!action)
        return;
    // The callback makes a later change of the action reach the view; the rebuild below shows the
    // action itself.
    m_actions.add(this, action, [this] { rebuild(); });
    rebuild();
}

QList<AlertAction *> AlertController::actions() const { return m_actions.list(); }

Button *AlertController::buttonForAction(const AlertAction *action) const
{
    // Asking for a button does not load the view; until it is loaded the answer is null.
    auto *v = dynamic_cast<AlertView *>(viewIfLoaded());
    return v ? v->buttonFor(action) : nullptr;
}

bool AlertController::tapAction(AlertAction *action) { return m_actions.tap(this, action); }

// Actions added before this point have no buttons yet, so the first rebuild makes them all.
void AlertController::loadView()
{
    auto *v = new AlertView(this);
    setView(v);
    v->rebuild();
}

void AlertController::rebuild()
{
    if (auto *v = dynamic_cast<AlertView *>(viewIfLoaded()))
        v->rebuild();
}

} // namespace platform
