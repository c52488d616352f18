/*
 * Shows a notice as three stacked texts above the link footer. Configuring fills the labels from
 * the notice's values, and layout then measures the subtitle and the tip, so it has to run again
 * whenever their text changes.
 */
#include "KVMessageTemplate3Cell.h"

#include "KVNoticeCardFooter.h"
#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

KVMessageTemplate3Cell::KVMessageTemplate3Cell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : KVBaseMessageCell(style, reuseIdentifier, parent)
{
    setupContainerViews();
}

void KVMessageTemplate3Cell::setupContainerViews()
{
    m_titleLabel = makeLabel(platform::systemFont(17), textBlackColor());
    m_subTitleLabel = makeLabel(platform::systemFont(15), textBlackColor(), 0);
    m_tipLabel = makeLabel(platform::systemFont(14), textBlackColor());
}

void KVMessageTemplate3Cell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    KVBaseMessageCell::configMessageTypeItem(item);
    // A null item is treated as one with no values, so the labels are still configured rather than
    // skipped.
    const QJsonObject values = item ? item->tplParamer : QJsonObject();
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_1")), m_titleLabel, 0);
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_2")), m_subTitleLabel, 3);
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_3")), m_tipLabel, 0);
}

double KVMessageTemplate3Cell::layoutContainer(double width, bool apply) const
{
    const double inner = qMax(0.0, width - 2 * kTextInset);
    double y = 15;
    const double sub = heightOf(m_subTitleLabel, inner);
    const double tip = heightOf(m_tipLabel, inner);
    if (apply) {
        m_titleLabel->setFrame(QRectF(kTextInset, y, inner, 23));
        m_subTitleLabel->setFrame(QRectF(kTextInset, y + 23 + 15, inner, sub));
        m_tipLabel->setFrame(QRectF(kTextInset, y + 23 + 15 + sub + 15, inner, tip));
    }
    // Must add up the same gaps as the frames above. With a subtitle 40 high and a tip 17 high,
    // the subtitle starts at 53, the tip at 108 and the footer at 140.
    y += 23 + 15 + sub + 15 + tip + 15;
    return y + placeFooter(width, y, apply);
}
