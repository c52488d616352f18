/*
 * Turns an interrupted download's state into compact JSON and back, and keeps it in a small file.
 * The keys written by toData are the ones fromData looks up, so a change to one side needs the
 * same change on the other. Reading is strict because the result decides which file is continued
 * and from which byte. Writing replaces the old record in one step.
 */
#include "KVResumeRecord.h"

#include "KVFileManagerHelper.h"

#include <platform/Paths.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
const auto kKind = QStringLiteral("KVResumeRecord");
}

QByteArray KVResumeRecord::toData() const
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), kKind);
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("url"), url);
    o.insert(QStringLiteral("partial"), partialFileName);
    // Kept as decimal text so that a 64-bit count does not depend on how a JSON reader holds
    // numbers; fromData parses it back with toLongLong, which also reports missing or malformed
    // text.
    o.insert(QStringLiteral("offset"), QString::number(offset));
    o.insert(QStringLiteral("etag"), QString::fromLatin1(etag));
    o.insert(QStringLiteral("lastModified"), QString::fromLatin1(lastModified));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool KVResumeRecord::fromData(const QByteArray &data, KVResumeRecord *record)
{
    if (data.isEmpty())
        return false;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("kind")).toString() != kKind || o.value(QStringLiteral("version")).toInt() != 1)
        return false;

    KVResumeRecord r;
    r.url = o.value(QStringLiteral("url")).toString();
    r.partialFileName = o.value(QStringLiteral("partial")).toString();
    bool ok = false;
    r.offset = o.value(QStringLiteral("offset")).toString().toLongLong(&ok);
    r.etag = o.value(QStringLiteral("etag")).toString().toLatin1();
    r.lastModified = o.value(QStringLiteral("lastModified")).toString().toLatin1();

    // The partial file is named by us; anything else in the record is not ours to open.
    if (!ok || r.offset <= 0 || r.url.isEmpty())
        return false;
    // An empty name is refused here too, since it does not end in .part.
    if (KVFileManagerHelper::safeFileName(r.partialFileName) != r.partialFileName || !r.partialFileName.endsWith(QLatin1String(".part")))
        return false;
    if (r.etag.isEmpty() && r.lastModified.isEmpty())
        return false;
    // A null record is allowed; the call then just tells whether the data is usable.
    if (record)
        *record = r;
    return true;
}

bool KVResumeRecord::fromFile(const QString &path, KVResumeRecord *record)
{
    QFile file(path);
    // A record is a few hundred bytes; anything much larger is not one of ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return false;
    return fromData(file.readAll(), record);
}

bool KVResumeRecord::writeData(const QString &path, const QByteArray &data)
{
    if (path.isEmpty() || data.isEmpty())
        return false;
    // QSaveFile collects the bytes in a temporary file, so a return before commit leaves the
    // previous record in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before it takes the record's name: no one else can read it in between.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || file.write(data) != data.size() || !file.commit())
        return false;
    // The new record already has its name here, so false from this call does not mean that the old
    // one is still there.
    return platform::Paths::restrictFile(path);
}
