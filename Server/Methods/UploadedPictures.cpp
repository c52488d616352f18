/*
 * Accepts a picture's address only if it names a stored file owned by the user or by owner 0, and
 * returns that file's name.
 */
#include "UploadedPictures.h"

#include "LumoraServer.h"

#include <QImageReader>

namespace lumora {

std::optional<QString> UploadedPictures::pictureOf(const LumoraServer &server, const QString &url, qint64 uid)
{
    const auto name = server.storedFileOfUrl(url.trimmed());
    if (!name)
        return std::nullopt;
    const auto owner = server.fileOwner(*name);
    if (!owner || (*owner != uid && *owner != 0))
        return std::nullopt;
    QImageReader reader(server.config().filesFolder + QLatin1Char('/') + *name);
    // Judges the file by its bytes, not by its name's extension.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return std::nullopt;
    return name;
}

} // namespace lumora
