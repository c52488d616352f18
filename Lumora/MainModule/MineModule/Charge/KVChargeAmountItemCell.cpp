/*
 * Shows one amount item as a boxed, centred text. configList takes both text and colours from the
 * item, and layoutSubviews then places the label by the width of that text; the cell keeps no
 * selection of its own, so a changed item shows after the next configList.
 */
#include "KVChargeAmountItemCell.h"

#include "CustomFont.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Device.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Style.h>

KVChargeAmountItemCell::KVChargeAmountItemCell(QWidget *parent)
    : platform::CollectionViewCell(kReuseIdentifier, parent)
{
    setClipsToBounds(true);
    setCornerRadius(9);
    const double scale = platform::Device::current().screen().scale;
    setBorderWidth(scale > 0 ? 1.0 / scale : 1.0);
    setBorderColor(textLightGrayColor());
    setBackgroundColor(Qt::white);
    m_amountLabel = new platform::Label(contentView());
}

void KVChargeAmountItemCell::layoutSubviews()
{
    platform::CollectionViewCell::layoutSubviews();
    // The text is centred by placing the label at its own width inside the 5-point insets: a
    // one-line attributed label centred by alignment is shifted by half its slack a second time.
    const double room = std::max(0.0, double(width()) - 10);
    const QSizeF fits = m_amountLabel->sizeThatFits(QSizeF(room, height()));
    const double w = std::min(room, fits.width());
    // In a tile 101 wide the room is 91; a text 60 wide then starts at 5 + 15.5 = 20.5.
    m_amountLabel->setFrame(QRectF(5 + (room - w) / 2, 0, w, height()));
}

void KVChargeAmountItemCell::configList(const KVChargeAmountItemPtr &item)
{
    if (!item)
        return;
    platform::AttributedString text(item->price, {vrBoldOfSize(24).value_or(platform::boldSystemFont(24)), textBlackColor(), {}});
    text.append(KVLocalizedString("元"), {platform::systemFont(13), textBlackColor(), {}});
    m_amountLabel->setAttributedText(text);
    // The label's frame depends on the text's width, so new text needs a new layout.
    setNeedsLayout();
    if (item->selected) {
        setBorderColor(buttonNormalBackgroundColor());
        QColor tint = buttonNormalBackgroundColor();
        tint.setAlphaF(0.1);
        setBackgroundColor(tint);
    } else {
        // Set back explicitly, because a reused cell may have shown a selected item before.
        setBorderColor(textLightGrayColor());
        setBackgroundColor(Qt::white);
    }
}
