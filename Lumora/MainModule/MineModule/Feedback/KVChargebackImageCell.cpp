/*
 * Shows the pictures as a grid that does not scroll inside a table row. configImageCell stores the
 * list, works out the grid's height and reloads; the collection view then reads the tiles back
 * through the data source methods, and sizeThatFits gives the table the matching row height.
 */
#include "KVChargebackImageCell.h"

#include "KVChargebackImageItemCell.h"

#include <platform/Device.h>

using namespace platform;

namespace {
constexpr double kInset = 10;
constexpr double kGridSide = 20;
constexpr double kLineSpacing = 5;
} // namespace

KVChargebackImageCell::KVChargebackImageCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyle::None);
    itemWidth = tileSide();
    // One row of tiles until configImageCell supplies a list.
    m_gridHeight = itemWidth;
    m_collectionView = new CollectionView(contentView());
    m_collectionView->setBackgroundColor(Qt::white);
    // The row grows to show the whole grid, so scrolling is left to the table.
    m_collectionView->setScrollEnabled(false);
    m_collectionView->setItemSize(QSizeF(itemWidth, itemWidth));
    m_collectionView->setMinimumLineSpacing(kLineSpacing);
    m_collectionView->setMinimumInteritemSpacing(3);
    m_collectionView->setSectionInset(EdgeInsets{});
    m_collectionView->registerClass([] { return new KVChargebackImageItemCell; }, QStringLiteral("KVChargebackImageItemCell"));
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
}

KVChargebackImageCell::~KVChargebackImageCell()
{
    // The collection view is a child widget and can outlive this part of the object, so it must
    // not keep pointers to it.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

// The 46 covers both side margins (2 * 20) and two gaps of 3. On a screen 375 wide a tile is 329 /
// 3 - 1, about 108.67; three tiles and their gaps take 332 of the 335 available, so the third
// stays on its line.
double KVChargebackImageCell::tileSide() { return (Device::current().screen().size.width() - 46) / 3 - 1; }

double KVChargebackImageCell::gridHeight(qint64 tiles)
{
    // Rounds up to full rows: 3 tiles give 1 row, 4 give 2. The last row has no spacing below it,
    // so 0 tiles yield -5, which the callers cut to 0.
    const qint64 rows = (tiles + 2) / 3;
    return (tileSide() + kLineSpacing) * rows - kLineSpacing;
}

void KVChargebackImageCell::configImageCell(const QList<KVChargebackImageItemPtr> &list)
{
    imageList = list;
    m_gridHeight = gridHeight(list.size());
    m_collectionView->reloadData();
    setNeedsLayout();
}

qint64 KVChargebackImageCell::numberOfItemsInSection(CollectionView *, qint64) { return imageList.size(); }

CollectionViewCell *KVChargebackImageCell::cellForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVChargebackImageItemCell *>(
        collectionView->dequeueReusableCellWithReuseIdentifier(QStringLiteral("KVChargebackImageItemCell"), indexPath));
    cell->configImageItem(imageList.value(indexPath.row));
    return cell;
}

void KVChargebackImageCell::didSelectItemAtIndexPath(CollectionView *, const IndexPath &indexPath)
{
    // value() returns a null pointer for a row outside the list, and such a tap is dropped.
    const KVChargebackImageItemPtr item = imageList.value(indexPath.row);
    if (item && didClickImageItemCellBlock)
        didClickImageItemCellBlock(item);
}

QSizeF KVChargebackImageCell::sizeThatFits(const QSizeF &size) const
{
    return QSizeF(size.width(), kInset + qMax(0.0, m_gridHeight) + kInset);
}

void KVChargebackImageCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    m_collectionView->setFrame(QRectF(kGridSide, kInset, qMax(0.0, w - 2 * kGridSide), qMax(0.0, m_gridHeight)));
}
