/*
 * Turns pages by moving a paging scroll view over at most three slots: before, current and after.
 * A drag announces its target in scrollViewDidScroll and is resolved in settle, while an animated
 * setViewControllers is closed by finishProgrammatic. Both ways end in loadNeighbours, which asks
 * the data source again and lays the slots out around the new current page. The stored completion
 * doubles as the mark of a programmatic turn in flight, and m_relayingOut keeps the pager's own
 * offset changes from being read as a drag.
 */
#include "PageViewController.h"

#include <QTimer>

#include <cmath>

namespace platform {

PageViewController::PageViewController(double interPageSpacing) : m_spacing(qMax(0.0, interPageSpacing)) {}

PageViewController::~PageViewController()
{
    // The scroll view exists only once the view was loaded. It must stop reporting here, before
    // the delegate part of this object is gone; a turn still in flight ends without its completion
    // being called.
    if (m_scroll)
        m_scroll->setScrollDelegate(nullptr);
    m_programmaticCompletion = nullptr;
}

void PageViewController::loadView()
{
    auto *root = new View;
    m_scroll = new ScrollView(root);
    m_scroll->setPagingEnabled(true);
    m_scroll->setBounces(true);
    m_scroll->setAlwaysBounceHorizontal(true);
    m_scroll->setScrollsToTop(false);
    m_scroll->setScrollDelegate(this);
    setView(root);
}

double PageViewController::stride() const
{
    const QWidget *root = viewIfLoaded();
    return (root ? root->width() : 0) + m_spacing;
}

void PageViewController::setDataSource(PageViewControllerDataSource *dataSource)
{
    m_dataSource = dataSource;
    // During a drag or a slide the slots must stay as they are; settle and finishProgrammatic load
    // the neighbours afterwards, from the new source.
    if (m_current && !m_scroll->isDragging() && !m_scroll->isDecelerating() && !m_programmaticCompletion)
        loadNeighbours();
}

QList<ViewController *> PageViewController::viewControllers() const
{
    if (!m_current)
        return {};
    return {m_current.data()};
}

QList<ViewController *> PageViewController::childrenForAppearance() const
{
    // Only the page shown follows the pager's own appearance; neighbours wait off screen.
    if (m_current && m_current->parentViewController() == this)
        return {m_current.data()};
    return {};
}

void PageViewController::adopt(ViewController *page)
{
    if (!page || page->parentViewController() == this)
        return;
    // Loads the pager's view first, because m_scroll is null until loadView has run.
    view();
    addChildViewController(page);
    page->view()->setParent(m_scroll->contentView());
    page->view()->show();
}

void PageViewController::discard(ViewController *page)
{
    if (!page)
        return;
    if (page->isViewLoaded())
        page->view()->hide();
    if (page->parentViewController() == this)
        page->removeFromParentViewController();
    // Deferred deletion lets calls still running on the page return. Guarded pointers to it stay
    // set until then, so callers clear or replace the fields themselves.
    page->deleteLater();
}

void PageViewController::loadNeighbours()
{
    ViewController *before = m_current && m_dataSource ? m_dataSource->viewControllerBefore(this, m_current) : nullptr;
    ViewController *after = m_current && m_dataSource ? m_dataSource->viewControllerAfter(this, m_current) : nullptr;
    // Neighbours are asked for anew each time; the ones held before go.
    if (m_before && m_before != before && m_before != after)
        discard(m_before);
    if (m_after && m_after != before && m_after != after)
        discard(m_after);
    m_before = before;
    m_after = after;
    adopt(before);
    adopt(after);
    layoutPages();
}

void PageViewController::layoutPages()
{
    if (!isViewLoaded())
        return;
    const double w = view()->width(), h = view()->height();
    m_relayingOut = true;
    // The scroll view is one spacing wider than the pager, so that one stride covers a page and
    // its gap. With width 400 and spacing 20 it starts at -10, the pages lie at 10, 430 and 850,
    // and an offset of 420 puts the middle one exactly at the pager's left edge.
    m_scroll->setFrame(QRectF(-m_spacing / 2, 0, w + m_spacing, h));
    int slot = 0;
    for (ViewController *page : {m_before.data(), m_current.data(), m_after.data()}) {
        if (!page)
            continue;
        m_scroll->setContentGeometry(page->view(), QRectF(slot * stride() + m_spacing / 2, 0, w, h));
        ++slot;
    }
    m_scroll->setContentSize(QSizeF(slot * stride(), h));
    if (!m_scroll->isDragging() && !m_scroll->isDecelerating() && !m_programmaticCompletion)
        m_scroll->setContentOffset(QPointF(restOffsetOf(m_current), 0));
    m_relayingOut = false;
}

double PageViewController::restOffsetOf(ViewController *page) const
{
    // Empty slots take no room: without a page before it, the current page rests at 0 and not at
    // one stride. A page that is not held also gives 0.
    int slot = 0;
    for (ViewController *p : {m_before.data(), m_current.data(), m_after.data()}) {
        if (!p)
            continue;
        if (p == page)
            return slot * stride();
        ++slot;
    }
    return 0;
}

void PageViewController::viewDidLayoutSubviews() { layoutPages(); }

void PageViewController::setViewControllers(const QList<ViewController *> &pages, NavigationDirection direction,
                                            bool animated, std::function<void(bool finished)> completion)
{
    view();
    ViewController *next = pages.value(0);
    // Closes an earlier slide first, so its completion gets false and its appearance calls are
    // paired before a new turn starts.
    finishProgrammatic(false);
    if (!next || next == m_current) {
        if (completion)
            completion(next != nullptr);
        return;
    }
    ViewController *old = m_current;
    // The neighbours go; the page shown goes once the new one is in place.
    for (ViewController *n : {m_before.data(), m_after.data()})
        if (n && n != next)
            discard(n);
    m_before = m_after = nullptr;
    m_pending = nullptr;
    adopt(next);
    const bool appearing = isVisible();
    if (!old || !animated || !appearing) {
        m_current = next;
        if (appearing) {
            if (old)
                old->beginAppearanceTransition(false, false);
            next->beginAppearanceTransition(true, false);
            if (old)
                old->endAppearanceTransition();
            next->endAppearanceTransition();
        }
        discard(old);
        loadNeighbours();
        if (completion)
            completion(true);
        return;
    }
    // Animated: the old page and the new one side by side, then a scroll from one to the other.
    m_programmaticCompletion = completion ? std::move(completion) : [](bool) {};
    m_programmaticFrom = old;
    old->beginAppearanceTransition(false, true);
    next->beginAppearanceTransition(true, true);
    m_current = next;
    // Going forward the old page takes slot 0 and the new one slot 1, so with a stride of 420 the
    // offset runs from 0 to 420; in reverse it runs from 420 to 0.
    if (direction == NavigationDirection::Forward)
        m_before = old;
    else
        m_after = old;
    layoutPages();
    m_relayingOut = true;
    // layoutPages leaves the offset alone while a slide is in flight, so the starting point is set
    // here.
    m_scroll->setContentOffset(QPointF(restOffsetOf(old), 0));
    m_relayingOut = false;
    m_scroll->setContentOffset(QPointF(restOffsetOf(next), 0), true);
}

void PageViewController::finishProgrammatic(bool finished)
{
    if (!m_programmaticCompletion)
        return;
    // Cleared before anything else runs: a nested call then returns at once, and the layout in
    // loadNeighbours may set the resting offset again. The completion is called last, when the
    // pager is ready for another turn.
    auto completion = std::move(m_programmaticCompletion);
    m_programmaticCompletion = nullptr;
    ViewController *old = m_programmaticFrom;
    m_programmaticFrom = nullptr;
    if (old)
        old->endAppearanceTransition();
    if (m_current)
        m_current->endAppearanceTransition();
    if (old) {
        if (m_before == old)
            m_before = nullptr;
        if (m_after == old)
            m_after = nullptr;
        discard(old);
    }
    loadNeighbours();
    completion(finished);
}

void PageViewController::scrollViewWillBeginDragging(ScrollView *) { finishProgrammatic(false); }

void PageViewController::scrollViewDidScroll(ScrollView *scroll)
{
    if (m_relayingOut || !m_current || (!scroll->isDragging() && !scroll->isDecelerating()))
        return;
    // With the current page resting at 420, an offset of 450 aims at the page after and 400 at the
    // one before. Comparing with m_pending makes the announcement once per target and not on every
    // scroll step.
    const double dx = scroll->contentOffset().x() - restOffsetOf(m_current);
    ViewController *target = dx > 0 ? m_after.data() : dx < 0 ? m_before.data() : nullptr;
    if (!target || target == m_pending)
        return;
    const bool appearing = isVisible();
    if (m_pending && appearing) {
        // The drag turned to the other side: the page it was bringing goes back.
        m_pending->beginAppearanceTransition(false, true);
        m_pending->endAppearanceTransition();
    }
    m_pending = target;
    if (appearing) {
        m_current->beginAppearanceTransition(false, true);
        target->beginAppearanceTransition(true, true);
    }
    if (m_delegate)
        m_delegate->willTransitionToViewControllers(this, {target});
}

void PageViewController::scrollViewDidEndDragging(ScrollView *, bool willDecelerate)
{
    // With a flick the resting page is not known yet; scrollViewDidEndDecelerating settles it
    // later.
    if (!willDecelerate)
        settle();
}

void PageViewController::scrollViewDidEndDecelerating(ScrollView *) { settle(); }

void PageViewController::scrollViewDidEndScrollingAnimation(ScrollView *)
{
    if (m_programmaticCompletion)
        finishProgrammatic(true);
    else
        settle();
}

void PageViewController::settle()
{
    if (!m_current)
        return;
    const QList<ViewController *> inOrder = [this] {
        QList<ViewController *> list;
        for (ViewController *p : {m_before.data(), m_current.data(), m_after.data()})
            if (p)
                list << p;
        return list;
    }();
    // Rounds to the nearest slot: with a stride of 420, an offset of 600 gives slot 1 and 700
    // gives slot 2. The bounds catch a bounce past either end, and the minimum of 1 avoids
    // dividing by zero.
    const int index = qBound(0, int(std::lround(m_scroll->contentOffset().x() / qMax(1.0, stride()))), int(inOrder.size()) - 1);
    ViewController *shown = inOrder[index];
    ViewController *old = m_current;
    ViewController *pending = m_pending;
    m_pending = nullptr;
    const bool completed = shown != old;
    if (pending && isVisible()) {
        // A completed turn only ends the transitions begun during the drag; a drag that fell back
        // reverses them, so the pending page disappears and the old one appears again.
        if (completed && shown == pending) {
            pending->endAppearanceTransition();
            old->endAppearanceTransition();
        } else {
            pending->beginAppearanceTransition(false, true);
            pending->endAppearanceTransition();
            old->beginAppearanceTransition(true, true);
            old->endAppearanceTransition();
        }
    }
    // Set before the delegate is told, so it already finds the new page as current, while the old
    // one is discarded only after the call.
    m_current = shown;
    if (pending && m_delegate)
        m_delegate->didFinishAnimating(this, true, {old}, completed);
    if (completed) {
        // The page turned away from is no neighbour any more (the data source gives fresh ones).
        if (m_before == m_current)
            m_before = nullptr;
        if (m_after == m_current)
            m_after = nullptr;
        discard(old);
        if (m_before)
            discard(m_before);
        if (m_after)
            discard(m_after);
        m_before = m_after = nullptr;
    }
    loadNeighbours();
}

} // namespace platform
