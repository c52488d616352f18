// A view's border lies along its outline, over what the view draws (a button's picture too).
#include "EventCounter.h"
#include "TestSupport.h"

#include <platform/ui/Button.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QImage>

namespace {
// Works on a widget that was never shown, since QWidget::render draws it straight into the image.
// The image has the widget's size in pixels, so a test can sample it at widget coordinates.
QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; cleared first, what the widget leaves unpainted
    // reads as transparent.
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}
} // namespace

TEST(ViewBorderTest, BorderIsDrawnInsideTheOutlineAndOverPictures)
{
    platform::View view;
    view.resize(40, 20);
    view.setBackgroundColor(Qt::white);
    // Row 10 is halfway down the 20, clear of the top and bottom borders, so only the side borders
    // can colour the samples.
    EXPECT_EQ(render(&view).pixelColor(0, 10), QColor(Qt::white)) << "no border by default";
    view.setBorderWidth(2);
    view.setBorderColor(Qt::red);
    QImage image = render(&view);
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::red));
    // A width of 2 takes columns 0 and 1; column 2 is the first inside, and 39 is the last of 40.
    EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(39, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::white));

    platform::Button button;
    button.resize(40, 20);
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(Qt::green);
    button.setBackgroundImage(green);
    button.setBorderWidth(2);
    button.setBorderColor(Qt::blue);
    image = render(&button);
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::green));
}

// A view marked opaque spares what lies under it from being drawn, but only while its
// background is an opaque colour drawn to square corners at full alpha: anything else would
// show through.
TEST(ViewOpaqueTest, WhatLiesUnderIsDrawnUnlessTheViewIsMarkedAndFillsItsSquare)
{
    struct Case {
        const char *what;
        bool marked;
        QColor background;
        double radius;
        bool underDrawn;
        double alpha = 1.0;
    };
    // Each row after the first changes one property of it, so a failure points to one condition.
    const Case cases[] = {
        {"marked, opaque colour, square", true, Qt::white, 0, false},
        {"not marked", false, Qt::white, 0, true},
        {"see-through colour", true, QColor(255, 255, 255, 128), 0, true},
        {"rounded corners", true, Qt::white, 6, true},
        {"no background", true, QColor(), 0, true},
        {"faded", true, Qt::white, 0, true, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::View window;
        window.resize(100, 100);
        auto *under = new platform::View(&window);
        under->setBackgroundColor(Qt::red);
        under->setFrame(QRectF(0, 0, 100, 100));
        // Made second, so it is stacked above its sibling.
        auto *over = new platform::View(&window);
        over->setOpaque(c.marked);
        over->setBackgroundColor(c.background);
        over->setCornerRadius(c.radius);
        over->setAlpha(c.alpha);
        over->setFrame(QRectF(10, 10, 50, 50));
        window.show();
        // Lets the first paints pass before counting, as those draw both views.
        testsupport::drainEvents();
        testsupport::PaintCounter underPaints, overPaints;
        under->installEventFilter(&underPaints);
        over->installEventFilter(&overPaints);
        // Only the upper view asks for a repaint; the lower one is painted only if it is needed
        // behind it.
        over->update();
        testsupport::drainEvents();
        // Without this, a repaint that never came would pass as the lower view being spared.
        EXPECT_GE(overPaints.count, 1) << "the view is drawn again";
        EXPECT_EQ(underPaints.count > 0, c.underDrawn);
    }
}
