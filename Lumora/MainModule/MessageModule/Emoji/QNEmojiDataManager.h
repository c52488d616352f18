#pragma once

#include "QNEmojiGroup.h"
#include "QNMoreMenuItem.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Turns the bundle's face and emoji lists and the user's recent emoji into the emoji panel's
// groups, and makes the more panel's items.
//
// Threads: every call and every completion is on the main thread, and the groups and their
// lists belong to it. The reading (the bundle's lists, the recent-emoji table) runs on the
// manager's own serial queue, requests and updates in the order asked; what it reads goes back
// to the main thread as new lists, which replace the group's lists there.
class QNEmojiDataManager {
public:
    static constexpr qsizetype kRecentCount = 7;
    using Completion = std::function<void(const QNEmojiGroupList &)>; // main thread

    // The process's (the composition root's, made on first use).
    static QNEmojiDataManager &sharedEmojiManager();
    // A manager reading the lists of the given bundle (tests); the main bundle when none.
    explicit QNEmojiDataManager(std::optional<platform::Bundle> resources = std::nullopt);
    ~QNEmojiDataManager(); // waits for what is queued; completions not yet delivered are dropped
    QNEmojiDataManager(const QNEmojiDataManager &) = delete;
    QNEmojiDataManager &operator=(const QNEmojiDataManager &) = delete;

    // Keeps the three arguments, reads the groups and the recent list on the queue, then calls
    // this completion (when set) with the group array.
    void emojiGroupDataByUserID(const QString &userID, qint64 chatType, Completion complete);
    // Reads the recent list again on the queue; the face group takes it, the face group goes
    // first in the group array, and the stored completion (when set) gets the array.
    void updateRecentEmoji();

    // Builds the more panel's four functions in display order (neither argument changes them).
    void configMoreMenuViewDataSource(qint64 chatType, bool isStaff);
    QList<std::shared_ptr<QNMoreMenuItem>> moreMenuDataSource() const;

    // Offered groups (the chat does not ask for them).
    QNEmojiGroupPtr defaultFunGroup();  // eight game pictures, built once
    QNEmojiGroupPtr autoMonkeyGroup();  // empty, built once
    static QNEmojiGroupPtr configCollectEmojiGroup(); // a new group holding its add item
    // The last group of the array becomes a new collect group and the stored completion gets
    // the array; nothing with no groups.
    void updateCollectEmoji();
    // The face group with its recent list read now (waits for the queue).
    QNEmojiGroupPtr configPrivateCircleEmojiData();

    // The face group; read now (waits for the queue) when no request has built it yet.
    QNEmojiGroupPtr defaultFaceGroup();
    QNEmojiGroupList emojiGroupArray() const;
    QString userID() const;
    qint64 chatType() const;
    // The "EmojisList" contents the face group was last built with: key to character.
    QHash<QString, QString> emojiCache() const;

    // Waits until the queue has read everything asked so far (the deliveries are then on the
    // main queue). Tests and benchmarks.
    void waitForQueue();

private:
    struct Reader;
    struct State;
    struct Reading;
    void deliver(const Reading &reading);

    std::shared_ptr<Reader> m_reader; // the queue's
    std::shared_ptr<State> m_state;   // the main thread's
    platform::SerialQueue m_queue{QStringLiteral("com.lumora.emoji.data")};
};
