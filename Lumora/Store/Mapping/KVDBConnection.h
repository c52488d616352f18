#pragma once

#include "KVDBBinding.h"
#include "KVDBError.h"
#include "KVDBSql.h"
#include "KVDBRow.h"
#include "KVDBValue.h"

#include <QHashFunctions>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
} // namespace SQLite
struct sqlite3_stmt;

// The lock of a connection: recursive, and it tells whether another thread is waiting for it,
// so that a long transaction (a bulk batch of pushed messages) can end early for that thread.
class KVDBLock {
public:
    void lock()
    {
        if (m_mutex.try_lock())
            return;
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        m_mutex.lock();
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }
    bool othersWaiting() const { return m_waiting.load(std::memory_order_relaxed) > 0; }

private:
    std::recursive_mutex m_mutex;
    std::atomic<int> m_waiting{0};
};

// One connection to one database file. Every statement, and every transaction as a whole,
// runs under the connection's recursive mutex, so the store can be called from the main
// thread, the parser's queue and background queues at once.
//
// A statement that fails keeps its reason: it becomes the calling thread's lastError() and is
// logged once, here, with the statement but none of its values. Callers act on the answer
// (false, no rows) and ask lastError() when they need the reason.
class KVDBConnection {
public:
    using RowHandler = std::function<void(const KVDBRow &)>;

    // Opens (creating when missing) the file: the folder is made owner-only (0700), the file
    // is created owner-only (0600), and the journal is write-ahead. A file that cannot be
    // opened still gives a connection object, on which every statement fails; the reason is
    // logged and is the opening thread's lastError(). The file is checked first (KVDBFileCheck):
    // a damaged one (an empty one too: an opening leaves at least the first page) is moved aside
    // under a dated name with its journals (never deleted), logged with SQLite's account of the
    // damage, and a new, empty file takes its place; when it cannot be moved, nothing is opened.
    static std::shared_ptr<KVDBConnection> open(const QString &path);
    // Whether open() found the file damaged and put an empty one in its place.
    bool replacedDamagedFile() const { return m_replacedDamagedFile; }
    ~KVDBConnection();
    KVDBConnection(const KVDBConnection &) = delete;
    KVDBConnection &operator=(const KVDBConnection &) = delete;

    QString path() const { return m_path; }
    bool isOpen() const;
    // Closes the file; later statements fail. Waits for a statement or transaction running on
    // another thread.
    void close();

    // Runs one statement with its bound values; rows go to the handler. False on any error.
    bool execute(const QString &sql, const QList<KVDBValue> &values = {}, const RowHandler &onRow = {});
    // The same for a statement made once where it is written: prepared on its first run on this
    // connection and found again by its number.
    bool execute(const KVDBStatement &statement, const QList<KVDBValue> &values = {}, const RowHandler &onRow = {});
    // Rows changed by the last insert, update or delete on this connection.
    qint64 changes() const;

    // Runs the body in one transaction: committed when it answers true and none of its own
    // statements failed, rolled back otherwise (or when it throws). Nested calls become
    // savepoints of the outer transaction; a nested transaction that rolls back tells its
    // body's caller by answering false, and does not by itself roll back the outer one.
    // Without logFailures, the failures inside are kept as lastError() but not logged: for a
    // first attempt that the caller repeats in smaller steps when it fails (the repeat logs
    // what fails again).
    bool runTransaction(const std::function<bool()> &body, bool logFailures = true);
    // Runs the body inside a transaction: the calling thread's own when one is open (no
    // savepoint: a statement of the body that fails fails that transaction), else a new one as
    // runTransaction. For the read-modify-writes of one row, which need the connection to
    // themselves but no rollback of their own.
    bool runInTransaction(const std::function<bool()> &body);
    // Runs the body in one read transaction: its reads see one state of the file. Inside a
    // transaction already, the body simply runs in it.
    bool runReadTransaction(const std::function<bool()> &body);
    bool inTransaction() const;

    // Creates the table with its key and indexes when missing, and adds the columns that a
    // table made by an older build lacks. False when any step fails.
    bool createTable(const QString &table, const KVDBSchema &schema);

    // The last failure of a statement that the calling thread ran on this connection (kept
    // until its next failure); invalid when it has had none.
    KVDBError lastError() const;

    KVDBLock &mutex() { return m_mutex; }
    // Whether another thread waits for the connection while this one holds it.
    bool othersWaiting() const { return m_mutex.othersWaiting(); }

private:
    KVDBConnection() = default;
    struct Finalize {
        void operator()(sqlite3_stmt *statement) const;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalize>;
    // The prepared statement of a text (nullptr with the reason kept when it cannot be prepared).
    sqlite3_stmt *statement(const QString &sql);
    sqlite3_stmt *statement(const KVDBStatement &statement);
    sqlite3_stmt *prepare(const QString &sql);
    bool run(sqlite3_stmt *statement, const QString &sql, const QList<KVDBValue> &values, const RowHandler &onRow);
    // Keeps the error as the calling thread's last one, logs it, and marks the transaction level
    // in hand as failed. The mutex is held.
    void fail(const KVDBError &error);

    QString m_path;
    mutable KVDBLock m_mutex;
    std::unique_ptr<SQLite::Database> m_db;
    struct SqlHash {
        size_t operator()(const QString &sql) const noexcept { return qHash(sql); }
    };
    std::unordered_map<QString, StatementPtr, SqlHash> m_statements; // texts built by the caller
    std::vector<StatementPtr> m_slotStatements;                       // by KVDBStatement::slot()
    // UTF-8 of the texts bound to the statement running at each depth (a row handler may run
    // another): kept between calls, so binding texts allocates nothing once it has grown.
    std::vector<std::string> m_textBuffers;
    bool m_replacedDamagedFile = false;
    int m_transactionDepth = 0;
    int m_quietDepth = 0;            // failures are not logged while above 0 (transaction thread)
    std::vector<char> m_levelFailed; // per open transaction level: one of its statements failed
    int m_executing = 0; // statements running on this thread (handlers may run more)
    std::unordered_map<std::thread::id, KVDBError> m_lastErrors;
};
