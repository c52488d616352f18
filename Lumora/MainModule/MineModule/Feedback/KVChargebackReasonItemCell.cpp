/*
 * Draws a feedback type as a centred title on a rounded background whose colour shows the choice.
 * Each configReasonItemCell call sets both title and colour, so a reused cell keeps nothing of its
 * former type, and a changed isSelected shows after the next call.
 */
#include "KVChargebackReasonItemCell.h"

#include "Theme.h"

#include <platform/ui/Style.h>

using namespace platform;

KVChargebackReasonItemCell::KVChargebackReasonItemCell(const QString &reuseIdentifier, QWidget *parent)
    : CollectionViewCell(reuseIdentifier, parent)
{
    setCornerRadius(18);
    setClipsToBounds(true);
    setBackgroundColor(commonBackgroundColor());
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(systemFont(14));
    m_titleLabel->setTextColor(textBlackColor());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
}

void KVChargebackReasonItemCell::configReasonItemCell(const KVChargebackReasonItemPtr &item)
{
    m_titleLabel->setText(item ? item->reasonTitle : QString());
    setBackgroundColor(item && item->isSelected ? mainColor() : commonBackgroundColor());
}

void KVChargebackReasonItemCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    // Four points stay free on each side: a tile 104 wide leaves 96 for the title.
    m_titleLabel->setFrame(QRectF(4, 0, qMax(0.0, contentView()->width() - 8.0), contentView()->height()));
}
