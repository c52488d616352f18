#include "KVDBFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace {

bool meansDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

std::optional<QString> KVDBFileCheck::damageOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return std::nullopt;
    sqlite3 *db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    const std::optional<QString> damage = damageOf(db);
    sqlite3_close(db);
    return damage;
}

std::optional<QString> KVDBFileCheck::damageOf(sqlite3 *db)
{
    std::optional<QString> damage;
    sqlite3_stmt *check = nullptr;
    // The first three problems are enough to tell what happened.
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(3)", -1, &check, nullptr);
    QStringList problems;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(check);
        if (rc != SQLITE_ROW)
            break;
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        problems.append(text ? QString::fromUtf8(text) : QString());
    }
    if (meansDamage(rc))
        damage = QStringLiteral("%1 (code %2)").arg(QString::fromUtf8(sqlite3_errmsg(db))).arg(rc);
    else if (rc == SQLITE_DONE && problems != QStringList{QStringLiteral("ok")})
        damage = QStringLiteral("quick_check: %1").arg(problems.join(QStringLiteral("; ")));
    sqlite3_finalize(check);
    return damage;
}
