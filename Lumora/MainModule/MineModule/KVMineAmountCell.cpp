/*
 * Shows the account balance on the left and the charge button on the right of one row. The
 * constructor leaves both texts empty, so reloadAmountCell has to run before the cell is shown and
 * again after the account or language changes. It reads the current account, builds the text and
 * asks for a layout, because both widths follow from the texts. A tap goes through clickChargeBtn
 * to the block set by the owner.
 */
#include "KVMineAmountCell.h"

#include "CustomFont.h"
#include "KVAccountManager.h"
#include "KVCalculateHelper.h"
#include "KVGradientButton.h"
#include "KVLocalizedHelper.h"
#include "KVMineCell.h"
#include "Theme.h"

#include <platform/ui/AttributedString.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kMineAmountCellSide = 20;
constexpr double kMineAmountCellButtonHeight = 26;
constexpr double kButtonMinWidth = 56;
constexpr double kButtonPadding = 12;
} // namespace

KVMineAmountCell::KVMineAmountCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::white);
    setSelectionStyle(SelectionStyle::None);
    contentView()->setBackgroundColor(Qt::transparent);
    m_titleLabel = new Label(contentView());
    m_chargeBtn = new KVGradientButton(contentView());
    // Half of the button height of 26, which makes both ends semicircles.
    m_chargeBtn->setMCornerRadius(13);
    m_chargeBtn->titleLabel()->setFont(systemFont(13));
    m_chargeBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickChargeBtn(); });
    // The corners never change, so the mask is set once. Its size comes from the screen width and
    // KVMineCell::kRowHeight, so this row needs that height too.
    KVMineCell::applyCorners(this, KVMineRowCorners::All);
}

QString KVMineAmountCell::balanceText(const QString &balance)
{
    bool ok = false;
    // An empty or non-numeric text leaves ok false and counts as 0; " 12.5 " is trimmed and read
    // as 12.5.
    const float value = balance.trimmed().toFloat(&ok);
    return KVCalculateHelper::formatFloat(ok ? value : 0.0f);
}

void KVMineAmountCell::reloadAmountCell(KVLocalizedHelper &strings)
{
    m_chargeBtn->setTitle(strings.localizedStringForKey(QStringLiteral("充值")));
    const KVAccountPtr account = KVAccountManager::currentAccount();
    TextAttributes head;
    head.font = boldSystemFont(17);
    head.foregroundColor = textBlackColor();
    TextAttributes amount;
    // The custom font may be unavailable; the amount then uses the same bold system font as the
    // heading.
    amount.font = vrBoldOfSize(17).value_or(boldSystemFont(17));
    amount.foregroundColor = textBlackColor();
    AttributedString text(strings.localizedStringForKey(QStringLiteral("余额")), head);
    // The full-width colon is Chinese type; the other languages have their own separator.
    text.append(strings.localizedStringForKey(QStringLiteral("："))
                    + balanceText(account ? account->balance : QString())
                    + strings.localizedStringForKey(QStringLiteral("元")),
                amount);
    m_titleLabel->setAttributedText(text);
    setNeedsLayout();
}

void KVMineAmountCell::clickChargeBtn()
{
    if (chargeClickBlock)
        chargeClickBlock();
}

void KVMineAmountCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    const double textWidth = m_chargeBtn->titleLabel()->sizeThatFits(QSizeF(w, kMineAmountCellButtonHeight)).width();
    // A text 30 wide would give 30 + 24 = 54 and is raised to 56; a text 40 wide gives 64.
    const double buttonWidth = qMax(kButtonMinWidth, textWidth + 2 * kButtonPadding);
    m_chargeBtn->setFrame(QRectF(w - kMineAmountCellSide - buttonWidth, (h - kMineAmountCellButtonHeight) / 2, buttonWidth, kMineAmountCellButtonHeight));
    const QSizeF title = m_titleLabel->sizeThatFits(QSizeF(w, h));
    // The title ends at least 8 before the button, whose frame must therefore be set first. The
    // outer qMax keeps the width from going negative in a very narrow cell.
    m_titleLabel->setFrame(QRectF(kMineAmountCellSide, (h - title.height()) / 2,
                                  qMax(0.0, qMin(title.width(), m_chargeBtn->frame().left() - kMineAmountCellSide - 8)), title.height()));
}
