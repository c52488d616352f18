#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"
#include "ScrollView.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace platform PLATFORM_EXPORT {

class CollectionView;
class TapGestureRecognizer;

// A view that a collection view places and reuses: an item cell, or a section's header or
// footer. Main thread.
class CollectionReusableView : public View {
    Q_OBJECT
public:
    explicit CollectionReusableView(const QString &reuseIdentifier = {}, QWidget *parent = nullptr);
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    // Called when the view is taken from the reuse pool, before it is handed out again.
    virtual void prepareForReuse() {}

private:
    QString m_reuseIdentifier;
};

class CollectionViewCell : public CollectionReusableView {
    Q_OBJECT
public:
    explicit CollectionViewCell(const QString &reuseIdentifier = {}, QWidget *parent = nullptr);
    View *contentView() const { return m_contentView; }
    // The selected background, shown under the content view while the cell is selected.
    View *selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(View *view);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    // On while a finger rests on the cell (before it lifts or moves away).
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    void prepareForReuse() override
    {
        setSelected(false);
        setHighlighted(false);
    }

protected:
    void layoutSubviews() override;

private:
    View *m_contentView;
    QPointer<View> m_selectedBackgroundView;
    bool m_selected = false;
    bool m_highlighted = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual qint64 numberOfSectionsInCollectionView(CollectionView *) { return 1; }
    virtual qint64 numberOfItemsInSection(CollectionView *collectionView, qint64 section) = 0;
    virtual CollectionViewCell *cellForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) = 0;
    // A section's header or footer (kind CollectionView::kSectionHeader or kSectionFooter, row
    // 0 of the section), asked for only when its size is not empty.
    virtual CollectionReusableView *viewForSupplementaryElementOfKind(CollectionView *, const QString & /*kind*/,
                                                                      const IndexPath &)
    {
        return nullptr;
    }
};

// Selection and the flow layout's per-item and per-section sizes; all optional. A section value
// not given by the delegate is the collection view's own.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual QSizeF sizeForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath);
    virtual EdgeInsets insetForSectionAtIndex(CollectionView *collectionView, qint64 section);
    virtual double minimumLineSpacingForSectionAtIndex(CollectionView *collectionView, qint64 section);
    virtual double minimumInteritemSpacingForSectionAtIndex(CollectionView *collectionView, qint64 section);
    // Scrolling down only the height counts, scrolling sideways only the width.
    virtual QSizeF referenceSizeForHeaderInSection(CollectionView *collectionView, qint64 section);
    virtual QSizeF referenceSizeForFooterInSection(CollectionView *collectionView, qint64 section);
    virtual void didSelectItemAtIndexPath(CollectionView *, const IndexPath &) {}
};

// Items in sections laid out in lines (a flow layout): each line fills across the view, then
// the next line starts below it (or, scrolling sideways, to the right). A section is its header,
// its inset items and its footer, in that order. Main thread.
class CollectionView : public ScrollView {
    Q_OBJECT
public:
    enum class ScrollDirection { Vertical, Horizontal };
    // Where scrolling to an item puts it; None moves the content as little as shows it whole.
    enum class ScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };
    static const QString kSectionHeader;
    static const QString kSectionFooter;

    explicit CollectionView(QWidget *parent = nullptr);
    ~CollectionView() override;

    CollectionViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(CollectionViewDataSource *dataSource);
    CollectionViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(CollectionViewDelegate *delegate);

    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF &size);
    double minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return m_itemSpacing; }
    void setMinimumInteritemSpacing(double spacing);
    EdgeInsets sectionInset() const { return m_sectionInset; }
    void setSectionInset(const EdgeInsets &inset);
    QSizeF headerReferenceSize() const { return m_headerSize; }
    void setHeaderReferenceSize(const QSizeF &size);
    QSizeF footerReferenceSize() const { return m_footerSize; }
    void setFooterReferenceSize(const QSizeF &size);
    ScrollDirection scrollDirection() const { return m_direction; }
    void setScrollDirection(ScrollDirection direction);

    using CellFactory = std::function<CollectionViewCell *()>;
    void registerClass(CellFactory factory, const QString &identifier);
    CollectionViewCell *dequeueReusableCellWithReuseIdentifier(const QString &identifier, const IndexPath &indexPath);
    using SupplementaryFactory = std::function<CollectionReusableView *()>;
    void registerClassForSupplementaryViewOfKind(SupplementaryFactory factory, const QString &kind, const QString &identifier);
    CollectionReusableView *dequeueReusableSupplementaryViewOfKind(const QString &kind, const QString &identifier,
                                                                   const IndexPath &indexPath);

    void reloadData();
    qint64 numberOfSections() const { return qint64(m_sections.size()); }
    qint64 numberOfItemsInSection(qint64 section) const;
    QRectF frameForItemAtIndexPath(const IndexPath &indexPath) const;
    // The header's or footer's rectangle in content coordinates; empty when the section has none.
    QRectF frameForSupplementaryElementOfKind(const QString &kind, qint64 section) const;
    std::optional<IndexPath> indexPathForItemAtPoint(const QPointF &contentPoint) const;
    CollectionViewCell *cellForItemAtIndexPath(const IndexPath &indexPath) const;
    // The header or footer of a section while it is on screen.
    CollectionReusableView *supplementaryViewForElementKind(const QString &kind, qint64 section) const;
    QList<CollectionViewCell *> visibleCells() const;
    QList<CollectionReusableView *> visibleSupplementaryViewsOfKind(const QString &kind) const;
    void layoutCells();

    // Selection: one item at most; kept (and shown on its cell) across reloads while the index
    // path still names an item. A tap reports the item to the delegate and selects nothing itself;
    // a cell that takes no touches (user interaction off) is neither tapped nor highlighted.
    std::optional<IndexPath> indexPathForSelectedItem() const { return m_selected; }
    void selectItemAtIndexPath(const std::optional<IndexPath> &indexPath, bool animated, ScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath &indexPath, bool animated);
    // Scrolls so that the item shows at the position; an item out of range is ignored.
    void scrollToItemAtIndexPath(const IndexPath &indexPath, ScrollPosition position, bool animated);

    // The tap and the highlight leave a touch on a collection view nested in a cell to it.
    bool shouldReceiveTouch(GestureRecognizer *gesture, QWidget *touched) override;

protected:
    void contentOffsetChanged() override { layoutCells(); }
    void layoutSubviews() override;

private:
    class HighlightGesture;
    friend class HighlightGesture;
    struct Section {
        QRectF header;
        QRectF footer;
        std::vector<QRectF> items;
    };
    using SupplementaryKey = std::pair<QString, qint64>; // kind, section

    void computeLayout();
    void invalidate();
    void handleTap(GestureRecognizer *g);
    void recycle(CollectionReusableView *view);
    void setHighlightedItem(const std::optional<IndexPath> &indexPath);
    bool takesTouches(const IndexPath &indexPath) const;

    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    QSizeF m_itemSize{50, 50};
    double m_lineSpacing = 10;
    double m_itemSpacing = 10;
    EdgeInsets m_sectionInset;
    QSizeF m_headerSize;
    QSizeF m_footerSize;
    ScrollDirection m_direction = ScrollDirection::Vertical;
    QHash<QString, CellFactory> m_factories;
    QHash<QString, SupplementaryFactory> m_supplementaryFactories; // by kind and identifier
    QHash<QString, QList<QPointer<CollectionReusableView>>> m_pool; // by kind and identifier
    std::vector<Section> m_sections;
    std::map<IndexPath, QPointer<CollectionViewCell>> m_visible;
    std::map<SupplementaryKey, QPointer<CollectionReusableView>> m_visibleSupplementary;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_highlighted;
    bool m_needsReload = true;
    bool m_inLayout = false;
    QSize m_laidOutSize;
    TapGestureRecognizer *m_tap;
    HighlightGesture *m_highlightGesture;
};

} // namespace platform
