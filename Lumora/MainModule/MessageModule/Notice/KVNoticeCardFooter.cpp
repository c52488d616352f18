/*
 * Draws the link line that closes a notice card and keeps the height the card should give it.
 * configWithItem chooses between a full line and a collapsed one and stores the result for
 * footerHeight; it does not resize the view itself. layoutSubviews then places the parts within
 * whatever size the view was given.
 */
#include "KVNoticeCardFooter.h"

#include "KVBaseMessageCell.h"
#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

KVNoticeCardFooter::KVNoticeCardFooter(double unconfiguredHeight, QWidget *parent)
    : View(parent), m_line(new platform::View(this)), m_label(new platform::Label(this)),
      m_arrow(new platform::ImageView(this)), m_height(unconfiguredHeight)
{
    m_line->setBackgroundColor(colorWithHexString(QStringLiteral("e9e9e9")));
    m_label->setFont(platform::systemFont(14));
    m_label->setTextColor(textLightGrayColor());
    m_label->setProperty("kv_tableColor", textLightGrayColor());
    m_label->setText(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("立即查看")));
    m_arrow->setImage(platform::Bundle::main().imageNamed(QStringLiteral("btn_notice_cell_right_normal")));
}

void KVNoticeCardFooter::configWithItem(const KVNoticeMessageItemPtr &item)
{
    if (item && !item->linkParamer.isEmpty()) {
        m_height = kLinkHeight;
        KVBaseMessageCell::configValues(
            KVNoticeTemplateValue::valueForKey(item->linkParamer, QStringLiteral("link_title")), m_label);
    } else {
        // Without a link the line collapses, and the text is cleared so that neither the initial
        // title nor an earlier notice's stays in the label.
        m_height = 0;
        m_label->setText(QString());
    }
    setNeedsLayout();
}

void KVNoticeCardFooter::layoutSubviews()
{
    const double w = width(), h = height();
    const double inset = KVBaseMessageCell::kTextInset;
    m_line->setFrame(QRectF(inset, 0, qMax(0.0, w - 2 * inset), 0.5));
    const QSizeF arrow = platform::imageSize(m_arrow->image());
    // The text may use the width left after the arrow and three insets: left, right and the gap
    // between the two.
    const QSizeF text = m_label->sizeThatFits(QSizeF(qMax(0.0, w - 3 * inset - arrow.width()), h));
    // Text and arrow share a centre 2 above the middle; at a height of 48 that is 22.
    const double centre = h / 2.0 - 2;
    m_label->setFrame(QRectF(inset, centre - text.height() / 2.0, qMax(0.0, w - 3 * inset - arrow.width()), text.height()));
    m_arrow->setFrame(QRectF(w - inset - arrow.width(), centre - arrow.height() / 2.0, arrow.width(), arrow.height()));
}
