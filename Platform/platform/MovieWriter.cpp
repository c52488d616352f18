#include "MovieWriter.h"

#include "PlatformModules.h"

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
    static const auto create = reinterpret_cast<Create>(
        moduleFunction(mediaModule(), "lumora_media_createMovieWriter", QStringLiteral("no movie can be written")));
    if (!create) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return nullptr;
    }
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
    info(&path, &out, error);
    return out;
}

} // namespace platform
