/*
 * Checks images built from a colour, resized, cropped, drawn and turned grey, together with the
 * rectangle arithmetic that places a picture by content mode. Sizes and rectangles passed to the
 * functions are in points, while QImage sizes and pixel coordinates are in pixels, so most
 * expectations multiply by the device pixel ratio. Unusable input is expected to give a null
 * image, which the tests tell apart from a valid one with isNull. The placement table gives the
 * numbers that the drawing and resizing tests then confirm in pixels.
 */
#include "KVColorImage.h"

#include <platform/Device.h>

#include <gtest/gtest.h>

#include <QPainter>

TEST(KVColorImage, ImageWithColourAtScreenScale)
{
    const double scale = platform::Device::current().screen().scale;
    const QImage dot = kv_imageWithColor(QColor(Qt::red));
    ASSERT_FALSE(dot.isNull());
    EXPECT_DOUBLE_EQ(dot.devicePixelRatio(), scale);
    // Without a size argument the picture is one point square, which is scale by scale pixels.
    EXPECT_EQ(dot.size(), QSize(int(scale), int(scale)));
    EXPECT_EQ(dot.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(dot.hasAlphaChannel());

    const QImage bar = kv_imageWithColor(QColor(0, 0, 255, 128), QSizeF(10, 2));
    EXPECT_EQ(bar.size(), QSize(int(10 * scale), int(2 * scale)));
    // One level of tolerance leaves room for rounding of the half-transparent colour.
    EXPECT_NEAR(bar.pixelColor(5, 1).alpha(), 128, 1);

    // A zero side, a negative side and an invalid QColor each give a null image rather than an
    // empty or black one.
    EXPECT_TRUE(kv_imageWithColor(QColor(Qt::red), QSizeF(0, 5)).isNull());
    EXPECT_TRUE(kv_imageWithColor(QColor(Qt::red), QSizeF(5, -1)).isNull());
    EXPECT_TRUE(kv_imageWithColor(QColor()).isNull());
}

TEST(KVColorImage, ResizeKeepsTheScale)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::green);
    image.setDevicePixelRatio(2);
    // The target is in points: 3 by 1 at a ratio of 2 gives 6 by 2 pixels, and the source ratio is
    // carried over to the result.
    const QImage resized = kv_imageByResizeToSize(image, QSizeF(3, 1));
    EXPECT_EQ(resized.size(), QSize(6, 2));
    EXPECT_DOUBLE_EQ(resized.devicePixelRatio(), 2.0);
    EXPECT_EQ(resized.pixelColor(5, 1).rgb(), QColor(Qt::green).rgb());
    EXPECT_TRUE(kv_imageByResizeToSize(image, QSizeF(0, 1)).isNull());

    // Centred by content mode without clipping: a 2x2 point picture in the middle of 6x6.
    const QImage centred = kv_imageByResizeToSize(image, QSizeF(6, 6), KVViewContentMode::Center);
    // The 6 by 6 point canvas has 12 by 12 pixels. The 4 by 4 pixel picture covers 2 by 2 points
    // starting at (2, 2), which is pixels 4 to 7 on both axes, so (0, 0) stays transparent and (6,
    // 6) is green.
    EXPECT_EQ(centred.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(centred.pixelColor(6, 6).rgb(), QColor(Qt::green).rgb());
}

TEST(KVColorImage, ContentModePlacement)
{
    const QRectF rect(10, 20, 100, 50);
    const QSizeF size(10, 10);
    struct Case {
        KVViewContentMode mode;
        QRectF expected;
    };
    // The ratios of rectangle to picture are 100/10 = 10 and 50/10 = 5. Fit takes the smaller,
    // giving 50 by 50 at x = 10 + (100 - 50) / 2 = 35. Fill takes the larger, giving 100 by 100 at
    // y = 20 + (50 - 100) / 2 = -5. The modes from Center on keep the 10 by 10 size and only move
    // it.
    const Case cases[] = {
        {KVViewContentMode::ScaleToFill, rect},
        {KVViewContentMode::Redraw, rect},
        {KVViewContentMode::ScaleAspectFit, QRectF(35, 20, 50, 50)},
        {KVViewContentMode::ScaleAspectFill, QRectF(10, -5, 100, 100)},
        {KVViewContentMode::Center, QRectF(55, 40, 10, 10)},
        {KVViewContentMode::Top, QRectF(55, 20, 10, 10)},
        {KVViewContentMode::Bottom, QRectF(55, 60, 10, 10)},
        {KVViewContentMode::Left, QRectF(10, 40, 10, 10)},
        {KVViewContentMode::Right, QRectF(100, 40, 10, 10)},
        {KVViewContentMode::TopLeft, QRectF(10, 20, 10, 10)},
        {KVViewContentMode::TopRight, QRectF(100, 20, 10, 10)},
        {KVViewContentMode::BottomLeft, QRectF(10, 60, 10, 10)},
        {KVViewContentMode::BottomRight, QRectF(100, 60, 10, 10)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kv_rectFitWithContentMode(rect, size, c.mode), c.expected) << int(c.mode);
    }

    // A wide picture in the same rectangle: fit by width, fill by height.
    EXPECT_EQ(kv_rectFitWithContentMode(rect, QSizeF(40, 10), KVViewContentMode::ScaleAspectFit),
              QRectF(10, 32.5, 100, 25));
    // The ratios are now 2.5 and 5. Fill takes 5, so the picture is 200 wide and starts at x = 10
    // + (100 - 200) / 2 = -40.
    EXPECT_EQ(kv_rectFitWithContentMode(rect, QSizeF(40, 10), KVViewContentMode::ScaleAspectFill),
              QRectF(-40, 20, 200, 50));
    // Degenerate sizes give an empty rectangle at the centre; rectangles are normalised.
    EXPECT_EQ(kv_rectFitWithContentMode(rect, QSizeF(0.001, 10), KVViewContentMode::ScaleAspectFit),
              QRectF(60, 45, 0, 0));
    // Width -100 from x = 110 and height -50 from y = 70 describe the same area as rect, so the
    // top left corner is (10, 20) again.
    EXPECT_EQ(kv_rectFitWithContentMode(QRectF(110, 70, -100, -50), size, KVViewContentMode::TopLeft),
              QRectF(10, 20, 10, 10));
}

TEST(KVColorImage, DrawInRectClipsOnlyWhenAsked)
{
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    for (bool clip : {true, false}) {
        QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        kv_drawInRect(red, &painter, QRectF(5, 5, 10, 4), KVViewContentMode::ScaleAspectFill, clip);
        // Painting is ended before the canvas is read back.
        painter.end();
        // The target covers rows 5 to 8 and the placed picture rows 2 to 11. Row 6 lies in both,
        // rows 3 and 11 only in the picture, and row 1 and column 2 in neither.
        EXPECT_EQ(canvas.pixelColor(10, 6).rgb(), QColor(Qt::red).rgb());
        // Aspect fill spills above and below the rectangle unless clipped.
        EXPECT_EQ(canvas.pixelColor(10, 3).alpha(), clip ? 0 : 255) << clip; // placed at (5, 2, 10, 10)
        EXPECT_EQ(canvas.pixelColor(10, 11).alpha(), clip ? 0 : 255) << clip;
        EXPECT_EQ(canvas.pixelColor(10, 1).alpha(), 0);
        EXPECT_EQ(canvas.pixelColor(2, 6).alpha(), 0);
    }
    kv_drawInRect(red, nullptr, QRectF(0, 0, 5, 5), KVViewContentMode::Center, true); // no context: nothing
}

TEST(KVColorImage, CropTakesPointsAtTheImageScale)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    image.setDevicePixelRatio(2);
    // In pixels the rectangle is (4, 0, 4, 6), exactly the blue half, so one red pixel at the
    // origin would show that the scale was ignored.
    const QImage right = kv_imageByCropToRect(image, QRectF(2, 0, 2, 3));
    ASSERT_EQ(right.size(), QSize(4, 6));
    EXPECT_DOUBLE_EQ(right.devicePixelRatio(), 2.0);
    EXPECT_EQ(right.pixelColor(0, 0).rgb(), QColor(Qt::blue).rgb());

    // In pixels this starts at (6, 2) and runs past the edge of the 8 by 6 bitmap, which leaves 2
    // by 4.
    EXPECT_EQ(kv_imageByCropToRect(image, QRectF(3, 1, 10, 10)).size(), QSize(2, 4)); // limited to the bitmap
    EXPECT_TRUE(kv_imageByCropToRect(image, QRectF(1, 1, 0, 2)).isNull());
    // A negative width is refused here, unlike in the content mode rectangle, where it is
    // normalised.
    EXPECT_TRUE(kv_imageByCropToRect(image, QRectF(1, 1, -2, 2)).isNull());
    EXPECT_TRUE(kv_imageByCropToRect(image, QRectF(50, 50, 2, 2)).isNull());
}

TEST(KVColorImage, GreyCopy)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, Qt::white);
    image.setPixelColor(1, 0, Qt::white);
    image.setPixelColor(0, 1, Qt::white);
    image.setPixelColor(1, 1, Qt::white);
    image.setDevicePixelRatio(2);
    // The grey copy has one pixel per point: 4 by 2 pixels at a ratio of 2 become 2 by 1 at a
    // ratio of 1. The white 2 by 2 block falls into the left pixel and the transparent block into
    // the right one.
    const QImage gray = kv_changeGrayImage(image);
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(gray.size(), QSize(2, 1));
    EXPECT_DOUBLE_EQ(gray.devicePixelRatio(), 1.0);
    EXPECT_EQ(qGray(gray.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(gray.pixel(1, 0)), 0); // transparent reads as black

    QImage one(1, 1, QImage::Format_RGB32);
    one.setDevicePixelRatio(2);
    EXPECT_TRUE(kv_changeGrayImage(one).isNull()); // half a point wide: no bitmap
    EXPECT_TRUE(kv_changeGrayImage(QImage()).isNull());
}
