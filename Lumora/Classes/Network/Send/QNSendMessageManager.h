#pragma once

#include "KVLifeToken.h"
#include "KVMessagePipelineLinks.h"
#include "KVNotificationNames.h"
#include "QNSendMessageListItem.h"
#include "QNSendMessageManagerDelegate.h"

#include <platform/Cancelable.h>

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The user's outgoing messages, sent one at a time in the order handed over: the common line
// sends "customer.visitor.msg.send" (one request in flight, up to six tries); the upload line
// first prepares and uploads the file of a message that has no URL yet (up to 61 attempts on
// time-outs, 1.0 s apart) and hands the URL to the common line.
//
// Both lines live on the main thread: every change to them, every store write of theirs and
// every delegate call happens there. Request completions arrive there already; upload progress
// and completion, the picture preparation and the video export hop there once, as they come
// in. A call made on another thread is moved to the main thread and runs there later.
//
// The lines are the signed-in account's: its session (KVAccountSession) makes them with the
// pipeline links its parser takes (the request channel they send on, the centre a sent message
// is announced on) and destroys them at sign-out, after failAllSendMessage; what comes back for
// them later finds them gone.
class QNSendMessageManager {
public:
    // The current account session's lines, by name for the screens' layer (answered by
    // the composition root; the network layer reaches its session's own).
    static QNSendMessageManager &shared();

    explicit QNSendMessageManager(const KVMessagePipelineLinks &links);
    ~QNSendMessageManager(); // main thread; cancels the upload or video export under way
    QNSendMessageManager(const QNSendMessageManager &) = delete;
    QNSendMessageManager &operator=(const QNSendMessageManager &) = delete;
    // Waits until no picture or video of any lines is being prepared off the main thread (it
    // writes into the signed-in user's folders). Main thread, at sign-out.
    static void waitForPreparations();

    // A stored message (status 3); chat type 1 one-to-one, 2 group. The line keeps the very
    // record: its URL, path and size change there as the file is prepared and uploaded.
    void sendMessage(const KVMessageItemPtr &message, quint64 sendMessageType);
    // Takes a waiting message out of the lines (not the one being uploaded or sent).
    void deleteSendMessageWithGuid(const QString &guid);
    // Empties both lines (no store writes, no delegate calls). The lines end right after (the
    // session goes): outcomes that come later for what was dropped find them gone.
    void deleteAllSendMessage();
    // Sign-out: empties both lines and marks every message in them failed, in the store and
    // to the delegate, so that none stays "sending" or goes out for a later account.
    void failAllSendMessage();

    // Resending a failed message: it is stored as queued again and handed to the lines, which
    // then report it as any other. Main thread.
    void resendMessage(const KVMessageItemPtr &message, quint64 sendMessageType);
    // The user cancels an outgoing message: it leaves the lines if it is waiting there, and is
    // stored as failed. Main thread.
    void cancelMessageWithGuid(const QString &guid);

    // The one delegate (the open chat screen sets itself and clears it when it goes away) and
    // any number of observers receive the same calls, the delegate first. Both are held weakly:
    // a listener destroyed while registered is never called and reads back as none. A listener
    // registered both ways is called once. Main thread.
    QNSendMessageManagerDelegate *sendCommonMessageDelegate() const;
    void setSendCommonMessageDelegate(QNSendMessageManagerDelegate *delegate);
    void addObserver(QNSendMessageManagerDelegate *observer);
    void removeObserver(QNSendMessageManagerDelegate *observer);

    // The current upload, for the message cells. Main thread, as everything below.
    QString uploadGuid() const { return m_uploadGuid; }
    double uploadPercent() const { return m_uploadPercent; }
    bool isCommonMessageSending() const { return m_isCommonMessageSending; }
    bool isFileUploading() const { return m_isFileUploading; }
    int commonCount() const { return int(m_commonSendMessageList.size()); }
    int uploadCount() const { return int(m_uploadMessageList.size()); }
    // The upload attempts of a message so far (0 when it is not on the upload line).
    qint32 uploadAttemptsWithGuid(const QString &guid) const;

    // The outgoing content JSON of a message (compact text; every value a string).
    static QString factoryContentForMessage(const KVMessageItem &message);
    // No URL: empty, absent or the text "(null)".
    static bool messageHasNoUrl(const KVMessageItem &message);

private:

    void commonSendLine_insertListItem(const QNSendMessageListItemPtr &item);
    void commonSendLine_sendTopListItem();
    void commonSendLine_removeListItem(const QString &guid);
    void reqForSendMessage(const QString &guid, const QString &content);
    void udpSendMessageSuccessWithTime(qint64 time, qint64 msgid, qint64 recordId, const QString &guid);
    void udpSendMessageFailWithGuid(const QString &guid);

    void fileSendLine_insertListItem(const QNSendMessageListItemPtr &item);
    void fileSendLine_sendTopListItem();
    void fileSendLine_sendTopListItemWithPathExist(const QNSendMessageListItemPtr &item);
    void fileSendCallbackWithResult(quint64 result, const QString &guid, const QString &fileUrl);
    void fileSendLine_callbackWithGuid(const QString &guid, const QString &fileUrl, bool isSuccess);
    void fileSendMessageFail(const QString &guid);
    void fileSendLine_removeListItem(const QString &guid);
    // Runs the work on the main thread (at once when already there), unless the lines watched
    // (taken when the request or upload began) are gone by then. Any thread.
    static void onMain(const KVLifeToken::Watch &life, std::function<void()> work);
    // A library picture's data made ready to send (compressed unless original, HEIC as JPEG),
    // written under the name with its thumbnail; its path, or empty with the reason. Any thread
    // (the preparation queue).
    static QString preparedLibraryPicture(const QByteArray &received, bool isOriginal, const QString &name, QString *why);
    // Calls every live listener, the delegate first; one that a call destroys is skipped.
    void notify(const std::function<void(QNSendMessageManagerDelegate *)> &call);
    void writeStatus(KVMessageStatus status, const QString &guid);

    struct Listener {
        QNSendMessageManagerDelegate *listener = nullptr;
        std::weak_ptr<const char> alive;
        QNSendMessageManagerDelegate *live() const { return alive.expired() ? nullptr : listener; }
    };

    QList<QNSendMessageListItemPtr> m_commonSendMessageList;
    bool m_isCommonMessageSending = false;
    QList<QNSendMessageListItemPtr> m_uploadMessageList;
    bool m_isFileUploading = false;
    bool m_isPressFile = false;
    platform::Cancelable m_export; // the upload line's head being exported from the library
    QString m_uploadGuid;
    double m_uploadPercent = 0;
    const KVMessagePipelineLinks m_links;
    Listener m_delegate;
    QList<Listener> m_observers;
    KVLifeToken m_life; // last: dropped first
};
