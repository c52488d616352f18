/*
 * Draws the bar's background, top line and titles, while each item's picture and badge live in an
 * icon view the item owns and the bar adopts as a child. setItems takes the icon views in,
 * layoutSubviews places them over equal cells, and refreshItem fills them for the selected or
 * unselected state. Items are held by weak pointers, so a deleted one is skipped but keeps its
 * cell until the next setItems. A tap is only reported to the selection handler; the selection
 * changes when the owner calls setSelectedIndex.
 */
#include "TabBar.h"

#include "BarItems.h"
#include "Image.h"
#include "ImageView.h"
#include "Style.h"

#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace platform {

namespace {
// The item's own badge (its badge value): a dot, or a pill with the text.
class TabBarBadgeView : public View {
public:
    // refreshItem finds the badge by this name and casts it unchecked, so no other View directly
    // inside an icon view may carry it.
    static constexpr const char *kName = "platform.tabBarBadge";

    explicit TabBarBadgeView(QWidget *parent) : View(parent)
    {
        setObjectName(QLatin1String(kName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Empty text means a dot and other text a pill; the anchor is in the icon view's coordinates.
    void setBadge(const QString &text, const QColor &color, const QPointF &anchor)
    {
        m_text = text;
        m_color = color;
        if (text.isEmpty()) {
            setFrame(QRectF(anchor.x(), anchor.y() - 3, 8, 8));
        } else {
            // The minimum equals the height, so a narrow text gets a circle: a text 7 wide needs
            // 17 and gets 18, one 30 wide gets 40.
            const double w = qMax(18.0, QFontMetricsF(systemFont(13)).horizontalAdvance(text) + 10);
            setFrame(QRectF(anchor.x() - 4, anchor.y() - 6, w, 18));
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        const QRectF r(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        if (m_text.isEmpty())
            return;
        p.setPen(Qt::white);
        p.setFont(systemFont(13));
        p.drawText(r, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_color;
};
} // namespace

namespace {
// Read each time isTranslucent() is asked, so a later change also counts for existing bars without
// a flag of their own.
bool g_tabBarAppearanceTranslucent = true;
} // namespace

bool TabBar::appearanceTranslucent() { return g_tabBarAppearanceTranslucent; }
void TabBar::setAppearanceTranslucent(bool translucent) { g_tabBarAppearanceTranslucent = translucent; }

TabBar::TabBar(QWidget *parent)
    : View(parent), m_tint(SystemColor::tint()), m_unselectedTint(QColor(0x99, 0x99, 0x99)),
      m_shadowColor(SystemColor::barHairline())
{
    // The shared item appearance applies to every bar's items.
    connect(TabBarItem::appearance(), &TabBarItem::changed, this, [this] { update(); });
}

TabBar::~TabBar()
{
    // The icon views belong to the items, which may outlive the bar.
    for (const auto &item : m_items) {
        // A QWidget deletes its children, so the icon view must be detached here. One that has
        // since moved to another bar has a different parent and is left alone.
        if (item && item->iconView()->parentWidget() == this) {
            item->iconView()->hide();
            item->iconView()->setParent(nullptr);
        }
    }
}

void TabBar::setItems(const QList<TabBarItem *> &items)
{
    for (const auto &item : m_items) {
        if (!item)
            continue;
        // Without this, an item kept from the previous list would be connected twice and refresh
        // twice per change.
        disconnect(item, nullptr, this, nullptr);
        if (!items.contains(item.data()) && item->iconView()->parentWidget() == this) {
            item->iconView()->hide();
            item->iconView()->setParent(nullptr);
        }
    }
    m_items.clear();
    // Entries must not be null, as each is dereferenced at once.
    for (TabBarItem *item : items) {
        m_items.append(item);
        QWidget *icon = item->iconView();
        icon->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        icon->show();
        QPointer<TabBarItem> target(item);
        connect(item, &TabBarItem::changed, this, [this, target] {
            // Looked up when the signal arrives, because the item's place may have changed since
            // the connection was made.
            const int index = int(m_items.indexOf(target));
            if (index >= 0)
                refreshItem(index);
            update();
        });
    }
    // A selection past the end falls back to the first tab, or to -1 for an empty bar; a bar with
    // nothing selected stays that way.
    if (m_selected >= m_items.size())
        m_selected = m_items.isEmpty() ? -1 : 0;
    layoutSubviews();
    update();
}

QList<TabBarItem *> TabBar::items() const
{
    // Deleted items come out as null, which keeps positions in the list equal to tab indexes.
    QList<TabBarItem *> out;
    for (const auto &item : m_items)
        out.append(item);
    return out;
}

void TabBar::setSelectedIndex(int index)
{
    // The index is not checked; one outside the items simply highlights no tab. The selection
    // handler is not called.
    m_selected = index;
    layoutSubviews();
    update();
}

void TabBar::setTintColor(const QColor &color)
{
    m_tint = color;
    // The tint is baked into the icon images by refreshItem, so a repaint alone would recolour
    // just the titles.
    layoutSubviews();
    update();
}

void TabBar::setUnselectedItemTintColor(const QColor &color)
{
    m_unselectedTint = color;
    layoutSubviews();
    update();
}

void TabBar::setBarTintColor(const QColor &color)
{
    m_barTint = color;
    update();
}

void TabBar::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    update();
}

void TabBar::setBackgroundImage(const QImage &image)
{
    m_backgroundImage = image;
    update();
}

void TabBar::setShadowImage(const QImage &image)
{
    m_shadowImage = image;
    update();
}

void TabBar::setBottomInset(double inset)
{
    m_bottomInset = inset;
    update();
}

QRectF TabBar::itemFrame(int index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    // Five items in a bar 375 wide get 75 each. The bottom inset is not part of the cell.
    const double w = double(width()) / m_items.size();
    return QRectF(index * w, 0, w, kContentHeight);
}

QRectF TabBar::imageRect(const QRectF &cell) const { return QRectF(cell.width() / 2 - 12.5, 6, 25, 25); }

void TabBar::layoutSubviews()
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]) {
            setFrameOf(m_items[i]->iconView(), itemFrame(i));
            refreshItem(i);
        }
    }
}

void TabBar::refreshItem(int index)
{
    TabBarItem *item = m_items.value(index);
    if (!item)
        return;
    QWidget *icon = item->iconView();
    // The icon view covers its cell, so its children are placed from a zero origin.
    const QRectF cell(QPointF(0, 0), itemFrame(index).size());
    const bool selected = index == m_selected;
    // An icon view without a direct ImageView child keeps its content as it is but can still get a
    // badge.
    if (auto *imageView = icon->findChild<ImageView *>(QString(), Qt::FindDirectChildrenOnly)) {
        QImage image = selected && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
        // Images marked Original keep their own colours; the others are recoloured for the state.
        if (!image.isNull() && renderingMode(image) != ImageRenderingMode::Original)
            image = tintedImage(image, selected ? m_tint : m_unselectedTint);
        imageView->setContentMode(ContentMode::AspectFit);
        imageView->setImage(image);
        imageView->setFrame(imageRect(cell));
    }
    // Not a meta-object class of its own: found by name.
    auto *badge = static_cast<TabBarBadgeView *>(
        icon->findChild<View *>(QLatin1String(TabBarBadgeView::kName), Qt::FindDirectChildrenOnly));
    const auto value = item->badgeValue();
    // No value hides the badge view but keeps it for reuse; an empty string is a value and shows
    // the dot.
    if (!value) {
        if (badge)
            badge->hide();
        return;
    }
    if (!badge)
        badge = new TabBarBadgeView(icon);
    const QRectF image = imageRect(cell);
    // In a cell 75 wide the picture spans 25 to 50, so the anchor is (48, 7), which puts a dot at
    // (48, 4) and a pill at (44, 1).
    badge->setBadge(*value, item->badgeColor().isValid() ? item->badgeColor() : SystemColor::red(),
                    QPointF(image.right() - 2, image.top() + 1));
    badge->show();
    badge->raise();
}

std::optional<QString> TabBar::badgeShown(int index) const
{
    if (index < 0 || index >= m_items.size() || !m_items[index])
        return std::nullopt;
    return m_items[index]->badgeValue();
}

void TabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor background = m_barTint.isValid() ? m_barTint : SystemColor::barBackground();
    if (!m_backgroundImage.isNull())
        p.drawImage(QRectF(rect()), m_backgroundImage);
    else
        p.fillRect(rect(), background);
    if (!m_shadowImage.isNull())
        p.drawImage(QRectF(0, 0, width(), imageSize(m_shadowImage).height()), m_shadowImage);
    else if (m_shadowColor.isValid() && m_shadowColor.alpha() > 0)
        p.fillRect(QRectF(0, 0, width(), 1), m_shadowColor);
    for (int i = 0; i < m_items.size(); ++i) {
        TabBarItem *item = m_items[i];
        if (!item)
            continue;
        const QRectF cell = itemFrame(i);
        const bool selected = i == m_selected;
        const QColor ink = selected ? m_tint : m_unselectedTint;
        const auto title = item->effectiveTitleTextAttributes(selected ? ControlState::Selected : ControlState::Normal);
        // A valid colour in the title attributes wins over both tints.
        p.setPen(title && title->color.isValid() ? title->color : ink);
        p.setFont(title ? title->font : systemFont(10, QFont::Medium));
        const QPointF offset = item->effectiveTitlePositionAdjustment();
        // The strip runs from 33 to 46, just under the picture that ends at 31; the adjustment
        // shifts the title and leaves the picture in place.
        p.drawText(QRectF(cell.left(), cell.top() + 33, cell.width(), 13).translated(offset), Qt::AlignCenter, item->title());
    }
}

void TabBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        // The space under the item counts as well: an inset of 34 makes the target 83 high.
        if (itemFrame(i).adjusted(0, 0, 0, m_bottomInset).contains(event->position()))
            m_pressed = i;
    }
    event->accept();
}

void TabBar::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    // A tap counts when press and release fall in the same cell. If the item has gone meanwhile,
    // itemFrame is empty and contains nothing.
    if (pressed < 0 || !itemFrame(pressed).adjusted(0, 0, 0, m_bottomInset).contains(event->position()))
        return;
    // Also called for the tab already selected, which lets the owner react to a repeated tap.
    if (m_onSelect)
        m_onSelect(pressed);
}

} // namespace platform
