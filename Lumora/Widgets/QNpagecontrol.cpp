/*
 * Reshapes the platform's dots after each call that sets the page count or current page.
 */
#include "QNpagecontrol.h"

QNpagecontrol::QNpagecontrol(QWidget *parent) : PageControl(parent)
{
    // Virtual calls made inside the base constructor do not reach this class, so both values are
    // set again here to shape the initial dots.
    setNumberOfPages(numberOfPages());
    setCurrentPage(currentPage());
}

void QNpagecontrol::setNumberOfPages(qint64 pages)
{
    PageControl::setNumberOfPages(pages);
    shapeDots();
}

void QNpagecontrol::setCurrentPage(qint64 page)
{
    PageControl::setCurrentPage(page);
    shapeDots();
}

void QNpagecontrol::shapeDots()
{
    for (platform::View *dot : dotViews()) {
        dot->setCornerRadius(kDotSide / 2);
        dot->setFrame(QRectF(dot->frame().topLeft(), QSizeF(kDotSide, kDotSide)));
    }
}
