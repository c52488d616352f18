#pragma once

#include <QString>

// MD5 of the text's UTF-8 bytes up to its first NUL character, as 32 lowercase hexadecimal
// digits. Used for file names, message ids and cache keys.
QString kv_hash(const QString &string);
