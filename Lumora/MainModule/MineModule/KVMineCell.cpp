/*
 * Turns a numeric row code into a menu row with a localized title, an arrow and the rounded
 * corners that fit its place in a card. configCell looks up title and corners, sets the mask
 * through applyCorners and asks for a layout, in which the title is measured first and the
 * subtitle gets the space left before the arrow. applyCorners is static and takes a plain widget,
 * so other cells can use the same card shape.
 */
#include "KVMineCell.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QRegion>

using namespace platform;

namespace {
constexpr double kMineCellSide = 20;
constexpr double kMineCellArrowWidth = 6;
constexpr double kMineCellArrowHeight = 12;
constexpr double kSubtitleGap = 8;
} // namespace

KVMineCell::KVMineCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::white);
    setSelectionStyle(SelectionStyle::None);
    contentView()->setBackgroundColor(Qt::transparent);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(systemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_subTitleLabel = new Label(contentView());
    m_subTitleLabel->setFont(systemFont(17));
    m_subTitleLabel->setTextColor(textBlackColor());
    m_subTitleLabel->setTextAlignment(TextAlignment::Right);
    m_subTitleLabel->hide();
    m_arrowView = new ImageView(contentView());
    m_arrowView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_common_cell_indicator_lightgray")));
    m_arrowView->setContentMode(ContentMode::AspectFit);
}

QString KVMineCell::titleKeyForCode(qint64 code)
{
    switch (code) {
    case 1:
        return QStringLiteral("关于我们");
    case 2:
        return QStringLiteral("隐私政策");
    case 3:
        return QStringLiteral("联系我们");
    case 4:
        return QStringLiteral("充值明细");
    case 5:
        return QStringLiteral("费用说明");
    case 6:
        return QStringLiteral("投诉明细");
    default:
        return {};
    }
}

// The cards hold the codes 4, 5, 6 and 1, 2, 3, so 4 and 1 open a card, 6 and 3 close it, and 5
// and 2 stay square. Code 0 is a card by itself. Reordering the rows in KVMineController means
// changing this table too.
KVMineRowCorners KVMineCell::cornersForCode(qint64 code)
{
    switch (code) {
    case 0:
        return KVMineRowCorners::All;
    case 1:
    case 4:
        return KVMineRowCorners::Top;
    case 3:
    case 6:
        return KVMineRowCorners::Bottom;
    default:
        return KVMineRowCorners::None;
    }
}

void KVMineCell::configCell(qint64 code, KVLocalizedHelper &strings)
{
    const QString key = titleKeyForCode(code);
    // Code 0 has corners but no title, so it stops here like an unknown code, before the cell is
    // touched.
    if (key.isEmpty())
        return;
    m_titleLabel->setText(strings.localizedStringForKey(key));
    m_subTitleLabel->hide();
    m_corners = cornersForCode(code);
    // Set on each configuration, since a reused cell may still carry the mask of another row.
    applyCorners(this, m_corners);
    setNeedsLayout();
}

QPainterPath KVMineCell::cornerPath(KVMineRowCorners corners)
{
    QPainterPath path;
    if (corners == KVMineRowCorners::None)
        return path;
    // Taken from the screen and not from the cell, so the mask can be made before layout; it fits
    // only cells of this width, 350 on a screen 390 wide.
    const double w = Device::current().screen().size.width() - 40;
    const double h = kRowHeight, r = kCornerRadius;
    const bool top = corners == KVMineRowCorners::Top || corners == KVMineRowCorners::All;
    const bool bottom = corners == KVMineRowCorners::Bottom || corners == KVMineRowCorners::All;
    path.moveTo(0, top ? r : 0);
    if (top) {
        // Angles count counterclockwise from the right-hand side, so a negative sweep runs
        // clockwise: this one goes from (0, r) to (r, 0). The whole outline is drawn in that
        // direction.
        path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
        path.lineTo(w - r, 0);
        path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 90, -90);
    } else {
        path.lineTo(w, 0);
    }
    if (bottom) {
        path.lineTo(w, h - r);
        path.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(r, h);
        path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 270, -90);
    } else {
        path.lineTo(w, h);
        path.lineTo(0, h);
    }
    path.closeSubpath();
    return path;
}

void KVMineCell::applyCorners(QWidget *cell, KVMineRowCorners corners)
{
    if (corners == KVMineRowCorners::None) {
        cell->clearMask();
        return;
    }
    // The curves are flattened and rounded to whole coordinates, as a region mask has no partial
    // coverage.
    cell->setMask(QRegion(cornerPath(corners).toFillPolygon().toPolygon()));
}

void KVMineCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    m_arrowView->setFrame(QRectF(w - kMineCellSide - kMineCellArrowWidth, (h - kMineCellArrowHeight) / 2, kMineCellArrowWidth, kMineCellArrowHeight));
    const QSizeF title = m_titleLabel->sizeThatFits(QSizeF(w, h));
    // The title may take the width less both sides, the arrow and one gap: 350 - 40 - 6 - 8 = 296
    // at most.
    m_titleLabel->setFrame(QRectF(kMineCellSide, (h - title.height()) / 2, qMin(title.width(), qMax(0.0, w - 2 * kMineCellSide - kMineCellArrowWidth - kSubtitleGap)), title.height()));
    const double subRight = m_arrowView->frame().left() - kSubtitleGap;
    const double subLeft = m_titleLabel->frame().right() + kSubtitleGap;
    // With a title of full width subLeft lies beyond subRight, and the subtitle gets width 0
    // instead of a negative one.
    m_subTitleLabel->setFrame(QRectF(subLeft, 0, qMax(0.0, subRight - subLeft), h));
}
