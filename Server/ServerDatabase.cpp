/*
 * Keeps sessions, pushes and stored-file records in one SQLite file, through a single connection
 * guarded by one mutex. The public methods take the lock and, while the database is closed, answer
 * false, nothing or an empty list. Queries go through the local Statement, which prepares the SQL,
 * binds values in call order and finalizes itself at scope end. Pushes move from being added,
 * through pending, to acknowledged and pruned, and the numbering of a user's pushes relies on the
 * highest row staying in the table.
 */
#include "ServerDatabase.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace lumora {

namespace {
// Binds the values in order and steps the statement; answers the statement for rows, or none.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_stmt != nullptr; }
    Statement &bind(qint64 v)
    {
        // SQLite numbers parameters from 1, so the index is raised before use; the order of bind
        // calls must follow the question marks in the SQL.
        sqlite3_bind_int64(m_stmt, ++m_index, v);
        return *this;
    }
    Statement &bind(const QString &v)
    {
        const QByteArray u = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, needed because the UTF-8 buffer
        // dies when this call returns.
        sqlite3_bind_text(m_stmt, ++m_index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(const QByteArray &v)
    {
        sqlite3_bind_blob(m_stmt, ++m_index, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // A statement that failed to prepare reports SQLITE_ERROR here, so callers need no check of
    // their own after construction.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QByteArray blob(int col) const
    {
        // Copies the column, since SQLite's pointer holds only until the next step or the
        // finalize. Valid only after a step that gave SQLITE_ROW.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, col)), sqlite3_column_bytes(m_stmt, col));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_index = 0;
};
} // namespace

ServerDatabase::~ServerDatabase() { close(); }

bool ServerDatabase::open(const QString &path)
{
    std::lock_guard lock(m_mutex);
    if (m_db)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed to
        // free it.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The method services keep their tables in the same file over a connection of their own:
    // a write waits for theirs instead of failing.
    sqlite3_busy_timeout(m_db, 5000);
    return exec("PRAGMA journal_mode=WAL;")
        && exec("CREATE TABLE IF NOT EXISTS sessions (uid INTEGER NOT NULL, session_id TEXT NOT NULL,"
                " PRIMARY KEY (uid, session_id));")
        && exec("CREATE TABLE IF NOT EXISTS pushes (uid INTEGER NOT NULL, seq INTEGER NOT NULL, text BLOB NOT NULL,"
                " acked INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (uid, seq));")
        && exec("CREATE TABLE IF NOT EXISTS files (name TEXT PRIMARY KEY, uid INTEGER NOT NULL, size INTEGER NOT NULL,"
                " original_name TEXT NOT NULL, created INTEGER NOT NULL DEFAULT (strftime('%s','now')));");
}

void ServerDatabase::close()
{
    std::lock_guard lock(m_mutex);
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool ServerDatabase::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

// Takes no lock and needs an open handle: open() calls it with the mutex already held.
bool ServerDatabase::exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool ServerDatabase::addSession(qint64 uid, const QString &sessionId)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    Statement s(m_db, "INSERT OR REPLACE INTO sessions (uid, session_id) VALUES (?, ?)");
    return s.bind(uid).bind(sessionId).step() == SQLITE_DONE;
}

bool ServerDatabase::removeSession(qint64 uid, const QString &sessionId)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    Statement s(m_db, "DELETE FROM sessions WHERE uid = ? AND session_id = ?");
    // Also true when no row matched, as a DELETE that removes nothing still ends in SQLITE_DONE.
    return s.bind(uid).bind(sessionId).step() == SQLITE_DONE;
}

bool ServerDatabase::hasSession(qint64 uid, const QString &sessionId) const
{
    std::lock_guard lock(m_mutex);
    if (!m_db || uid <= 0 || sessionId.isEmpty())
        return false;
    Statement s(m_db, "SELECT 1 FROM sessions WHERE uid = ? AND session_id = ?");
    return s.bind(uid).bind(sessionId).step() == SQLITE_ROW;
}

std::optional<quint64> ServerDatabase::addPush(qint64 uid, const QByteArray &text)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    // With no rows MAX is NULL, which COALESCE turns into 0, so a user's first push gets 1. The
    // lock spans this read and the insert, so two threads cannot pick the same number.
    Statement next(m_db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM pushes WHERE uid = ?");
    if (next.bind(uid).step() != SQLITE_ROW)
        return std::nullopt;
    const quint64 seq = quint64(next.int64(0));
    Statement insert(m_db, "INSERT INTO pushes (uid, seq, text) VALUES (?, ?, ?)");
    if (insert.bind(uid).bind(qint64(seq)).bind(text).step() != SQLITE_DONE)
        return std::nullopt;
    return seq;
}

void ServerDatabase::ackPushes(qint64 uid, quint64 upToSeq)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    Statement s(m_db, "UPDATE pushes SET acked = 1 WHERE uid = ? AND seq <= ? AND acked = 0");
    s.bind(uid).bind(qint64(upToSeq)).step();
    // Delivered pushes are dropped, all but the newest, which keeps the user's numbering going.
    Statement prune(m_db, "DELETE FROM pushes WHERE uid = ? AND acked = 1"
                          " AND seq < (SELECT MAX(seq) FROM pushes WHERE uid = ?)");
    // With pushes 1, 2 and 3, acknowledging up to 2 deletes 1 and 2. Acknowledging 3 then marks it
    // but keeps it, since 3 is not below the maximum, and the next addPush gives 4.
    prune.bind(uid).bind(uid).step();
}

QList<ServerDatabase::Push> ServerDatabase::pendingPushes(qint64 uid) const
{
    std::lock_guard lock(m_mutex);
    QList<Push> out;
    if (!m_db)
        return out;
    Statement s(m_db, "SELECT seq, text FROM pushes WHERE uid = ? AND acked = 0 ORDER BY seq");
    s.bind(uid);
    while (s.step() == SQLITE_ROW)
        out.append({quint64(s.int64(0)), s.blob(1)});
    return out;
}

bool ServerDatabase::addFile(const QString &name, qint64 uid, quint64 size, const QString &originalName)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    // A name already present has its row replaced, owner included, and its created time is set
    // anew by the column's default.
    Statement s(m_db, "INSERT OR REPLACE INTO files (name, uid, size, original_name) VALUES (?, ?, ?, ?)");
    return s.bind(name).bind(uid).bind(qint64(size)).bind(originalName).step() == SQLITE_DONE;
}

std::optional<qint64> ServerDatabase::fileOwner(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    Statement s(m_db, "SELECT uid FROM files WHERE name = ?");
    if (s.bind(name).step() != SQLITE_ROW)
        return std::nullopt;
    return s.int64(0);
}

} // namespace lumora
