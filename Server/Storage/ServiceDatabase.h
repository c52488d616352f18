#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lumora {

// The server's one storage layer: its SQLite file, brought to the schema this server knows
// (ServerSchema) when opened, and a connection for each thread that uses it (write-ahead log,
// so readers never wait for a writer, and a writer waits for another instead of failing).
// Stores of the services (ServerDatabase, MessageStore, SignInStore, ...) sit on it and keep
// SQLite out of their interfaces. Every value is a bound parameter.
//
//   bool ok = db.run("store a user", [&](ServiceDatabase::Connection &c) {
//       auto s = c.statement("INSERT INTO users (phone) VALUES (?)");
//       ServiceDatabase::bindAll(*s, phone);
//       s->exec();
//   });
//
// The work may also take the SQLite::Database itself (a statement prepared for that use only).
// A run that binds a statement with more or fewer values than it has parameters, or reads a
// column its result does not have, fails: its failure, like every other inside a run, is logged
// with the text of the statement it came from.
//
// Safe from any thread; run() on one thread may nest. kInMemory opens a private database in
// memory (one connection shared by all threads, taken in turn), for services made without a file.
class ServiceDatabase {
public:
    static constexpr const char *kInMemory = ":memory:";

    // A statement that does not prepare, or given values that do not fit it: what was wrong,
    // and the statement's text.
    class StatementError : public std::runtime_error {
    public:
        StatementError(const std::string &what, std::string sql) : std::runtime_error(what), m_sql(std::move(sql)) {}
        const std::string &sql() const { return m_sql; }

    private:
        std::string m_sql;
    };

    class Connection;
    // A statement of a connection's own, lent for one use: reset and its values cleared when
    // the loan ends, so an unfinished read holds no snapshot of the database past it.
    class KeptStatement {
    public:
        KeptStatement(KeptStatement &&other) noexcept;
        KeptStatement(const KeptStatement &) = delete;
        KeptStatement &operator=(const KeptStatement &) = delete;
        KeptStatement &operator=(KeptStatement &&) = delete;
        ~KeptStatement();
        SQLite::Statement &operator*() const { return *m_statement; }
        SQLite::Statement *operator->() const { return m_statement; }

    private:
        friend class Connection;
        struct Slot {
            SQLite::Statement statement;
            bool lent = false;
        };
        KeptStatement(Connection *owner, Slot *slot);
        KeptStatement(Connection *owner, std::unique_ptr<SQLite::Statement> own);

        Connection *m_owner = nullptr;
        int m_exceptionsAtLoan = 0; // in flight when lent: more at its end means a run is failing
        Slot *m_slot = nullptr;
        std::unique_ptr<SQLite::Statement> m_own; // the kept one was lent further up this thread
        SQLite::Statement *m_statement;
    };

    // One thread's connection (or the in-memory database's one), used only by the thread that
    // holds it in run(), together with the statements prepared on it.
    class Connection {
    public:
        SQLite::Database &database() { return *m_db; }
        operator SQLite::Database &() { return *m_db; }
        // The statement of that text (a fixed text of the code: each one is kept until the
        // connection closes), prepared on its first use. A statement still lent (a nested
        // use of the same text) is not shared: that use gets one prepared for it alone.
        KeptStatement statement(const std::string &sql);
        // How many statements the connection keeps.
        std::size_t keptStatements() const { return m_statements.size(); }

    private:
        friend class ServiceDatabase;
        explicit Connection(std::unique_ptr<SQLite::Database> db) : m_db(std::move(db)) {}

        // Notes a statement whose loan ends while the run is failing: the first one ended (the
        // newest lent), unless a later one's own last step is what failed.
        void noteFailing(const std::string &sql, bool stepFailed);
        // The statement a failing run came from (empty: none known), forgotten once asked.
        std::string takeFailing();

        std::unique_ptr<SQLite::Database> m_db;
        std::recursive_mutex m_mutex;
        std::string m_failingSql;
        bool m_failingStepFailed = false;
        // Declared after the database: finalized before it closes.
        std::unordered_map<std::string, std::unique_ptr<KeptStatement::Slot>> m_statements;
    };

    ServiceDatabase();
    // Opens (creating and upgrading) the file; a failure is kept in error() and every run() then fails.
    explicit ServiceDatabase(const QString &path);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase &) = delete;
    ServiceDatabase &operator=(const ServiceDatabase &) = delete;

    // Opens the file once: creates it, upgrades an older schema in one transaction, and refuses
    // one newer than this server's (error() tells why). Later calls answer the first outcome.
    // A file with content is checked first, read-only (SQLite's quick_check, for at most
    // kCheckBudgetMs: a larger file is checked as far as that goes): a damaged one is refused
    // with what the check found, and nothing is written to it. An empty (0-byte) or missing
    // file is logged as a new store.
    bool open(const QString &path);
    static constexpr qint64 kCheckBudgetMs = 10000;
    bool isOpen() const { return m_open.load(); }
    QString error() const;
    QString path() const;

    // Told of every run (what it does), on the thread running it, as it starts: for tests of
    // which thread does storage I/O. Any thread, while the server runs: a change waits for the
    // calls of the observer it replaces to end, so what that one used may go once it returns.
    void setRunObserver(std::function<void(const char *what)> observer)
    {
        std::unique_lock lock(m_observerMutex);
        m_runObserver = std::move(observer);
        m_observed.store(bool(m_runObserver));
    }

    // Runs the work with this thread's connection while holding it. A database failure inside
    // is logged once with what was being done and the reason (no values), and answered false.
    template <class Work>
    bool run(const char *what, Work &&work)
    {
        if (m_observed.load()) {
            std::shared_lock lock(m_observerMutex);
            if (m_runObserver)
                m_runObserver(what);
        }
        // Inside a write on this thread: the writers' connection, which holds its transaction.
        Connection *c = s_lent.db == this ? s_lent.connection : connection();
        if (!c) {
            logFailure(what, error());
            return false;
        }
        std::lock_guard lock(c->m_mutex);
        c->takeFailing(); // left by a failure the work caught itself
        try {
            work(*c);
            return true;
        } catch (const RolledBack &) {
            c->takeFailing();
            return false;
        } catch (const StatementError &e) {
            c->takeFailing();
            logFailure(what, QString::fromUtf8(e.what()), e.sql());
            return false;
        } catch (const std::exception &e) {
            logFailure(what, QString::fromUtf8(e.what()), c->takeFailing());
            return false;
        }
    }

    // Thrown inside a write() to roll it back when the failure was logged already (or is no
    // failure of the database: a change that found nothing to do). Not logged again.
    struct RolledBack {};

    // Runs the work as one write transaction, one writer of this process at a time: writers
    // queue here instead of meeting SQLite's lock and sleeping in its busy handler. A write()
    // inside a write() on the same thread joins the outer transaction: its failure (logged
    // once, by it) rolls the outer one back too, which then answers false.
    // Writers waiting for their turn now (tests: a write that queued behind another).
    int waitingWriters() const { return m_waitingWriters.load(); }

    // Runs the work once the write transaction this thread is in commits, after it, on this
    // thread (and never when it rolls back); outside a write, at once. For what tells another
    // thread of rows it may read now (a push to send).
    void afterCommit(std::function<void()> work)
    {
        if (m_writer.load() == std::this_thread::get_id()) {
            m_afterCommit.push_back(std::move(work)); // guarded by m_writeMutex, which this thread holds
            return;
        }
        work();
    }

    template <class Work>
    bool write(const char *what, Work &&work)
    {
        std::vector<std::function<void()>> committed; // the outermost write's, once it commits
        bool ok = false;
        {
            m_waitingWriters.fetch_add(1);
            std::unique_lock writer(m_writeMutex);
            m_waitingWriters.fetch_sub(1);
            // Every write goes through one connection, whose cache then holds what the last
            // write left; each thread's own would read it all again after another's write.
            Connection *writerConnection = s_lent.db == this ? s_lent.connection : writersConnection();
            const Lent outer = std::exchange(s_lent, Lent{this, writerConnection});
            struct Restore {
                Lent outer;
                ~Restore() { s_lent = outer; }
            } restore{outer};
            if (!writerConnection) {
                logFailure(what, error());
                return false;
            }
            ok = run(what, [&](Connection &c) {
                struct Depth {
                    int &n;
                    explicit Depth(int &d) : n(++d) {}
                    ~Depth() { --n; }
                } depth(m_writeDepth);
                if (depth.n > 1) {
                    try {
                        work(c);
                    } catch (...) {
                        m_failedInside = true;
                        throw;
                    }
                    return;
                }
                struct Owner {
                    ServiceDatabase &db;
                    explicit Owner(ServiceDatabase &d) : db(d)
                    {
                        db.m_failedInside = false;
                        db.m_afterCommit.clear();
                        db.m_writer.store(std::this_thread::get_id());
                    }
                    ~Owner()
                    {
                        db.m_writer.store(std::thread::id());
                        db.m_afterCommit.clear();
                    }
                } owner(*this);
                SQLite::Transaction t(c.database(), SQLite::TransactionBehavior::IMMEDIATE);
                work(c);
                if (m_failedInside)
                    throw RolledBack{};
                t.commit();
                committed.swap(m_afterCommit);
            });
        }
        // Outside the writers' turn: what they do may write again.
        for (auto &after : committed)
            after();
        return ok;
    }

    template <class... Values>
    static void bindAll(SQLite::Statement &s, const Values &...values)
    {
        checkParameters(s, int(sizeof...(Values)));
        int index = 0;
        (bind(s, ++index, values), ...);
    }
    // Throws a StatementError unless the statement has that many parameters.
    static void checkParameters(const SQLite::Statement &s, int values);
    static QString text(const SQLite::Column &column) { return QString::fromUtf8(column.getText()); }

private:
    static void bind(SQLite::Statement &s, int index, qint64 value) { s.bind(index, static_cast<int64_t>(value)); }
    static void bind(SQLite::Statement &s, int index, const QString &value) { s.bind(index, value.toStdString()); }
    // A blob (copied by SQLite).
    static void bind(SQLite::Statement &s, int index, const QByteArray &value)
    {
        s.bind(index, value.constData(), int(value.size()));
    }
    // None binds NULL.
    template <class T>
    static void bind(SQLite::Statement &s, int index, const std::optional<T> &value)
    {
        if (value)
            bind(s, index, *value);
        else
            s.bind(index);
    }
    // Binds every parameter of the statement, in order (qint64, QString, QByteArray as a blob, an
    // optional of those, none being NULL): exactly as many values as it has
    // parameters (numbered ones count up to the highest), or a StatementError.
    static void logFailure(const char *what, const QString &reason, const std::string &sql = {});
    Connection *connection();
    std::unique_ptr<Connection> connect(QString *error) const;

    // The connection a thread's writes (and what they read) go through while it writes.
    struct Lent {
        const ServiceDatabase *db = nullptr;
        Connection *connection = nullptr;
    };
    static thread_local Lent s_lent;
    // The writers' connection (the in-memory database's one), made on the first write; null when
    // it cannot be opened (told by the write).
    Connection *writersConnection();

    // Copies the write-ahead log into the file on a thread of its own once the log has grown,
    // so that no writer waits for the flush to the disk a checkpoint ends with.
    class Checkpointer;
    std::unique_ptr<Checkpointer> m_checkpointer; // a file's only; outlives the connections

    std::shared_mutex m_observerMutex; // guards m_runObserver
    std::function<void(const char *)> m_runObserver;
    std::atomic<bool> m_observed{false}; // whether m_runObserver is set: no lock taken without one
    std::recursive_mutex m_writeMutex;
    std::atomic<int> m_waitingWriters{0}; // writers waiting for m_writeMutex now
    int m_writeDepth = 0; // guarded by m_writeMutex
    bool m_failedInside = false; // guarded by m_writeMutex: a nested write failed
    std::vector<std::function<void()>> m_afterCommit; // guarded by m_writeMutex
    std::atomic<std::thread::id> m_writer{}; // the thread in the outermost write now
    mutable std::mutex m_mutex; // guards what follows
    QString m_path;
    QString m_error;
    bool m_tried = false;
    std::unordered_map<std::thread::id, std::unique_ptr<Connection>> m_connections;
    std::unique_ptr<Connection> m_shared; // the in-memory database's one connection
    std::unique_ptr<Connection> m_writers; // a file's writers' connection, made on the first write
    std::atomic<bool> m_open = false;
};

} // namespace lumora
