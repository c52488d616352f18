/*
 * Reads and writes test videos through a module loaded at run time, and paints the frames
 * themselves with Qt alone. The probe and the writer each look up an exported C function by name
 * in the one shared module and pass it their arguments as pointers. The function types declared
 * here must match the module's exports, as the lookup checks no types.
 */
#include "TestVideo.h"

#include <QLibrary>
#include <QPainter>

#include <mutex>

namespace testsupport {

QImage testVideoFrame(const QSize &size, int index)
{
    QImage image(size, QImage::Format_RGB32);
    // Hue steps by 47 degrees and wraps: index 1 gives 47, index 8 gives 376 % 360 = 16. No hue
    // repeats within 360 frames.
    image.fill(QColor::fromHsv((index * 47) % 360, 160, 200));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), QColor(230, 20, 20));
    return image;
}

namespace {
// The pointer is non-null even after a failed load; resolving a symbol then gives null, which
// callers must check.
QLibrary *testVideoModule(QString *loadError)
{
    // Loaded on first use and kept: most test processes write or read no video and map no FFmpeg.
    static std::once_flag once;
    static QLibrary *library = nullptr; // kept where the leak checker sees it
    static QString error;
    std::call_once(once, [] {
        library = new QLibrary(QStringLiteral(LUMORA_TEST_VIDEO_MODULE));
        if (!library->load())
            error = QStringLiteral("the test video module could not be loaded: ") + library->errorString();
    });
    if (loadError)
        *loadError = error;
    return library;
}
} // namespace

QString probeTestVideo(const QString &path)
{
    using Probe = void (*)(const QString *, QString *);
    const auto probe = reinterpret_cast<Probe>(testVideoModule(nullptr)->resolve("lumora_test_probeVideo"));
    QString out;
    if (probe)
        probe(&path, &out);
    return out;
}

bool writeTestVideo(const QString &path, const QSize &size, int frameCount, int fps, double clockwiseRotation,
                    const std::function<QImage(int)> &frameImage, QString *error)
{
    using Write = bool (*)(const QString *, const QSize *, int, int, double, const std::function<QImage(int)> *,
                           QString *);
    QString loadError;
    const auto write = reinterpret_cast<Write>(testVideoModule(&loadError)->resolve("lumora_test_writeVideo"));
    if (!write) {
        // An empty load error means the module loaded but lacks the symbol.
        if (error)
            *error = loadError.isEmpty() ? QStringLiteral("the test video writer is missing") : loadError;
        return false;
    }
    return write(&path, &size, frameCount, fps, clockwiseRotation, &frameImage, error);
}

} // namespace testsupport
