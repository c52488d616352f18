#pragma once

#include "QNEmoji.h"

#include <QList>

#include <optional>

// Reads and writes of RecentEmojiTable: how often and how lately each emoji was used.
class KVEmojiDBHelper {
public:
    // Counts one use: a stored emoji gains one use and the time now; a new one is stored with
    // its own count. An emoji without a name is refused.
    static bool insertOneEmoji(const QNEmojiPtr &emoji);
    // The seven most used, the later used first among equals.
    static std::optional<QList<QNEmojiPtr>> selectRecentEmojis();
    static bool clearAllEmojis();
};
