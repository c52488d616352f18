#pragma once

#include <QImage>
#include <QJsonValue>
#include <QString>

// What the store needs of the base helpers, in one place.
namespace kvstore {

QString hash(const QString &text);                  // 32 lower-case hex digits of MD5
QString localized(const QString &key);              // localised text of a key
QString documentsDirectoryWithUid(qint32 uid);      // Documents/<uid>, made when missing
QString imageDirectoryOfCurrentUser();              // the current user's picture folder
QString thumbnailDirectoryOfCurrentUser();          // the current user's thumbnail folder
QString videoDirectoryOfCurrentUser();              // the current user's video folder
QImage readFileOfCurrentUserAsImage(const QString &filename);
// The last path component of an outside name; empty for "", "." and "..".
QString safeFileName(const QString &name);
// A safe name joined to a folder; empty when the name is refused.
QString joinSafe(const QString &folder, const QString &name);
QString cellDisplayTime(double seconds);            // conversation-list time text
QJsonValue jsonObject(const QString &text);         // parsed object or array, else undefined

} // namespace kvstore
