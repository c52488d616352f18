#include "ServiceDatabase.h"

#include "ServerSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <utility>

namespace lumora {

namespace {
Q_LOGGING_CATEGORY(lcServiceDb, "lumora.server.db")

// Checks a store file with content before anything opens it for writing (the first read-write
// connection sets the log mode, and a write on a damaged page spreads the damage): read-only,
// SQLite's quick_check (every page's structure, without comparing the indexes to their tables),
// stopped at the budget so a very large file still starts. Answers what is wrong; empty: sound,
// or sound as far as the budget went (logged).
QString damageOf(const QString &path, qint64 budgetMs)
{
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY, 5000);
        using Steady = std::chrono::steady_clock;
        Steady::time_point until = Steady::now() + std::chrono::milliseconds(budgetMs);
        sqlite3_progress_handler(
            db.getHandle(), 10000, [](void *at) { return Steady::now() > *static_cast<Steady::time_point *>(at) ? 1 : 0; }, &until);
        QStringList found;
        bool cut = false;
        try {
            SQLite::Statement check(db, "PRAGMA quick_check(8)");
            while (check.executeStep()) {
                const QString line = QString::fromUtf8(check.getColumn(0).getText());
                if (line != QLatin1String("ok"))
                    found << line;
            }
        } catch (const SQLite::Exception &e) {
            if (e.getErrorCode() != SQLITE_INTERRUPT)
                throw;
            cut = true;
        }
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
        if (!found.isEmpty())
            return found.join(QStringLiteral("; "));
        if (cut)
            qCWarning(lcServiceDb).noquote() << QStringLiteral("the database %1 was checked for %2 s without a fault found; the rest "
                                                               "of it is checked as it is read")
                                                    .arg(path)
                                                    .arg(budgetMs / 1000.0);
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}
} // namespace

// Log pages after which the checkpointer is woken (SQLite's own default), and after which a
// writer copies them itself: a bound on the log should the checkpointer fall behind.
constexpr int kCheckpointPages = 1000;
constexpr int kWriterCheckpointPages = 16 * kCheckpointPages;

class ServiceDatabase::Checkpointer {
public:
    explicit Checkpointer(std::string path) : m_path(std::move(path)), m_thread([this] { loop(); }) {}
    ~Checkpointer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // SQLite calls it on the committing thread after each commit, with the log's length.
    static int afterCommit(void *self, sqlite3 *db, const char *, int pages)
    {
        if (pages >= kWriterCheckpointPages)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        else if (pages >= kCheckpointPages)
            static_cast<Checkpointer *>(self)->request();
        return SQLITE_OK;
    }

private:
    void request()
    {
        {
            std::lock_guard lock(m_mutex);
            m_wanted = true;
        }
        m_wake.notify_one();
    }

    // The checkpointer's thread: one passive checkpoint per wake-up (it never waits for a
    // reader or a writer, and copies what it can).
    void loop()
    {
        std::unique_ptr<SQLite::Database> db;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_wanted || m_stop; });
                if (m_stop)
                    return;
                m_wanted = false;
            }
            try {
                if (!db) {
                    db = std::make_unique<SQLite::Database>(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 5000);
                    // A connection knows of the log only once it has read the file.
                    db->exec("PRAGMA journal_mode=WAL");
                }
                const int rc = sqlite3_wal_checkpoint_v2(db->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                if (rc != SQLITE_OK && rc != SQLITE_BUSY && !m_failed) {
                    m_failed = true; // told once: a writer checkpoints itself past the bound
                    qCWarning(lcServiceDb).noquote() << "cannot checkpoint the database -" << sqlite3_errstr(rc);
                }
            } catch (const std::exception &e) {
                if (!m_failed) {
                    m_failed = true;
                    qCWarning(lcServiceDb).noquote() << "cannot checkpoint the database -" << e.what();
                }
            }
        }
    }

    const std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false; // guarded by m_mutex
    bool m_stop = false;   // guarded by m_mutex
    bool m_failed = false; // the checkpointer's thread's own
    std::thread m_thread;  // last: starts once the rest is made
};

thread_local ServiceDatabase::Lent ServiceDatabase::s_lent;

ServiceDatabase::ServiceDatabase() = default;

ServiceDatabase::ServiceDatabase(const QString &path) { open(path); }

ServiceDatabase::~ServiceDatabase() = default;

QString ServiceDatabase::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error.isEmpty() && !m_open.load() ? QStringLiteral("the database is not open") : m_error;
}

QString ServiceDatabase::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

bool ServiceDatabase::open(const QString &path)
{
    std::lock_guard lock(m_mutex);
    if (m_tried)
        return m_open.load();
    m_tried = true;
    m_path = path;
    if (path != QLatin1String(kInMemory)) {
        const QFileInfo file(path);
        if (!file.exists()) {
            qCInfo(lcServiceDb).noquote() << QStringLiteral("no database at %1: a new store is made there").arg(path);
        } else if (file.size() == 0) {
            qCWarning(lcServiceDb).noquote()
                << QStringLiteral("the database %1 is an empty file (0 bytes): it is started as a new store").arg(path);
        } else if (const QString damage = damageOf(path, kCheckBudgetMs); !damage.isEmpty()) {
            // Told by the caller that opens it (the server's start), once.
            m_error = QStringLiteral("cannot open the database %1: it is damaged (%2); refusing to start on it, and nothing "
                                     "was written to it: restore it from a copy, or move it aside to start a new store")
                          .arg(path, damage);
            return false;
        }
        m_checkpointer = std::make_unique<Checkpointer>(path.toStdString());
    }
    QString error;
    auto first = connect(&error);
    if (first) {
        if (!ServerSchema::upgrade(first->database(), &error))
            first.reset();
    }
    if (!first) {
        // Told by the caller that opens it (the server's start), once.
        m_error = QStringLiteral("cannot open the database %1: %2").arg(path, error);
        return false;
    }
    if (path == QLatin1String(kInMemory))
        m_shared = std::move(first);
    else
        m_connections.emplace(std::this_thread::get_id(), std::move(first));
    m_open = true;
    return true;
}

std::unique_ptr<ServiceDatabase::Connection> ServiceDatabase::connect(QString *error) const
{
    try {
        if (m_path == QLatin1String(kInMemory))
            return std::unique_ptr<Connection>(
                new Connection(std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)));
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Each connection is used by one thread at a time (this layer sees to it).
        auto db = std::make_unique<SQLite::Database>(m_path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 5000);
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        db->exec("PRAGMA journal_mode=WAL");
        // A commit is in the log file when it returns, so a killed process loses nothing it
        // acknowledged; the log reaches the disk itself with the checkpoints.
        db->exec("PRAGMA synchronous=NORMAL");
        // In place of SQLite's checkpoints on the committing thread.
        sqlite3_wal_hook(db->getHandle(), &Checkpointer::afterCommit, m_checkpointer.get());
        return std::unique_ptr<Connection>(new Connection(std::move(db)));
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

ServiceDatabase::Connection *ServiceDatabase::connection()
{
    std::lock_guard lock(m_mutex);
    if (!m_open.load())
        return nullptr;
    if (m_shared)
        return m_shared.get();
    auto &slot = m_connections[std::this_thread::get_id()];
    if (!slot) {
        QString error;
        slot = connect(&error);
        if (!slot) {
            m_connections.erase(std::this_thread::get_id());
            // Told by the run() that needed it.
            m_error = QStringLiteral("cannot open another connection to the database: %1").arg(error);
            return nullptr;
        }
    }
    return slot.get();
}

ServiceDatabase::Connection *ServiceDatabase::writersConnection()
{
    std::lock_guard lock(m_mutex);
    if (!m_open.load())
        return nullptr;
    if (m_shared)
        return m_shared.get();
    if (!m_writers) {
        QString error;
        m_writers = connect(&error);
        if (!m_writers) {
            m_error = QStringLiteral("cannot open the writers' connection to the database: %1").arg(error);
            return nullptr;
        }
    }
    return m_writers.get();
}

ServiceDatabase::KeptStatement ServiceDatabase::Connection::statement(const std::string &sql)
{
    auto &slot = m_statements[sql];
    if (!slot) {
        try {
            slot.reset(new KeptStatement::Slot{SQLite::Statement(*m_db, sql)});
        } catch (const std::exception &e) {
            m_statements.erase(sql); // a text that does not prepare is not kept
            throw StatementError(e.what(), sql);
        }
    }
    if (slot->lent) // prepared before, so it prepares again
        return KeptStatement(this, std::make_unique<SQLite::Statement>(*m_db, sql));
    slot->lent = true;
    return KeptStatement(this, slot.get());
}

void ServiceDatabase::Connection::noteFailing(const std::string &sql, bool stepFailed)
{
    if (m_failingSql.empty() || (stepFailed && !m_failingStepFailed)) {
        m_failingSql = sql;
        m_failingStepFailed = stepFailed;
    }
}

std::string ServiceDatabase::Connection::takeFailing()
{
    m_failingStepFailed = false;
    return std::exchange(m_failingSql, {});
}

ServiceDatabase::KeptStatement::KeptStatement(Connection *owner, Slot *slot)
    : m_owner(owner), m_exceptionsAtLoan(std::uncaught_exceptions()), m_slot(slot), m_statement(&slot->statement)
{
}

ServiceDatabase::KeptStatement::KeptStatement(Connection *owner, std::unique_ptr<SQLite::Statement> own)
    : m_owner(owner), m_exceptionsAtLoan(std::uncaught_exceptions()), m_own(std::move(own)), m_statement(m_own.get())
{
}

ServiceDatabase::KeptStatement::KeptStatement(KeptStatement &&other) noexcept
    : m_owner(other.m_owner), m_exceptionsAtLoan(other.m_exceptionsAtLoan), m_slot(std::exchange(other.m_slot, nullptr)),
      m_own(std::move(other.m_own)), m_statement(std::exchange(other.m_statement, nullptr))
{
}

ServiceDatabase::KeptStatement::~KeptStatement()
{
    if (!m_statement)
        return; // moved from
    // SQLite's reset answers the error of the statement's last step, if it failed; the step
    // told it already, so it serves only to name the statement a failing run came from.
    const int lastStep = m_statement->tryReset();
    if (m_owner && std::uncaught_exceptions() > m_exceptionsAtLoan)
        m_owner->noteFailing(m_statement->getQuery(), lastStep != SQLITE_OK);
    if (!m_slot)
        return;
    m_slot->statement.clearBindings(); // SQLite's clearing always succeeds
    m_slot->lent = false;
}

void ServiceDatabase::checkParameters(const SQLite::Statement &s, int values)
{
    const int parameters = s.getBindParameterCount();
    if (parameters != values)
        throw StatementError(std::to_string(values) + " values given for " + std::to_string(parameters) + " parameters",
                         s.getQuery());
}

void ServiceDatabase::logFailure(const char *what, const QString &reason, const std::string &sql)
{
    if (sql.empty())
        qCWarning(lcServiceDb).noquote() << "cannot" << what << "-" << reason;
    else
        qCWarning(lcServiceDb).noquote() << "cannot" << what << "-" << reason << "in:" << QString::fromStdString(sql);
}

} // namespace lumora
