/*
 * Keeps a row of dot views in step with a page count and a current page, and turns a tap into a
 * step of one page. The setters store a value and then recolour the dots or recheck visibility; a
 * new count also adds or deletes dots at the end of the row and lays it out. A tap goes through
 * the same virtual setCurrentPage that callers use, but only the tap sends ValueChanged.
 */
#include "PageControl.h"

#include <QMouseEvent>
#include <QPointer>

namespace platform {

PageControl::PageControl(QWidget *parent) : Control(parent) {}

void PageControl::setNumberOfPages(qint64 pages)
{
    pages = qMax<qint64>(0, pages);
    while (m_dots.size() > pages)
        delete m_dots.takeLast();
    while (m_dots.size() < pages) {
        auto *dot = new View(this);
        dot->setUserInteractionEnabled(false);
        dot->resize(int(kDotSide), int(kDotSide));
        dot->setCornerRadius(kDotSide / 2);
        dot->show();
        m_dots.append(dot);
    }
    m_pages = pages;
    // Keeps the current page inside the new count: index 4 of five pages becomes 2 when three
    // remain, and 0 when none do.
    m_current = qBound<qint64>(0, m_current, qMax<qint64>(0, pages - 1));
    colourDots();
    updateVisibility();
    layoutSubviews();
}

void PageControl::setCurrentPage(qint64 page)
{
    m_current = qBound<qint64>(0, page, qMax<qint64>(0, m_pages - 1));
    colourDots();
}

void PageControl::setHidesForSinglePage(bool hides)
{
    m_hidesForSinglePage = hides;
    updateVisibility();
}

void PageControl::setPageIndicatorTintColor(const QColor &color)
{
    m_tint = color;
    colourDots();
}

void PageControl::setCurrentPageIndicatorTintColor(const QColor &color)
{
    m_currentTint = color;
    colourDots();
}

QSizeF PageControl::sizeForNumberOfPages(qint64 pages) const
{
    if (pages <= 0)
        return QSizeF(0, 0);
    // Each end gets the same gap as lies between two dots, 9: three pages give 2 * 16 + 7 + 2 * 9
    // = 57.
    return QSizeF((pages - 1) * kDotPitch + kDotSide + 2 * (kDotPitch - kDotSide), 26);
}

QSizeF PageControl::sizeThatFits(const QSizeF &) const { return sizeForNumberOfPages(m_pages); }

void PageControl::layoutSubviews()
{
    // Dots centred as a row; each keeps its own size, placed on its slot's centre line.
    const double rowWidth = m_pages > 0 ? (m_pages - 1) * kDotPitch + kDotSide : 0;
    const double left = (width() - rowWidth) / 2;
    for (qsizetype i = 0; i < m_dots.size(); ++i) {
        View *dot = m_dots[i];
        const double x = left + double(i) * kDotPitch;
        const double y = (height() - kDotSide) / 2;
        dot->move(qRound(x), qRound(y));
    }
}

void PageControl::colourDots()
{
    const QColor tint = m_tint.isValid() ? m_tint : QColor(255, 255, 255, 128);
    const QColor current = m_currentTint.isValid() ? m_currentTint : QColor(Qt::white);
    for (qsizetype i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setBackgroundColor(i == m_current ? current : tint);
}

void PageControl::updateVisibility()
{
    setVisible(!(m_hidesForSinglePage && m_pages <= 1));
}

void PageControl::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the base handler runs, as that may end the tracking; the guarded pointer covers
    // an action that deletes this control.
    const bool tracking = isTracking();
    const bool inside = rect().contains(event->position().toPoint());
    QPointer<PageControl> self(this);
    Control::mouseReleaseEvent(event);
    if (!self || !tracking || !inside || m_pages <= 1)
        return;
    const qint64 next = event->position().x() >= width() / 2.0 ? m_current + 1 : m_current - 1;
    if (next < 0 || next >= m_pages)
        return;
    setCurrentPage(next);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

} // namespace platform
