/*
 * Shows a notice as a title and a subtitle above the link footer. Configuring fills both labels,
 * and layout measures the subtitle to find where the footer goes and how high the card is.
 */
#include "KVMessageTemplate4Cell.h"

#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

KVMessageTemplate4Cell::KVMessageTemplate4Cell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : KVBaseMessageCell(style, reuseIdentifier, parent)
{
    m_titleLabel = makeLabel(platform::systemFont(17), textBlackColor());
    m_subTitleLabel = makeLabel(platform::systemFont(15), textBlackColor(), 0);
}

void KVMessageTemplate4Cell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    KVBaseMessageCell::configMessageTypeItem(item);
    const QJsonObject values = item ? item->tplParamer : QJsonObject();
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_1")), m_titleLabel, 0);
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_2")), m_subTitleLabel, 3);
}

double KVMessageTemplate4Cell::layoutContainer(double width, bool apply) const
{
    // Held at zero so that a card narrower than its two insets does not give the labels a negative
    // width.
    const double inner = qMax(0.0, width - 2 * kTextInset);
    const double subTop = 15 + 23 + 12;
    const double sub = heightOf(m_subTitleLabel, inner);
    if (apply) {
        m_titleLabel->setFrame(QRectF(kTextInset, 15, inner, 23));
        m_subTitleLabel->setFrame(QRectF(kTextInset, subTop, inner, sub));
    }
    // The subtitle starts at 50, so one that is 40 high puts the footer at 105.
    const double footerTop = subTop + sub + 15;
    return footerTop + placeFooter(width, footerTop, apply);
}
