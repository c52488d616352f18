#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// One log file of a pull.
class KVLogFileItem {
public:
    QString filename;     // the file's creation time for display ("yyyy-MM-dd HH:mm")
    QString filePathName; // the file's name in the log folder, "<seconds>.log"
    QString fileUrl;      // the server URL once uploaded

    // The file in the given log folder; empty unless filePathName is a log file name of ours
    // (a name read back from the queue file never leaves the folder).
    QString filePathIn(const QString &logsDirectory) const;
    // The file in the current logger's folder.
    QString filePath() const;

    static std::shared_ptr<KVLogFileItem> factoryFileItem(const QString &filename, const QString &filePathName);

    QJsonObject toJson() const;
    static std::shared_ptr<KVLogFileItem> fromJson(const QJsonObject &json);
};
using KVLogFileItemPtr = std::shared_ptr<KVLogFileItem>;

// One log pull of the server: a time range and the files chosen for it, oldest first.
class KVLogItem {
public:
    QString pullId;
    QString startTime; // seconds since 1970 as decimal text
    QString endTime;
    QList<KVLogFileItemPtr> logFileList;

    QJsonObject toJson() const;
    static std::shared_ptr<KVLogItem> fromJson(const QJsonObject &json);
};
using KVLogItemPtr = std::shared_ptr<KVLogItem>;
