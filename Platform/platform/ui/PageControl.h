#pragma once

#include <platform/PlatformExport.h>

#include "Control.h"

#include <QList>

namespace platform PLATFORM_EXPORT {

// A row of dots, one per page, the current page's dot in its own colour. Each dot is a view of
// its own (dotViews()), so a subclass can reshape them. The dots keep the size they have when
// the row is laid out again; new dots are kDotSide round. A tap on the right half goes one page
// on, on the left half one back, and sends ValueChanged. Main thread.
class PageControl : public Control {
    Q_OBJECT
public:
    static constexpr double kDotSide = 7;
    static constexpr double kDotPitch = 16; // centre to centre

    explicit PageControl(QWidget *parent = nullptr);

    qint64 numberOfPages() const { return m_pages; }
    virtual void setNumberOfPages(qint64 pages);
    qint64 currentPage() const { return m_current; }
    // Clamped to the pages.
    virtual void setCurrentPage(qint64 page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);

    QColor pageIndicatorTintColor() const { return m_tint; }
    void setPageIndicatorTintColor(const QColor &color);
    QColor currentPageIndicatorTintColor() const { return m_currentTint; }
    void setCurrentPageIndicatorTintColor(const QColor &color);

    // The dots, in page order.
    QList<View *> dotViews() const { return m_dots; }

    // The size the dots of that many pages take.
    QSizeF sizeForNumberOfPages(qint64 pages) const;
    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void colourDots();
    void updateVisibility();

    qint64 m_pages = 0;
    qint64 m_current = 0;
    bool m_hidesForSinglePage = false;
    QColor m_tint;
    QColor m_currentTint;
    QList<View *> m_dots;
};

} // namespace platform
