/*
 * Draws one row of the About list: a title, an arrow at the right and a thin line at the bottom.
 * The views are made once in the constructor, and the controller sets just the title when it hands
 * out a cell. The row's height is fixed by the same constants that place the title.
 */
#include "KVAboutItemCell.h"

#include "KVHexString.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QPainter>

using namespace platform;

namespace {
constexpr double kLeading = 36;
constexpr double kTrailing = 37;
constexpr double kTitleTop = 17;
constexpr double kTitleHeight = 20;
constexpr double kArrowWidth = 6;
constexpr double kArrowHeight = 12;
} // namespace

KVAboutItemCell::KVAboutItemCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::white);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(systemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_arrowView = new ImageView(contentView());
    m_arrowView->setContentMode(ContentMode::AspectFit);
    m_arrowView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_common_cell_indicator_lightgray")));
    m_bottomLine = new View(contentView());
    m_bottomLine->setBackgroundColor(tableViewSeparatorColor());
}

QSizeF KVAboutItemCell::sizeThatFits(const QSizeF &size) const
{
    // The title has equal space above and below: 17 + 20 + 17 = 54.
    return QSizeF(size.width(), kTitleTop + kTitleHeight + kTitleTop);
}

void KVAboutItemCell::paintEvent(QPaintEvent *event)
{
    // The selected background is a light grey-blue.
    if (isSelected() || isHighlighted()) {
        // The fill replaces the base class's painting altogether. Title, arrow and line are child
        // widgets, which Qt paints after their parent, so they stay visible on it.
        QPainter p(this);
        p.fillRect(rect(), colorWithHexString(QStringLiteral("f5f7f9")));
        return;
    }
    TableViewCell::paintEvent(event);
}

void KVAboutItemCell::layoutSubviews()
{
    // The base class lays out first, so any change it makes to the content view is in place before
    // its size is read.
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    // The 8 is the gap before the arrow. In a content view 375 wide the title is 288 wide and ends
    // at 324, and the arrow starts at 332.
    m_titleLabel->setFrame(QRectF(kLeading, kTitleTop, qMax(0.0, w - kLeading - kTrailing - kArrowWidth - 8), kTitleHeight));
    m_arrowView->setFrame(QRectF(w - kTrailing - kArrowWidth, kTitleTop + (kTitleHeight - kArrowHeight) / 2, kArrowWidth,
                                 kArrowHeight));
    m_bottomLine->setFrame(QRectF(kLeading, h - 0.5, qMax(0.0, w - kLeading - kTrailing), 0.5));
}
