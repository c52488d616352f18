/*
 * Runs SQLite's quick check on an open connection and turns a damage result code, or the problems
 * it lists, into one text.
 */
#include "KVDBFileCheck.h"

#include <QStringList>

#include <sqlite3.h>

namespace {

bool meansDamage(int code)
{
    // An extended code holds its primary code in the low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

std::optional<QString> KVDBFileCheck::damageOf(sqlite3 *db)
{
    std::optional<QString> damage;
    sqlite3_stmt *check = nullptr;
    // The first three problems are enough to tell what happened.
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(3)", -1, &check, nullptr);
    QStringList problems;
    // When the prepare fails, the loop is skipped and its code stays in rc for the tests below.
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
