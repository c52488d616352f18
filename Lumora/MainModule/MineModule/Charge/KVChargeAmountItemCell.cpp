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
    m_amountLabel->setTextAlignment(platform::TextAlignment::Center);
}

void KVChargeAmountItemCell::layoutSubviews()
{
    platform::CollectionViewCell::layoutSubviews();
    m_amountLabel->setFrame(QRectF(5, 0, std::max(0.0, double(width()) - 10), height()));
}

void KVChargeAmountItemCell::configList(const KVChargeAmountItemPtr &item)
{
    if (!item)
        return;
    platform::AttributedString text(item->price, {vrBoldOfSize(24).value_or(platform::boldSystemFont(24)), textBlackColor(), {}});
    text.append(KVLocalizedString("元"), {platform::systemFont(13), textBlackColor(), {}});
    m_amountLabel->setAttributedText(text);
    m_amountLabel->setTextAlignment(platform::TextAlignment::Center);
    if (item->selected) {
        setBorderColor(buttonNormalBackgroundColor());
        QColor tint = buttonNormalBackgroundColor();
        tint.setAlphaF(0.1);
        setBackgroundColor(tint);
    } else {
        setBorderColor(textLightGrayColor());
        setBackgroundColor(Qt::white);
    }
}
