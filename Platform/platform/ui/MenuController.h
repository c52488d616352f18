#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>

namespace platform PLATFORM_EXPORT {

inline const QString MenuControllerDidShowMenuNotification = QStringLiteral("UIMenuControllerDidShowMenuNotification");
inline const QString MenuControllerDidHideMenuNotification = QStringLiteral("UIMenuControllerDidHideMenuNotification");

// The standard actions of the edit menu, shown in this order before the custom items.
namespace MenuAction {
inline const QString Cut = QStringLiteral("cut:");
inline const QString Copy = QStringLiteral("copy:");
inline const QString Paste = QStringLiteral("paste:");
inline const QString Select = QStringLiteral("select:");
inline const QString SelectAll = QStringLiteral("selectAll:");
} // namespace MenuAction

struct MenuItem {
    QString title;
    QString action;
    bool operator==(const MenuItem &) const = default;
};

// An object of the responder chain that answers edit-menu actions by name. The menu asks the
// view it was shown for (or, without one, the first responder) and then each next responder:
// the first that has an action decides whether it is offered and performs it.
class MenuResponder {
public:
    virtual ~MenuResponder() = default;
    virtual bool respondsToMenuAction(const QString &action) const = 0;
    // Whether the action is offered now; by default whenever the responder has it.
    virtual bool canPerformMenuAction(const QString &action) const { return respondsToMenuAction(action); }
    virtual void performMenuAction(const QString &action) = 0;
    // Where an action this responder does not have goes next: null for the object's parent.
    virtual QObject *nextResponder() const { return nullptr; }
};

class MenuView;

// The app's one edit menu: the standard actions its responders offer, then the custom items,
// in a dark bar above the target rectangle (below it when there is no room), hidden by a
// choice, a touch elsewhere or hideMenu. Posts the did-show and did-hide notifications (object
// none). Main thread.
class MenuController {
public:
    static MenuController &sharedMenuController();
    // Titles of the standard items are looked up by their Chinese key ("复制" and the like)
    // through the app's string tables once it installs a provider; without one the key shows.
    static void setTextProvider(std::function<QString(const QString &key)> provider);

    QList<MenuItem> menuItems() const { return m_items; }
    void setMenuItems(const QList<MenuItem> &items) { m_items = items; }

    // Shows the menu for the view at a rectangle in the view's coordinates; with nothing to
    // offer it stays hidden.
    void showMenuFromView(QWidget *targetView, const QRectF &targetRect, bool animated = true);
    void hideMenu(bool animated = true);
    bool isMenuVisible() const;
    // The view the shown menu was shown for (none while hidden).
    QWidget *targetView() const;

    // The items the menu offers now for a responder chain starting at that object, in order.
    QList<MenuItem> offeredItems(QObject *start) const;
    // The menu's shown items (empty while hidden) and its frame in its window.
    QList<MenuItem> visibleItems() const;
    QRectF menuFrame() const;
    // Chooses a shown item as a tap would: the action goes along the chain, then the menu hides.
    void chooseItem(const QString &action);

    // The responder in the chain from start that has the action, or none.
    static MenuResponder *responderForAction(QObject *start, const QString &action);

private:
    MenuController() = default;
    QObject *chainStart() const;

    QList<MenuItem> m_items;
    QPointer<QWidget> m_target;
    QPointer<MenuView> m_view;
    quint64 m_touchHook = 0;
};

} // namespace platform
