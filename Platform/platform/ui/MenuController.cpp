/*
 * Builds, places and dismisses the edit menu, and routes a chosen action to the object that
 * handles it. Showing a menu walks the responder chain from the target view to find which items
 * are offered, lays out one button per item and installs a touch hook that hides the menu on a
 * touch elsewhere. A tap goes through chooseItem, which hides the menu and walks the chain again
 * to perform the action. The target view, the menu view and the hook's id are the state that
 * showing and hiding share.
 */
#include "MenuController.h"

#include "../NotificationCenter.h"
#include "Button.h"
#include "Keyboard.h"
#include "Label.h"
#include "Style.h"
#include "TextInput.h"
#include "TouchHook.h"

#include <QPainter>

#include <cmath>

namespace platform {

namespace {
// Held in a function-local static, so it is built on first use; while it is empty, text() returns
// the key itself.
std::function<QString(const QString &)> &textProvider()
{
    static std::function<QString(const QString &)> provider;
    return provider;
}
QString text(const QString &key) { return textProvider() ? textProvider()(key) : key; }

constexpr double kBarHeight = 36;
constexpr double kGap = 8;
constexpr double kItemPadding = 12;
constexpr double kEdge = 6;
} // namespace

// The dark bar of the shown menu's items.
class MenuView : public View {
public:
    explicit MenuView(QWidget *parent) : View(parent)
    {
        setBackgroundColor(QColor(0x26, 0x26, 0x26, 240));
        setCornerRadius(8);
        setClipsToBounds(true);
    }
    QList<MenuItem> items;
    QList<Button *> buttons;
};

MenuController &MenuController::sharedMenuController()
{
    static MenuController *controller = new MenuController;
    return *controller;
}

void MenuController::setTextProvider(std::function<QString(const QString &)> provider) { textProvider() = std::move(provider); }

MenuResponder *MenuController::responderForAction(QObject *start, const QString &action)
{
    // A responder may name its successor; when it names none, or the object is no responder, the
    // walk goes on to the QObject parent. It ends only at an object with neither, so nextResponder
    // must not lead back into the chain.
    for (QObject *o = start; o;) {
        auto *responder = dynamic_cast<MenuResponder *>(o);
        if (responder && responder->respondsToMenuAction(action))
            return responder;
        QObject *next = responder ? responder->nextResponder() : nullptr;
        o = next ? next : o->parent();
    }
    return nullptr;
}

QObject *MenuController::chainStart() const
{
    // The view the menu was shown for stands for the first responder (a text view that is not
    // editable still offers copy); without one, the first responder.
    if (m_target)
        return m_target.data();
    if (TextInput *first = Keyboard::shared().firstResponder())
        return first->inputWidget();
    return nullptr;
}

QList<MenuItem> MenuController::offeredItems(QObject *start) const
{
    QList<MenuItem> all = {{text(QStringLiteral("剪切")), MenuAction::Cut},
                           {text(QStringLiteral("复制")), MenuAction::Copy},
                           {text(QStringLiteral("粘贴")), MenuAction::Paste},
                           {text(QStringLiteral("选择")), MenuAction::Select},
                           {text(QStringLiteral("全选")), MenuAction::SelectAll}};
    all << m_items;
    QList<MenuItem> offered;
    for (const MenuItem &item : all) {
        // The first responder that has the action settles it: if it refuses now, the item is left
        // out and objects further along are not asked.
        MenuResponder *responder = responderForAction(start, item.action);
        if (responder && responder->canPerformMenuAction(item.action))
            offered << item;
    }
    return offered;
}

void MenuController::showMenuFromView(QWidget *targetView, const QRectF &targetRect, bool animated)
{
    Q_UNUSED(animated);
    // Takes down a menu still showing, along with its touch hook, so that at most one of each
    // exists. m_target must be set before offeredItems runs, because chainStart reads it.
    hideMenu(false);
    m_target = targetView;
    if (!targetView)
        return;
    const QList<MenuItem> items = offeredItems(chainStart());
    if (items.isEmpty())
        return;
    QWidget *window = targetView->window();
    auto *menu = new MenuView(window);
    menu->items = items;
    double x = 0;
    const QFont font = systemFont(14);
    const QFontMetricsF metrics(font);
    for (const MenuItem &item : items) {
        auto *button = new Button(Button::Type::Custom, menu);
        button->setTitle(item.title);
        button->setTitleColor(Qt::white);
        button->setTitleColor(QColor(255, 255, 255, 150), ControlState::Highlighted);
        button->titleLabel()->setFont(font);
        // Rounding up keeps the title from being short of a fraction of a pixel: a title 27.3 wide
        // gives a button of 28 + 24 = 52.
        const double w = std::ceil(metrics.horizontalAdvance(item.title)) + 2 * kItemPadding;
        button->setFrame(QRectF(x, 0, w, kBarHeight));
        // The handler runs long after this loop, so it keeps its own copy of the action.
        const QString action = item.action;
        button->addAction(ControlEvent::TouchUpInside, [this, action](Control *) { chooseItem(action); });
        menu->buttons << button;
        x += w;
    }
    // Above the rectangle when it fits below the status bar, else below it; within the window.
    const QRectF target(targetView->mapTo(window, targetRect.topLeft().toPoint()), targetRect.size());
    const double top = 44;
    // A target top of 100 puts the bar at 100 - 8 - 36 = 56, above it. A top of 60 would give 16,
    // which is less than 44, so the bar goes 8 below the target's bottom.
    double y = target.top() - kGap - kBarHeight;
    if (y < top)
        y = target.bottom() + kGap;
    // The upper limit is raised to at least the lower one, since qBound needs ordered limits even
    // in a window too small for the bar.
    y = qBound(top, y, qMax(top, window->height() - kBarHeight - kEdge));
    const double left = qBound(kEdge, target.center().x() - x / 2, qMax(kEdge, window->width() - x - kEdge));
    menu->setFrame(QRectF(left, y, x, kBarHeight));
    menu->show();
    menu->raise();
    m_view = menu;
    m_touchHook = TouchHook::add([this](QWidget *view, TouchPhase phase) {
        // A touch that begins on no view counts as elsewhere; touches on the bar or its buttons
        // are left to the buttons.
        if (phase == TouchPhase::Began && m_view && !(view && (view == m_view || m_view->isAncestorOf(view))))
            hideMenu(true);
    });
    NotificationCenter::defaultCenter().post(MenuControllerDidShowMenuNotification);
}

void MenuController::hideMenu(bool animated)
{
    Q_UNUSED(animated);
    if (m_touchHook) {
        TouchHook::remove(m_touchHook);
        m_touchHook = 0;
    }
    if (!m_view)
        return;
    m_view->hide();
    // Deletion is deferred because a tapped button, a child of this view, may still be running the
    // handler that led here. Clearing m_view at once makes the menu count as hidden, and a
    // repeated call posts no second notification.
    m_view->deleteLater();
    m_view = nullptr;
    NotificationCenter::defaultCenter().post(MenuControllerDidHideMenuNotification);
}

bool MenuController::isMenuVisible() const { return m_view != nullptr; }

QWidget *MenuController::targetView() const { return m_view ? m_target.data() : nullptr; }

QList<MenuItem> MenuController::visibleItems() const { return m_view ? m_view->items : QList<MenuItem>(); }

QRectF MenuController::menuFrame() const { return m_view ? m_view->frame() : QRectF(); }

void MenuController::chooseItem(const QString &action)
{
    QObject *start = chainStart();
    hideMenu(true);
    // Asked again at the time of the choice, as the responder's state may have changed since the
    // menu was shown.
    if (MenuResponder *responder = responderForAction(start, action); responder && responder->canPerformMenuAction(action))
        responder->performMenuAction(action);
}

} // namespace platform
