#pragma once

#include <QString>

#include <optional>

struct sqlite3;

// Whether a database file is damaged, asked before a connection is opened on it: SQLite's own
// quick check of every page (PRAGMA quick_check; it reads the whole file once, see
// bench/store_open_check.cpp for its cost). A file that SQLite does not take for a database
// is damaged too. A missing or empty file is not (it becomes a new database), and neither is
// one that cannot be read at all (busy, no access): that is the opening's failure to report.
class KVDBFileCheck {
public:
    // SQLite's account of the damage, or none when the file is sound.
    static std::optional<QString> damageOf(const QString &path);
    // The same check on a connection already open on the file (and not yet written through),
    // so that a sound file is opened once rather than twice.
    static std::optional<QString> damageOf(sqlite3 *db);
};
