#include "KVDBConnection.h"

#include "KVDBFileCheck.h"
#include "KVLog.h"

#include <platform/Paths.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <QSet>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Statements prepared once and kept; the SQL texts come from the code, so their number is
// small. The bound keeps a mistake from growing the cache without end.
constexpr size_t kStatementCacheLimit = 256;

// Resets a statement when leaving the scope, so that no read stays open on the file and no
// bound text points into a buffer that the next statement reuses. Every value is NULL again
// afterwards, so a run binds only the values that are not.
struct ResetOnExit {
    sqlite3_stmt *statement;
    ~ResetOnExit()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

KVDBError errorOf(sqlite3 *db, int code, const QString &statement)
{
    return KVDBError(code & 0xff, sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)), statement);
}

// A read of many rows makes many small records, which the caller frees soon after. By default
// glibc hands the freed top of the heap back to the system after each such read, and the next
// read takes every page back through a page fault, which costs more than the read itself. Freed
// memory up to this much is kept for the next read; more is handed back as before.
constexpr int kKeptFreeMemory = 16 * 1024 * 1024;

void keepFreedMemoryForTheNextRead()
{
    static const bool done = [] {
        // Fixing the trim threshold also fixes the mmap threshold, at glibc's default: large
        // blocks (pictures) still go straight back to the system when freed.
        mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
        return true;
    }();
    (void)done;
}

// SQLite sets aside room for 20 pages of each connection's cache when it first reads (about
// 87 KB a file), whether or not the file has that many; without it pages are taken one at a
// time as they are read, as every page past the twentieth is anyway. The setting holds only
// when made before SQLite starts, so it is made as this library loads.
const bool g_noPagesSetAside = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;

KVDBError errorOf(const SQLite::Exception &e, const QString &statement)
{
    return KVDBError(e.getErrorCode(), e.getExtendedErrorCode(), QString::fromUtf8(e.what()), statement);
}

// Statements past this number are not kept by number (a statement object made per call, by
// mistake): they go through the text cache and its bound instead.
constexpr int kSlotLimit = 4096;

} // namespace

QString KVDBError::text() const
{
    QString out = QStringLiteral("%1 (code %2/%3)").arg(m_message).arg(m_code).arg(m_extendedCode);
    if (!m_statement.isEmpty())
        out += QStringLiteral(" in: ") + m_statement;
    return out;
}

qint64 KVDBRow::int64(int column) const { return has(column) ? sqlite3_column_int64(m_statement, column) : 0; }

double KVDBRow::real(int column) const { return has(column) ? sqlite3_column_double(m_statement, column) : 0.0; }

QString KVDBRow::text(int column) const
{
    if (!has(column))
        return {};
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!t)
        return {};
    return QString::fromUtf8(t, sqlite3_column_bytes(m_statement, column));
}

void KVDBRow::readCells(void *record, const KVDBCell *cells, int from, int to) const
{
    if (from < to && !has(from, to))
        return;
    char *const base = static_cast<char *>(record);
    sqlite3_stmt *const st = m_statement;
    for (int i = from; i < to; ++i) {
        char *const field = base + cells[i].offset;
        switch (cells[i].kind) {
        case KVDBCellKind::Other: break;
        case KVDBCellKind::Bool: *reinterpret_cast<bool *>(field) = sqlite3_column_int64(st, i) != 0; break;
        case KVDBCellKind::Int32: {
            const auto low = quint32(quint64(sqlite3_column_int64(st, i)));
            std::memcpy(field, &low, sizeof low);
            break;
        }
        case KVDBCellKind::Int64: {
            const qint64 v = sqlite3_column_int64(st, i);
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case KVDBCellKind::Real: {
            const double v = sqlite3_column_double(st, i);
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case KVDBCellKind::Text: *reinterpret_cast<QString *>(field) = text(i); break;
        }
    }
}

QByteArray KVDBRow::blob(int column) const
{
    if (!has(column) || sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return {};
    const void *b = sqlite3_column_blob(m_statement, column);
    return QByteArray(static_cast<const char *>(b), sqlite3_column_bytes(m_statement, column));
}

QByteArrayView KVDBRow::bytes(int column) const
{
    if (!has(column))
        return {};
    const void *b = sqlite3_column_blob(m_statement, column);
    return QByteArrayView(static_cast<const char *>(b), b ? sqlite3_column_bytes(m_statement, column) : 0);
}

KVDBValue KVDBRow::value(int column) const
{
    if (!has(column))
        return {};
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER: return KVDBValue(static_cast<qint64>(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT: return KVDBValue(sqlite3_column_double(m_statement, column));
    case SQLITE_TEXT: return KVDBValue(text(column));
    case SQLITE_BLOB: return KVDBValue::blob(blob(column));
    default: return {};
    }
}

std::shared_ptr<KVDBConnection> KVDBConnection::open(const QString &path)
{
    keepFreedMemoryForTheNextRead();
    std::shared_ptr<KVDBConnection> connection(new KVDBConnection);
    connection->m_path = path;
    std::lock_guard lock(connection->m_mutex);
    const QFileInfo info(path);
    if (!platform::Paths::ensureFolder(info.absolutePath())) {
        connection->fail(KVDBError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, QStringLiteral("the folder cannot be made"), {}));
        return connection;
    }
    const QByteArray native = QFile::encodeName(path);
    // Creates the file owner-only before SQLite does (its journal files take the same mode)
    // and opens it; empty with the reason when the file cannot be made.
    const auto openFile = [&native](QString &failure) -> std::unique_ptr<SQLite::Database> {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            failure = QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        ::close(fd);
        // Every use of the connection holds m_mutex, so SQLite's own per-call locking is not needed.
        return std::make_unique<SQLite::Database>(native.toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 5000);
    };
    try {
        // Every file this opening leaves holds at least its first page, so an empty one was cut
        // (or its first opening ended before any write, when nothing is lost by setting it aside
        // either). Its write-ahead log may still hold the pages: then it is checked as it stands.
        const QFileInfo wal(path + QStringLiteral("-wal"));
        const bool emptied = info.isFile() && info.size() == 0 && !(wal.isFile() && wal.size() > 0);
        const bool existed = info.isFile() && !emptied;
        QString failure;
        auto db = openFile(failure);
        // A damaged file is set aside (never deleted: what it holds may be recoverable) and an
        // empty one takes its place; whoever refills the store asks replacedDamagedFile(). The
        // check runs on this connection before anything is written through it: a second
        // connection for it alone would read the schema again and, as the file's last
        // connection, checkpoint and delete its write-ahead log on closing (synced writes).
        if (db && (existed || emptied)) {
            const std::optional<QString> damage =
                emptied ? std::optional<QString>(QStringLiteral("the file is empty")) : KVDBFileCheck::damageOf(db->getHandle());
            if (damage) {
                db.reset();
                const QString aside = platform::Paths::moveAside(
                    path, {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")});
                if (aside.isEmpty()) {
                    KVLogError(QStringLiteral("Store_Error = the database %1 is damaged (%2) and could not be moved aside")
                                   .arg(path, *damage));
                    return connection;
                }
                KVLogError(QStringLiteral("Store_Error = the database %1 is damaged (%2): moved aside to %3, an empty one takes its place")
                               .arg(path, *damage, aside));
                connection->m_replacedDamagedFile = true;
                db = openFile(failure);
            }
        }
        if (!db) {
            connection->fail(KVDBError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, failure, {}));
            return connection;
        }
        db->exec("PRAGMA journal_mode=WAL");
        db->exec("PRAGMA synchronous=NORMAL");
        // Savepoints (a nested transaction, one per pushed message in a bulk batch) keep the
        // pages they change in a statement journal; in memory it costs no temporary file.
        db->exec("PRAGMA temp_store=MEMORY");
        connection->m_db = std::move(db);
    } catch (const SQLite::Exception &e) {
        connection->fail(errorOf(e, QStringLiteral("open")));
    }
    return connection;
}

KVDBConnection::~KVDBConnection() { close(); }

bool KVDBConnection::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

void KVDBConnection::close()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    m_statements.clear();
    m_slotStatements.clear();
    try {
        m_db->exec("PRAGMA optimize");
    } catch (...) {
    }
    m_db.reset();
    m_transactionDepth = 0;
    m_levelFailed.clear();
}

void KVDBConnection::Finalize::operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }

sqlite3_stmt *KVDBConnection::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *made = nullptr;
    const int rc = sqlite3_prepare_v3(m_db->getHandle(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &made, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(made);
        fail(errorOf(m_db->getHandle(), rc, sql));
        return nullptr;
    }
    return made;
}

sqlite3_stmt *KVDBConnection::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second.get();
    if (m_statements.size() >= kStatementCacheLimit && m_executing == 1)
        m_statements.clear();
    sqlite3_stmt *made = prepare(sql);
    if (made)
        m_statements.emplace(sql, StatementPtr(made));
    return made;
}

sqlite3_stmt *KVDBConnection::statement(const KVDBStatement &statement)
{
    const int slot = statement.slot();
    if (slot >= kSlotLimit)
        return this->statement(statement.sql());
    if (size_t(slot) >= m_slotStatements.size())
        m_slotStatements.resize(size_t(slot) + 1);
    StatementPtr &kept = m_slotStatements[size_t(slot)];
    if (!kept)
        kept.reset(prepare(statement.sql()));
    return kept.get();
}

KVDBError KVDBConnection::lastError() const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lastErrors.find(std::this_thread::get_id());
    return it == m_lastErrors.end() ? KVDBError() : it->second;
}

void KVDBConnection::fail(const KVDBError &error)
{
    m_lastErrors[std::this_thread::get_id()] = error;
    if (!m_levelFailed.empty())
        m_levelFailed.back() = 1;
    if (m_quietDepth == 0)
        KVLogError(QStringLiteral("Store_Error = %1: %2").arg(QFileInfo(m_path).fileName(), error.text()));
}

namespace {
// Counts the statements running on this thread for the scope (a row handler may run more).
struct Depth {
    int &depth;
    explicit Depth(int &d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
};
} // namespace

bool KVDBConnection::execute(const QString &sql, const QList<KVDBValue> &values, const RowHandler &onRow)
{
    std::lock_guard lock(m_mutex);
    if (!m_db) {
        fail(KVDBError(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("the database is not open"), sql));
        return false;
    }
    Depth depth(m_executing);
    sqlite3_stmt *st = statement(sql);
    return st && run(st, sql, values, onRow);
}

bool KVDBConnection::execute(const KVDBStatement &statement, const QList<KVDBValue> &values, const RowHandler &onRow)
{
    std::lock_guard lock(m_mutex);
    if (!m_db) {
        fail(KVDBError(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("the database is not open"), statement.sql()));
        return false;
    }
    Depth depth(m_executing);
    sqlite3_stmt *st = this->statement(statement);
    return st && run(st, statement.sql(), values, onRow);
}

bool KVDBConnection::run(sqlite3_stmt *st, const QString &sql, const QList<KVDBValue> &values, const RowHandler &onRow)
{
    ResetOnExit reset{st};
    sqlite3 *db = m_db->getHandle();
    // A value missing would be bound NULL without a word, one too many not at all: the run
    // fails instead, before anything is stepped.
    const int parameters = sqlite3_bind_parameter_count(st);
    if (values.size() != parameters) {
        fail(KVDBError(SQLITE_RANGE, SQLITE_RANGE,
                       QStringLiteral("%1 values given for %2 parameters").arg(values.size()).arg(parameters), sql));
        return false;
    }
    // Texts are converted to UTF-8 once, into this depth's buffer, which SQLite reads in place
    // (no copy of its own): sized for all of them first, so that it does not move while bound.
    const size_t level = size_t(m_executing - 1);
    if (m_textBuffers.size() <= level)
        m_textBuffers.resize(level + 1);
    std::string &buffer = m_textBuffers[level];
    qsizetype needed = 0;
    for (const KVDBValue &v : values) {
        if (const QString *text = v.textData())
            needed += text->size() * 3;
    }
    if (buffer.size() < size_t(needed))
        buffer.resize(size_t(needed));
    // Stateless, so one encoder per thread serves every call (making one costs more than a
    // short text's conversion).
    thread_local QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char *const start = buffer.data();
    char *next = start;
    for (int i = 0; i < values.size(); ++i) {
        const KVDBValue &value = values[i];
        const int index = i + 1;
        int rc = SQLITE_OK;
        switch (value.type()) {
        case KVDBValue::Type::Null: break; // every value is NULL after the reset of the last run (and when new)
        case KVDBValue::Type::Integer: rc = sqlite3_bind_int64(st, index, value.toInt64()); break;
        case KVDBValue::Type::Real: rc = sqlite3_bind_double(st, index, value.toDouble()); break;
        case KVDBValue::Type::Text: {
            char *end = toUtf8.appendToBuffer(next, *value.textData());
            rc = sqlite3_bind_text(st, index, next, int(end - next), SQLITE_STATIC);
            next = end;
            break;
        }
        case KVDBValue::Type::Blob: {
            // The value in the list holds the bytes for the whole run.
            const QByteArray *bytes = value.blobData();
            rc = sqlite3_bind_blob(st, index, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            fail(errorOf(db, rc, sql));
            return false;
        }
    }
    const int columns = onRow ? sqlite3_column_count(st) : 0;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            if (onRow) {
                const KVDBRow row(st, columns);
                onRow(row);
                if (row.missed()) {
                    fail(KVDBError(SQLITE_RANGE, SQLITE_RANGE,
                                   QStringLiteral("the row was read at column %1 of a result of %2 columns")
                                       .arg(row.missedColumn())
                                       .arg(columns),
                                   sql));
                    return false;
                }
            }
            continue;
        }
        if (rc == SQLITE_DONE)
            return true;
        fail(errorOf(db, rc, sql));
        return false;
    }
}

qint64 KVDBConnection::changes() const
{
    std::lock_guard lock(m_mutex);
    return m_db ? m_db->getChanges() : 0;
}

bool KVDBConnection::inTransaction() const
{
    std::lock_guard lock(m_mutex);
    return m_transactionDepth > 0;
}

bool KVDBConnection::runInTransaction(const std::function<bool()> &body)
{
    std::lock_guard lock(m_mutex);
    // A transaction holds the mutex from its start to its end, so one that is open now is this
    // thread's own.
    if (m_transactionDepth > 0)
        return body();
    return runTransaction(body);
}

bool KVDBConnection::runTransaction(const std::function<bool()> &body, bool logFailures)
{
    std::lock_guard lock(m_mutex);
    struct Quiet {
        int &depth;
        const bool on;
        Quiet(int &d, bool quiet) : depth(d), on(quiet) { depth += on ? 1 : 0; }
        ~Quiet() { depth -= on ? 1 : 0; }
    } quiet(m_quietDepth, !logFailures);
    if (!m_db)
        return false;
    const bool outer = m_transactionDepth == 0;
    // The statements of each level, made once: a bulk batch opens a savepoint per message.
    struct Level {
        QString begin, release, rollbackTo;
    };
    static const std::vector<Level> levels = [] {
        std::vector<Level> out;
        for (int depth = 0; depth < 8; ++depth) {
            const QString name = QStringLiteral("kvdb_%1").arg(depth);
            out.push_back({QStringLiteral("SAVEPOINT ") + name, QStringLiteral("RELEASE ") + name,
                           QStringLiteral("ROLLBACK TO ") + name});
        }
        return out;
    }();
    const Level level = size_t(m_transactionDepth) < levels.size()
                            ? levels[size_t(m_transactionDepth)]
                            : Level{QStringLiteral("SAVEPOINT kvdb_%1").arg(m_transactionDepth),
                                    QStringLiteral("RELEASE kvdb_%1").arg(m_transactionDepth),
                                    QStringLiteral("ROLLBACK TO kvdb_%1").arg(m_transactionDepth)};
    if (!execute(outer ? QStringLiteral("BEGIN IMMEDIATE") : level.begin))
        return false;
    ++m_transactionDepth;
    m_levelFailed.push_back(0);
    auto rollback = [&] {
        if (outer) {
            execute(QStringLiteral("ROLLBACK"));
        } else {
            execute(level.rollbackTo);
            execute(level.release);
        }
    };
    auto leaveLevel = [&] {
        if (m_levelFailed.empty()) // the body closed the connection
            return true;
        const bool failed = m_levelFailed.back() != 0;
        m_levelFailed.pop_back();
        --m_transactionDepth;
        return failed;
    };
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        leaveLevel();
        rollback();
        throw;
    }
    // A statement of this level that failed is never committed, whatever the body answered.
    if (leaveLevel())
        ok = false;
    if (!m_db) // closed by the body
        return false;
    if (ok)
        ok = execute(outer ? QStringLiteral("COMMIT") : level.release);
    if (!ok)
        rollback();
    return ok;
}

bool KVDBConnection::runReadTransaction(const std::function<bool()> &body)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    if (m_transactionDepth > 0)
        return body();
    if (!execute(QStringLiteral("BEGIN DEFERRED")))
        return false;
    ++m_transactionDepth;
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        --m_transactionDepth;
        execute(QStringLiteral("ROLLBACK"));
        throw;
    }
    --m_transactionDepth;
    if (!m_db)
        return false;
    // Nothing was written: ending the transaction only lets go of the snapshot.
    const bool ended = execute(QStringLiteral("COMMIT"));
    if (!ended)
        execute(QStringLiteral("ROLLBACK"));
    return ok && ended;
}

bool KVDBConnection::createTable(const QString &table, const KVDBSchema &schema)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    return runTransaction([&] {
        QStringList defs;
        for (const auto &c : schema.columns) {
            QString def = kvdb_quote(c.name) + QLatin1Char(' ') + kvdb_declaredType(c.kind);
            if (c.primaryKey)
                def += QStringLiteral(" PRIMARY KEY");
            defs.append(def);
        }
        if (!schema.constraintKeys.isEmpty()) {
            QStringList keys;
            for (const auto &k : schema.constraintKeys)
                keys.append(kvdb_quote(k));
            QString constraint;
            if (!schema.constraintName.isEmpty())
                constraint = QStringLiteral("CONSTRAINT ") + kvdb_quote(schema.constraintName) + QLatin1Char(' ');
            defs.append(constraint + QStringLiteral("PRIMARY KEY(") + keys.join(QLatin1Char(',')) + QLatin1Char(')'));
        }
        if (!execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kvdb_quote(table) + QStringLiteral(" (")
                     + defs.join(QStringLiteral(", ")) + QLatin1Char(')')))
            return false;

        // A table left by an older build: add the columns it lacks, in declaration order.
        QSet<QString> existing;
        bool isTable = false;
        if (!execute(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {table},
                     [&](const KVDBRow &row) { isTable = isTable || row.value(0).toString() == QLatin1String("table"); }))
            return false;
        if (!isTable)
            return false; // the name is taken by a view or an index
        if (!execute(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table},
                     [&](const KVDBRow &row) { existing.insert(row.value(0).toString()); }))
            return false;
        for (const auto &c : schema.columns) {
            if (existing.contains(c.name))
                continue;
            if (!execute(QStringLiteral("ALTER TABLE ") + kvdb_quote(table) + QStringLiteral(" ADD COLUMN ")
                         + kvdb_quote(c.name) + QLatin1Char(' ') + kvdb_declaredType(c.kind)))
                return false;
        }
        for (const auto &index : schema.indexes) {
            QStringList cols;
            for (const auto &c : index.columns)
                cols.append(kvdb_quote(c));
            if (!execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + kvdb_quote(table + index.suffix)
                         + QStringLiteral(" ON ") + kvdb_quote(table) + QLatin1Char('(') + cols.join(QLatin1Char(','))
                         + QLatin1Char(')')))
                return false;
        }
        return true;
    });
}
