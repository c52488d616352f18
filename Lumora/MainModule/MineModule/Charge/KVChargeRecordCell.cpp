/*
 * Fills and lays out one row of the recharge list. configList puts a record's texts and icon into
 * the views and asks for a layout; layoutSubviews then measures the amount first, because the
 * title gets the width the amount leaves over.
 */
#include "KVChargeRecordCell.h"

#include "CustomFont.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kIconSide = 33;
constexpr double kIconLeft = 16;
constexpr double kIconTop = 26;
constexpr double kRecordRowHeight = kIconTop + kIconSide + 26; // 85
constexpr double kTitleLeft = 64;
constexpr double kRecordTitleTop = 22;
constexpr double kRecordTitleHeight = 20;
constexpr double kDateHeight = 14;
constexpr double kDateBottom = 23;
} // namespace

KVChargeRecordCell::KVChargeRecordCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    View *content = contentView();
    m_iconView = new ImageView(content);
    m_titleLabel = new Label(content);
    m_titleLabel->setFont(systemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_amountLabel = new Label(content);
    m_amountLabel->setFont(vrRegularOfSize(17).value_or(systemFont(17)));
    m_amountLabel->setTextColor(textBlackColor());
    m_amountLabel->setTextAlignment(TextAlignment::Right);
    m_dateLabel = new Label(content);
    m_dateLabel->setFont(vrRegularOfSize(13).value_or(systemFont(13)));
    m_dateLabel->setTextColor(textDarkGrayColor());
}

// The height is fixed, whatever the record holds; the offered height is ignored.
QSizeF KVChargeRecordCell::sizeThatFits(const QSizeF &size) const { return QSizeF(size.width(), kRecordRowHeight); }

void KVChargeRecordCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    m_iconView->setFrame(QRectF(kIconLeft, kIconTop, kIconSide, kIconSide));
    const QSizeF amount = m_amountLabel->sizeThatFits(QSizeF(w, kRecordTitleHeight * 2));
    // In a row 375 wide an amount 60 wide starts at 299, and the title runs from 64 to 291, 8
    // short of it. An amount 24 high starts at 20, centred on the title's line.
    const double amountLeft = w - 16 - amount.width();
    m_amountLabel->setFrame(QRectF(amountLeft, kRecordTitleTop + (kRecordTitleHeight - amount.height()) / 2, amount.width(), amount.height()));
    // A very long amount shrinks the title to nothing; the lower limit keeps the width from going
    // negative.
    m_titleLabel->setFrame(QRectF(kTitleLeft, kRecordTitleTop, std::max(0.0, amountLeft - 8 - kTitleLeft), kRecordTitleHeight));
    // Measured from the bottom: in the 85-high row the date starts at 48.
    m_dateLabel->setFrame(QRectF(kTitleLeft, h - kDateBottom - kDateHeight, std::max(0.0, w - kTitleLeft - 16), kDateHeight));
}

void KVChargeRecordCell::configList(const KVChargeRecordItemPtr &item)
{
    if (!item)
        return;
    // No placeholder: a record without an icon shows none (and a reused row drops its old one).
    kv_cancelCurrentImageLoad(m_iconView);
    // The old load is cancelled before this, so that a late picture of the previous record does
    // not land in the reused row.
    m_iconView->setImage(QImage());
    if (!item->recharge_icon.isEmpty())
        kv_setImageWithURL(m_iconView, QUrl(item->recharge_icon), QImage(), {}, {}, QSizeF(kIconSide, kIconSide));
    m_titleLabel->setText(item->pay_type_str);
    m_amountLabel->setText(QStringLiteral("%1%2").arg(item->amount, KVLocalizedString("元")));
    m_dateLabel->setText(item->create_time);
    // The amount's new width moves both its own left edge and the title's right edge.
    setNeedsLayout();
}
