/*
 * Checks how pictures are told apart by their first bytes and how files and in-memory bytes are
 * then decoded. A small known image is encoded in several formats, and byte arrays written out
 * here supply a GIF and a PNG. These go straight to the format check, or to the decoder through a
 * buffer or a temporary file. A failed read shows as the 0 x 0 size of a null image. One test
 * depends on process-wide state: it looks at which picture plugins are mapped, so what ran earlier
 * in the process decides whether it can judge.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ImageFiles.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace platform;

namespace {

// Bytes read as a downloaded picture is: through a buffer.
QImage readBytes(const QByteArray &data)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened: QBuffer ignores setData while it is open.
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return readImage(&buffer);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A fatal assertion would not compile here, since it returns without a value. A failed save is
    // reported and the test goes on with whatever was written.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QImage sample()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40));
    // One odd pixel off the centre of a 6 x 4 image gives away mirroring: flipped left to right it
    // would be at (4, 2), flipped top to bottom at (1, 1).
    image.setPixelColor(1, 2, QColor(10, 220, 30));
    return image;
}

// A 1 x 1 GIF (Qt writes none).
const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                      "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                      43);

// The picture plugins this process has loaded so far, by file name.
QStringList loadedPicturePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        if (at < 0)
            continue;
        // 14 is the length of "/imageformats/", so a path ending in "/imageformats/libqjpeg.so"
        // leaves "libqjpeg.so".
        const QString name = QString::fromUtf8(line.mid(at + 14));
        // A library is usually mapped in several segments, each with its own line, so the same
        // name turns up repeatedly.
        if (!out.contains(name))
            out.append(name);
    }
    out.sort();
    return out;
}

} // namespace

TEST(ImageFormats, KnowsPngJpegAndGifByTheirFirstBytes)
{
    const QImage image = sample();
    const std::pair<QByteArray, QByteArray> cases[] = {
        {encoded(image, "PNG"), "png"},
        {encoded(image, "JPEG"), "jpeg"},
        {kGif, "gif"},
        {QByteArray("GIF87a") + QByteArray(10, '\0'), "gif"},
        {encoded(image, "BMP"), ""},
        {QByteArray("\x89PNG\r\n"), ""}, // cut short
        {QByteArray("GIF90a"), ""},
        {QByteArray("\xff\xd8"), ""},
        {QByteArray(), ""},
        {QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), ""},
    };
    for (const auto &[data, format] : cases) {
        SCOPED_TRACE(data.left(8).toHex().toStdString());
        // Eight bytes are as long as the PNG signature, the longest one needed. BMP and SVG expect
        // an empty answer although they can be decoded: they are left to detection.
        EXPECT_EQ(imageFormatOfData(data.left(8)), format);
    }
}

// A 2 x 2 PNG: red, green / red, red. Written out so that making it loads no plugin.
const QByteArray kPng("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x02"
                      "\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x09pHYs\x00\x00\x0e\xc4\x00\x00\x0e"
                      "\xc4\x01\x95\x2b\x0e\x1b\x00\x00\x00\x16IDAT\x08\x99\x63\x38\x21\xa7\xc1\x75\x47\x8e"
                      "\xf1\x84\x9c\x06\x03\x03\x03\x00\x1c\x53\x03\x22\x6e\x0e\x0d\xba\x00\x00\x00\x00IEND"
                      "\xae\x42\x60\x82",
                      100);

// A PNG is read by the built-in reader alone: no picture plugin is loaded for it. (Checked
// where the process has loaded none before, as when the test runs alone.)
TEST(ImageFormats, ReadsPngWithoutLoadingPicturePlugins)
{
    // Must be taken before the first read below; afterwards, plugins loaded by this test and by
    // earlier ones could not be told apart.
    const bool fresh = loadedPicturePlugins().isEmpty();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("cached")); // as the picture cache names its files: no suffix
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kPng);
    file.close();

    const QImage fromFile = readImageFile(file.fileName());
    EXPECT_EQ(fromFile, readBytes(kPng));
    EXPECT_EQ(imageFileSize(file.fileName()), QSize(2, 2));
    const QImage image = readBytes(kPng);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 30, 40));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(10, 220, 30));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(200, 30, 40));
    if (fresh) {
        EXPECT_EQ(loadedPicturePlugins(), QStringList());
    }
    else
        std::fprintf(stderr, "plugins were loaded before the test; their loading is not checked\n");
}

TEST(ImageFormats, OtherDataStillGoesThroughDetection)
{
    const QImage image = sample();
    struct Case {
        const char *what;
        QByteArray data;
        QSize size; // 0 x 0: no picture
    };
    QByteArray brokenPng = encoded(image, "PNG");
    // 20 bytes are the 8-byte signature, the first chunk's length and type (4 + 4) and the 4-byte
    // width; the height is already missing.
    brokenPng.truncate(20); // the signature, then nothing usable
    const Case cases[] = {
        {"bmp", encoded(image, "BMP"), image.size()},
        {"gif", kGif, QSize(1, 1)},
        {"svg", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"5\"/>"), QSize(7, 5)},
        {"png signature, broken body", brokenPng, QSize(0, 0)},
        {"not a picture", QByteArray("only some words"), QSize(0, 0)},
        {"nothing", QByteArray(), QSize(0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage decoded = readBytes(c.data);
        EXPECT_EQ(decoded.size(), c.size);
        // BMP keeps the colours exactly, so its pixels can be compared too. The decoder may pick
        // another pixel format, hence the conversion to the sample's.
        if (!c.size.isEmpty() && std::strcmp(c.what, "bmp") == 0) {
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image);
        }
    }
}

// Files are read by what they hold, not by their name; the rest as QImage reads a file.
TEST(ImageFormats, FilesAreReadByTheirContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = sample();
    struct Case {
        const char *name;
        QByteArray data;
        QSize size;
    };
    const Case cases[] = {
        {"a.png", encoded(image, "PNG"), image.size()},
        {"b.jpg", encoded(image, "JPEG"), image.size()},
        {"c.png", encoded(image, "JPEG"), image.size()}, // named for another format
        {"d.jpg", encoded(image, "PNG"), image.size()},
        {"e.bmp", encoded(image, "BMP"), image.size()},
        {"f.gif", kGif, QSize(1, 1)},
        {"g.png", QByteArray("\x89PNG\r\n\x1a\n broken"), QSize(0, 0)},
        {"h.png", QByteArray(), QSize(0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.data);
        file.close();
        const QImage read = readImageFile(file.fileName());
        EXPECT_EQ(read.size(), c.size);
        // The files starting with "a" and "d" hold PNG data, which is lossless. JPEG shifts
        // colours, so "b" and "c" are checked by size alone.
        if (QByteArray(c.name).startsWith("a") || QByteArray(c.name).startsWith("d")) {
            EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), image);
        }
    }
    EXPECT_TRUE(readImageFile(dir.filePath("missing.png")).isNull());
}
