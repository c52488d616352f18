// The program's --screenshot file: written quickly, but the picture must be exactly what the
// window shows (a lossy or wrongly converted file would make every screenshot check lie).
#include "LumoraLauncher.h"
#include "LumoraScreenshotPng.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Fine gradients, text and sharp edges: content that a lossy writer or a colour-depth
// conversion would change.
class Busy final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(12, 200, 97));
        gradient.setColorAt(0.5, QColor(250, 250, 251));
        gradient.setColorAt(1, QColor(33, 7, 190));
        p.fillRect(rect(), gradient);
        p.setPen(QColor(229, 229, 229));
        for (int x = 0; x < width(); x += 3)
            p.drawLine(x, 0, x, height() / 3);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("首页 Home 123"));
    }
};

} // namespace

TEST(LauncherScreenshotTest, TheFileHoldsExactlyTheWindowsPixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QSize size : {QSize(375, 812), QSize(1, 1), QSize(201, 77)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        Busy widget;
        widget.resize(size);
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QFile::remove(path);
        ASSERT_TRUE(saveLumoraScreenshot(&widget, path));
        const QImage saved(path);
        ASSERT_FALSE(saved.isNull());
        const QImage shown = widget.grab().toImage();
        EXPECT_EQ(saved.size(), shown.size());
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(LauncherScreenshotTest, AFileThatCannotBeWrittenIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget widget;
    widget.resize(20, 20);
    EXPECT_FALSE(saveLumoraScreenshot(&widget, dir.filePath(QStringLiteral("no/such/folder/shot.png"))));
}

TEST(LauncherScreenshotTest, EveryPictureComesBackPixelForPixel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Noise does not compress: its data spans several chunks. Heights around the writer's bands
    // of rows; a picture with alpha keeps it (another writer takes it).
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {{{375, 812}, QImage::Format_RGB32},         {{300, 31}, QImage::Format_RGB32},
                          {{300, 32}, QImage::Format_RGB32},          {{300, 33}, QImage::Format_RGB32},
                          {{7, 65}, QImage::Format_RGB32},            {{1, 1}, QImage::Format_RGB32},
                          {{64, 40}, QImage::Format_ARGB32_Premultiplied}};
    quint32 seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 format %3").arg(c.size.width()).arg(c.size.height()).arg(int(c.format)).toStdString());
        QImage picture(c.size, c.format);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Flat runs among the noise, as a screen has.
                const QRgb noise = (x / 16) % 2 ? qRgb(255, 255, 255) : QRgb(seed >> 8);
                picture.setPixel(x, y, c.format == QImage::Format_RGB32 ? noise | 0xff000000u : qPremultiply(QRgb(seed)));
            }
        }
        picture.setDotsPerMeterX(3780);
        picture.setDotsPerMeterY(3780);
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QFile::remove(path);
        ASSERT_TRUE(writeLumoraScreenshotPng(picture, path));
        const QImage saved(path);
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.dotsPerMeterX(), 3780);
        const QImage::Format compared = c.format == QImage::Format_RGB32 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
        EXPECT_EQ(saved.convertToFormat(compared), picture.convertToFormat(compared));
    }
    // A large noisy picture is written in several data chunks.
    QFile file(dir.filePath(QStringLiteral("picture.png")));
    QImage large(375, 812, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) | 0xff000000u);
    ASSERT_TRUE(writeLumoraScreenshotPng(large, file.fileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_GT(file.readAll().count("IDAT"), 2);
    EXPECT_EQ(QImage(file.fileName()), large);
}
