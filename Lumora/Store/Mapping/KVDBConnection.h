#pragma once

#include "KVDBBinding.h"
#include "KVDBSql.h"
#include "KVDBRow.h"
#include "KVDBValue.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// One connection to one database file. Every statement, and every transaction as a whole,
// runs under the connection's recursive mutex, so the store can be called from the main
// thread, the parser's queue and background queues at once.
class KVDBConnection {
public:
    using RowHandler = std::function<void(const KVDBRow &)>;

    // Opens (creating when missing) the file: the folder is made owner-only (0700), the file
    // is created owner-only (0600), and the journal is write-ahead. A file that cannot be
    // opened still gives a connection object, on which every statement fails. The file is
    // checked first (KVDBFileCheck): a damaged one is moved aside under a dated name with its
    // journals (never deleted), logged with SQLite's account of the damage, and a new, empty
    // file takes its place; when it cannot be moved, nothing is opened.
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
    // Rows changed by the last insert, update or delete on this connection.
    qint64 changes() const;

    // Runs the body in one transaction: committed when it answers true, rolled back when it
    // answers false or throws. Nested calls become savepoints of the outer transaction.
    bool runTransaction(const std::function<bool()> &body);
    // Runs the body in one read transaction: its reads see one state of the file. Inside a
    // transaction already, the body simply runs in it.
    bool runReadTransaction(const std::function<bool()> &body);
    bool inTransaction() const;

    // Creates the table with its key and indexes when missing, and adds the columns that a
    // table made by an older build lacks. False when any step fails.
    bool createTable(const QString &table, const KVDBSchema &schema);

    std::recursive_mutex &mutex() { return m_mutex; }

private:
    KVDBConnection() = default;
    SQLite::Statement *statement(const QString &sql);

    QString m_path;
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<SQLite::Database> m_db;
    struct SqlHash {
        size_t operator()(const QString &sql) const noexcept { return qHash(sql); }
    };
    std::unordered_map<QString, std::unique_ptr<SQLite::Statement>, SqlHash> m_statements;
    bool m_replacedDamagedFile = false;
    int m_transactionDepth = 0;
    int m_executing = 0; // statements running on this thread (handlers may run more)
};
