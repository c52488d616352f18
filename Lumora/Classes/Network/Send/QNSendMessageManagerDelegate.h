#pragma once

#include <QString>

#include <memory>

// How a listener follows the outgoing messages: the open chat screen as the send lines' one
// delegate, any other part as an observer (QNSendMessageManager::addObserver). Every call
// arrives on the main thread. The lines hold a listener weakly: one destroyed while it is still
// registered is never called again, and needs no unregistering.
class QNSendMessageManagerDelegate {
public:
    QNSendMessageManagerDelegate() = default;
    // A copy is a listener of its own, registered nowhere.
    QNSendMessageManagerDelegate(const QNSendMessageManagerDelegate &) {}
    QNSendMessageManagerDelegate &operator=(const QNSendMessageManagerDelegate &) { return *this; }
    virtual ~QNSendMessageManagerDelegate();

    virtual void sendMessageBeginSending(const QString &guid, qint32 indexId, bool isUploading) = 0;
    virtual void sendMessageFinishWithGuid(const QString &guid, qint64 msgid, qint64 recordId, qint32 indexId) = 0;
    virtual void sendMessageFailWithGuid(const QString &guid, qint32 indexId) = 0;
    // Optional: a listener that does not follow upload progress keeps this.
    virtual void sendMessageUploadingFileProgress(double progress, const QString &guid, qint32 indexId)
    {
        (void)progress;
        (void)guid;
        (void)indexId;
    }

private:
    friend class QNSendMessageManager;
    // Expires with the listener; the lines keep only a weak reference to it.
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};
