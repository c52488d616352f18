/*
 * Lays out a title over a text area and reports each edit to its owner. The cell is the text
 * area's delegate: textViewDidChange holds the text to kMaxLength and hands the held text to
 * didInputCellTextChangedBlock, if one is set. sizeThatFits and layoutSubviews share the same
 * constants, so the row height and the frames stay in step.
 */
#include "KVChargebackInputCell.h"

#include "../UserInfo/KVEditTextController.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kChargebackInputCellTitleTop = 32;
constexpr double kChargebackInputCellTitleHeight = 23;
constexpr double kTextGap = 26;
constexpr double kTextHeight = 106;
constexpr double kBottom = 10;
} // namespace

KVChargebackInputCell::KVChargebackInputCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyle::None);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(boldSystemFont(19));
    m_titleLabel->setTextColor(textBlackColor());
    m_titleLabel->setText(KVLocalizedString("您的意见或建议"));
    m_textView = new PlaceholderTextView(contentView());
    m_textView->setFont(systemFont(17));
    m_textView->setTextColor(textBlackColor());
    m_textView->setChangePlaceholder(KVLocalizedString("请输入您的意见或建议"), textLightGrayColor());
    m_textView->setDelegate(this);
}

KVChargebackInputCell::~KVChargebackInputCell()
{
    // The text area is a child widget, destroyed after this body has run, so it must not keep a
    // delegate that is already gone.
    if (m_textView)
        m_textView->setDelegate(nullptr);
}

void KVChargebackInputCell::textViewDidChange(TextView *)
{
    const QString text = KVEditTextController::holdToLimitShowingOverlay(m_textView, kMaxLength);
    if (didInputCellTextChangedBlock)
        didInputCellTextChangedBlock(text);
}

QSizeF KVChargebackInputCell::sizeThatFits(const QSizeF &size) const
{
    // 32 + 23 + 26 + 106 + 10 makes the row 197 high, whatever height is offered.
    return QSizeF(size.width(), kChargebackInputCellTitleTop + kChargebackInputCellTitleHeight + kTextGap + kTextHeight + kBottom);
}

void KVChargebackInputCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    m_titleLabel->setFrame(QRectF(20, kChargebackInputCellTitleTop, qMax(0.0, w - 40), kChargebackInputCellTitleHeight));
    // The text area starts at 32 + 23 + 26 = 81, and the clamp keeps its width from going negative
    // before the cell has a real size.
    m_textView->setFrame(QRectF(15, kChargebackInputCellTitleTop + kChargebackInputCellTitleHeight + kTextGap, qMax(0.0, w - 30), kTextHeight));
}
