/*
 * Opens and configures the SQLite connection that run() lends out, turning a failure to open into
 * a stored message instead of an exception.
 */
#include "ServiceDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace lumora {

namespace {
Q_LOGGING_CATEGORY(lcServiceDb, "lumora.server.db")
}

ServiceDatabase::ServiceDatabase(const QString &path)
{
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The last argument lets a statement wait up to 5000 ms for another connection's lock
        // before it fails.
        m_db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
                                                  5000);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_db->exec("PRAGMA journal_mode=WAL");
        // The log is flushed by the checkpoints; a crash loses at most the last writes, never the file.
        m_db->exec("PRAGMA synchronous=NORMAL");
    } catch (const std::exception &e) {
        m_db.reset();
        m_error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(e.what()));
        qCWarning(lcServiceDb).noquote() << m_error;
    }
}

ServiceDatabase::~ServiceDatabase() = default;

void ServiceDatabase::logFailure(const char *what, const QString &reason)
{
    qCWarning(lcServiceDb).noquote() << "cannot" << what << "-" << reason;
}

} // namespace lumora
