#pragma once

#include "KVChatListItem.h"
#include "KVContactItem.h"
#include "KVConversationLinks.h"
#include "KVMessageItem.h"

#include <QObject>
#include <QVariantMap>
#include <QString>

#include <functional>
#include <optional>

// One open conversation's state and rules, without a widget: what is read from the store and
// asked of the server (the opening page, older stored pages, then the server's history), recall,
// resend and cancel through the send lines, the acknowledgement of what was shown, the draft and
// the unread count. The chat screen keeps the rows and the views and asks this model for the rest.
// What it reads, asks and hands on goes through the links it is made with (the chat screen's:
// the signed-in account's; a test's: its own).
//
// Main thread: every call, and every completion below, which arrives there. Store reads of a
// page, the acknowledgement and the draft write run on a background queue of the model's own
// with values copied on the main thread. A completion for a conversation replaced since (or for
// a model destroyed since) does not land.
class KVConversationModel : public QObject {
    Q_OBJECT
public:
    // The acknowledgement covers the newest rows shown, this many at most.
    static constexpr qint64 kAcknowledgedTailRows = 15;
    // Messages asked of the server's history per page.
    static constexpr int kServerPageSize = 15;
    // An own message can be recalled this long after it was sent (the server's rule too).
    static constexpr qint64 kRecallWindowSeconds = 300;

    explicit KVConversationModel(KVConversationLinks links, QObject *parent = nullptr);
    ~KVConversationModel() override;

    // ---- The conversation ----
    // Takes a conversation (chat type 1 one-to-one, 2 group); whatever was asked for the one
    // before no longer lands.
    void setConversation(const KVContactItemPtr &contact, qint64 chatType);
    KVContactItemPtr contact() const { return m_contact; }
    qint64 chatType() const { return m_chatType; }
    // The conversation id (the contact's groupId); 0 without a contact.
    qint32 chatId() const;

    // ---- Paging ----
    struct OpeningPage {
        KVMessageItemList unread;      // received and not yet viewed
        KVMessageItemList newestFirst; // the unsent ones, then the newest stored page
        qint64 storedCount = 0;        // where the next stored page starts
    };
    // Read at once from the store.
    OpeningPage openingPage() const;
    // The stored page that starts `offset` messages back, newest first; nullopt when the store
    // could not be read or the conversation was replaced meanwhile.
    void loadStoredPage(qint64 offset, std::function<void(std::optional<KVMessageItemList>)> done);

    enum class HistoryOutcome {
        Failed, // the request failed: nothing changes
        Ended,  // the server has nothing older
        Stale,  // the answer belongs to another conversation, or to one replaced meanwhile
        Page,   // older messages, oldest first: shown, never stored
    };
    struct HistoryPage {
        HistoryOutcome outcome = HistoryOutcome::Failed;
        KVMessageItemList oldestFirst;
    };
    // Asks the server for the messages before the rows shown (rows as the screen holds them,
    // time rows included). The anchor is the first message row's id once a server page came,
    // before that the smallest message id shown.
    void loadHistoryPage(const QList<KVMessageItemPtr> &rows, std::function<void(const HistoryPage &)> done);
    static qint64 historyAnchor(const QList<KVMessageItemPtr> &rows, bool afterServerPage);
    // A server page came (an empty answer does not count).
    bool hasServerPage() const { return m_hasServerPage; }

    // Rows for older messages (oldest first) to put at the head of the rows shown: a time row
    // before the first, then one wherever `timeRowGap` seconds or more pass; messages whose guid
    // is shown already are left out. `added` counts the messages taken.
    static QList<KVMessageItemPtr> rowsForOlderMessages(const QList<KVMessageItemPtr> &shown,
                                                        const QList<KVMessageItemPtr> &oldestFirst, qint64 timeRowGap,
                                                        qint64 *added);
    // The id after which stored messages are new to the rows shown (after a sync): the first
    // message row's id (one less for an own unread one), raised by any later received one.
    static qint64 newestKnownId(const QList<KVMessageItemPtr> &rows);

    // ---- Recall ----
    // An own message still within the recall window on the platform clock.
    static bool isRecallable(const KVMessageItemPtr &message);
    // Asks the server to recall a sent message; `done` has the server's reason on a refusal.
    void recall(const QString &guid, qint64 msgid, std::function<void(bool accepted, const QString &reason)> done);
    // A recall pushed (the notice record): every message row of its guid becomes a copy of the
    // notice that keeps the row's conversation, sender, time and status. Answers the rows
    // changed, last first.
    static QList<qsizetype> applyRecall(QList<KVMessageItemPtr> &rows, const KVMessageItemPtr &notice);
    // A recalled message that is not shown: its stored record becomes the recall notice.
    void storeRecalled(const QString &guid, qint64 msgid);

    // ---- Sending ----
    // Hands a composed message (stored already) to the send lines, for a chat of the given type.
    void send(const KVMessageItemPtr &message, qint64 chatType);
    // Whether a picture or video still has its source (a file at its path, or a library asset);
    // other messages always have.
    static bool hasSendSource(const KVMessageItemPtr &message);
    // Hands a failed message to the send lines again; false (and nothing done) when its source
    // is gone.
    bool resend(const KVMessageItemPtr &message);
    // Cancels an outgoing short video: it leaves the lines if waiting and is stored as failed.
    // Nothing for other types or a sent one.
    void cancel(const KVMessageItemPtr &message);

    // ---- Read marks ----
    // The largest message id among the newest kAcknowledgedTailRows rows shown.
    static qint64 acknowledgedUpTo(const QList<KVMessageItemPtr> &rows);
    // Clears the conversation's unread count and acknowledges arrival up to the rows shown;
    // KVMessageCenterDidMessageReadNotification follows on the main thread.
    void acknowledge(const QList<KVMessageItemPtr> &rows);

    // The other side read messages ({"chatId", "msgids": "1,2", "readTime"}): in a one-to-one
    // chat of this conversation, the unread own rows among them (as many as the ids listed,
    // from the last row back) are marked read. Answers the rows changed, last first.
    QList<qsizetype> applyReadReceipt(QList<KVMessageItemPtr> &rows, const QVariantMap &info) const;

    // ---- Voice runs ----
    // What a tap on a voice plays (for a received unread one): it and every later unread
    // received voice of the rows, in order.
    static QList<KVMessageItemPtr> voicePlaybackRun(const QList<KVMessageItemPtr> &rows, const KVMessageItemPtr &tapped);
    // What converts to text together: the message and, when it is an unread received voice, the
    // unread received voices right after it, up to the first row that is not one.
    static QList<KVMessageItemPtr> voiceTranslateRun(const QList<KVMessageItemPtr> &rows, const KVMessageItemPtr &message);

    // ---- Draft ----
    // The draft kept in the conversation's row; empty when it holds none.
    QString storedDraft() const;
    // A draft is a text that is not only white space, nor only line breaks.
    static bool isDraftText(const QString &text);
    // Writes the conversation's row on leaving: the draft when the text is one, else its last
    // message (`lastRow`, copied; none: an empty one). KVMessageCenterUpdateChatlistDataNoti
    // follows on the main thread once written.
    void saveDraft(const QString &text, const KVMessageItemPtr &lastRow, bool audioChat);

    // ---- Counts and lookups ----
    // The unread count the back item shows.
    qint32 unreadCount() const;
    // Stored messages of this conversation after the given id.
    KVMessageItemList storedMessagesAfter(qint64 msgid) const;
    // The stored message with the guid, when it belongs to this conversation.
    KVMessageItemPtr storedMessage(const QString &guid) const;

    // The stored record of a contact of a conversation.
    KVContactItemPtr contactOf(qint64 groupId, qint64 contactId) const;
    // Every conversation's row, in list order, for the side list.
    QList<KVChatListItemPtr> conversations() const;
    // Keeps a voice message's transcript (and its state) in the store.
    void storeVoiceText(const KVMessageItemPtr &message);

    // Waits for the background jobs of every model (tests; the draft before the process ends).
    static void waitForBackgroundWork();

private:
    KVConversationLinks m_links;
    KVContactItemPtr m_contact;
    qint64 m_chatType = 1;
    bool m_hasServerPage = false;
    // Bumped by every conversation taken: an answer for an earlier one is dropped.
    quint64 m_generation = 0;
};
