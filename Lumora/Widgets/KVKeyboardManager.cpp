#include "KVKeyboardManager.h"

#include <platform/ui/Keyboard.h>
#include <platform/ui/KeyboardHostView.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/TextInput.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>

namespace {

// What moves as one screen: the largest view around the field that does not hold the keyboard
// itself (which stands in a root view of the window).
QWidget *movableContainer(QWidget *field, const QWidget *keyboard)
{
    QWidget *container = nullptr;
    for (QWidget *w = field; w && !w->isWindow(); w = w->parentWidget()) {
        if (keyboard && (w == keyboard || w->isAncestorOf(keyboard)))
            break;
        container = w;
    }
    return container;
}

bool isWithinTextInputOrKeyboard(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (platform::TextInput::forWidget(w) || qobject_cast<platform::KeyboardHostView *>(w))
            return true;
    }
    return false;
}

// The shared edit menu stands, like the keyboard, above the app's screens: a tap on one of its
// items ("换行" in a chat's input) is no tap outside, and the input goes on editing.
bool isOnEditMenu(QWidget *widget, QPointF position)
{
    const platform::MenuController &menu = platform::MenuController::sharedMenuController();
    const QWidget *shownFor = menu.targetView();
    if (!widget || !shownFor || shownFor->window() != widget->window())
        return false;
    return menu.menuFrame().contains(QPointF(widget->mapTo(widget->window(), position.toPoint())));
}

} // namespace

void KVKeyboardManager::setEnable(bool enable)
{
    m_enable = enable;
    if (enable && !m_observing) {
        m_observing = true;
        auto &center = m_center;
        center.addObserver(platform::KeyboardWillShowNotification,
                           [this](const platform::Notification &n) { keyboardWillShow(n); }, this);
        center.addObserver(platform::KeyboardWillHideNotification,
                           [this](const platform::Notification &) { restore(); }, this);
    }
    if (!enable)
        restore();
}

void KVKeyboardManager::setShouldResignOnTouchOutside(bool resign)
{
    if (resign == m_resignOnTouchOutside)
        return;
    m_resignOnTouchOutside = resign;
    if (resign)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

double KVKeyboardManager::movedDistance() const
{
    return m_moved ? m_movedFrom.y() - m_moved->y() : 0;
}

void KVKeyboardManager::keyboardWillShow(const platform::Notification &notification)
{
    if (!m_enable)
        return;
    platform::TextInput *input = m_keyboard.firstResponder();
    QWidget *field = input ? input->inputWidget() : nullptr;
    auto *window = field ? qobject_cast<platform::Window *>(field->window()) : nullptr;
    QWidget *layer = window ? movableContainer(field, m_keyboard.hostView()) : nullptr;
    if (!layer) {
        restore();
        return;
    }
    if (m_moved && m_moved != layer)
        restore();
    const QRectF original = m_moved == layer ? m_movedFrom : QRectF(layer->geometry());
    const QRectF keyboard = notification.userInfo.value(platform::KeyboardFrameEndUserInfoKey).toRectF();
    // Where the field would stand with its screen in place.
    const QRectF fieldInWindow = platform::convertRect(field, QRectF(field->rect()), window)
                                     .translated(0, original.y() - layer->y());
    double shift = fieldInWindow.bottom() + m_distance - keyboard.top();
    // Never so far that the field goes under the status bar.
    shift = std::min(shift, fieldInWindow.top() - window->safeAreaInsets().top);
    if (shift <= 0) {
        restore();
        return;
    }
    m_moved = layer;
    m_movedFrom = original;
    platform::setFrameOf(layer, original.translated(0, -shift));
}

void KVKeyboardManager::restore()
{
    if (m_moved)
        platform::setFrameOf(m_moved, m_movedFrom);
    m_moved = nullptr;
}

// The filter sees every object of the application, Qt WebEngine's own items included, and those
// are built without type information: the undefined-behaviour sanitizer's check of the dynamic
// type of `watched` cannot tell them from a wrong pointer, so it is left out of this function.
__attribute__((no_sanitize("vptr"))) bool KVKeyboardManager::eventFilter(QObject *watched, QEvent *event)
{
    // Typing ends on a tap outside the inputs, once the tap is over: ending it at the press
    // would lower a lifted card under the finger, and the button pressed would never see its
    // release. A drag (a scroll) does not end it.
    if (!m_resignOnTouchOutside || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *target = static_cast<QWidget *>(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        // A press the widget under it did not take is handed on to its parents (the same time
        // and place): where it came down decides, so a right click on an input is within it.
        if (m_pressTarget && target->isAncestorOf(m_pressTarget) && press->timestamp() == m_pressTimestamp &&
            press->globalPosition() == m_tapOutsideFrom)
            return QObject::eventFilter(watched, event);
        m_pressTarget = target;
        m_pressTimestamp = press->timestamp();
        m_tapOutsideFrom = press->globalPosition();
        m_tapOutside = m_keyboard.firstResponder() && !isWithinTextInputOrKeyboard(target) &&
                       !isOnEditMenu(target, press->position());
    } else if (event->type() == QEvent::MouseButtonRelease && m_tapOutside) {
        m_tapOutside = false;
        const QPointF moved = static_cast<QMouseEvent *>(event)->globalPosition() - m_tapOutsideFrom;
        platform::TextInput *input = m_keyboard.firstResponder();
        if (input && moved.manhattanLength() <= kTapSlop) {
            // After the released widget has had its release.
            QMetaObject::invokeMethod(
                this,
                [this, input] {
                    if (m_keyboard.firstResponder() == input)
                        input->resignFirstResponder();
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
