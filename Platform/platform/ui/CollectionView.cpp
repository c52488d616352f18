#include "CollectionView.h"

#include "GestureRecognizer.h"

#include <set>

namespace platform {

CollectionViewCell::CollectionViewCell(const QString &reuseIdentifier, QWidget *parent)
    : View(parent), m_reuseIdentifier(reuseIdentifier), m_contentView(new View(this))
{
}

void CollectionViewCell::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void CollectionViewCell::layoutSubviews() { m_contentView->setFrame(QRectF(rect())); }

QSizeF CollectionViewDelegate::sizeForItemAtIndexPath(CollectionView *collectionView, const IndexPath &)
{
    return collectionView->itemSize();
}

CollectionView::CollectionView(QWidget *parent) : ScrollView(parent)
{
    setBackgroundColor(Qt::white);
    m_tap = new TapGestureRecognizer([this](GestureRecognizer *g) { handleTap(g); });
    m_tap->setCancelsTouchesInView(false);
    addGestureRecognizer(this, m_tap);
}

CollectionView::~CollectionView()
{
    m_delegate = nullptr;
    m_dataSource = nullptr;
    setScrollDelegate(nullptr);
}

void CollectionView::invalidate()
{
    m_needsReload = true;
    setNeedsLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    invalidate();
}

void CollectionView::setDelegate(CollectionViewDelegate *delegate)
{
    m_delegate = delegate;
    setScrollDelegate(delegate);
    invalidate();
}

void CollectionView::setItemSize(const QSizeF &size) { m_itemSize = size; invalidate(); }
void CollectionView::setMinimumLineSpacing(double spacing) { m_lineSpacing = spacing; invalidate(); }
void CollectionView::setMinimumInteritemSpacing(double spacing) { m_itemSpacing = spacing; invalidate(); }
void CollectionView::setSectionInset(const EdgeInsets &inset) { m_sectionInset = inset; invalidate(); }
void CollectionView::setScrollDirection(ScrollDirection direction) { m_direction = direction; invalidate(); }

void CollectionView::registerClass(CellFactory factory, const QString &identifier)
{
    m_factories.insert(identifier, std::move(factory));
}

CollectionViewCell *CollectionView::dequeueReusableCellWithReuseIdentifier(const QString &identifier, const IndexPath &)
{
    auto &pool = m_pool[identifier];
    while (!pool.isEmpty()) {
        QPointer<CollectionViewCell> cell = pool.takeLast();
        if (cell) {
            cell->prepareForReuse();
            return cell;
        }
    }
    auto it = m_factories.constFind(identifier);
    if (it == m_factories.constEnd()) {
        qWarning("CollectionView: no cell registered for the identifier %s", qPrintable(identifier));
        return nullptr;
    }
    CollectionViewCell *cell = it.value()();
    if (cell) {
        cell->setParent(contentView());
        cell->hide();
    }
    return cell;
}

qint64 CollectionView::numberOfItemsInSection(qint64 section) const
{
    return (section < 0 || section >= numberOfSections()) ? 0 : qint64(m_frames[size_t(section)].size());
}

QRectF CollectionView::frameForItemAtIndexPath(const IndexPath &ip) const
{
    if (ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section))
        return {};
    return m_frames[size_t(ip.section)][size_t(ip.row)];
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(const QPointF &p) const
{
    for (size_t s = 0; s < m_frames.size(); ++s) {
        for (size_t i = 0; i < m_frames[s].size(); ++i) {
            if (m_frames[s][i].contains(p))
                return IndexPath{qint64(s), qint64(i)};
        }
    }
    return std::nullopt;
}

CollectionViewCell *CollectionView::cellForItemAtIndexPath(const IndexPath &ip) const
{
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second.data();
}

QList<CollectionViewCell *> CollectionView::visibleCells() const
{
    QList<CollectionViewCell *> out;
    for (const auto &[ip, cell] : m_visible) {
        if (cell)
            out.append(cell);
    }
    return out;
}

void CollectionView::computeLayout()
{
    m_frames.clear();
    const bool vertical = m_direction == ScrollDirection::Vertical;
    const double across = vertical ? width() : height();
    double along = 0; // where the next section starts
    double extentAcross = across;
    const qint64 sections = m_dataSource ? qMax<qint64>(0, m_dataSource->numberOfSectionsInCollectionView(this)) : 0;
    for (qint64 s = 0; s < sections; ++s) {
        const qint64 count = qMax<qint64>(0, m_dataSource->numberOfItemsInSection(this, s));
        std::vector<QRectF> frames;
        frames.reserve(size_t(count));
        const double startAcross = vertical ? m_sectionInset.left : m_sectionInset.top;
        const double endAcross = across - (vertical ? m_sectionInset.right : m_sectionInset.bottom);
        double lineStart = along + (vertical ? m_sectionInset.top : m_sectionInset.left);
        double pos = startAcross;
        double lineExtent = 0;
        for (qint64 i = 0; i < count; ++i) {
            const QSizeF size = m_delegate ? m_delegate->sizeForItemAtIndexPath(this, {s, i}) : m_itemSize;
            const double a = vertical ? size.width() : size.height();
            const double b = vertical ? size.height() : size.width();
            if (pos > startAcross && pos + a > endAcross) {
                lineStart += lineExtent + m_lineSpacing;
                pos = startAcross;
                lineExtent = 0;
            }
            frames.push_back(vertical ? QRectF(pos, lineStart, a, b) : QRectF(lineStart, pos, b, a));
            pos += a + m_itemSpacing;
            lineExtent = qMax(lineExtent, b);
        }
        along = lineStart + lineExtent + (vertical ? m_sectionInset.bottom : m_sectionInset.right);
        m_frames.push_back(std::move(frames));
    }
    setContentSize(vertical ? QSizeF(extentAcross, along) : QSizeF(along, extentAcross));
}

void CollectionView::reloadData()
{
    m_needsReload = false;
    for (auto &[ip, cell] : m_visible) {
        if (!cell)
            continue;
        forgetContentGeometry(cell);
        cell->hide();
        if (cell->reuseIdentifier().isEmpty())
            cell->deleteLater();
        else
            m_pool[cell->reuseIdentifier()].append(cell);
    }
    m_visible.clear();
    computeLayout();
    m_laidOutSize = size();
    layoutCells();
}

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (m_needsReload || size() != m_laidOutSize)
        reloadData();
    else
        layoutCells();
}

void CollectionView::layoutCells()
{
    if (m_inLayout)
        return;
    if (m_needsReload) {
        reloadData();
        return;
    }
    m_inLayout = true;
    const QRectF visible = visibleContentRect();
    std::set<IndexPath> needed;
    for (size_t s = 0; s < m_frames.size(); ++s) {
        for (size_t i = 0; i < m_frames[s].size(); ++i) {
            if (m_frames[s][i].intersects(visible))
                needed.insert(IndexPath{qint64(s), qint64(i)});
        }
    }
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (needed.count(it->first) && it->second) {
            ++it;
            continue;
        }
        if (CollectionViewCell *cell = it->second) {
            forgetContentGeometry(cell);
            cell->hide();
            if (cell->reuseIdentifier().isEmpty())
                cell->deleteLater();
            else
                m_pool[cell->reuseIdentifier()].append(cell);
        }
        it = m_visible.erase(it);
    }
    for (const IndexPath &ip : needed) {
        if (m_visible.count(ip))
            continue;
        CollectionViewCell *cell = m_dataSource ? m_dataSource->cellForItemAtIndexPath(this, ip) : nullptr;
        if (!cell)
            continue;
        if (cell->parentWidget() != contentView())
            cell->setParent(contentView());
        m_visible[ip] = cell;
    }
    for (auto &[ip, cell] : m_visible) {
        setContentGeometry(cell, frameForItemAtIndexPath(ip));
        cell->show();
    }
    m_inLayout = false;
}

void CollectionView::handleTap(GestureRecognizer *g)
{
    if (g->state() != GestureRecognizer::State::Ended)
        return;
    const auto ip = indexPathForItemAtPoint(g->locationInView(this) + contentOffset());
    if (ip && m_delegate)
        m_delegate->didSelectItemAtIndexPath(this, *ip);
}

} // namespace platform
