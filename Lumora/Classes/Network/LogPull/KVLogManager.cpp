/*
 * Answers the server's requests for logs: each pull is queued in a file, matched to log files by
 * time, and its files are uploaded and reported one after the other. One pull is worked on at a
 * time, held in m_currentLogItem. The path runs from startReadLog through readLogFileList and
 * startLogFileUpload to the upload and the report, and finishCurrentPull then starts the next
 * pull. Failed steps are tried again after a growing delay. The queue file is saved as the work
 * goes on, so a later run can take up what is left.
 */
#include "KVLogManager.h"

#include "KVAccountManager.h"
#include "KVDateHelper.h"
#include "KVFileLogger.h"
#include "KVJsonReading.h"
#include "KVLog.h"
#include "KVLogFileManager.h"
#include "KVLoggerManager.h"
#include "KVUdpFileNetwork.h"
#include "KVUdpNetwork.h"

#include <LumoraWire.h>
#include <platform/DispatchQueue.h>
#include <platform/Paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

// A text as it is; a number as its whole decimal text.
QString logTextOf(const QJsonValue &v)
{
    // The server may send ids and times as either type: 1700000000 and "1700000000" both give the
    // same text. Other types give an empty one.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(kvjson::toInt64(v));
    return QString();
}

} // namespace

// The retry blocks capture this without watching m_life, so a pending one has to be cancelled
// before the manager goes.
KVLogManager::~KVLogManager() { m_retry.cancel(); }

std::shared_ptr<KVLogFileManager> KVLogManager::logFileManager() const
{
    // A manager set on this object wins over the current logger's. The result can be null, and
    // callers treat that as no log files.
    if (m_logFileManager)
        return m_logFileManager;
    const auto logger = KVLoggerManager::getCurrentFileLogger();
    return logger ? logger->logFileManager() : nullptr;
}

QString KVLogManager::logListArchiverPath() const { return QDir(platform::Paths::documents()).filePath(QStringLiteral("LogManagerData")); }

void KVLogManager::messageTypeOfLogPullMessage(const QJsonObject &data)
{
    auto item = std::make_shared<KVLogItem>();
    item->pullId = logTextOf(data.value(QStringLiteral("pull_id")));
    item->startTime = logTextOf(data.value(QStringLiteral("stime")));
    item->endTime = logTextOf(data.value(QStringLiteral("etime")));
    // The item is complete before the hop to the main thread, where the pull's state lives. The
    // watch lets the block notice that the manager has ended in the meantime.
    platform::runOnMain([this, life = m_life.watch(), item] {
        if (!life.expired())
            didReceivePullLogReq(item);
    });
}

void KVLogManager::didReceivePullLogReq(const KVLogItemPtr &item)
{
    KVLogInfo(QStringLiteral("日志__收到拉取通知"));
    addLogItem(item);
    startReadLog();
}

void KVLogManager::appLaunchFinish()
{
    // This block is not held in m_retry, so reset() does not stop it; the life check covers the
    // manager's end.
    platform::mainQueue().after(10, [this, life = m_life.watch()] {
        if (!life.expired())
            startReadLog();
    });
}

QList<KVLogItemPtr> KVLogManager::logItems() const
{
    QFile file(logListArchiverPath());
    QList<KVLogItemPtr> items;
    if (!file.open(QIODevice::ReadOnly))
        return items;
    // A file that is not a JSON array reads as an empty queue, and entries that are no objects are
    // passed over. Each call builds new items, so stored pulls have to be matched by id and not by
    // pointer.
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        if (v.isObject())
            items.append(KVLogItem::fromJson(v.toObject()));
    return items;
}

void KVLogManager::writeLogItems(const QList<KVLogItemPtr> &items) const
{
    QJsonArray array;
    for (const auto &item : items)
        array.append(item->toJson());
    // The folder has to exist before QSaveFile can open its temporary file in it.
    QDir().mkpath(QFileInfo(logListArchiverPath()).absolutePath());
    QSaveFile file(logListArchiverPath());
    if (!file.open(QIODevice::WriteOnly)) {
        KVLogError(QStringLiteral("日志__队列文件写入失败"));
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // QSaveFile remembers a failed write and lets commit fail, so this check covers the write
    // above too; the previous queue then stays as it was.
    if (!file.commit())
        KVLogError(QStringLiteral("日志__队列文件写入失败"));
}

void KVLogManager::addLogItem(const KVLogItemPtr &item)
{
    auto items = logItems();
    items.append(item);
    writeLogItems(items);
}

void KVLogManager::removeLogItem(const KVLogItemPtr &item)
{
    QList<KVLogItemPtr> kept;
    // Matching by id takes out every copy of a pull that was queued more than once.
    for (const auto &stored : logItems())
        if (stored->pullId != item->pullId || stored->pullId.isEmpty())
            kept.append(stored);
    writeLogItems(kept);
}

// Relies on the current pull being at the head: startReadLog took it from there and addLogItem
// appends behind it. The updated pull goes to the end, so [A, B] becomes [B, A]. Work on A goes on
// through m_currentLogItem, and later updates find it by id, not by position.
void KVLogManager::replaceFirstLogItem(const KVLogItemPtr &item)
{
    auto items = logItems();
    if (!items.isEmpty())
        items.removeFirst();
    items.append(item);
    writeLogItems(items);
}

void KVLogManager::updateStoredLogItem(const KVLogItemPtr &item)
{
    if (item->pullId.isEmpty())
        return;
    auto items = logItems();
    for (auto &stored : items)
        if (stored->pullId == item->pullId)
            stored = item;
    writeLogItems(items);
}

void KVLogManager::startReadLog()
{
    // A pull that arrives during another one just waits in the queue; finishCurrentPull comes back
    // here for it.
    if (m_currentLogItem) {
        KVLogInfo(QStringLiteral("日志__有文件正在上传中"));
        return;
    }
    KVLogInfo(QStringLiteral("日志__开始读取或轮询文件"));
    const auto items = logItems();
    if (items.isEmpty())
        return;
    m_currentLogItem = items.first();
    // Files already listed mean that an earlier start chose them and saved the choice, so the
    // upload goes on with the same ones.
    if (!m_currentLogItem->logFileList.isEmpty())
        startLogFileUpload();
    else
        readLogFileList(m_currentLogItem);
}

// A file's name carries its start time t, and the file is taken to run until the next newer one
// starts. Chosen are the files that start inside the range, and an older one whose successor
// starts after s, because it holds the beginning of the range. With times 400, 300, 200, 100 and
// the range 250 to 400, the result is 200, 300: 200 is still being written at 250, and 400 is not
// below the end.
QStringList KVLogManager::chooseLogFiles(const QStringList &namesNewestFirst, qint64 s, qint64 e)
{
    struct File {
        QString name;
        qint64 t;
    };
    QList<File> files; // newest first, ours only
    for (const QString &name : namesNewestFirst) {
        qint64 t = 0;
        if (KVLogFileManager::parseLogFileName(name, &t))
            files.append({name, t});
    }
    QStringList chosen;
    // Walks from the oldest to the newest, so the result is oldest first; files[i - 1] is the next
    // newer file.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const qint64 t = files[i].t;
        bool take = false;
        if (t > s)
            take = t < e;
        else if (t < s)
            take = i == 0 ? files.size() == 1 : files[i - 1].t > s;
        if (take)
            chosen.append(files[i].name);
    }
    return chosen;
}

void KVLogManager::readLogFileList(const KVLogItemPtr &item)
{
    const auto manager = logFileManager();
    const QStringList names = manager ? manager->sortedLogFileNames() : QStringList();
    // A time that is not a number reads as 0 here.
    const QStringList chosen = chooseLogFiles(names, item->startTime.toLongLong(), item->endTime.toLongLong());
    if (!chosen.isEmpty()) {
        QStringList shown;
        for (const QString &name : chosen) {
            qint64 t = 0;
            KVLogFileManager::parseLogFileName(name, &t);
            item->logFileList.append(KVLogFileItem::factoryFileItem(KVDateHelper::dateWithTimestamp(t, 0), name));
            shown.append(name);
        }
        KVLogInfo(QStringLiteral("日志__找到对应拉取日志=%1").arg(shown.join(QLatin1Char(','))));
        // Saved before the first upload so that a restart keeps this choice and does not choose
        // anew from a folder that has changed.
        replaceFirstLogItem(item);
        startLogFileUpload();
        return;
    }
    KVLogInfo(QStringLiteral("日志__没有找到合适的日志文件"));
    // Nothing matches, so the pull is dropped without a report. It must leave the queue and
    // m_currentLogItem before startReadLog, which would otherwise pick it again or stop at its
    // busy check.
    removeLogItem(item);
    m_currentLogItem.reset();
    startReadLog();
}

void KVLogManager::startLogFileUpload()
{
    KVLogInfo(QStringLiteral("日志__开始上传"));
    const auto item = m_currentLogItem;
    if (!item)
        return;
    const auto manager = logFileManager();
    const QString directory = manager ? manager->logsDirectory() : QString();
    // Skips files that are gone from the disk or whose stored name is refused. They are removed
    // from the item in memory; the queue file catches up with the next updateStoredLogItem or when
    // the pull ends.
    while (!item->logFileList.isEmpty()) {
        const auto file = item->logFileList.first();
        const QString path = file->filePathIn(directory);
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            reqForUploadLogFile(file);
            return;
        }
        item->logFileList.removeFirst();
    }
    finishCurrentPull();
}

void KVLogManager::finishCurrentPull()
{
    if (m_currentLogItem)
        removeLogItem(m_currentLogItem);
    m_currentLogItem.reset();
    startReadLog();
}

void KVLogManager::reqForUploadLogFile(const KVLogFileItemPtr &file)
{
    const auto manager = logFileManager();
    const QString path = file->filePathIn(manager ? manager->logsDirectory() : QString());
    KVUdpFileNetwork::uploadFileWithType(
        0, path, KVAccountManager::currentUid(), nullptr,
        [this, file, life = m_life.watch()](quint64 code, const QString &url, const QString &) {
            // The framework reports on its own thread; the pull's state lives on the main thread.
            platform::runOnMain([this, file, life, code, url] {
                if (life.expired())
                    return;
                // An upload without an address counts as failed, since the report needs one.
                if (code != 0 || url.isEmpty()) {
                    m_retry = platform::mainQueue().after(getSyncRandomTime(), [this, file] {
                        m_retry = {};
                        reqForUploadLogFile(file);
                    });
                    return;
                }
                KVLogInfo(QStringLiteral("日志__上传日志文件成功%1").arg(url));
                // The address is held in memory at this point. If the app ends before the report
                // is answered, the next run uploads the file again.
                file->fileUrl = url;
                // Restarts the delay count, so a report that fails after a long series of upload
                // retries begins with the short delay again.
                m_syncRandomTime = 1;
                reqForLogPush(file);
            });
        });
}

void KVLogManager::reqForLogPush(const KVLogFileItemPtr &file)
{
    KVLogInfo(QStringLiteral("日志__上传完日志发送给服务端"));
    const auto item = m_currentLogItem;
    if (!item)
        return;
    const QJsonObject report{{QStringLiteral("file_name"), file->filename},
                             {QStringLiteral("file_url"), file->fileUrl},
                             {QStringLiteral("pull_id"), item->pullId}};
    KVUdpNetwork::shared().reqWithInterface(
        QLatin1String(lumora::wire::method::kLogReport), report,
        [this, file, item, life = m_life.watch()](quint64 status, qint32, const QString &, const QJsonValue &) {
            // An answer for a pull that is no longer the current one, for instance after reset(),
            // must not change the state of the next.
            if (life.expired() || item != m_currentLogItem)
                return;
            if (status != 0) {
                // Sends just the report again; the uploaded file and its address are reused.
                m_retry = platform::mainQueue().after(getSyncRandomTime(), [this, file] {
                    m_retry = {};
                    reqForLogPush(file);
                });
                return;
            }
            // Reported: the file leaves the pull (kept in the queue file), then the next one.
            item->logFileList.removeAll(file);
            if (item->logFileList.isEmpty()) {
                finishCurrentPull();
                return;
            }
            // Saved after each report so that a restart does not send the finished files again.
            updateStoredLogItem(item);
            startLogFileUpload();
        });
}

// Counts the attempt before asking for the delay. From 1, the value after a successful upload, the
// first failure gives count 2 and a delay of 2, the next seven (3 to 9) give 8, and later ones a
// random delay.
double KVLogManager::getSyncRandomTime()
{
    m_syncRandomTime += 1;
    return retryDelay(m_syncRandomTime);
}

double KVLogManager::retryDelay(double attempts)
{
    if (attempts < 3)
        return 2;
    if (attempts < 10)
        return 8;
    // bounded(20) yields 0 to 19, so the delay lies between 3 and 22.
    return 3 + double(QRandomGenerator::global()->bounded(20));
}

// Forgets the work in progress but leaves the queue file alone, so the next startReadLog takes its
// pulls from there.
void KVLogManager::reset()
{
    m_retry.cancel();
    m_retry = {};
    m_currentLogItem.reset();
    m_syncRandomTime = 0;
}
