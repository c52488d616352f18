/*
 * Lays out a row from the trailing edge inwards: the arrow has a fixed place, the title takes its
 * natural width up to a limit, and the subtitle gets what is left. configTitle only stores the
 * texts and asks for layout, where the widths are worked out anew.
 */
#include "KVGeneralSubTitleCell.h"

#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kGeneralSubTitleCellSide = 16;
constexpr double kGeneralSubTitleCellArrowWidth = 6;
constexpr double kGeneralSubTitleCellArrowHeight = 12;
} // namespace

KVGeneralSubTitleCell::KVGeneralSubTitleCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(systemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_subTitleLabel = new Label(contentView());
    m_subTitleLabel->setFont(systemFont(13));
    m_subTitleLabel->setTextColor(textDarkGrayColor());
    m_subTitleLabel->setTextAlignment(TextAlignment::Right);
    m_arrowView = new ImageView(contentView());
    m_arrowView->setContentMode(ContentMode::AspectFit);
    m_arrowView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_common_cell_indicator_lightgray")));
}

void KVGeneralSubTitleCell::configTitle(const QString &title, const QString &subTitle)
{
    m_titleLabel->setText(title);
    m_subTitleLabel->setText(subTitle);
    setNeedsLayout();
}

void KVGeneralSubTitleCell::layoutSubviews()
{
    // The base class lays out first, since the content view's size is read right after.
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    m_arrowView->setFrame(QRectF(w - kGeneralSubTitleCellSide - kGeneralSubTitleCellArrowWidth, (h - kGeneralSubTitleCellArrowHeight) / 2, kGeneralSubTitleCellArrowWidth, kGeneralSubTitleCellArrowHeight));
    const double arrowLeft = m_arrowView->frame().left();
    const QSizeF title = m_titleLabel->sizeThatFits(QSizeF(w, h));
    // Keeps 8 before the arrow and 2 before the subtitle. In a row 375 wide the arrow starts at
    // 353, so the title gets at most 353 - 8 - 2 - 16 = 327; qMax keeps a very narrow row from
    // giving a negative width.
    const double titleWidth = qMin(title.width(), qMax(0.0, arrowLeft - 8 - 2 - kGeneralSubTitleCellSide));
    m_titleLabel->setFrame(QRectF(kGeneralSubTitleCellSide, (h - title.height()) / 2, titleWidth, title.height()));
    const double subLeft = kGeneralSubTitleCellSide + titleWidth + 2;
    // A title 120 wide leaves 353 - 8 - 138 = 207 here; one cut to 327 leaves 0, so the title wins
    // over the subtitle.
    m_subTitleLabel->setFrame(QRectF(subLeft, 0, qMax(0.0, arrowLeft - 8 - subLeft), h));
}
