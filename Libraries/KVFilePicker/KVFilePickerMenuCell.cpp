/*
 * Creates a row's icon, name and tick once in the constructor, fills them in configCellWithIndex
 * and positions them in layoutSubviews from the content view's current size. The table reuses
 * cells, so each configuration sets the icon, the text and the tick's visibility again, leaving
 * nothing from the row shown before.
 */
#include "KVFilePickerMenuCell.h"

#include "KVFilePickerResources.h"
#include "KVHexString.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

KVFilePickerMenuCell::KVFilePickerMenuCell(const QString &reuseIdentifier, QWidget *parent)
    : platform::TableViewCell(platform::TableViewCell::Style::Default, reuseIdentifier, parent)
{
    // No grey flash on a tap.
    setSelectionStyle(platform::TableViewCell::SelectionStyle::None);
    setBackgroundColor(colorWithHexString(QStringLiteral("EDEDED")));
    m_iconView = new platform::ImageView(contentView());
    m_nameLabel = new platform::Label(contentView());
    m_nameLabel->setFont(platform::systemFont(15));
    m_nameLabel->setTextColor(Qt::black);
    m_statusView = new platform::ImageView(kvFilePickerImage(QStringLiteral("icon_pod_filePicker_menu_selected")), contentView());
}

void KVFilePickerMenuCell::configCellWithIndex(qint64 index)
{
    const bool chatFiles = index == 0;
    m_iconView->setImage(kvFilePickerImage(chatFiles ? QStringLiteral("icon_pod_filePicker_menu_file")
                                                     : QStringLiteral("icon_pod_filePicker_menu_icloud")));
    m_nameLabel->setText(chatFiles ? kvFilePickerText(QStringLiteral("聊天中的文件")) : QStringLiteral("iCloud"));
    m_statusView->setHidden(!chatFiles);
}

void KVFilePickerMenuCell::layoutSubviews()
{
    // The base class lays out first, because the frames below are computed from the content view's
    // size.
    platform::TableViewCell::layoutSubviews();
    const QRectF content(QPointF(0, 0), contentView()->size());
    const double midY = content.height() / 2;
    m_iconView->setFrame(QRectF(20, midY - 10, 20, 20));
    const double nameHeight = m_nameLabel->sizeThatFits(content.size()).height();
    // The name ends 8 points before the tick. At a width of 375 the tick starts at 342 and the
    // name runs from 56 to 334. Below a width of 97 the difference turns negative, so it is held
    // at 0.
    const double nameRight = content.width() - 14 - 19 - 8;
    m_nameLabel->setFrame(QRectF(56, midY - nameHeight / 2, std::max(0.0, nameRight - 56), nameHeight));
    m_statusView->setFrame(QRectF(content.width() - 14 - 19, midY - 9.5, 19, 19));
}
