#pragma once

#include <QString>

#include <optional>

struct sqlite3;

// Whether a database file is damaged, asked of the connection just opened on it before anything
// is written through it (so a sound file is opened once): SQLite's own quick check of every page
// (PRAGMA quick_check; it reads the whole file once, see bench/store_open_check.cpp for its
// cost). A file that SQLite does not take for a database is damaged too; one that cannot be read
// at all (busy, no access) is not: that is the opening's failure to report.
class KVDBFileCheck {
public:
    // SQLite's account of the damage, or none when the file is sound.
    static std::optional<QString> damageOf(sqlite3 *db);
};
