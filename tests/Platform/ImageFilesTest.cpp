// Pictures read upright and no larger than asked, whatever orientation tag the camera wrote.
#include <TestSupport.h>

#include <platform/ImageFiles.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>

using namespace platform;

namespace {

// Stored sideways as a camera does: the left half red, the right half blue.
QImage halves(QSize stored)
{
    QImage image(stored, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, stored.width() / 2, stored.height()), Qt::red);
    painter.fillRect(QRect(stored.width() / 2, 0, stored.width() - stored.width() / 2, stored.height()), Qt::blue);
    return image;
}

bool reddish(QRgb c) { return qRed(c) > 180 && qBlue(c) < 90; }
bool bluish(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90; }

QString path(const QString &name)
{
    QDir().mkpath(testsupport::testHome() + "/pictures");
    return testsupport::testHome() + "/pictures/" + name;
}

} // namespace

TEST(ImageFiles, SizesAndPicturesAreUprightAndBounded)
{
    struct Case {
        const char *name;
        int orientation;
        QSize stored;
        QSize bound;
        QSize upright;  // imageFileSize and fullSize
        QSize read;     // the decoded picture
        const char *red; // where the stored left half shows: "top", "left", "right", "bottom"
    };
    const Case cases[] = {
        {"untagged, whole", 0, {400, 200}, {}, {400, 200}, {400, 200}, "left"},
        {"upright tag", 1, {400, 200}, {}, {400, 200}, {400, 200}, "left"},
        {"turned a quarter clockwise", 6, {400, 200}, {}, {200, 400}, {200, 400}, "top"},
        {"turned a quarter counter-clockwise", 8, {400, 200}, {}, {200, 400}, {200, 400}, "bottom"},
        {"upside down", 3, {400, 200}, {}, {400, 200}, {400, 200}, "right"},
        // Bounds are upright: covering 100 x 100 keeps the aspect, the short side meets the bound.
        {"large, bounded", 1, {800, 400}, {100, 100}, {800, 400}, {200, 100}, "left"},
        {"large, sideways, bounded", 6, {800, 400}, {100, 100}, {400, 800}, {100, 200}, "top"},
        {"large, sideways, bounded by a tall box", 6, {800, 400}, {50, 300}, {400, 800}, {150, 300}, "top"},
        // Smaller than the bound, or a strip that needs its whole length to cover: read whole.
        {"smaller than the bound", 6, {80, 40}, {100, 100}, {40, 80}, {40, 80}, "top"},
        {"strip", 1, {1000, 100}, {200, 200}, {1000, 100}, {1000, 100}, "left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("o%1-%2x%3.jpg").arg(c.orientation).arg(c.stored.width()).arg(c.stored.height()));
        ASSERT_TRUE(testsupport::writeJpegWithOrientation(file, halves(c.stored), c.orientation));
        EXPECT_EQ(imageFileSize(file), c.upright);
        QSize full;
        const QImage image = readImageFile(file, c.bound, &full);
        EXPECT_EQ(full, c.upright);
        ASSERT_EQ(image.size(), c.read);
        const int w = image.width(), h = image.height();
        const QRgb top = image.pixel(w / 2, h / 8), bottom = image.pixel(w / 2, h - 1 - h / 8);
        const QRgb left = image.pixel(w / 8, h / 2), right = image.pixel(w - 1 - w / 8, h / 2);
        const QString red = QString::fromLatin1(c.red);
        if (red == "top") {
            EXPECT_TRUE(reddish(top) && bluish(bottom));
        }
        else if (red == "bottom") {
            EXPECT_TRUE(reddish(bottom) && bluish(top));
        }
        else if (red == "left") {
            EXPECT_TRUE(reddish(left) && bluish(right));
        }
        else {
            EXPECT_TRUE(reddish(right) && bluish(left));
        }

        // The same bytes from a buffer (downloaded pictures).
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QBuffer buffer;
        buffer.setData(in.readAll());
        buffer.open(QIODevice::ReadOnly);
        QSize fromBytes;
        EXPECT_EQ(readImage(&buffer, c.bound, &fromBytes).size(), c.read);
        EXPECT_EQ(fromBytes, c.upright);
    }
}

TEST(ImageFiles, WhatIsNotAPictureGivesNothing)
{
    const QString text = path("notes.jpg");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    for (const QString &p : {text, path("missing.jpg"), QString()}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_FALSE(imageFileSize(p).isValid());
        QSize full(1, 1);
        EXPECT_TRUE(readImageFile(p, QSize(10, 10), &full).isNull());
        EXPECT_FALSE(full.isValid());
    }
}
