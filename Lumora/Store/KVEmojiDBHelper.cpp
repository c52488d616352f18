/*
 * Keeps a usage count and a last-use time for each emoji name, and ranks the recent emojis by
 * them.
 */
#include "KVEmojiDBHelper.h"

#include "KVDatabaseManager.h"

#include <platform/Clock.h>

namespace {
KVDBTable<QNEmoji> emojiTable() { return KVDatabaseManager::userTableOfRecentEmoji(); }
} // namespace

bool KVEmojiDBHelper::insertOneEmoji(const QNEmojiPtr &emoji)
{
    if (!emoji || emoji->emojiName.isEmpty())
        return false;
    const auto t = emojiTable();
    const qint64 now = platform::Clock::nowMs() / 1000;
    const QNEmojiPtr stored = t.selectOne(KVDBCol("emojiName") == emoji->emojiName);
    if (stored) {
        // The count comes from the stored row, so 3 becomes 4 whatever useCount the caller's emoji
        // carries.
        stored->useCount += 1;
        stored->addTime = now;
        return t.update({QStringLiteral("useCount"), QStringLiteral("addTime")}, *stored,
                        KVDBCol("emojiName") == emoji->emojiName);
    }
    // Also changes the caller's object. The time is in whole seconds.
    emoji->addTime = now;
    return t.insertOrReplace(*emoji);
}

std::optional<QList<QNEmojiPtr>> KVEmojiDBHelper::selectRecentEmojis()
{
    return emojiTable().select({}, {KVDBOrder::desc("useCount"), KVDBOrder::desc("addTime")}, 7);
}

bool KVEmojiDBHelper::clearAllEmojis() { return emojiTable().remove(); }
