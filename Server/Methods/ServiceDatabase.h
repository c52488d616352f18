#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QString>

#include <memory>
#include <mutex>

namespace lumora {

// The method services' tables (users, calls, feedback, chat messages, demo marks), kept in the
// server's database file over a connection of their own. One caller at a time; every value is
// a bound parameter.
//
//   bool ok = db.run("store a user", [&](SQLite::Database &c) {
//       SQLite::Statement s(c, "INSERT INTO users (phone) VALUES (?)");
//       ServiceDatabase::bindAll(s, phone);
//       s.exec();
//   });
class ServiceDatabase {
public:
    // Opens (creating) the file; a failure is kept in error() and every run() then fails.
    explicit ServiceDatabase(const QString &path);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase &) = delete;
    ServiceDatabase &operator=(const ServiceDatabase &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString error() const { return m_error; }

    // Runs the work with the connection while holding it. A database failure inside is logged
    // once with what was being done and the reason (no values), and answered false.
    template <class Work>
    bool run(const char *what, Work &&work)
    {
        std::lock_guard lock(m_mutex);
        if (!m_db) {
            logFailure(what, m_error);
            return false;
        }
        try {
            work(*m_db);
            return true;
        } catch (const std::exception &e) {
            logFailure(what, QString::fromUtf8(e.what()));
            return false;
        }
    }

    static void bind(SQLite::Statement &s, int index, qint64 value) { s.bind(index, static_cast<int64_t>(value)); }
    static void bind(SQLite::Statement &s, int index, const QString &value) { s.bind(index, value.toStdString()); }
    template <class... Values>
    static void bindAll(SQLite::Statement &s, const Values &...values)
    {
        int index = 0;
        (bind(s, ++index, values), ...);
    }
    static QString text(const SQLite::Column &column) { return QString::fromUtf8(column.getText()); }

private:
    static void logFailure(const char *what, const QString &reason);

    std::recursive_mutex m_mutex;
    std::unique_ptr<SQLite::Database> m_db;
    QString m_error;
};

} // namespace lumora
