/*
 * Declares a table cell that is its own collection view's data source and delegate, so the grid's
 * content and taps stay inside the row. The owner passes pictures in through configImageCell and
 * hears of taps through a callback.
 */
#pragma once

#include "KVChargebackImageItem.h"

#include <platform/ui/CollectionView.h>
#include <platform/ui/TableViewCell.h>

#include <QList>
#include <QPointer>

#include <functional>

// The feedback form's picture row: square tiles, three to a row. Main thread.
class KVChargebackImageCell : public platform::TableViewCell,
                              public platform::CollectionViewDataSource,
                              public platform::CollectionViewDelegate {
    Q_OBJECT
public:
    explicit KVChargebackImageCell(Style style = Style::Default,
                                   const QString &reuseIdentifier = QStringLiteral("KVChargebackImageCell"),
                                   QWidget *parent = nullptr);
    ~KVChargebackImageCell() override;

    platform::CollectionView *mCollectionView() const { return m_collectionView; }
    // Read on each data source call. Assigning it directly neither reloads the grid nor updates
    // its height; configImageCell does both.
    QList<KVChargebackImageItemPtr> imageList;
    // Set once in the constructor from tileSide.
    double itemWidth = 0;
    // Receives the tapped tile, the add tile included, so the receiver has to tell them apart by
    // isDefalut.
    std::function<void(const KVChargebackImageItemPtr &)> didClickImageItemCellBlock;

    void configImageCell(const QList<KVChargebackImageItemPtr> &list);
    static double tileSide();
    static double gridHeight(qint64 tiles);

    qint64 numberOfItemsInSection(platform::CollectionView *collectionView, qint64 section) override;
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *collectionView,
                                                         const platform::IndexPath &indexPath) override;
    void didSelectItemAtIndexPath(platform::CollectionView *collectionView, const platform::IndexPath &indexPath) override;

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::CollectionView> m_collectionView;
    // Can be negative for an empty list; sizeThatFits and layoutSubviews clamp it.
    double m_gridHeight = 0;
};
