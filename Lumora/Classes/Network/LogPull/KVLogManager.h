#pragma once

#include "KVLifeToken.h"
#include "KVLogItem.h"

#include <platform/Cancelable.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KVLogFileManager;

// Server-requested log upload: pulls wait in a queue file; for the pull in hand the log files
// covering its time range are chosen and uploaded one by one, each upload reported to the
// server ("msg.member.log.report"); failed steps are retried with growing delays. Everything
// but the upload itself runs on the main thread.
//
// Each account session has its own, destroyed at sign-out: the replies and retries of its pull
// that come later find it gone. The queue file is the device's and stays.
class KVLogManager {
public:
    // The current account session's log pulls, by name for the screens' layer (answered by
    // the composition root; the network layer reaches its session's own).
    static KVLogManager &sharedLogManager();

    KVLogManager() = default;
    ~KVLogManager(); // main thread; cancels a scheduled retry
    KVLogManager(const KVLogManager &) = delete;
    KVLogManager &operator=(const KVLogManager &) = delete;

    // A pushed pull request's "data" ({"pull_id", "stime", "etime"}), from any thread.
    void messageTypeOfLogPullMessage(const QJsonObject &data);
    void didReceivePullLogReq(const KVLogItemPtr &item);
    // Resumes queued pulls 10 seconds after launch.
    void appLaunchFinish();

    void startReadLog();
    void readLogFileList(const KVLogItemPtr &item);
    void startLogFileUpload();
    void reqForUploadLogFile(const KVLogFileItemPtr &file);
    void reqForLogPush(const KVLogFileItemPtr &file);

    QList<KVLogItemPtr> logItems() const;
    void addLogItem(const KVLogItemPtr &item);
    void removeLogItem(const KVLogItemPtr &item);
    void replaceFirstLogItem(const KVLogItemPtr &item);

    double getSyncRandomTime();
    // The delay after the given number of attempts: 2 s below 3, 8 s below 10, else 3 to 22 s.
    static double retryDelay(double attempts);

    // The files of a pull among the logger's names (newest first): those whose creation
    // second lies after the start and before the end, and the one in which the range begins.
    // Oldest first. Names that are not log files of ours are ignored.
    static QStringList chooseLogFiles(const QStringList &namesNewestFirst, qint64 startTime, qint64 endTime);

    QString logListArchiverPath() const;
    KVLogItemPtr currentLogItem() const { return m_currentLogItem; }
    // The log files read (default: the current file logger's).
    void setLogFileManager(std::shared_ptr<KVLogFileManager> manager) { m_logFileManager = std::move(manager); }
    // Whether a failed step waits for its retry.
    bool hasScheduledRetry() const { return m_retry.isValid() && !m_retry.isCancelled(); }
    // Forget the pull in hand and any scheduled retry (sign-out, tests).
    void reset();

private:
    std::shared_ptr<KVLogFileManager> logFileManager() const;
    void writeLogItems(const QList<KVLogItemPtr> &items) const;
    void finishCurrentPull();
    // The stored copy of a pull (by its id) becomes this one.
    void updateStoredLogItem(const KVLogItemPtr &item);

    double m_syncRandomTime = 0;
    KVLogItemPtr m_currentLogItem;
    std::shared_ptr<KVLogFileManager> m_logFileManager;
    platform::Cancelable m_retry;
    KVLifeToken m_life; // watched on the main thread
};
