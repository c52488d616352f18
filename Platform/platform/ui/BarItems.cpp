/*
 * Holds what navigation and tab bars show and announces edits to it. Setters that alter what is
 * shown store the value and emit changed(), and a navigation item passes on the changed() of the
 * bar button items it has adopted, so one connection hears of both. Views are hidden when made or
 * taken over and are held through QPointer, so one already destroyed by a parent widget reads as
 * null and is not deleted twice. A tab bar item without a title style of its own falls back on one
 * shared appearance item.
 */
#include "BarItems.h"

#include "Button.h"
#include "ImageView.h"

namespace platform {

BarButtonItem::BarButtonItem(const QString &title, Action action, Style style)
    : m_title(title), m_style(style), m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(const QImage &image, Action action) : m_image(image), m_action(std::move(action)) {}

// A null view is accepted: iconView() then makes a button, as for an item with a title or picture.
BarButtonItem::BarButtonItem(QWidget *customView) : m_customView(customView)
{
    if (customView)
        customView->hide();
}

BarButtonItem::BarButtonItem(SystemItem systemItem, double width) : m_systemItem(systemItem), m_width(width) {}

BarButtonItem::~BarButtonItem()
{
    if (m_customView)
        delete m_customView.data();
    if (m_iconView)
        delete m_iconView.data();
}

QWidget *BarButtonItem::iconView()
{
    if (m_customView)
        return m_customView;
    if (!m_iconView) {
        auto *button = new Button(Button::Type::System);
        button->hide();
        // The handler holds a QPointer, so a tap delivered after the item is gone does nothing
        // instead of calling through a dangling pointer.
        QPointer<BarButtonItem> self(this);
        button->addAction(ControlEvent::TouchUpInside, [self](Control *) {
            if (self)
                self->trigger();
        });
        m_iconView = button;
    }
    return m_iconView;
}

void BarButtonItem::setTitle(const QString &title)
{
    m_title = title;
    emit changed();
}

void BarButtonItem::setImage(const QImage &image)
{
    m_image = image;
    emit changed();
}

void BarButtonItem::setWidth(double width)
{
    m_width = width;
    emit changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    emit changed();
}

void BarButtonItem::setTintColor(const QColor &color)
{
    m_tint = color;
    emit changed();
}

// A disabled item or one without an action ignores the call. The action receives the item, so one
// function can serve several items.
void BarButtonItem::trigger()
{
    if (m_enabled && m_action)
        m_action(this);
}

NavigationItem::NavigationItem(QObject *parent) : QObject(parent) {}

NavigationItem::~NavigationItem()
{
    if (m_titleView)
        delete m_titleView.data();
}

void NavigationItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit changed();
}

void NavigationItem::setTitleView(QWidget *view)
{
    // Without this check, setting the current view again would schedule it for deletion while
    // still keeping it.
    if (m_titleView == view)
        return;
    if (m_titleView)
        m_titleView->deleteLater();
    m_titleView = view;
    if (view)
        view->hide();
    emit changed();
}

// Replaces one side's items; slot is m_left or m_right itself. With {a, b} held and {b, c} given,
// the side becomes {b, c} and a is deleted. Null entries are skipped.
void NavigationItem::adopt(QList<BarButtonItem *> &slot, const QList<BarButtonItem *> &items)
{
    const QList<BarButtonItem *> old = slot;
    slot.clear();
    for (BarButtonItem *item : items) {
        if (!item)
            continue;
        item->setParent(this);
        // An item that stays is connected again here; the unique connection keeps its changes from
        // being announced twice.
        connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
        slot.append(item);
    }
    // This runs after slot is refilled, so kept items are found in it. An item moving to the other
    // side must be set there before it is dropped here, or it is deleted. Deferred deletion lets
    // an item's own action replace it.
    for (BarButtonItem *item : old) {
        if (!m_left.contains(item) && !m_right.contains(item))
            item->deleteLater();
    }
    emit changed();
}

void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem *> &items) { adopt(m_left, items); }

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item)
{
    adopt(m_left, item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{});
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem *> &items) { adopt(m_right, items); }

void NavigationItem::setRightBarButtonItem(BarButtonItem *item)
{
    adopt(m_right, item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{});
}

void NavigationItem::setHidesBackButton(bool hides)
{
    m_hidesBackButton = hides;
    emit changed();
}

void NavigationItem::setBackButtonTitle(const QString &title)
{
    m_backTitle = title;
    emit changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplement)
{
    m_supplementBack = supplement;
    emit changed();
}

TabBarItem::TabBarItem(QObject *parent) : QObject(parent) {}

TabBarItem::~TabBarItem()
{
    if (m_iconView)
        delete m_iconView.data();
}

QWidget *TabBarItem::iconView()
{
    if (!m_iconView) {
        auto *cell = new View;
        cell->hide();
        new ImageView(cell);
        // Touches reach the tab bar under it.
        cell->setUserInteractionEnabled(false);
        m_iconView = cell;
    }
    return m_iconView;
}

void TabBarItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit changed();
}

void TabBarItem::setImage(const QImage &image)
{
    m_image = image;
    emit changed();
}

void TabBarItem::setSelectedImage(const QImage &image)
{
    m_selectedImage = image;
    emit changed();
}

void TabBarItem::setBadgeValue(const std::optional<QString> &value)
{
    m_badge = value;
    emit changed();
}

void TabBarItem::setBadgeColor(const QColor &color)
{
    m_badgeColor = color;
    emit changed();
}

// States other than exactly Selected, combined ones included, read the normal attributes.
std::optional<TabBarItem::TitleAttributes> TabBarItem::titleTextAttributes(ControlState state) const
{
    return state == ControlState::Selected ? m_selectedTitle : m_normalTitle;
}

void TabBarItem::setTitleTextAttributes(const TitleAttributes &attributes, ControlState state)
{
    (state == ControlState::Selected ? m_selectedTitle : m_normalTitle) = attributes;
    emit changed();
}

void TabBarItem::setTitlePositionAdjustment(const QPointF &offset)
{
    m_titleOffset = offset;
    emit changed();
}

// Setting a value here emits changed() on the shared item alone, not on the items that fall back
// on it.
TabBarItem *TabBarItem::appearance()
{
    static TabBarItem *shared = new TabBarItem; // lives for the process; main thread
    return shared;
}

// The fallback stays within the state: an item with just normal attributes takes the appearance's
// selected ones when selected, not its own normal ones.
std::optional<TabBarItem::TitleAttributes> TabBarItem::effectiveTitleTextAttributes(ControlState state) const
{
    if (const auto own = titleTextAttributes(state))
        return own;
    return this == appearance() ? std::nullopt : appearance()->titleTextAttributes(state);
}

// An offset of (0, 0) that was set counts as the item's own and overrides the appearance's.
QPointF TabBarItem::effectiveTitlePositionAdjustment() const
{
    if (m_titleOffset)
        return *m_titleOffset;
    return this == appearance() ? QPointF() : appearance()->titlePositionAdjustment().value_or(QPointF());
}

} // namespace platform
