/*
 * Keeps sessions, numbered pushes and the owners of files in SQLite through one ServiceDatabase,
 * either owned or lent by the caller. The methods hand it labelled lambdas, and what these read
 * comes back in captured locals that start empty, so a step that fails early reads as nothing
 * found. A push gets its number as it is stored, is read in order after a given number, and goes
 * once it is acknowledged.
 */
#include "ServerDatabase.h"

#include "ServiceDatabase.h"

#include <stdexcept>

namespace lumora {

// m_own is declared before m_store, so it is already built when its pointer is taken here.
ServerDatabase::ServerDatabase() : m_own(std::make_unique<ServiceDatabase>()), m_store(m_own.get()) {}

// m_own stays null, so nothing is freed at the end; the store must outlive this object.
ServerDatabase::ServerDatabase(ServiceDatabase &store) : m_store(&store) {}

// Defined here because destroying m_own needs the whole ServiceDatabase type, which the header
// only declares.
ServerDatabase::~ServerDatabase() = default;

bool ServerDatabase::open(const QString &path) { return m_store->open(path); }

bool ServerDatabase::isOpen() const { return m_store->isOpen(); }

bool ServerDatabase::addSession(qint64 uid, const QString &sessionId)
{
    return m_store->run("store a session", [&](ServiceDatabase::Connection &c) {
        // Both columns form the primary key: a user may hold several sessions, and adding one
        // again leaves a single row.
        auto s = c.statement("INSERT OR REPLACE INTO sessions (uid, session_id) VALUES (?, ?)");
        ServiceDatabase::bindAll(*s, uid, sessionId);
        s->exec();
    });
}

bool ServerDatabase::removeSession(qint64 uid, const QString &sessionId)
{
    // The row count is not looked at, so ending a session that doesn't exist is no failure.
    return m_store->run("end a session", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("DELETE FROM sessions WHERE uid = ? AND session_id = ?");
        ServiceDatabase::bindAll(*s, uid, sessionId);
        s->exec();
    });
}

bool ServerDatabase::hasSession(qint64 uid, const QString &sessionId) const
{
    if (uid <= 0 || sessionId.isEmpty())
        return false;
    // Stays false when the query fails, so a storage error reads as no session.
    bool found = false;
    m_store->run("check a session", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT 1 FROM sessions WHERE uid = ? AND session_id = ?");
        ServiceDatabase::bindAll(*s, uid, sessionId);
        found = s->executeStep();
    });
    return found;
}

std::optional<quint64> ServerDatabase::addPush(qint64 uid, const QByteArray &text)
{
    std::optional<quint64> seq;
    // The number is issued by the database in the write that stores the row: numbers only grow,
    // whatever was delivered and dropped, across restarts and between servers on one file.
    m_store->write("store a push", [&](ServiceDatabase::Connection &c) {
        // A user's first push inserts 1, and later ones take the conflict branch: 2, 3 and so on.
        // RETURNING hands the new value back as a row, hence executeStep rather than exec.
        auto next = c.statement("INSERT INTO push_counters (uid, seq) VALUES (?, 1)"
                                " ON CONFLICT (uid) DO UPDATE SET seq = seq + 1 RETURNING seq");
        ServiceDatabase::bindAll(*next, uid);
        if (!next->executeStep())
            throw std::runtime_error("no push number was issued");
        const qint64 n = next->getColumn(0).getInt64();
        auto insert = c.statement("INSERT INTO pushes (uid, seq, text) VALUES (?, ?, ?)");
        ServiceDatabase::bindAll(*insert, uid, n, text);
        insert->exec();
        // Set last, so an exception in either statement leaves the caller without a number.
        seq = quint64(n);
    });
    return seq;
}

void ServerDatabase::ackPushes(qint64 uid, quint64 upToSeq)
{
    m_store->write("mark pushes delivered", [&](ServiceDatabase::Connection &c) {
        // Acknowledgement is cumulative: upToSeq 5 covers every waiting push up to 5 and leaves 6.
        auto s = c.statement("UPDATE pushes SET acked = 1 WHERE uid = ? AND seq <= ? AND acked = 0");
        ServiceDatabase::bindAll(*s, uid, qint64(upToSeq));
        s->exec();
        // Delivered pushes are dropped (the user's numbering goes on in push_counters).
        auto prune = c.statement("DELETE FROM pushes WHERE uid = ? AND acked = 1");
        ServiceDatabase::bindAll(*prune, uid);
        prune->exec();
    });
}

namespace {
// Rows of (seq, length, text) in order: at most maxBytes of text past the first row.
QList<TransportStore::Push> readPushes(SQLite::Statement &s, qint64 maxBytes)
{
    QList<TransportStore::Push> out;
    qint64 bytes = 0;
    while (s.executeStep()) {
        const qint64 length = s.getColumn(1).getInt64();
        // The first row is taken whatever its size, so one large push can't hold up the queue.
        // With maxBytes 100, lengths 60, 30 and 20 give two rows, as the third would make 110.
        // Stopping rather than skipping leaves no gap, so the next read can go on after the last
        // number returned.
        if (maxBytes >= 0 && !out.isEmpty() && bytes + length > maxBytes)
            break;
        bytes += length;
        const SQLite::Column text = s.getColumn(2);
        // The bytes are copied because the column's pointer holds only until the next step.
        out.append({quint64(s.getColumn(0).getInt64()), QByteArray(static_cast<const char *>(text.getBlob()), text.getBytes())});
    }
    return out;
}

// Only the device's newest rows stay.
void keepNewestDevicePushes(ServiceDatabase::Connection &c, const QByteArray &token, int keepNewest)
{
    // Zero or less means no trimming, not an empty queue.
    if (keepNewest <= 0)
        return;
    // With keepNewest 3, a device holding 4, 7, 9 and 12 loses 4, even if it was never delivered.
    auto s = c.statement("DELETE FROM device_pushes WHERE token = ? AND seq NOT IN"
                         " (SELECT seq FROM device_pushes WHERE token = ? ORDER BY seq DESC LIMIT ?)");
    ServiceDatabase::bindAll(*s, token, token, qint64(keepNewest));
    s->exec();
}
} // namespace

QList<ServerDatabase::Push> ServerDatabase::pendingPushes(qint64 uid, quint64 afterSeq, int maxRows, qint64 maxBytes) const
{
    QList<Push> out;
    m_store->run("read the waiting pushes", [&](ServiceDatabase::Connection &c) {
        // The length is known from the row's header: a text past the bytes is never loaded.
        auto s = c.statement("SELECT seq, length(text), text FROM pushes WHERE uid = ? AND seq > ? AND acked = 0 ORDER BY seq LIMIT ?");
        // SQLite takes a negative LIMIT as no limit. Numbers start at 1, so afterSeq 0 reads from
        // the beginning.
        ServiceDatabase::bindAll(*s, uid, qint64(afterSeq), qint64(maxRows < 0 ? -1 : maxRows));
        out = readPushes(*s, maxBytes);
    });
    return out;
}

std::optional<quint64> ServerDatabase::addDevicePush(const QByteArray &token, qint64 uid, const QByteArray &payload, int keepNewest)
{
    std::optional<quint64> seq;
    m_store->write("store a device's notification", [&](ServiceDatabase::Connection &c) {
        // One counter serves all devices, so a single device sees growing numbers with gaps. If
        // the counter's row were missing, no row would come back and nothing would be stored.
        auto next = c.statement("UPDATE counters SET value = value + 1 WHERE name = 'device_push' RETURNING value");
        if (!next->executeStep())
            throw std::runtime_error("no notification number was issued");
        const qint64 n = next->getColumn(0).getInt64();
        auto insert = c.statement("INSERT INTO device_pushes (token, seq, uid, payload) VALUES (?, ?, ?, ?)");
        ServiceDatabase::bindAll(*insert, token, n, uid, payload);
        insert->exec();
        // Runs after the insert, so the new row counts among those kept.
        keepNewestDevicePushes(c, token, keepNewest);
        seq = quint64(n);
    });
    return seq;
}

void ServerDatabase::ackDevicePushes(const QByteArray &token, quint64 upToSeq, int keepNewest)
{
    m_store->write("drop a device's delivered notifications", [&](ServiceDatabase::Connection &c) {
        // Rows are deleted outright, without an acked mark, which is why pendingDevicePushes has
        // no such condition.
        auto s = c.statement("DELETE FROM device_pushes WHERE token = ? AND seq <= ?");
        ServiceDatabase::bindAll(*s, token, qint64(upToSeq));
        s->exec();
        keepNewestDevicePushes(c, token, keepNewest);
    });
}

void ServerDatabase::dropDevicePushes(const QByteArray &token, qint64 keptUid)
{
    m_store->write("drop a device's notifications", [&](ServiceDatabase::Connection &c) {
        // Clears what waits for the device's other users: with keptUid 8, rows of user 5 go and
        // those of 8 stay.
        auto s = c.statement("DELETE FROM device_pushes WHERE token = ? AND uid != ?");
        ServiceDatabase::bindAll(*s, token, keptUid);
        s->exec();
    });
}

void ServerDatabase::dropDevicePush(const QByteArray &token, quint64 seq)
{
    m_store->write("drop a device's notification", [&](ServiceDatabase::Connection &c) {
        // Takes out this one number; lower ones keep waiting, unlike in ackDevicePushes.
        auto s = c.statement("DELETE FROM device_pushes WHERE token = ? AND seq = ?");
        ServiceDatabase::bindAll(*s, token, qint64(seq));
        s->exec();
    });
}

QList<ServerDatabase::Push> ServerDatabase::pendingDevicePushes(const QByteArray &token, quint64 afterSeq, int maxRows,
                                                                qint64 maxBytes) const
{
    QList<Push> out;
    m_store->run("read a device's waiting notifications", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT seq, length(payload), payload FROM device_pushes WHERE token = ? AND seq > ? ORDER BY seq LIMIT ?");
        ServiceDatabase::bindAll(*s, token, qint64(afterSeq), qint64(maxRows < 0 ? -1 : maxRows));
        out = readPushes(*s, maxBytes);
    });
    return out;
}

bool ServerDatabase::addFile(const QString &name, qint64 uid, quint64 size, const QString &originalName)
{
    return m_store->run("record a stored file", [&](ServiceDatabase::Connection &c) {
        // Recording a name again replaces the whole row, so the owner changes and the created time
        // starts anew from its default.
        auto s = c.statement("INSERT OR REPLACE INTO files (name, uid, size, original_name) VALUES (?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, name, uid, qint64(size), originalName);
        s->exec();
    });
}

std::optional<qint64> ServerDatabase::fileOwner(const QString &name) const
{
    // None means either an unknown name or a failed lookup; callers can't tell them apart.
    std::optional<qint64> owner;
    m_store->run("look up a stored file", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT uid FROM files WHERE name = ?");
        ServiceDatabase::bindAll(*s, name);
        if (s->executeStep())
            owner = s->getColumn(0).getInt64();
    });
    return owner;
}

} // namespace lumora
