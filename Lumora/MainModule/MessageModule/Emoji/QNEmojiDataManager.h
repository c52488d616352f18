#pragma once

#include "QNEmoji.h"
#include "QNMoreMenuItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One group of the emoji panel: its faces in order.
struct QNEmojiGroup {
    QString groupID;
    QList<QNEmojiPtr> emojis;
    qint64 type = 0; // 0: the face group; its page also shows the recently used faces
    QString groupIcon; // the tab's picture
    QList<QNEmojiPtr> recentData; // at most kRecentFaces, most recent first
};

// The emoji panel's data and the more panel's functions. For now one group, the faces of the
// bundle's face list; the recent emoji come from the recent-emoji table. Main thread.
class QNEmojiDataManager {
public:
    static constexpr qsizetype kRecentFaces = 7;

    static QNEmojiDataManager &sharedEmojiManager();

    // The groups for the emoji panel, handed to the completion on the main queue.
    void emojiGroupDataByUserID(const QString &userID, qint64 chatType,
                                std::function<void(const QList<QNEmojiGroup> &)> complete);
    // Builds the more panel's four functions in display order (neither argument changes them).
    void configMoreMenuViewDataSource(qint64 chatType, bool isStaff);
    QList<std::shared_ptr<QNMoreMenuItem>> moreMenuDataSource() const { return m_moreMenuDataSource; }
    // Reads the recent emoji again; a failed read keeps what was there.
    void updateRecentEmoji();
    QList<QNEmojiPtr> recentEmojis() const { return m_recent; }

private:
    QNEmojiDataManager() = default;

    QList<std::shared_ptr<QNMoreMenuItem>> m_moreMenuDataSource;
    QList<QNEmojiPtr> m_recent;
};
