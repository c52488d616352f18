/*
 * Gives the store its hashing, per-user folders, file name checks, time text and JSON parsing. The
 * folder functions create what they name under the current account's id, so their result changes
 * with the account. Names from outside go through joinSafe, which keeps them inside the folder
 * given.
 */
#include "KVStoreSeam.h"

#include "KVAccountManager.h"

#include <platform/Clock.h>
#include <platform/Paths.h>

#include <QCryptographicHash>
#include <QJsonDocument>

// Stand-ins until the base helpers land; each does the least the store needs.
namespace kvstore {

namespace {
QString userFolder(const char *name)
{
    const QString path = documentsDirectoryWithUid(KVAccountManager::currentUid()) + QLatin1Char('/') + QLatin1String(name);
    platform::Paths::ensureFolder(path);
    return path;
}
} // namespace

QString hash(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Only the bytes before the first NUL are hashed, so "ab", NUL, "cd" has the same hash as
    // "ab".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString localized(const QString &key) { return key; }

QString documentsDirectoryWithUid(qint32 uid)
{
    const QString path = platform::Paths::documents() + QLatin1Char('/') + QString::number(uid);
    platform::Paths::ensureFolder(path);
    return path;
}

QString imageDirectoryOfCurrentUser() { return userFolder("imagecache"); }
QString thumbnailDirectoryOfCurrentUser() { return userFolder("imagecache_Small"); }
QString videoDirectoryOfCurrentUser() { return userFolder("VideoRecorder"); }

QImage readFileOfCurrentUserAsImage(const QString &filename)
{
    // Put together by hand, not through documentsDirectoryWithUid, so that a read creates no
    // folders.
    const QString base = platform::Paths::documents() + QLatin1Char('/') + QString::number(KVAccountManager::currentUid());
    for (const char *folder : {"imagecache", "imagecache_Small", "collectImage"}) {
        const QString path = joinSafe(base + QLatin1Char('/') + QLatin1String(folder), filename);
        // The name is the same for each folder, so one refusal ends the search with a null image.
        if (path.isEmpty())
            return {};
        QImage image(path);
        if (!image.isNull())
            return image;
    }
    return {};
}

QString safeFileName(const QString &name)
{
    // "a/b/pic.jpg" gives "pic.jpg"; "a/" leaves an empty last part and is refused.
    const QString last = name.section(QLatin1Char('/'), -1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    return last;
}

QString joinSafe(const QString &folder, const QString &name)
{
    const QString safe = safeFileName(name);
    return safe.isEmpty() ? QString() : folder + QLatin1Char('/') + safe;
}

QString cellDisplayTime(double seconds)
{
    // The cast drops any fraction of a millisecond. 90061.5 seconds is one day, 1:01:01.5, which
    // reads "01:01" in UTC.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000), platform::Clock::timeZone());
    return t.toString(QStringLiteral("HH:mm"));
}

QJsonValue jsonObject(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    // Undefined marks text that did not parse, apart from an empty object or array, which is
    // returned as such.
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace kvstore
