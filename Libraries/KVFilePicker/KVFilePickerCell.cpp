/*
 * Shows one picker item as a table row. The constructor builds the subviews once, configCell()
 * fills them from an item each time the row is used, and layoutSubviews() places them by fixed
 * offsets around the row's middle. Size and date go through two static formatters that need no
 * cell.
 */
#include "KVFilePickerCell.h"

#include "KVFilePickerResources.h"
#include "KVFileTypeHelper.h"
#include "KVHexString.h"

#include <platform/Clock.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QDateTime>

KVFilePickerCell::KVFilePickerCell(const QString &reuseIdentifier, QWidget *parent)
    : platform::TableViewCell(platform::TableViewCell::Style::Default, reuseIdentifier, parent)
{
    // No grey flash on a tap.
    setSelectionStyle(platform::TableViewCell::SelectionStyle::None);
    const QColor grey = colorWithHexString(QStringLiteral("7C7C7C"));
    m_statusView = new platform::ImageView(contentView());
    m_iconView = new platform::ImageView(contentView());
    m_nameLabel = new platform::Label(contentView());
    m_nameLabel->setFont(platform::systemFont(16));
    m_nameLabel->setTextColor(Qt::black);
    m_sizeLabel = new platform::Label(contentView());
    m_sizeLabel->setFont(platform::systemFont(14));
    m_sizeLabel->setTextColor(grey);
    m_dateLabel = new platform::Label(contentView());
    m_dateLabel->setFont(platform::systemFont(14));
    m_dateLabel->setTextColor(grey);
    m_dateLabel->setTextAlignment(platform::TextAlignment::Right);
}

// Sets every subview anew, because a reused cell still shows its previous item. The closing
// setNeedsLayout() is needed as the date's width depends on its text.
void KVFilePickerCell::configCell(const KVFilePickerDataItem &item)
{
    m_ticked = item.selected;
    m_statusView->setImage(kvFilePickerImage(item.selected ? QStringLiteral("icon_pod_filePicker_list_selected")
                                                           : QStringLiteral("icon_pod_filePicker_list_normal")));
    m_iconView->setImage(KVFileTypeHelper::matchImageWithName(item.fileName));
    m_nameLabel->setText(item.fileName);
    m_sizeLabel->setText(translateDisplayFileSize(item.filesize));
    m_dateLabel->setText(dateWithTimestamp(item.msgTime));
    setNeedsLayout();
}

QString KVFilePickerCell::translateDisplayFileSize(qint64 size)
{
    if (size < 1024)
        return QStringLiteral("%1B").arg(size);
    // The unit is chosen before rounding, so 1048575 bytes shows as "1024.00KB" while 1048576
    // shows as "1.00M".
    if (size < 1024 * 1024)
        return QString::asprintf("%.2fKB", double(float(size) / 1024.0f));
    // M is the largest unit: 1 GiB shows as "1024.00M".
    return QString::asprintf("%.2fM", double(float(size) / (1024.0f * 1024.0f)));
}

QString KVFilePickerCell::dateWithTimestamp(qint64 msgTime)
{
    // Without this check a missing time of 0 would show as a date around the start of 1970.
    if (msgTime <= 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(msgTime, platform::Clock::timeZone()).toString(QStringLiteral("yyyy-MM-dd"));
}

void KVFilePickerCell::layoutSubviews()
{
    platform::TableViewCell::layoutSubviews();
    const double width = contentView()->width();
    const double midY = contentView()->height() / 2;
    m_statusView->setFrame(QRectF(15, midY - 12, 24, 24));
    const QRectF icon(15 + 24 + 15, midY - 20, 40, 40);
    m_iconView->setFrame(icon);
    // The icon spans 54 to 94, so text starts at 106.
    const double textLeft = icon.right() + 12;
    const double textWidth = std::max(0.0, width - 15 - textLeft);
    m_nameLabel->setFrame(QRectF(textLeft, icon.top(), textWidth, 18));
    const double lineTop = icon.top() + 18 + 8;
    // The date gets at most half the text width, and the size takes the rest less a gap of 8. At
    // width 375 the text has 254, so the date gets up to 127.
    const double dateWidth = std::min(textWidth / 2, m_dateLabel->sizeThatFits(QSizeF(textWidth, 14)).width());
    m_dateLabel->setFrame(QRectF(width - 15 - dateWidth, lineTop, dateWidth, 14));
    m_sizeLabel->setFrame(QRectF(textLeft, lineTop, std::max(0.0, textWidth - dateWidth - 8), 14));
}
