/*
 * Gradient pictures and the buttons that wear them are checked by sampling pixels. A gradient
 * button draws its normal and pressed pictures and fixes its corner radius on the first layout
 * with a real size, then keeps them, so each test sets its properties before the frame and layout.
 * Pictures are read back per control state, and one button is also rendered whole to see its
 * clipped corners. Two icon-over-title buttons are checked by geometry alone.
 */
#include "TestSupport.h"

#include "KVBlackGradientButton.h"
#include "KVGradientButton.h"
#include "KVHexString.h"
#include "KVVerticalButton.h"
#include "QNCenterMixButton.h"
#include "Theme.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <gtest/gtest.h>

using platform::ControlState;

namespace {
// Compares the colour channels one by one and leaves out alpha, so transparency needs its own
// check.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}
QString describe(const QColor &c) { return c.name(); }
} // namespace

TEST(GradientImage, PointsPerTypeWithColoursPaddedBeyondTheStops)
{
    const QColor first(Qt::red), last(Qt::blue);
    struct Probe {
        QPoint at;
        QColor expected;
    };
    struct Case {
        qint64 type;
        QList<Probe> probes;
    };
    // 100 x 60 with stops 0.5 and 1: the first half (along the gradient's line) is the first colour.
    const QColor mid = QColor(128, 0, 127);
    // Type 1 runs down, 2 to the right, 4 from bottom left to top right, 3 and 0 from top left to
    // bottom right. For type 1, y 45 is 45 / 60 = 0.75, midway between the stops, hence the even
    // mix. On a diagonal a point is projected onto the line: (70, 30) in type 4 lands near 0.65,
    // about 30% of the way to blue.
    const Case cases[] = {
        {1, {{{50, 2}, first}, {{50, 29}, first}, {{50, 59}, last}, {{0, 45}, mid}}},
        {2, {{{2, 30}, first}, {{49, 30}, first}, {{99, 30}, last}, {{75, 0}, mid}}},
        {4, {{{0, 59}, first}, {{99, 0}, last}, {{30, 40}, first}, {{70, 30}, QColor(180, 0, 75)}}},
        {3, {{{0, 0}, first}, {{99, 59}, last}, {{30, 20}, first}}},
        {0, {{{0, 0}, first}, {{99, 59}, last}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QImage image = KVGradientButton::createImageWithSize({100, 60}, {first, last}, {0.5, 1.0}, c.type);
        ASSERT_EQ(image.size(), QSize(100, 60));
        EXPECT_FALSE(image.hasAlphaChannel()); // opaque, one pixel per point
        EXPECT_EQ(image.devicePixelRatio(), 1.0);
        for (const Probe &p : c.probes) {
            const QColor got = image.pixelColor(p.at);
            // A pixel spans a whole point, so its colour can be some steps off: half a point of 60
            // moves the mix by about 0.017, or 4 steps of 255.
            EXPECT_TRUE(near(got, p.expected, 6)) << p.at.x() << "," << p.at.y() << " " << describe(got).toStdString();
        }
    }
    // Before the first stop and after the last the end colours hold.
    const QImage inner = KVGradientButton::createImageWithSize({100, 10}, {first, last}, {0.2, 0.8}, 2);
    // The stops lie at x 20 and 80, so 5 and 95 are both outside them.
    EXPECT_TRUE(near(inner.pixelColor(5, 5), first));
    EXPECT_TRUE(near(inner.pixelColor(95, 5), last));
    // Fractions of a point round up; nothing for an empty size or no colours.
    EXPECT_EQ(KVGradientButton::createImageWithSize({10.2, 3.5}, {first}, {0.0}, 2).size(), QSize(11, 4));
    EXPECT_TRUE(KVGradientButton::createImageWithSize({0, 10}, {first, last}, {0, 1}, 2).isNull());
    EXPECT_TRUE(KVGradientButton::createImageWithSize({10, 10}, {}, {}, 2).isNull());
}

TEST(GradientButton, DrawnOnceOnTheFirstLayoutAtARealSize)
{
    KVGradientButton button;
    button.setTitle("确定");
    EXPECT_FALSE(button.isConfigImage());
    // A zero size draws nothing and waits.
    button.layoutIfNeeded();
    EXPECT_FALSE(button.isConfigImage());
    EXPECT_TRUE(button.backgroundImageForState(ControlState::Normal).isNull());

    button.setFrame(QRectF(0, 0, 200, 44));
    button.layoutIfNeeded();
    // The flag turns true only now, which shows that the earlier layout at zero size did not use
    // up the single drawing.
    ASSERT_TRUE(button.isConfigImage());
    const QImage normal = button.backgroundImageForState(ControlState::Normal);
    ASSERT_EQ(normal.size(), QSize(200, 44));
    EXPECT_TRUE(near(normal.pixelColor(10, 22), buttonNormalBackgroundColor()));
    // The last column is just short of the end of the gradient, hence the wider tolerance.
    EXPECT_TRUE(near(normal.pixelColor(199, 22), buttonHighlightedBackgroundColor(), 4));
    const QImage pressed = button.backgroundImageForState(ControlState::Highlighted);
    EXPECT_TRUE(near(pressed.pixelColor(10, 22), colorWithHexString("#4fc762")));
    EXPECT_TRUE(near(pressed.pixelColor(199, 22), colorWithHexString("#3cb151"), 4));
    EXPECT_EQ(button.cornerRadius(), 6); // 0 means 6
    EXPECT_TRUE(button.clipsToBounds());

    // Growing stretches the first pictures; a radius set now has no effect.
    button.setMCornerRadius(20);
    button.setFrame(QRectF(0, 0, 300, 50));
    button.layoutIfNeeded();
    // The button is now 300 × 50, so a picture still 200 × 44 proves that nothing was drawn again.
    EXPECT_EQ(button.backgroundImageForState(ControlState::Normal).size(), QSize(200, 44));
    EXPECT_EQ(button.cornerRadius(), 6);

    // Disabled: flat grey and a light grey title.
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitleColor(), textLightGrayColor());
    // A transparent start lets the alpha values below tell what the button painted.
    QImage shot(button.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the cut
    // corners.
    button.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Near the top edge the sample stays clear of the centred title.
    EXPECT_TRUE(near(shot.pixelColor(150, 3), buttonDisableBackgroundColor()));
    // The rounded corners are cut out of the picture.
    EXPECT_LT(shot.pixelColor(0, 0).alpha(), 60);
    // At y 25 the left edge is straight, well below the 6-point corner, so the pixel must be
    // opaque.
    EXPECT_EQ(shot.pixelColor(3, 25).alpha(), 255);
}

TEST(GradientButton, RadiusRuleAndTheDarkVariant)
{
    struct Case {
        double radius;
        double expected;
    };
    for (const Case &c : {Case{0, 6}, Case{-3, 6}, Case{20, 20}}) {
        SCOPED_TRACE(c.radius);
        // Each radius needs a new button, because the first layout fixes it.
        KVGradientButton button;
        button.setMCornerRadius(c.radius);
        button.setFrame(QRectF(0, 0, 130, 40));
        button.layoutIfNeeded();
        EXPECT_EQ(button.cornerRadius(), c.expected);
    }

    KVBlackGradientButton dark;
    dark.setFrame(QRectF(0, 0, 100, 40));
    dark.layoutIfNeeded();
    ASSERT_TRUE(dark.isConfigImage());
    EXPECT_TRUE(near(dark.backgroundImageForState(ControlState::Normal).pixelColor(5, 5), colorWithHexString("3C3B40")));
    // Both states share one picture here, so a press shows only in the title colour.
    EXPECT_EQ(dark.backgroundImageForState(ControlState::Highlighted), dark.backgroundImageForState(ControlState::Normal));
    dark.setHighlighted(true);
    EXPECT_EQ(dark.currentTitleColor(), colorWithHexString("999999"));
    dark.setEnabled(false);
    // The highlight was not switched off beforehand; the disabled title colour is expected all the
    // same.
    EXPECT_EQ(dark.currentTitleColor(), textDarkGrayColor());
    EXPECT_EQ(dark.backgroundImageForState(ControlState::Disabled).pixelColor(0, 0), colorWithHexString("E0E0E0"));
}

TEST(IconOverTitleButtons, PictureAtTheTopTitleAtTheBottom)
{
    QImage icon(QSize(24, 24), QImage::Format_ARGB32);
    icon.fill(Qt::green);
    QNCenterMixButton mix;
    KVVerticalButton vertical;
    // The casts give both pointers one type, which the braced list needs.
    for (platform::Button *b : {static_cast<platform::Button *>(&mix), static_cast<platform::Button *>(&vertical)}) {
        b->setImage(icon);
        b->setTitle("免提");
        b->setFrame(QRectF(0, 0, 80, 70));
        b->layoutIfNeeded();
    }
    // Centred across: (80 - 24) / 2 = 28.
    EXPECT_EQ(mix.imageView()->geometry(), QRect(28, 0, 24, 24));
    const QRect title = mix.titleLabel()->geometry();
    EXPECT_EQ(title.left(), 0);
    EXPECT_EQ(title.width(), 80);
    // QRect::bottom() is the last row inside, top + height - 1, so 1 is added to get the edge.
    EXPECT_EQ(title.bottom() + 1, 70);
    // This title ends 5 points above the button's bottom edge of 70, unlike the other button's.
    EXPECT_EQ(vertical.titleLabel()->geometry().bottom() + 1, 65);
    EXPECT_EQ(vertical.titleLabel()->textAlignment(), platform::TextAlignment::Center);
}
