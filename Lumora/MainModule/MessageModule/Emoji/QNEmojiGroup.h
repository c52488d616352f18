#pragma once

#include "QNEmoji.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

using QNEmojiList = QList<QNEmojiPtr>;

// One group of the emoji panel: one page and one tab. A shared object: the data manager, the
// panel and the chat screen hold the same group, so a group keeps its identity from one request
// to the next. Its lists are replaced whole, never changed in place, and only on the main thread.
class QNEmojiGroup {
public:
    qint64 type = 0; // 0 the face group (face page); any other a sticker page laid out by type
    QString groupID;
    QString groupName;
    QString groupIcon;     // the tab's picture
    QString groupIconHigh; // the tab's picture when selected
    QString groupIconUrl;
    // A missing list ends the face page's sections there (a missing recent list: no sections).
    std::optional<QNEmojiList> data;       // the items; for the face group its faces
    std::optional<QNEmojiList> recentData; // face group: the recently used, at most seven
    std::optional<QNEmojiList> emojiData;  // face group: the emoji characters
    // Paging figures nothing reads; the panel pages by its own layout.
    quint64 pageItemCount = 0;
    quint64 pageNumber = 0;
    quint64 rowNumber = 0;
    quint64 colNumber = 0;
};
using QNEmojiGroupPtr = std::shared_ptr<QNEmojiGroup>;
using QNEmojiGroupList = QList<QNEmojiGroupPtr>;
