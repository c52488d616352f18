#include "TabBar.h"

#include "BarItems.h"
#include "Image.h"
#include "Style.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

TabBar::TabBar(QWidget *parent)
    : View(parent), m_tint(SystemColor::tint()), m_unselectedTint(QColor(0x99, 0x99, 0x99)),
      m_shadowColor(SystemColor::barHairline())
{
    // The shared item appearance applies to every bar's items.
    connect(TabBarItem::appearance(), &TabBarItem::changed, this, [this] { update(); });
}

void TabBar::setItems(const QList<TabBarItem *> &items)
{
    for (const auto &item : m_items) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    m_items.clear();
    for (TabBarItem *item : items) {
        m_items.append(item);
        connect(item, &TabBarItem::changed, this, [this] { update(); });
    }
    if (m_selected >= m_items.size())
        m_selected = m_items.isEmpty() ? -1 : 0;
    update();
}

QList<TabBarItem *> TabBar::items() const
{
    QList<TabBarItem *> out;
    for (const auto &item : m_items)
        out.append(item);
    return out;
}

void TabBar::setSelectedIndex(int index)
{
    m_selected = index;
    update();
}

void TabBar::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void TabBar::setUnselectedItemTintColor(const QColor &color)
{
    m_unselectedTint = color;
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
    const double w = double(width()) / m_items.size();
    return QRectF(index * w, 0, w, kContentHeight);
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
        QImage image = selected && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
        const QRectF imageRect(cell.center().x() - 12.5, cell.top() + 6, 25, 25);
        if (!image.isNull()) {
            if (renderingMode(image) != ImageRenderingMode::Original)
                image = tintedImage(image, ink);
            const QSizeF s = imageSize(image).scaled(imageRect.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(imageRect.center() - QPointF(s.width() / 2, s.height() / 2), s), image);
        }
        const auto title = item->effectiveTitleTextAttributes(selected ? ControlState::Selected : ControlState::Normal);
        p.setPen(title && title->color.isValid() ? title->color : ink);
        p.setFont(title ? title->font : systemFont(10, QFont::Medium));
        const QPointF offset = item->effectiveTitlePositionAdjustment();
        p.drawText(QRectF(cell.left(), cell.top() + 33, cell.width(), 13).translated(offset), Qt::AlignCenter, item->title());
        if (const auto badge = item->badgeValue()) {
            const QColor badgeColor = item->badgeColor().isValid() ? item->badgeColor() : SystemColor::red();
            p.setPen(Qt::NoPen);
            p.setBrush(badgeColor);
            const QPointF anchor(imageRect.right() - 2, imageRect.top() + 1);
            if (badge->isEmpty()) {
                p.drawEllipse(QRectF(anchor.x(), anchor.y() - 3, 8, 8));
            } else {
                const QFont font = systemFont(13);
                const double tw = QFontMetricsF(font).horizontalAdvance(*badge);
                const double bw = qMax(18.0, tw + 10);
                const QRectF pill(anchor.x() - 4, anchor.y() - 6, bw, 18);
                p.drawRoundedRect(pill, 9, 9);
                p.setPen(Qt::white);
                p.setFont(font);
                p.drawText(pill, Qt::AlignCenter, *badge);
            }
        }
    }
}

void TabBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (itemFrame(i).adjusted(0, 0, 0, m_bottomInset).contains(event->position()))
            m_pressed = i;
    }
    event->accept();
}

void TabBar::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed < 0 || !itemFrame(pressed).adjusted(0, 0, 0, m_bottomInset).contains(event->position()))
        return;
    if (m_onSelect)
        m_onSelect(pressed);
}

} // namespace platform
