#pragma once

#include <SQLiteCpp/Database.h>

#include <QString>

namespace lumora {

// The server database's schema: numbered steps, each bringing the file from the version before
// it to its own. The version is kept in the file (PRAGMA user_version). A file written before
// versions were kept (user_version 0) holds the tables of step 1.
//
// A change of schema is a new step at the end (never an edit of an old one) and kVersion
// follows it.
namespace ServerSchema {

constexpr int kVersion = 10;

// The file's version as kept in it.
int versionOf(SQLite::Database &db);

// Brings the database to kVersion in one transaction: all steps or none. A file of a later
// version than kVersion is left as it is and refused, with the reason in *error; so is a
// failed step (the file keeps its older version).
bool upgrade(SQLite::Database &db, QString *error);

} // namespace ServerSchema

} // namespace lumora
