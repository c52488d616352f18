/*
 * Forwards movie writing, exporting and inspection to functions looked up by name in the media
 * module. Each function keeps its looked-up pointer in a static, so the lookup happens once and a
 * failed one is not repeated. When the pointer is null, the caller gets an error text and an empty
 * or false result.
 */
#include "MovieWriter.h"

#include "PlatformModules.h"

#include <QStringList>

namespace platform {

namespace {
const QString &mediaModule()
{
    static const QString name = QStringLiteral("PlatformMedia");
    return name;
}
} // namespace

std::unique_ptr<MovieWriter> makeMovieWriter(const QString &path, QString *error)
{
    using Create = MovieWriter *(*)(const QString *, QString *);
    // The cast isn't checked by the compiler, so the Create signature must match the module's
    // function exactly.
    static const auto create = reinterpret_cast<Create>(
        moduleFunction(mediaModule(), "lumora_media_createMovieWriter", QStringLiteral("no movie can be written")));
    if (!create) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return nullptr;
    }
    // The caller takes ownership of the writer the module made; null passes through as an empty
    // pointer.
    return std::unique_ptr<MovieWriter>(create(&path, error));
}

bool exportMovieForNetwork(const QString &source, const QString &destination, QString *error)
{
    using Export = bool (*)(const QString *, const QString *, QString *);
    static const auto exportMovie = reinterpret_cast<Export>(
        moduleFunction(mediaModule(), "lumora_media_exportMovie", QStringLiteral("no movie can be exported")));
    if (!exportMovie) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return false;
    }
    return exportMovie(&source, &destination, error);
}

// Needs two whole numbers from 2 to 8192 around a lowercase "x": "960x540" gives 960 by 540, while
// "960", "1x540" and "960x9000" give an empty size.
QSize exportPresetBox(const QString &presetName)
{
    const QStringList sides = presetName.split(QLatin1Char('x'));
    bool wide = false, high = false;
    const int width = sides.size() == 2 ? sides.at(0).toInt(&wide) : 0;
    const int height = sides.size() == 2 ? sides.at(1).toInt(&high) : 0;
    if (!wide || !high || width < 2 || height < 2 || width > 8192 || height > 8192)
        return {};
    return {width, height};
}

bool exportMovieWithPreset(const QString &source, const QString &destination, const QString &presetName,
                           bool optimizeForNetworkUse, const Cancelable &cancel, QString *error)
{
    const QSize box = exportPresetBox(presetName);
    // A rejected name arrives as a default QSize, which counts as empty, so a bad preset is
    // reported before the media module is needed.
    if (box.isEmpty()) {
        if (error)
            *error = QStringLiteral("unknown export preset \"%1\"").arg(presetName);
        return false;
    }
    using Export = bool (*)(const QString *, const QString *, int, int, bool, const std::atomic<bool> *, QString *);
    static const auto exportMovie = reinterpret_cast<Export>(
        moduleFunction(mediaModule(), "lumora_media_exportMovieInBox", QStringLiteral("no movie can be exported")));
    if (!exportMovie) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return false;
    }
    // The flag that cancelling sets; a handle without one is never cancelled.
    const std::atomic<bool> never{false};
    // The call gets a plain pointer to the flag, and "never" lives only on this stack frame, so
    // the export must not use the pointer after it returns.
    return exportMovie(&source, &destination, box.width(), box.height(), optimizeForNetworkUse,
                       cancel.isValid() ? cancel.flag() : &never, error);
}

MovieTrackInfo movieTrackInfo(const QString &path, QString *error)
{
    using Info = bool (*)(const QString *, MovieTrackInfo *, QString *);
    static const auto info = reinterpret_cast<Info>(
        moduleFunction(mediaModule(), "lumora_media_movieTrackInfo", QStringLiteral("no movie can be read")));
    MovieTrackInfo out;
    if (!info) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return out;
    }
    // The bool result isn't passed on; callers have to look at the valid field, which starts out
    // false.
    info(&path, &out, error);
    return out;
}

} // namespace platform
