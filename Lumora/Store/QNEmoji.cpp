/*
 * Describes an emoji record to the database layer and converts its path on the way in and out. The
 * setter reduces a path to its kept form, and the getter resolves that form on each call, so the
 * result follows the current home folder.
 */
#include "QNEmoji.h"

#include "KVStoredPath.h"

QString QNEmoji::emojiPath() const { return KVStoredPath::resolve(m_emojiPath); }

void QNEmoji::setEmojiPath(const QString &path) { m_emojiPath = KVStoredPath::keep(path); }

const KVDBBinding<QNEmoji> &QNEmoji::dbBinding()
{
    using T = QNEmoji;
    // Built once, on the first call. The path column goes through the accessors because its field
    // is private and needs conversion.
    static const KVDBBinding<T> binding({
        kvdb_column("emojiName", &T::emojiName, true),
        kvdb_column("type", &T::type),
        kvdb_column("groupID", &T::groupID),
        kvdb_column("emojiID", &T::emojiID),
        kvdb_column("emojiPath", &T::emojiPath, &T::setEmojiPath),
        kvdb_column("emojiURL", &T::emojiURL),
        kvdb_column("emojiGifURL", &T::emojiGifURL),
        kvdb_column("emojiMD5", &T::emojiMD5),
        kvdb_column("emojiSize", &T::emojiSize),
        kvdb_column("emojiW", &T::emojiW),
        kvdb_column("emojiH", &T::emojiH),
        kvdb_column("useCount", &T::useCount),
        kvdb_column("addTime", &T::addTime),
    });
    return binding;
}
