/*
 * Draws the text rows, with a title, a right-aligned value and an arrow. The row code passed to
 * configCell selects nickname or gender, both read from the current account at that moment, and
 * the layout then shares the width between the two texts.
 */
#include "KVUserInfoSetNameCell.h"

#include "KVAccountManager.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kUserInfoSetNameCellSide = 20;
constexpr double kUserInfoSetNameCellTitleTop = 23;
constexpr double kUserInfoSetNameCellTitleHeight = 20;
constexpr double kUserInfoSetNameCellArrowWidth = 6;
constexpr double kUserInfoSetNameCellArrowHeight = 12;
constexpr double kValueGap = 6;
} // namespace

KVUserInfoSetNameCell::KVUserInfoSetNameCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::white);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(systemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_contentLabel = new Label(contentView());
    m_contentLabel->setFont(systemFont(17));
    m_contentLabel->setTextColor(textDarkGrayColor());
    m_contentLabel->setTextAlignment(TextAlignment::Right);
    m_accessoryView = new ImageView(contentView());
    m_accessoryView->setContentMode(ContentMode::AspectFit);
    m_accessoryView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_common_cell_indicator_lightgray")));
    // The arrow stays hidden until configCell has filled the row, so an unconfigured cell does not
    // look as if it could be tapped.
    m_accessoryView->hide();
}

QString KVUserInfoSetNameCell::genderText(quint64 gender)
{
    switch (gender) {
    case KVAccountGenderMale:
        return KVLocalizedString("男");
    case KVAccountGenderFemale:
        return KVLocalizedString("女");
    // Any value other than the two known ones reads as not set, including the unknown gender used
    // when there is no account.
    default:
        return KVLocalizedString("未设置");
    }
}

void KVUserInfoSetNameCell::configCell(qint64 code)
{
    // The check comes before any label is touched, so an unsupported code leaves the earlier
    // content whole.
    if (code != 1 && code != 2)
        return;
    const KVAccountPtr account = KVAccountManager::currentAccount();
    if (code == 1) {
        m_titleLabel->setText(KVLocalizedString("姓名"));
        m_contentLabel->setText(account ? account->nickname : QString());
    } else {
        m_titleLabel->setText(KVLocalizedString("性别"));
        m_contentLabel->setText(genderText(account ? account->gender : KVAccountGenderUnknown));
    }
    m_accessoryView->show();
    // The title's measured width decides where the value starts, so new text needs a new layout.
    setNeedsLayout();
}

QSizeF KVUserInfoSetNameCell::sizeThatFits(const QSizeF &size) const
{
    // The title height with equal space above and below: 23 + 20 + 23 = 66.
    return QSizeF(size.width(), kUserInfoSetNameCellTitleTop + kUserInfoSetNameCellTitleHeight + kUserInfoSetNameCellTitleTop);
}

void KVUserInfoSetNameCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    const QSizeF title = m_titleLabel->sizeThatFits(QSizeF(w, kUserInfoSetNameCellTitleHeight));
    // A long title stops 20 short of the middle, which leaves room for the value.
    const double titleWidth = qMin(title.width(), w / 2 - kUserInfoSetNameCellSide);
    m_titleLabel->setFrame(QRectF(kUserInfoSetNameCellSide, (h - kUserInfoSetNameCellTitleHeight) / 2, titleWidth, kUserInfoSetNameCellTitleHeight));
    m_accessoryView->setFrame(QRectF(w - kUserInfoSetNameCellSide - kUserInfoSetNameCellArrowWidth, (h - kUserInfoSetNameCellArrowHeight) / 2, kUserInfoSetNameCellArrowWidth, kUserInfoSetNameCellArrowHeight));
    const double valueRight = m_accessoryView->frame().left() - kValueGap;
    const double valueLeft = kUserInfoSetNameCellSide + titleWidth + 10;
    // At a width of 375 with a title 40 wide, the value runs from 70 to 343 and is 273 wide. In a
    // very narrow cell the right edge falls left of the start, and the width is held at 0.
    m_contentLabel->setFrame(QRectF(valueLeft, (h - kUserInfoSetNameCellTitleHeight) / 2, qMax(0.0, valueRight - valueLeft), kUserInfoSetNameCellTitleHeight));
}
