/*
 * Shows one menu item as an icon button and a title, with a red dot beside them, and hands the
 * item to a callback when the icon is tapped. The same views are refilled or blanked when the item
 * changes.
 */
#include "QNMoreMenuCell.h"

#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/Style.h>

QNMoreMenuCell::QNMoreMenuCell(QWidget *parent)
    : platform::View(parent),
      m_iconButton(new platform::Button(platform::Button::Type::Custom, this)),
      m_redPointView(new platform::ImageView(this)),
      m_titleLabel(new platform::Label(this))
{
    m_redPointView->setBackgroundColor(redPointColor());
    m_redPointView->setCornerRadius(4);
    m_redPointView->hide();
    m_titleLabel->setFont(platform::systemFont(12));
    m_titleLabel->setTextColor(textDarkGrayColor());
    m_titleLabel->setTextAlignment(platform::TextAlignment::Center);
    m_iconButton->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { iconButtonDown(); });
    // Comes last because it touches the child views; the cell starts out blank.
    setItem(nullptr);
}

void QNMoreMenuCell::layoutSubviews()
{
    const QRectF icon((width() - 64) / 2, 12, 64, 64);
    m_iconButton->setFrame(icon);
    // The dot ends 3 past the icon's right and top edges. In a cell 88 wide the icon spans 12 to
    // 76 and the dot 71 to 79.
    m_redPointView->setFrame(QRectF(icon.right() + 3 - 8, icon.top() - 3, 8, 8));
    m_titleLabel->setFrame(QRectF(0, icon.bottom() + 6, width(), 16));
}

void QNMoreMenuCell::setItem(const std::shared_ptr<QNMoreMenuItem> &item)
{
    m_item = item;
    setUserInteractionEnabled(item != nullptr);
    m_titleLabel->setVisible(item != nullptr);
    m_iconButton->setVisible(item != nullptr);
    // A dot left from the previous item must not carry over, so it has to be shown after this
    // call.
    m_redPointView->hide();
    if (!item)
        return;
    m_titleLabel->setText(item->title);
    m_iconButton->setImage(platform::Bundle::main().imageNamed(item->imagePath), platform::ControlState::Normal);
    m_iconButton->setImage(platform::Bundle::main().imageNamed(item->highImagePath), platform::ControlState::Highlighted);
}

void QNMoreMenuCell::iconButtonDown()
{
    if (m_item && m_clickBlock)
        m_clickBlock(m_item);
}
