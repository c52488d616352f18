#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"
#include "ScrollView.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform PLATFORM_EXPORT {

class CollectionView;
class TapGestureRecognizer;

class CollectionViewCell : public View {
    Q_OBJECT
public:
    explicit CollectionViewCell(const QString &reuseIdentifier = {}, QWidget *parent = nullptr);
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    View *contentView() const { return m_contentView; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    virtual void prepareForReuse() { setSelected(false); }

protected:
    void layoutSubviews() override;

private:
    QString m_reuseIdentifier;
    View *m_contentView;
    bool m_selected = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual qint64 numberOfSectionsInCollectionView(CollectionView *) { return 1; }
    virtual qint64 numberOfItemsInSection(CollectionView *collectionView, qint64 section) = 0;
    virtual CollectionViewCell *cellForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) = 0;
};

// Selection and the flow layout's per-item sizes; all optional.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual QSizeF sizeForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath);
    virtual void didSelectItemAtIndexPath(CollectionView *, const IndexPath &) {}
};

// Items in sections laid out in lines (a flow layout): each line fills across the view, then
// the next line starts below it (or, scrolling sideways, to the right).
class CollectionView : public ScrollView {
    Q_OBJECT
public:
    enum class ScrollDirection { Vertical, Horizontal };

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
    ScrollDirection scrollDirection() const { return m_direction; }
    void setScrollDirection(ScrollDirection direction);

    using CellFactory = std::function<CollectionViewCell *()>;
    void registerClass(CellFactory factory, const QString &identifier);
    CollectionViewCell *dequeueReusableCellWithReuseIdentifier(const QString &identifier, const IndexPath &indexPath);

    void reloadData();
    qint64 numberOfSections() const { return qint64(m_frames.size()); }
    qint64 numberOfItemsInSection(qint64 section) const;
    QRectF frameForItemAtIndexPath(const IndexPath &indexPath) const;
    std::optional<IndexPath> indexPathForItemAtPoint(const QPointF &contentPoint) const;
    CollectionViewCell *cellForItemAtIndexPath(const IndexPath &indexPath) const;
    QList<CollectionViewCell *> visibleCells() const;
    void layoutCells();

protected:
    void contentOffsetChanged() override { layoutCells(); }
    void layoutSubviews() override;

private:
    void computeLayout();
    void invalidate();
    void handleTap(GestureRecognizer *g);

    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    QSizeF m_itemSize{50, 50};
    double m_lineSpacing = 10;
    double m_itemSpacing = 10;
    EdgeInsets m_sectionInset;
    ScrollDirection m_direction = ScrollDirection::Vertical;
    QHash<QString, CellFactory> m_factories;
    QHash<QString, QList<QPointer<CollectionViewCell>>> m_pool;
    std::vector<std::vector<QRectF>> m_frames;
    std::map<IndexPath, QPointer<CollectionViewCell>> m_visible;
    bool m_needsReload = true;
    bool m_inLayout = false;
    QSize m_laidOutSize;
    TapGestureRecognizer *m_tap;
};

} // namespace platform
