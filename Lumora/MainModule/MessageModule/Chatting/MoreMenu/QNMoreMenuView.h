#pragma once

#include "QNMoreMenuItem.h"

#include <platform/ui/ScrollView.h>
#include <platform/ui/View.h>

#include <QList>

#include <memory>

class QNMoreMenuCell;
class QNpagecontrol;

class QNMoreMenuViewDelegate {
public:
    virtual ~QNMoreMenuViewDelegate() = default;
    virtual void didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item) = 0;
};

// The panel under the chat input when its more button is on: pages of functions, two rows of
// four each, with page dots under them. It reports the tapped item and knows nothing of what
// the item does. Main thread.
class QNMoreMenuView : public platform::View, public platform::ScrollViewDelegate {
    Q_OBJECT
public:
    static constexpr int kItemsPerPage = 8;
    static constexpr double kItemHeight = 96;

    explicit QNMoreMenuView(QWidget *parent = nullptr);
    ~QNMoreMenuView() override;

    QList<std::shared_ptr<QNMoreMenuItem>> dataSource() const { return m_dataSource; }
    // Keeps the items and shows them without moving the grid.
    void setDataSource(const QList<std::shared_ptr<QNMoreMenuItem>> &items);

    QNMoreMenuViewDelegate *delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes away.
    void setDelegate(QNMoreMenuViewDelegate *delegate) { m_delegate = delegate; }

    platform::ScrollView *collectionView() const { return m_collectionView; }
    QNpagecontrol *pageControl() const { return m_pageControl; }
    // The cells of every page, in position order (page by page, each column top first).
    QList<QNMoreMenuCell *> cells() const { return m_cells; }

    static qsizetype numberOfPages(qsizetype count) { return (count + kItemsPerPage - 1) / kItemsPerPage; }
    // The item shown at a cell position: the grid fills columns top first, the items go in
    // rows, so the low three bits are rearranged.
    static quint64 p_transformIndex(quint64 n) { return (n & ~quint64(7)) + 4 * (n % 2) + ((n % 8) / 2); }
    static double itemWidth();

    void reset();
    void pageControlChanged();
    void scrollViewDidEndDecelerating(platform::ScrollView *scrollView) override;

protected:
    void layoutSubviews() override;

private:
    void reloadData();

    QList<std::shared_ptr<QNMoreMenuItem>> m_dataSource;
    QNMoreMenuViewDelegate *m_delegate = nullptr;
    platform::ScrollView *m_collectionView;
    QNpagecontrol *m_pageControl;
    QList<QNMoreMenuCell *> m_cells;
};
