/*
 * Asks a user's device for its logs with a push and gathers the reports it sends back as method
 * calls. The push leaves no record here; report() appends each accepted answer to a list in
 * memory, which reports() reads under the same mutex.
 */
#include "LogPullService.h"

#include <LumoraWire.h>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumora {

namespace {
const QString kReport = QLatin1String(wire::method::kLogReport);
constexpr qint64 kCodeBadParameter = 1001;
} // namespace

LogPullService::LogPullService(LumoraServer &server) : m_server(server)
{
    // The handler captures this, so the destructor unregisters it before the object goes.
    server.registerMethod(kReport, [this](const ServerRequest &r) { return report(r); });
}

LogPullService::~LogPullService() { m_server.unregisterMethod(kReport); }

void LogPullService::requestLogPull(qint64 uid, const QString &pullId, qint64 startTime, qint64 endTime)
{
    // The times travel as decimal strings, 1700000000 as "1700000000", while the code stays a
    // number.
    const QJsonObject envelope{{QStringLiteral("code"), wire::push::kLogPull},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("pull_id"), pullId},
                                                                    {QStringLiteral("stime"), QString::number(startTime)},
                                                                    {QStringLiteral("etime"), QString::number(endTime)}}}};
    m_server.pushText(uid, QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

QList<LogPullService::Report> LogPullService::reports() const
{
    // The copy is made under the lock, so callers can walk it while new reports arrive.
    std::lock_guard lock(m_mutex);
    return m_reports;
}

ServerReply LogPullService::report(const ServerRequest &request)
{
    Report r;
    r.uid = request.uid;
    r.pullId = request.body.value(QStringLiteral("pull_id")).toString();
    r.fileName = request.body.value(QStringLiteral("file_name")).toString();
    r.fileUrl = request.body.value(QStringLiteral("file_url")).toString();
    // A missing or non-string field reads as empty and is refused here; file_name may stay empty.
    if (r.pullId.isEmpty() || r.fileUrl.isEmpty())
        return ServerReply::error(kCodeBadParameter, QStringLiteral("pull_id and file_url are required"));
    std::lock_guard lock(m_mutex);
    m_reports.append(r);
    return ServerReply::ok();
}

} // namespace lumora
