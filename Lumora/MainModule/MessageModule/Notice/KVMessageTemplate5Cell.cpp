/*
 * Shows a notice card with a fixed column of four labels above the link footer. The constructor
 * makes the labels once, configMessageTypeItem refills them for each notice the cell is given, and
 * layoutContainer stacks them from the top. That last method both measures and places, so the
 * height it returns comes from the same sums as the frames.
 */
#include "KVMessageTemplate5Cell.h"

#include "CustomFont.h"
#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

KVMessageTemplate5Cell::KVMessageTemplate5Cell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : KVBaseMessageCell(style, reuseIdentifier, parent)
{
    m_titleLabel = makeLabel(platform::systemFont(17), textBlackColor());
    m_amountLabel = makeLabel(vrRegularOfSize(26).value_or(platform::systemFont(26)), textBlackColor());
    m_amountLabel->setTextAlignment(platform::TextAlignment::Center);
    m_typeLabel = makeLabel(platform::systemFont(14), textDarkGrayColor());
    m_typeLabel->setTextAlignment(platform::TextAlignment::Center);
    m_subTitleLabel = makeLabel(platform::systemFont(14), textBlackColor());
}

void KVMessageTemplate5Cell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    KVBaseMessageCell::configMessageTypeItem(item);
    const QJsonObject values = item ? item->tplParamer : QJsonObject();
    platform::Label *labels[] = {m_titleLabel, m_amountLabel, m_typeLabel, m_subTitleLabel};
    // A missing key or a null item still gives its label an absent value here; no label is hidden,
    // so each keeps its slot in the layout.
    for (int i = 0; i < 4; ++i)
        configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_%1").arg(i + 1)), labels[i]);
}

double KVMessageTemplate5Cell::layoutContainer(double width, bool apply) const
{
    const double inner = qMax(0.0, width - 2 * kTextInset);
    // The title's top, its height and the gap below put the amount at 52. An amount 29 high then
    // puts the type at 83, the subtitle at 121 and the footer at 153; a taller one pushes these
    // three down by the difference.
    const double amountTop = 15 + 23 + 14;
    // The amount's 29 points give way to a taller figure.
    const double amount = heightOf(m_amountLabel, inner, 29);
    const double typeTop = amountTop + amount + 2;
    const double subTop = typeTop + 17 + 21;
    if (apply) {
        m_titleLabel->setFrame(QRectF(kTextInset, 15, inner, 23));
        m_amountLabel->setFrame(QRectF(kTextInset, amountTop, inner, amount));
        m_typeLabel->setFrame(QRectF(kTextInset, typeTop, inner, 17));
        m_subTitleLabel->setFrame(QRectF(kTextInset, subTop, inner, 17));
    }
    const double footerTop = subTop + 17 + 15;
    return footerTop + placeFooter(width, footerTop, apply);
}
