/*
 * Checks kv_fixOrientation pixel by pixel: a small picture whose pixels all differ is turned, and
 * each one is looked up where its orientation says it must show. The up case and the scale of the
 * result are checked apart.
 */
#include "KVFixOrientation.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The sides differ, so a result that forgot to swap width and height has the wrong size.
constexpr int W = 3;
constexpr int H = 2;

// Each stored pixel carries its own position.
QImage marked()
{
    QImage image(W, H, QImage::Format_RGB32);
    // Red tells the column and green the row: pixel (2, 1) is (120, 100, 7). The constant blue
    // keeps (0, 0) apart from plain black.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 60, y * 100, 7));
    return image;
}
} // namespace

TEST(KVFixOrientation, UpIsTheSameImage)
{
    const QImage image = marked();
    const QImage fixed = kv_fixOrientation(image, KVImageOrientation::Up);
    // Equal cache keys mean both images share the same data: nothing was redrawn.
    EXPECT_EQ(fixed.cacheKey(), image.cacheKey());
}

// Where each stored pixel (x, y) must show, by the orientation tag's meaning.
TEST(KVFixOrientation, EveryOrientationShowsUpright)
{
    struct Case {
        KVImageOrientation orientation;
        QSize size;
        std::function<QPoint(int, int)> shown;
    };
    // For Right the result is 2 wide and 3 high: stored (0, 0) shows at (1, 0), and stored (2, 1)
    // at (0, 2).
    const Case cases[] = {
        {KVImageOrientation::UpMirrored, {W, H}, [](int x, int y) { return QPoint(W - 1 - x, y); }},
        {KVImageOrientation::Down, {W, H}, [](int x, int y) { return QPoint(W - 1 - x, H - 1 - y); }},
        {KVImageOrientation::DownMirrored, {W, H}, [](int x, int y) { return QPoint(x, H - 1 - y); }},
        {KVImageOrientation::LeftMirrored, {H, W}, [](int x, int y) { return QPoint(y, x); }},
        {KVImageOrientation::Right, {H, W}, [](int x, int y) { return QPoint(H - 1 - y, x); }},
        {KVImageOrientation::RightMirrored, {H, W}, [](int x, int y) { return QPoint(H - 1 - y, W - 1 - x); }},
        {KVImageOrientation::Left, {H, W}, [](int x, int y) { return QPoint(y, W - 1 - x); }},
    };
    const QImage image = marked();
    for (const Case &c : cases) {
        const QImage fixed = kv_fixOrientation(image, c.orientation);
        // Must stop the test on failure, as the lookups below would fall outside a picture of
        // another size.
        ASSERT_EQ(fixed.size(), c.size) << int(c.orientation);
        EXPECT_DOUBLE_EQ(fixed.devicePixelRatio(), 1.0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QPoint at = c.shown(x, y);
                // Alpha is masked off, so only the colours have to agree, and they must do so
                // exactly, without smoothing.
                EXPECT_EQ(fixed.pixel(at) & 0xFFFFFF, image.pixel(x, y) & 0xFFFFFF)
                    << "orientation " << int(c.orientation) << " pixel " << x << "," << y;
            }
    }
}

TEST(KVFixOrientation, ResultIsThePointSizeAtScaleOne)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // At ratio 2 the 40 by 20 pixels measure 20 by 10 points. The quarter turn swaps them to 10 by
    // 20, now in pixels.
    image.setDevicePixelRatio(2);
    const QImage fixed = kv_fixOrientation(image, KVImageOrientation::Right);
    EXPECT_EQ(fixed.size(), QSize(10, 20));
    EXPECT_DOUBLE_EQ(fixed.devicePixelRatio(), 1.0);
}
