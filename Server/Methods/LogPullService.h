#pragma once

#include "LumoraServer.h"

#include <QList>
#include <QString>

#include <mutex>

namespace lumora {

// Log pulls: the server asks a device for its log files of a time range with a push
//   {"code": 7, "data": {"pull_id", "stime", "etime"}}   (times in seconds since 1970)
// and the device uploads each chosen file through the upload channel, then reports it:
//   msg.member.log.report   {"pull_id", "file_name", "file_url"}
class LogPullService {
public:
    struct Report {
        qint64 uid = 0;
        QString pullId;
        QString fileName; // the file's creation time for display
        QString fileUrl;
    };

    explicit LogPullService(LumoraServer &server);
    ~LogPullService();
    LogPullService(const LogPullService &) = delete;
    LogPullService &operator=(const LogPullService &) = delete;

    // Pushes a pull request to the user (waits for the next sign-in when offline).
    void requestLogPull(qint64 uid, const QString &pullId, qint64 startTime, qint64 endTime);
    QList<Report> reports() const;

private:
    ServerReply report(const ServerRequest &request);

    LumoraServer &m_server;
    mutable std::mutex m_mutex;
    QList<Report> m_reports;
};

} // namespace lumora
