/*
 * Declares a table row that is its own grid's data source and delegate. The owner sets the
 * callbacks and calls configReasonCell; from then on taps change the owner's own items through
 * shared pointers and come back through the two callbacks.
 */
#pragma once

#include "KVChargebackReasonItem.h"

#include <platform/ui/CollectionView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QList>
#include <QPointer>

#include <functional>

// The feedback form's type picker row: a title over a grid of type tiles, two columns on a
// screen 320 points wide and three on any other. Main thread.
class KVChargebackReasonTypeCell : public platform::TableViewCell,
                                   public platform::CollectionViewDataSource,
                                   public platform::CollectionViewDelegate {
    Q_OBJECT
public:
    explicit KVChargebackReasonTypeCell(Style style = Style::Default,
                                        const QString &reuseIdentifier = QStringLiteral("KVChargebackReasonTypeCell"),
                                        QWidget *parent = nullptr);
    ~KVChargebackReasonTypeCell() override;

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::CollectionView *mCollectionView() const { return m_collectionView; }
    // The list is a copy but its items are shared, so an isSelected changed by either side is seen
    // by both. Assigning it directly skips the reload and the height update that configReasonCell
    // does.
    QList<KVChargebackReasonItemPtr> reasonList;
    // Run with the tapped type before and after the grid redraws.
    std::function<void(const KVChargebackReasonItemPtr &)> didPreClickReasonCellBlock;
    std::function<void(const KVChargebackReasonItemPtr &)> didClickReasonCellBlock;

    void configTitle(const QString &title);
    void configReasonCell(const QList<KVChargebackReasonItemPtr> &list);

    // Taken from the screen's width, not the cell's, so tileSize and gridHeight agree without a
    // layout.
    static int columns();
    static QSizeF tileSize();
    static double gridHeight(qint64 count);

    qint64 numberOfItemsInSection(platform::CollectionView *collectionView, qint64 section) override;
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *collectionView,
                                                         const platform::IndexPath &indexPath) override;
    void didSelectItemAtIndexPath(platform::CollectionView *collectionView, const platform::IndexPath &indexPath) override;

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::CollectionView> m_collectionView;
    // Two rows of tiles, 2 * 36 + 15, stand in until configReasonCell works out the real height.
    double m_gridHeight = 87;
};
