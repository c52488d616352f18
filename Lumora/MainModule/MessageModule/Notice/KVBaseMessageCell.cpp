/*
 * Draws the parts that notice rows share, a time pill above a card, and leaves the card's inside
 * to the derived class. configMessageTypeItem stores the notice and requests a layout. Measuring
 * then runs layoutContainer with apply false and layoutSubviews runs it with apply true, both
 * starting from cardTop, so a template has to add up the same heights in both modes. Highlight and
 * selection only swap the card's picture.
 */
#include "KVBaseMessageCell.h"

#include "KVHexString.h"
#include "KVNoticeCardFooter.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <cmath>

namespace {
const char *const kTableColor = "kv_tableColor";

QColor pillColor() { return colorWithHexString(QStringLiteral("#f1f2f7")); }

QImage cardPicture(const QString &name)
{
    return platform::resizableImageWithCapInsets(platform::Bundle::main().imageNamed(name),
                                                 platform::EdgeInsets{10, 10, 10, 10});
}
} // namespace

KVBaseMessageCell::KVBaseMessageCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::white);
    // Selection paints no grey; the card shows its pressed picture instead.
    setSelectionStyle(SelectionStyle::None);
    setupViews();
}

KVBaseMessageCell::~KVBaseMessageCell() = default;

void KVBaseMessageCell::setupViews()
{
    m_timeContainer = new platform::View(contentView());
    m_timeContainer->setBackgroundColor(pillColor());
    m_timeContainer->setCornerRadius(12);
    m_timeLabel = new platform::Label(m_timeContainer);
    m_timeLabel->setFont(platform::systemFont(12));
    m_timeLabel->setTextColor(textLightGrayColor());
    m_timeLabel->setTextAlignment(platform::TextAlignment::Center);

    m_container = new platform::View(contentView());
    m_cardImage = new platform::ImageView(m_container);
    m_cardImage->setImage(cardPicture(QStringLiteral("bg_notice_cell_white_normal")));
    // Templates put their views in the same container, so the picture must stay at the bottom of
    // the stack or it would cover them.
    m_cardImage->lower();
    m_expendView = new KVNoticeCardFooter(42, m_container);
}

platform::Label *KVBaseMessageCell::expendLabel() const { return m_expendView->label(); }

// A null item is accepted and leaves the pill hidden and its text empty. The new layout is needed
// because the pill's presence moves the card.
void KVBaseMessageCell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    m_messageItem = item;
    m_timeContainer->setVisible(item && item->timeDisplayStatus);
    m_timeLabel->setText(item ? item->displayTime() : QString());
    m_expendView->configWithItem(item);
    setNeedsLayout();
    updateGeometry();
}

// With the pill shown this is 16 + 24 + 12 = 52, without it 12.
double KVBaseMessageCell::cardTop() const
{
    const bool shown = m_messageItem && m_messageItem->timeDisplayStatus;
    return (shown ? kTimeTop + kTimeHeight : 0) + kCardGap;
}

QSizeF KVBaseMessageCell::sizeThatFits(const QSizeF &size) const
{
    // An unset or unbounded width falls back to the cell's present one. A width of 375 gives the
    // card 375 - 2 * 15 = 345.
    const double width = size.width() > 0 && size.width() < QWIDGETSIZE_MAX ? size.width() : this->width();
    return QSizeF(width, cardTop() + layoutContainer(width - 2 * kSideInset, false));
}

void KVBaseMessageCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    if (m_messageItem && m_messageItem->timeDisplayStatus) {
        // Rounded up so that no fraction of the text is cut off: 61.2 becomes 62, which makes the
        // pill 82 wide and starts it at 146.5 in a row of 375.
        const double textWidth = std::ceil(m_timeLabel->sizeThatFits(QSizeF(w, kTimeHeight)).width());
        const double pillWidth = qMin(w, textWidth + 20);
        m_timeContainer->setFrame(QRectF((w - pillWidth) / 2.0, kTimeTop, pillWidth, kTimeHeight));
        m_timeLabel->setFrame(QRectF(10, 0, pillWidth - 20, kTimeHeight));
    } else {
        m_timeContainer->setFrame(QRectF(w / 2.0, 0, 0, 0));
    }
    const double top = cardTop();
    const double cardWidth = w - 2 * kSideInset;
    m_container->setFrame(QRectF(kSideInset, top, cardWidth, qMax(0.0, contentView()->height() - top)));
    m_cardImage->setFrame(QRectF(0, 0, cardWidth, m_container->height()));
    layoutContainer(cardWidth, true);
}

void KVBaseMessageCell::showCardState()
{
    // Either flag is enough, so the end of a highlight on a row that is still selected keeps the
    // pressed picture. Both setters call the base class first, because the flags are read back
    // here.
    const bool pressed = isHighlighted() || isSelected();
    m_cardImage->setImage(cardPicture(pressed ? QStringLiteral("bg_notice_cell_white_pre")
                                              : QStringLiteral("bg_notice_cell_white_normal")));
    // The pill keeps its colour whatever the row's state.
    m_timeContainer->setBackgroundColor(pillColor());
}

void KVBaseMessageCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    showCardState();
}

void KVBaseMessageCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    showCardState();
}

platform::Label *KVBaseMessageCell::makeLabel(const QFont &font, const QColor &color, int lines, QWidget *parent)
{
    auto *label = new platform::Label(parent ? parent : m_container);
    label->setFont(font);
    label->setTextColor(color);
    label->setNumberOfLines(lines);
    if (lines != 1)
        label->setLineBreakMode(platform::LineBreakMode::WordWrap);
    // configValues returns to this colour when a value brings none; otherwise a reused cell would
    // carry one notice's colour into the next.
    label->setProperty(kTableColor, color);
    return label;
}

void KVBaseMessageCell::configValues(const KVNoticeTemplateValue &value, platform::Label *label, double lineSpace)
{
    const QVariant table = label->property(kTableColor);
    label->setTextColor(value.color.value_or(table.isValid() ? table.value<QColor>() : label->textColor()));
    if (lineSpace > 0 && !value.text.isEmpty()) {
        platform::ParagraphStyle paragraph;
        paragraph.lineSpacing = lineSpace;
        label->setAttributedText(platform::AttributedString(value.text, {}, paragraph));
    } else {
        label->setText(value.text);
    }
}

// With a least of 20, an own height of 16.3 gives 20 and one of 33.2 gives 34. A missing or hidden
// label gives 0, whatever the least is.
double KVBaseMessageCell::heightOf(const platform::Label *label, double width, double least)
{
    if (!label || label->isHidden())
        return 0;
    const double own = std::ceil(label->sizeThatFits(QSizeF(qMax(1.0, width), 0)).height());
    return qMax(own, least);
}

// The height is returned in both modes, so a template can add it to its total while only
// measuring.
double KVBaseMessageCell::placeFooter(double width, double top, bool apply) const
{
    const double h = m_expendView->footerHeight();
    if (apply)
        m_expendView->setFrame(QRectF(0, top, width, h));
    return h;
}
