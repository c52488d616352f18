/*
 * Stores "/x/Documents/7/a.jpg" as "/Documents/7/a.jpg" and puts the current home in front again
 * on reading; other paths pass unchanged.
 */
#include "KVStoredPath.h"

#include <platform/Paths.h>

namespace KVStoredPath {

QString keep(const QString &path)
{
    const qsizetype at = path.indexOf(QLatin1String("/Documents"));
    return at < 0 ? path : path.mid(at);
}

QString resolve(const QString &kept)
{
    if (kept.startsWith(QLatin1String("/Documents")))
        return platform::Paths::home() + kept;
    return kept;
}

} // namespace KVStoredPath
