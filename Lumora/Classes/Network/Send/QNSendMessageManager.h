#pragma once

#include "KVNotificationNames.h"
#include "QNSendMessageListItem.h"
#include "QNSendMessageManagerDelegate.h"

#include <platform/Lock.h>

#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

// The user's outgoing messages, sent one at a time in the order handed over: the common line
// sends "customer.visitor.msg.send" (one request in flight, up to six tries); the upload line
// first prepares and uploads the file of a message that has no URL yet (up to 61 attempts on
// time-outs, 1.0 s apart) and hands the URL to the common line.
class QNSendMessageManager {
public:
    static QNSendMessageManager &shared();

    // A stored message (status 3); chat type 1 one-to-one, 2 group.
    void sendMessage(const KVMessageItemPtr &message, quint64 sendMessageType);
    // Takes a waiting message out of the lines (not the one being uploaded or sent).
    void deleteSendMessageWithGuid(const QString &guid);
    // Empties both lines (no store writes, no delegate calls).
    void deleteAllSendMessage();
    // Sign-out: empties both lines and marks every message in them failed, in the store and
    // to the delegate, so that none stays "sending" or goes out for a later account.
    void failAllSendMessage();

    QNSendMessageManagerDelegate *sendCommonMessageDelegate() const { return m_delegate.load(); }
    void setSendCommonMessageDelegate(QNSendMessageManagerDelegate *delegate) { m_delegate = delegate; }

    QString uploadGuid() const;
    double uploadPercent() const { return m_uploadPercent.load(); }
    bool isCommonMessageSending() const { return m_isCommonMessageSending.load(); }
    bool isFileUploading() const { return m_isFileUploading.load(); }
    int commonCount();
    int uploadCount();
    // The upload attempts of a message so far (0 when it is not on the upload line).
    qint32 uploadAttemptsWithGuid(const QString &guid);

    // The outgoing content JSON of a message (compact text; every value a string).
    static QString factoryContentForMessage(const KVMessageItem &message);
    // No URL: empty, absent or the text "(null)".
    static bool messageHasNoUrl(const KVMessageItem &message);

private:
    QNSendMessageManager() = default;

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
    void prepareImage(const QNSendMessageListItemPtr &item, const QByteArray &data);
    void setUploadGuid(const QString &guid);

    platform::Lock m_commonSendLock{QStringLiteral("com.pellix.message.commonSend.lock")};
    QList<QNSendMessageListItemPtr> m_commonSendMessageList;
    std::atomic<bool> m_isCommonMessageSending{false};
    platform::Lock m_uploadLock{QStringLiteral("com.pellix.message.upload.lock")};
    QList<QNSendMessageListItemPtr> m_uploadMessageList;
    std::atomic<bool> m_isFileUploading{false};
    std::atomic<bool> m_isPressFile{false};
    mutable std::mutex m_uploadGuidMutex;
    QString m_uploadGuid;
    std::atomic<double> m_uploadPercent{0};
    std::atomic<QNSendMessageManagerDelegate *> m_delegate{nullptr};
    // Bumped by every emptying of the lines, so late outcomes of what was dropped change nothing.
    std::atomic<quint64> m_generation{0};
};
