#include "ServiceDatabase.h"

#include "ServerSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <utility>

namespace lumora {

namespace {
Q_LOGGING_CATEGORY(lcServiceDb, "lumora.server.db")
}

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

ServiceDatabase::KeptStatement ServiceDatabase::Connection::statement(const std::string &sql)
{
    auto &slot = m_statements[sql];
    if (!slot) {
        try {
            slot.reset(new KeptStatement::Slot{SQLite::Statement(*m_db, sql)});
        } catch (...) {
            m_statements.erase(sql); // a text that does not prepare is not kept
            throw;
        }
    }
    if (slot->lent)
        return KeptStatement(std::make_unique<SQLite::Statement>(*m_db, sql));
    slot->lent = true;
    return KeptStatement(slot.get());
}

ServiceDatabase::KeptStatement::KeptStatement(KeptStatement &&other) noexcept
    : m_slot(std::exchange(other.m_slot, nullptr)), m_own(std::move(other.m_own)), m_statement(other.m_statement)
{
}

ServiceDatabase::KeptStatement::~KeptStatement()
{
    if (!m_slot)
        return;
    // A failed step's error was told by that step; the reset only reports it again.
    m_slot->statement.tryReset();
    m_slot->statement.clearBindings(); // SQLite's clearing always succeeds
    m_slot->lent = false;
}

void ServiceDatabase::logFailure(const char *what, const QString &reason)
{
    qCWarning(lcServiceDb).noquote() << "cannot" << what << "-" << reason;
}

} // namespace lumora
