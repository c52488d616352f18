/*
 * Gives tests two views of chat: the rows the service stored, read straight from its database, and
 * what clients reported, picked out of captured requests. The database readers return rows in
 * msgid order and fail the running test if the read fails. The request readers keep the order of
 * the requests, duplicates included, and count only requests answered with kOk.
 */
#include "StoredChat.h"

#include <BodyValues.h>
#include <LumoraWire.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace testsupport {

QList<lumora::ChatMessageRecord> StoredChat::messages() const
{
    QList<lumora::ChatMessageRecord> out;
    // The column numbers below follow the order of this SELECT, so a column added in the middle
    // shifts those after it.
    const bool ok = m_db.run("read every chat message (test)", [&](lumora::ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT msgid, record_id, guid, chat_id, from_uid, to_uid, content, time, version, recalled, read"
                             " FROM chat_messages ORDER BY msgid");
        while (s->executeStep()) {
            lumora::ChatMessageRecord m;
            m.msgid = s->getColumn(0).getInt64();
            m.recordId = s->getColumn(1).getInt64();
            m.guid = lumora::ServiceDatabase::text(s->getColumn(2));
            m.chatId = s->getColumn(3).getInt64();
            m.fromUid = s->getColumn(4).getInt64();
            m.toUid = s->getColumn(5).getInt64();
            // Content that does not parse as a JSON object becomes an empty object, with no
            // failure reported.
            m.content = QJsonDocument::fromJson(QByteArray(s->getColumn(6).getText())).object();
            m.time = s->getColumn(7).getInt64();
            m.version = s->getColumn(8).getInt64();
            m.recalled = s->getColumn(9).getInt() != 0;
            m.read = s->getColumn(10).getInt() != 0;
            out.append(m);
        }
    });
    // ADD_FAILURE marks the test failed but lets it run on, so a failed read cannot pass for an
    // empty table where a test expects no messages.
    if (!ok)
        ADD_FAILURE() << "the chat messages cannot be read";
    return out;
}

QList<lumora::NoticeRecord> StoredChat::notices() const
{
    QList<lumora::NoticeRecord> out;
    const bool ok = m_db.run("read every notice (test)", [&](lumora::ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT msgid, uid, content, version FROM chat_notices ORDER BY msgid");
        while (s->executeStep()) {
            lumora::NoticeRecord n;
            n.msgid = s->getColumn(0).getInt64();
            n.uid = s->getColumn(1).getInt64();
            n.content = QJsonDocument::fromJson(QByteArray(s->getColumn(2).getText())).object();
            n.version = s->getColumn(3).getInt64();
            out.append(n);
        }
    });
    if (!ok)
        ADD_FAILURE() << "the notices cannot be read";
    return out;
}

namespace {

// Read as the server reads them.
std::optional<qint64> integerOf(const QJsonValue &v) { return lumora::BodyValues::integer(v); }

// The uid comes from the request, the other three values from the body. If one of those is missing
// or not an integer there is no arrival, and the callers skip the entry.
std::optional<ChatArrival> arrivalOf(qint64 uid, const QJsonObject &o)
{
    const auto code = integerOf(o.value(QStringLiteral("code")));
    const auto srcid = integerOf(o.value(QStringLiteral("srcid")));
    const auto maxMsgid = integerOf(o.value(QStringLiteral("max_msgid")));
    if (!code || !srcid || !maxMsgid)
        return std::nullopt;
    return ChatArrival{uid, *code, *srcid, *maxMsgid};
}

} // namespace

QList<ChatArrival> chatArrivals(const QList<CapturedRequest> &requests)
{
    QList<ChatArrival> out;
    for (const CapturedRequest &r : requests) {
        if (r.code != lumora::wire::reply::kOk)
            continue;
        if (r.method == QLatin1String(lumora::wire::method::kMessageArrive)) {
            if (auto a = arrivalOf(r.uid, r.body))
                out.append(*a);
        } else if (r.method == QLatin1String(lumora::wire::method::kMessageArriveBatch)) {
            // The batch is a string that itself holds a JSON array, hence the second parse. Two
            // valid entries give two arrivals with the same uid; text that is not an array gives
            // none.
            const QJsonArray msgs = QJsonDocument::fromJson(r.body.value(QStringLiteral("msgs")).toString().toUtf8()).array();
            for (const QJsonValue &v : msgs)
                if (auto a = arrivalOf(r.uid, v.toObject()))
                    out.append(*a);
        }
    }
    return out;
}

QList<qint64> chatReadMsgids(const QList<CapturedRequest> &requests)
{
    QList<qint64> out;
    for (const CapturedRequest &r : requests) {
        if (r.code != lumora::wire::reply::kOk || r.method != QLatin1String(lumora::wire::method::kMessageRead))
            continue;
        // The ids come as one comma-separated string: "5,7" gives 5 and 7. A piece that is not a
        // number is kept as 0.
        for (const QString &id : r.body.value(QStringLiteral("msgid")).toString().split(QLatin1Char(',')))
            out.append(id.toLongLong());
    }
    return out;
}

} // namespace testsupport
