#include "TestVideo.h"

#include <QLibrary>
#include <QPainter>

#include <mutex>

namespace testsupport {

QImage testVideoFrame(const QSize &size, int index)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 47) % 360, 160, 200));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), QColor(230, 20, 20));
    return image;
}

bool writeTestVideo(const QString &path, const QSize &size, int frameCount, int fps, double clockwiseRotation,
                    const std::function<QImage(int)> &frameImage, QString *error)
{
    // Loaded on the first video and kept: most test processes write none and map no FFmpeg.
    using Write = bool (*)(const QString *, const QSize *, int, int, double, const std::function<QImage(int)> *,
                           QString *);
    static std::once_flag once;
    static Write write = nullptr;
    static QString loadError;
    static QLibrary *library = nullptr; // kept where the leak checker sees it
    std::call_once(once, [] {
        library = new QLibrary(QStringLiteral(LUMORA_TEST_VIDEO_MODULE));
        write = reinterpret_cast<Write>(library->resolve("lumora_test_writeVideo"));
        if (!write)
            loadError = QStringLiteral("the test video writer could not be loaded: ") + library->errorString();
    });
    if (!write) {
        if (error)
            *error = loadError;
        return false;
    }
    return write(&path, &size, frameCount, fps, clockwiseRotation, &frameImage, error);
}

} // namespace testsupport
