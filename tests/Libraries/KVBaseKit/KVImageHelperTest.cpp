#include "KVImageHelper.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

namespace {

// Noise does not compress, so its JPEG is large.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | (rng.generate() & 0xFFFFFFu));
    return image;
}

QImage decode(const QByteArray &jpeg) { return QImage::fromData(jpeg, "JPEG"); }

} // namespace

TEST(KVImageHelper, CompressKeepsAFittingFirstJpeg)
{
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    const QByteArray data = KVImageHelper::kv_compressImage(small, 150);
    EXPECT_EQ(data, KVImageHelper::jpegData(small, 82));
    EXPECT_EQ(decode(data).size(), QSize(40, 30));
    EXPECT_TRUE(KVImageHelper::kv_compressImage(QImage(), 150).isEmpty());
}

TEST(KVImageHelper, CompressShrinksBothSidesAlikeUntilItFits)
{
    const QImage big = noise(600, 400);
    ASSERT_GT(KVImageHelper::jpegData(big, 82).size(), 40 * 1024);
    for (const auto &[compress, limitKB] :
         {std::pair{&KVImageHelper::kv_compressImage, 40}, std::pair{&KVImageHelper::kv_compressBySize, 40}}) {
        const QByteArray data = compress(big, limitKB);
        ASSERT_FALSE(data.isEmpty());
        EXPECT_LE(data.size(), limitKB * 1024);
        const QImage result = decode(data);
        ASSERT_FALSE(result.isNull());
        EXPECT_LT(result.width(), 600);
        // One factor for both sides (each truncated once per pass).
        EXPECT_NEAR(double(result.width()) / result.height(), 1.5, 0.05);
    }
    // A limit nothing can meet stops before a picture of no pixels: the last real JPEG remains.
    const QByteArray tiny = KVImageHelper::kv_compressImage(big, 0);
    EXPECT_FALSE(decode(tiny).isNull());
}

TEST(KVImageHelper, CompressByQualityNeverResizes)
{
    const QImage big = noise(200, 150);
    const QByteArray best = KVImageHelper::jpegData(big, 100);
    const qint32 limitKB = qint32(best.size() / 1024 / 2);
    const QByteArray data = KVImageHelper::kv_compressByQuality(big, limitKB);
    EXPECT_LE(data.size(), limitKB * 1024);
    EXPECT_EQ(decode(data).size(), QSize(200, 150));
    // Under the limit from the start: quality 100 as it is.
    EXPECT_EQ(KVImageHelper::kv_compressByQuality(big, 100000), best);
    // Over the limit at every quality: the quality-0 encoding.
    EXPECT_EQ(KVImageHelper::kv_compressByQuality(big, 0), KVImageHelper::jpegData(big, 0));
}

TEST(KVImageHelper, CutCenterTakesTheMiddleSquare)
{
    QImage wide(6, 4, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int y = 0; y < 4; ++y) {
        wide.setPixel(0, y, qRgb(255, 0, 0));
        wide.setPixel(5, y, qRgb(255, 0, 0));
    }
    const QImage cut = KVImageHelper::kv_cutCenterImage(wide, QSizeF(2, 2));
    ASSERT_EQ(cut.size(), QSize(2, 2));
    EXPECT_DOUBLE_EQ(cut.devicePixelRatio(), 1.0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(cut.pixelColor(x, y).rgb(), QColor(Qt::blue).rgb());
        }

    // A tall picture of scale 2: the square is found in points, so it is the middle again.
    QImage tall(4, 12, QImage::Format_RGB32);
    tall.fill(Qt::green);
    for (int x = 0; x < 4; ++x) {
        for (int y : {0, 1, 2, 3, 8, 9, 10, 11})
            tall.setPixel(x, y, qRgb(255, 0, 0));
    }
    tall.setDevicePixelRatio(2);
    const QImage middle = KVImageHelper::kv_cutCenterImage(tall, QSizeF(3, 3));
    ASSERT_EQ(middle.size(), QSize(3, 3));
    EXPECT_EQ(middle.pixelColor(1, 1).rgb(), QColor(Qt::green).rgb());
    EXPECT_EQ(middle.pixelColor(0, 0).rgb(), QColor(Qt::green).rgb());

    EXPECT_TRUE(KVImageHelper::kv_cutCenterImage(wide, QSizeF(0, 3)).isNull());
    EXPECT_TRUE(KVImageHelper::kv_cutCenterImage(QImage(), QSizeF(3, 3)).isNull());
}
