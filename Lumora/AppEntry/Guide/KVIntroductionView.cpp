/*
 * Lays the guide's pictures side by side in a scroll view and works out the current page from the
 * scroll offset, so the view stores no page index of its own. Swipes, page control taps and layout
 * all end in pageDidChange, which brings the page control and the enter button in line with that
 * offset. When a drag ends, scrollViewWillEndDragging first moves the resting point to a page
 * boundary.
 */
#include "KVIntroductionView.h"

#include <platform/Bundle.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/PageControl.h>

#include <cmath>

namespace {
platform::ImageView *pageImage(const QString &name, QWidget *parent)
{
    auto *view = new platform::ImageView(parent);
    view->setImage(platform::Bundle::main().imageNamed(name));
    view->setContentMode(platform::ContentMode::AspectFill);
    return view;
}
} // namespace

KVIntroductionView::KVIntroductionView(const QRectF &frame, const QStringList &pageImageNames,
                                       const QStringList &backgroundImageNames, QWidget *parent)
    : platform::View(parent)
{
    setBackgroundColor(Qt::white);
    m_scroll = new platform::ScrollView(this);
    m_scroll->setScrollDelegate(this);
    m_scroll->setBounces(false);
    m_scroll->setScrollsToTop(false);
    // Backgrounds are created before pages because Qt stacks later siblings on top.
    for (const QString &name : backgroundImageNames)
        m_backgrounds << pageImage(name, m_scroll->contentView());
    for (const QString &name : pageImageNames)
        m_pages << pageImage(name, m_scroll->contentView());
    m_pageControl = new platform::PageControl(this);
    m_pageControl->setNumberOfPages(m_pages.size());
    m_pageControl->addAction(platform::ControlEvent::ValueChanged,
                             [this](platform::Control *) { scrollToPage(m_pageControl->currentPage(), true); });
    // The frame is set once the children exist: layout uses the scroll view and the page control
    // without a null check.
    setFrame(frame);
    layoutSubviews();
}

qint64 KVIntroductionView::currentPage() const
{
    const double width = m_scroll->width();
    if (width <= 0 || m_pages.isEmpty())
        return 0;
    // At width 400, offset 610 gives 1.525, which rounds to page 2; the bound keeps offsets past
    // either end on a real page.
    return qBound<qint64>(0, qint64(std::lround(m_scroll->contentOffset().x() / width)), m_pages.size() - 1);
}

void KVIntroductionView::scrollToPage(qint64 page, bool animated)
{
    if (m_pages.isEmpty())
        return;
    page = qBound<qint64>(0, page, m_pages.size() - 1);
    m_scroll->setContentOffset(QPointF(page * m_scroll->width(), 0), animated);
    pageDidChange();
}

void KVIntroductionView::setEnterButton(platform::Button *button)
{
    // Passing the same button again must not delete it; passing null removes the old one and
    // leaves the guide without a button.
    if (m_enterButton && m_enterButton != button)
        m_enterButton->deleteLater();
    m_enterButton = button;
    if (!button)
        return;
    button->setParent(this);
    // The callback is looked up at the tap, so it may be set after the button.
    button->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) {
        if (didSelectedEnter)
            didSelectedEnter();
    });
    pageDidChange();
}

void KVIntroductionView::layoutSubviews()
{
    const QSizeF size = QSizeF(this->size());
    m_scroll->setFrame(QRectF(QPointF(), size));
    for (qsizetype i = 0; i < m_backgrounds.size(); ++i)
        m_scroll->setContentGeometry(m_backgrounds[i], QRectF(i * size.width(), 0, size.width(), size.height()));
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        m_scroll->setContentGeometry(m_pages[i], QRectF(i * size.width(), 0, size.width(), size.height()));
    // Only pages count towards the width: three at 400 wide start at 0, 400 and 800, in 1200 of
    // content.
    m_scroll->setContentSize(QSizeF(size.width() * m_pages.size(), size.height()));
    m_pageControl->raise();
    if (m_enterButton)
        m_enterButton->raise();
    pageDidChange();
}

void KVIntroductionView::scrollViewDidScroll(platform::ScrollView *) { pageDidChange(); }

void KVIntroductionView::scrollViewWillEndDragging(platform::ScrollView *scroll, QPointF velocity, QPointF *target)
{
    // Settle on a whole page: the one the finger moved towards, or the nearest when it let go
    // without a throw.
    const double width = scroll->width();
    if (width <= 0 || !target)
        return;
    const double position = scroll->contentOffset().x() / width;
    double page = std::round(position);
    // From position 1.3, velocity 0.5 goes to page 2 and -0.5 to page 1; a slower release rounds
    // to 1.
    if (velocity.x() > 0.2)
        page = std::floor(position) + 1;
    else if (velocity.x() < -0.2)
        page = std::ceil(position) - 1;
    // Without pages the upper bound is 0, not -1, since qBound needs its minimum no greater than
    // its maximum.
    page = qBound(0.0, page, double(qMax<qsizetype>(0, m_pages.size() - 1)));
    *target = QPointF(page * width, 0);
}

void KVIntroductionView::pageDidChange()
{
    const qint64 page = currentPage();
    if (m_pageControl->currentPage() != page)
        m_pageControl->setCurrentPage(page);
    if (m_enterButton)
        m_enterButton->setVisible(!m_pages.isEmpty() && page == m_pages.size() - 1);
}
