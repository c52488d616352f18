#include "TestSupport.h"

#include <MapCanvas.h>
#include <platform/ui/ImageView.h>

#include <QPainter>

#include <gtest/gtest.h>

using namespace maps;

namespace {
const MapCoordinate kPlace{39.915, 116.404};

int differingPixels(const QImage &a, const QImage &b, int tolerance = 0)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) > tolerance || qAbs(p.green() - q.green()) > tolerance ||
                qAbs(p.blue() - q.blue()) > tolerance)
                ++n;
        }
    return n;
}
} // namespace

TEST(MapProjection, GoesThereAndBack)
{
    for (const MapCoordinate c : {kPlace, MapCoordinate{-33.86, 151.2}, MapCoordinate{0, 0}, MapCoordinate{70, -170}}) {
        for (double zoom : {3.0, 12.0, 18.0}) {
            SCOPED_TRACE(zoom);
            const MapCoordinate back = MapProjection::coordinate(MapProjection::worldPixel(c, zoom), zoom);
            EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
            EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
        }
    }
    // One zoom step doubles the world.
    EXPECT_NEAR(MapProjection::worldPixel(kPlace, 17).x(), 2 * MapProjection::worldPixel(kPlace, 16).x(), 1e-6);
    EXPECT_NEAR(MapProjection::worldPixel({0, 0}, 0).x(), 128, 1e-9);
    EXPECT_NEAR(MapProjection::metresPerPixel(0, 0), 156543.03, 0.01);
}

TEST(MapCanvas, APlaceAlwaysLooksTheSameAndPansSeamlessly)
{
    const QImage a = MapCanvas::render(kPlace, QSize(669, 240), 18);
    ASSERT_EQ(a.size(), QSize(669, 240));
    EXPECT_EQ(differingPixels(a, MapCanvas::render(kPlace, QSize(669, 240), 18)), 0);
    for (double zoom : {18.0, 15.0, 12.0}) {
        platform::ImageView view(MapCanvas::render(kPlace, QSize(669, 240), zoom));
        testsupport::screenshot(&view, QStringLiteral("map_zoom%1").arg(zoom));
    }
    // Another place is another map.
    EXPECT_GT(differingPixels(a, MapCanvas::render(MapCoordinate{31.23, 121.47}, QSize(669, 240), 18)), 669 * 240 / 20);

    // A render is the middle of a larger render around the same place (no names at zoom 14,
    // whose places follow the view).
    const QImage small = MapCanvas::render(kPlace, QSize(200, 120), 14);
    const QImage large = MapCanvas::render(kPlace, QSize(400, 240), 14);
    EXPECT_LE(differingPixels(small, large.copy(100, 60, 200, 120), 8), 200 * 120 / 200);

    // The map has streets: more than a few colours, and the land colour is not all there is.
    QSet<QRgb> colours;
    for (int y = 0; y < a.height(); y += 3)
        for (int x = 0; x < a.width(); x += 3)
            colours.insert(a.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

TEST(MapCanvas, OutOfRangeRequestsAreHeldOrRefused)
{
    EXPECT_TRUE(MapCanvas::render(kPlace, QSize(0, 240), 18).isNull());
    EXPECT_TRUE(MapCanvas::render(kPlace, QSize(MapCanvas::kMaxSide + 1, 10), 18).isNull());
    // Zooms beyond the range draw as the nearest zoom in it; places off the map at the nearest place.
    EXPECT_EQ(differingPixels(MapCanvas::render(kPlace, QSize(60, 40), 40), MapCanvas::render(kPlace, QSize(60, 40), 21)), 0);
    EXPECT_EQ(differingPixels(MapCanvas::render(kPlace, QSize(60, 40), -3), MapCanvas::render(kPlace, QSize(60, 40), 3)), 0);
    EXPECT_FALSE(MapCanvas::render(MapCoordinate{qQNaN(), 500}, QSize(60, 40), 10).isNull());
    EXPECT_EQ(differingPixels(MapCanvas::render(MapCoordinate{95, 10}, QSize(60, 40), 12),
                              MapCanvas::render(MapCoordinate{MapProjection::kMaxLatitude, 10}, QSize(60, 40), 12)),
              0);
}
