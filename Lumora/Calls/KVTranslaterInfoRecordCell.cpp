/*
 * Shows one past call as a row, with its date on the left and its length on the right. configList
 * sets the texts and asks for a new layout, because layoutSubviews takes both label widths from
 * them.
 */
#include "KVTranslaterInfoRecordCell.h"

#include "KVDateHelper.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kRecordCellSide = 16;
} // namespace

KVTranslaterInfoRecordCell::KVTranslaterInfoRecordCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    m_dateLabel = new Label(contentView());
    m_dateLabel->setTextColor(textBlackColor());
    m_dateLabel->setFont(boldSystemFont(17));
    m_durationLabel = new Label(contentView());
    m_durationLabel->setTextColor(textDarkGrayColor());
    m_durationLabel->setFont(systemFont(13));
    m_durationLabel->setTextAlignment(TextAlignment::Right);
}

void KVTranslaterInfoRecordCell::configList(const KVTranslaterInfoRecordItemPtr &item)
{
    // Without an item the labels keep the texts they have.
    if (!item)
        return;
    m_dateLabel->setText(KVDateHelper::dateWithTimestamp(item->createTime, 0));
    // The length exactly as the server words it, right after "通话".
    m_durationLabel->setText(QStringLiteral("%1%2").arg(KVLocalizedString("通话"), item->duration));
    setNeedsLayout();
}

void KVTranslaterInfoRecordCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    // The length is measured first and keeps its full width; the date gets what remains.
    const QSizeF duration = m_durationLabel->sizeThatFits(QSizeF(w, h));
    m_durationLabel->setFrame(QRectF(w - kRecordCellSide - duration.width(), (h - duration.height()) / 2, duration.width(), duration.height()));
    const QSizeF date = m_dateLabel->sizeThatFits(QSizeF(w, h));
    // With w = 375 and a length 100 wide, the date gets at most 375 - 32 - 100 - 8 = 235. The
    // outer bound stops a very long length from making the width negative.
    const double dateWidth = std::max(0.0, std::min(date.width(), w - 2 * kRecordCellSide - duration.width() - 8));
    m_dateLabel->setFrame(QRectF(kRecordCellSide, (h - date.height()) / 2, dateWidth, date.height()));
}
