/*
 * Shows a notice as six labels filled from its numbered values, and works out where they sit. The
 * labels are made once in the constructor, so configuring and layout can both use them unchecked.
 * Layout measures the text the labels hold, so a height is right only after configuring. The same
 * arithmetic serves measuring and placing, which keeps the returned height in step with the
 * frames.
 */
#include "KVMessageTemplate1Cell.h"

#include "CustomFont.h"
#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <cmath>

KVMessageTemplate1Cell::KVMessageTemplate1Cell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : KVBaseMessageCell(style, reuseIdentifier, parent)
{
    setupContainerViews();
}

void KVMessageTemplate1Cell::setupContainerViews()
{
    // When the custom font cannot be had, the system font of the same size stands in, so both
    // amounts always share one font.
    const QFont amount = vrRegularOfSize(19).value_or(platform::systemFont(19));
    m_titleLabel = makeLabel(platform::systemFont(17), textBlackColor());
    m_orderAmountLabel = makeLabel(amount, textBlackColor());
    m_tipLabel1 = makeLabel(platform::systemFont(14), textDarkGrayColor());
    m_offAmountLabel = makeLabel(amount, textBlackColor());
    m_offAmountLabel->setTextAlignment(platform::TextAlignment::Right);
    m_tipLabel2 = makeLabel(platform::systemFont(14), textDarkGrayColor());
    m_tipLabel2->setTextAlignment(platform::TextAlignment::Right);
    m_subTitleLabel = makeLabel(platform::systemFont(14), textBlackColor());
}

void KVMessageTemplate1Cell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    KVBaseMessageCell::configMessageTypeItem(item);
    const QJsonObject values = item ? item->tplParamer : QJsonObject();
    // The order here is the mapping: index 0 takes "key_1" and index 5 takes "key_6", so moving a
    // label changes which value it shows.
    platform::Label *labels[] = {m_titleLabel, m_orderAmountLabel, m_tipLabel1, m_offAmountLabel, m_tipLabel2, m_subTitleLabel};
    for (int i = 0; i < 6; ++i)
        configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_%1").arg(i + 1)), labels[i]);
}

double KVMessageTemplate1Cell::layoutContainer(double width, bool apply) const
{
    const double inner = qMax(0.0, width - 2 * kTextInset);
    const double title = heightOf(m_titleLabel, inner, 22);
    // With a title 22 high, the amounts start at 55, the captions at 78, the subtitle at 112 and
    // the footer at 145.
    const double amountTop = 15 + title + 18;
    const double tipTop = amountTop + 21 + 2;
    const double subTop = tipTop + 18 + 16;
    if (apply) {
        auto ownWidth = [&](const platform::Label *l) {
            // Rounded up so that a fractional text width does not lose its last part, and capped
            // at the inner width.
            return qMin(inner, std::ceil(l->sizeThatFits(QSizeF(inner, 0)).width()));
        };
        m_titleLabel->setFrame(QRectF(kTextInset, 15, inner, title));
        m_orderAmountLabel->setFrame(QRectF(kTextInset, amountTop, ownWidth(m_orderAmountLabel), 21));
        m_tipLabel1->setFrame(QRectF(kTextInset, tipTop, ownWidth(m_tipLabel1), 18));
        // The right column: each on the centre line of its left partner, at its own size.
        const double offW = ownWidth(m_offAmountLabel), offH = heightOf(m_offAmountLabel, inner);
        // Right-aligned by its own width. With amountTop 55 and a height of 23, the top is 55 +
        // 10.5 - 11.5 = 54, level with the centre of the left amount.
        m_offAmountLabel->setFrame(QRectF(width - kTextInset - offW, amountTop + 21 / 2.0 - offH / 2.0, offW, offH));
        const double tip2W = ownWidth(m_tipLabel2), tip2H = heightOf(m_tipLabel2, inner);
        m_tipLabel2->setFrame(QRectF(width - kTextInset - tip2W, tipTop + 18 / 2.0 - tip2H / 2.0, tip2W, tip2H));
        m_subTitleLabel->setFrame(QRectF(kTextInset, subTop, inner, 18));
    }
    const double footerTop = subTop + 18 + 15;
    return footerTop + placeFooter(width, footerTop, apply);
}
