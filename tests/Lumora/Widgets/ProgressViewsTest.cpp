#include "TestSupport.h"

#include "KVRoundAnimationView.h"
#include "SBPieChartView.h"

#include <platform/ui/RepeatingAnimation.h>

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
// Equal but for the smoothing of edges.
bool close(const QColor &a, const QColor &b)
{
    if (b.alpha() == 0)
        return a.alpha() <= 16;
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16
        && std::abs(a.blue() - b.blue()) <= 16 && std::abs(a.alpha() - b.alpha()) <= 16;
}

QImage draw(const SBPieChartView &pie, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    pie.drawRect(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return image;
}
} // namespace

TEST(KVRoundAnimationView, ConfigureMasksAndTheEndlessTurn)
{
    testsupport::ManualClock clock;
    KVRoundAnimationView ring;
    ring.resize(40, 40);
    EXPECT_FALSE(ring.backgroundLayer().has_value()); // nothing before startAnimation
    ring.updateWithConfigure([](KVRoundAnimationViewConfigure &c) {
        c.outBackgroundColor = Qt::transparent;
        c.inBackgroundColor = Qt::white;
        c.outLineWidth = 1;
        c.inLineWidth = 3; // wider than the ring: narrowed to it
        c.strokeEnd = 0.8;
        c.duration = 1;
        c.position = 1;
    });
    EXPECT_EQ(ring.configure().inLineWidth, 1);
    ring.startAnimation();
    ASSERT_TRUE(ring.animationLayer().has_value());
    EXPECT_EQ(ring.backgroundLayer()->radius, (40 - 1) / 2.0);
    EXPECT_EQ(ring.animationLayer()->strokeEnd, 0.8);
    EXPECT_EQ(ring.animationLayer()->color, QColor(Qt::white));
    clock.advance(0.25);
    EXPECT_NEAR(ring.rotationAngle(), std::numbers::pi / 2, 1e-9);

    // The arc's place across the ring: outer edges flush, centred, inner edges flush.
    struct Case {
        quint64 position;
        double radius;
    };
    for (const Case &c : {Case{0, (40 - 2 - 0) / 2.0}, Case{1, (40 - 2 - 4) / 2.0}, Case{2, (40 - 2 - 8) / 2.0}}) {
        SCOPED_TRACE(c.position);
        ring.updateWithConfigure([&](KVRoundAnimationViewConfigure &cfg) {
            cfg.outLineWidth = 6;
            cfg.inLineWidth = 2;
            cfg.position = c.position;
        });
        EXPECT_EQ(ring.animationLayer()->radius, c.radius);
        EXPECT_EQ(ring.backgroundLayer()->radius, (40 - 6) / 2.0);
    }

    ring.pauseAnimation();
    const double paused = ring.rotationAngle();
    clock.advance(3);
    EXPECT_EQ(ring.rotationAngle(), paused);
    ring.resumeAnimation();
    clock.advance(0.25);
    EXPECT_NEAR(ring.rotationAngle(), std::fmod(paused + std::numbers::pi / 2, 2 * std::numbers::pi), 1e-6);

    ring.stopAnimation();
    EXPECT_FALSE(ring.backgroundLayer().has_value());
    EXPECT_EQ(ring.rotationAnimation(), nullptr);
    EXPECT_EQ(ring.rotationAngle(), 0);
}

TEST(SBPieChartView, PiesDrawnIntoAnImage)
{
    SBPieChartView pie;
    const QColor sector(255, 255, 255), disc(0, 0, 0), circle(255, 0, 0);
    pie.setProgressColor(sector);
    pie.setProgressBackgroundColor(disc);
    pie.setCircleBackgroundColor(circle);
    pie.setRadiusOffset(2);
    pie.updateDownloadedBytes(0.25);
    // Type 0: nothing at all.
    const QImage none = draw(pie, {40, 40});
    EXPECT_EQ(none, [] {
        QImage empty(40, 40, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }());

    // A quarter from twelve o'clock, clockwise: the upper right quarter.
    struct Probe {
        QPoint at;
        QColor color;
    };
    struct Case {
        qint32 type;
        QList<Probe> probes;
    };
    const Case cases[] = {
        // The progress as a thick ring: a disc of 3 x the offset in over the centre.
        {1, {{{30, 5}, sector}, {{4, 30}, circle}, {{17, 1}, circle}, {{20, 20}, disc}, {{26, 8}, disc}}},
        {2, {{{26, 10}, sector}, {{10, 26}, Qt::transparent}, {{20, 0}, Qt::transparent}}},
        // Outline on the edge, a gap, the disc inset by the offset.
        {3, {{{26, 10}, sector}, {{10, 26}, disc}, {{0, 20}, circle}, {{1, 20}, Qt::transparent}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        pie.setPieChartType(c.type);
        const QImage image = draw(pie, {40, 40});
        for (const Probe &p : c.probes) {
            EXPECT_TRUE(close(image.pixelColor(p.at), p.color)) << p.at.x() << "," << p.at.y();
        }
    }

    // Fraction 0: no sector; 1: the whole disc in the progress colour.
    pie.setPieChartType(2);
    pie.updateDownloadedBytes(0);
    EXPECT_EQ(draw(pie, {40, 40}).pixelColor(26, 10), QColor(Qt::transparent));
    pie.updateDownloadedBytes(1);
    const QImage full = draw(pie, {40, 40});
    EXPECT_EQ(full.pixelColor(10, 26), sector);
    EXPECT_EQ(full.pixelColor(10, 10), sector);

    // Not square: still round, sized by the shorter side, centred.
    const QImage wide = draw(pie, {80, 40});
    EXPECT_EQ(wide.pixelColor(40, 20), sector);
    EXPECT_EQ(wide.pixelColor(40, 3), sector);
    EXPECT_EQ(wide.pixelColor(10, 20), QColor(Qt::transparent));
    EXPECT_EQ(wide.pixelColor(70, 20), QColor(Qt::transparent));
}
