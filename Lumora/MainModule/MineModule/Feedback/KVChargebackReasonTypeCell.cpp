/*
 * Fills a table row with a title and a grid of selectable tiles, acting as the grid's data source
 * and delegate. configReasonCell stores the list, reloads the grid and derives the height that
 * sizeThatFits and layoutSubviews both use. A tap flips the item's isSelected and lets the owner
 * adjust other items before the grid reloads, then reports the tap. The row itself does not
 * enforce a single choice.
 */
#include "KVChargebackReasonTypeCell.h"

#include "KVChargebackReasonItemCell.h"
#include "Theme.h"

#include <platform/Device.h>
#include <platform/ui/Style.h>

#include <cmath>

using namespace platform;

namespace {
constexpr double kChargebackReasonTypeCellTitleTop = 21;
constexpr double kChargebackReasonTypeCellTitleHeight = 23;
constexpr double kGridGap = 30;
constexpr double kChargebackReasonTypeCellSide = 20;
constexpr double kChargebackReasonTypeCellBottom = 10;
constexpr double kTileHeight = 36;
constexpr double kChargebackReasonTypeCellLineSpacing = 15;
} // namespace

KVChargebackReasonTypeCell::KVChargebackReasonTypeCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyle::None);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(boldSystemFont(19));
    m_titleLabel->setTextColor(textBlackColor());
    m_collectionView = new CollectionView(contentView());
    m_collectionView->setBackgroundColor(Qt::white);
    m_collectionView->setScrollEnabled(false);
    m_collectionView->setItemSize(tileSize());
    m_collectionView->setMinimumLineSpacing(kChargebackReasonTypeCellLineSpacing);
    m_collectionView->setMinimumInteritemSpacing(10);
    m_collectionView->setSectionInset(EdgeInsets{});
    m_collectionView->registerClass([] { return new KVChargebackReasonItemCell; }, QStringLiteral("KVChargebackReasonItemCell"));
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
}

KVChargebackReasonTypeCell::~KVChargebackReasonTypeCell()
{
    // The grid is a child widget and outlives this body, so it has to let go of the cell before
    // the cell's own part is destroyed.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

int KVChargebackReasonTypeCell::columns() { return Device::current().screen().size.width() == 320 ? 2 : 3; }

QSizeF KVChargebackReasonTypeCell::tileSize()
{
    const double w = Device::current().screen().size.width();
    // The grid is 40 narrower than the row and tiles are 10 apart. On a width of 320, two tiles of
    // 134 and one gap take 278 of 280; on 375, three tiles of 104 and two gaps take 332 of 335.
    // The extra point off each tile leaves slack, so rounding does not push a tile to the next
    // line.
    return columns() == 2 ? QSizeF((w - 50) / 2 - 1, kTileHeight) : QSizeF((w - 60) / 3 - 1, kTileHeight);
}

double KVChargebackReasonTypeCell::gridHeight(qint64 count)
{
    // Rounds up to whole rows: five items in three columns give (5 + 2) / 3 = 2 rows, 2 * 36 + 15
    // = 87 high; in two columns they give 3 rows and 138. An empty list still counts as one row,
    // 36 high.
    const qint64 rows = qMax<qint64>(1, (count + columns() - 1) / columns());
    return rows * kTileHeight + (rows - 1) * kChargebackReasonTypeCellLineSpacing;
}

void KVChargebackReasonTypeCell::configTitle(const QString &title) { m_titleLabel->setText(title); }

void KVChargebackReasonTypeCell::configReasonCell(const QList<KVChargebackReasonItemPtr> &list)
{
    reasonList = list;
    m_collectionView->reloadData();
    m_gridHeight = gridHeight(list.size());
    // The grid's frame is built from m_gridHeight, so a new height needs a new layout pass.
    setNeedsLayout();
}

qint64 KVChargebackReasonTypeCell::numberOfItemsInSection(CollectionView *, qint64) { return reasonList.size(); }

CollectionViewCell *KVChargebackReasonTypeCell::cellForItemAtIndexPath(CollectionView *collectionView,
                                                                       const IndexPath &indexPath)
{
    auto *cell = static_cast<KVChargebackReasonItemCell *>(
        collectionView->dequeueReusableCellWithReuseIdentifier(QStringLiteral("KVChargebackReasonItemCell"), indexPath));
    cell->configReasonItemCell(reasonList.value(indexPath.row));
    return cell;
}

void KVChargebackReasonTypeCell::didSelectItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath)
{
    // value() gives a null pointer for a row outside the list, which ends the tap here.
    const KVChargebackReasonItemPtr item = reasonList.value(indexPath.row);
    if (!item)
        return;
    // The flag flips first, so the first callback already sees the new state. That callback may
    // change other items, and the reload after it draws all those changes at once.
    item->isSelected = !item->isSelected;
    if (didPreClickReasonCellBlock)
        didPreClickReasonCellBlock(item);
    collectionView->reloadData();
    if (didClickReasonCellBlock)
        didClickReasonCellBlock(item);
}

QSizeF KVChargebackReasonTypeCell::sizeThatFits(const QSizeF &size) const
{
    // With five types in three columns this is 21 + 23 + 30 + 87 + 10 = 171.
    return QSizeF(size.width(), kChargebackReasonTypeCellTitleTop + kChargebackReasonTypeCellTitleHeight + kGridGap + m_gridHeight + kChargebackReasonTypeCellBottom);
}

void KVChargebackReasonTypeCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    m_titleLabel->setFrame(QRectF(kChargebackReasonTypeCellSide, kChargebackReasonTypeCellTitleTop, qMax(0.0, w - 2 * kChargebackReasonTypeCellSide), kChargebackReasonTypeCellTitleHeight));
    m_collectionView->setFrame(QRectF(kChargebackReasonTypeCellSide, kChargebackReasonTypeCellTitleTop + kChargebackReasonTypeCellTitleHeight + kGridGap, qMax(0.0, w - 2 * kChargebackReasonTypeCellSide), m_gridHeight));
}
