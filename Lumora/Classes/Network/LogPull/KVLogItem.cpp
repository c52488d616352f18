/*
 * Models a log pull and its files, and converts both to and from the JSON of the queue file.
 * Reading is lenient: missing or wrongly typed fields become empty strings. The check on a file
 * name is made later, in filePathIn, when the name is turned into a path.
 */
#include "KVLogItem.h"

#include "KVLogFileManager.h"
#include "KVLoggerManager.h"
#include "KVFileLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

QString KVLogFileItem::filePathIn(const QString &logsDirectory) const
{
    // Separators are refused before the name is parsed, so a name like ../x.log gives an empty
    // path.
    if (logsDirectory.isEmpty() || filePathName.contains(QLatin1Char('/')) || filePathName.contains(QLatin1Char('\\'))
        || !KVLogFileManager::parseLogFileName(filePathName))
        return QString();
    const QString path = QDir(logsDirectory).filePath(filePathName);
    // Second check on the joined path: the file's parent must be the log folder itself. Neither
    // check asks whether the file exists; callers test that.
    if (QFileInfo(path).absolutePath() != QDir(logsDirectory).absolutePath())
        return QString();
    return path;
}

QString KVLogFileItem::filePath() const
{
    const auto logger = KVLoggerManager::getCurrentFileLogger();
    // Empty as well when there is no current logger or it has no file manager.
    return logger && logger->logFileManager() ? filePathIn(logger->logFileManager()->logsDirectory()) : QString();
}

std::shared_ptr<KVLogFileItem> KVLogFileItem::factoryFileItem(const QString &filename, const QString &filePathName)
{
    auto item = std::make_shared<KVLogFileItem>();
    item->filename = filename;
    item->filePathName = filePathName;
    return item;
}

QJsonObject KVLogFileItem::toJson() const
{
    return QJsonObject{{QStringLiteral("filename"), filename},
                       {QStringLiteral("filePathName"), filePathName},
                       {QStringLiteral("fileUrl"), fileUrl}};
}

std::shared_ptr<KVLogFileItem> KVLogFileItem::fromJson(const QJsonObject &json)
{
    auto item = factoryFileItem(json.value(QStringLiteral("filename")).toString(),
                                json.value(QStringLiteral("filePathName")).toString());
    item->fileUrl = json.value(QStringLiteral("fileUrl")).toString();
    return item;
}

QJsonObject KVLogItem::toJson() const
{
    QJsonArray files;
    // Null entries are left out, so the stored list can be shorter than the one in memory.
    for (const auto &f : logFileList)
        if (f)
            files.append(f->toJson());
    return QJsonObject{{QStringLiteral("pullId"), pullId},
                       {QStringLiteral("startTime"), startTime},
                       {QStringLiteral("endTime"), endTime},
                       {QStringLiteral("logFileList"), files}};
}

std::shared_ptr<KVLogItem> KVLogItem::fromJson(const QJsonObject &json)
{
    auto item = std::make_shared<KVLogItem>();
    item->pullId = json.value(QStringLiteral("pullId")).toString();
    item->startTime = json.value(QStringLiteral("startTime")).toString();
    item->endTime = json.value(QStringLiteral("endTime")).toString();
    // An entry that is no object becomes an item with empty names; filePathIn then returns an
    // empty path for it.
    for (const QJsonValue &v : json.value(QStringLiteral("logFileList")).toArray())
        item->logFileList.append(KVLogFileItem::fromJson(v.toObject()));
    return item;
}
