#pragma once

#include <QString>

// The stored-path rule of the records: a path holding "/Documents" is kept from its first
// "/Documents" on, and a kept value beginning with "/Documents" reads back with the current
// home folder in front, so rows written under an earlier home still find their files.
namespace KVStoredPath {
QString keep(const QString &path);
QString resolve(const QString &kept);
} // namespace KVStoredPath
