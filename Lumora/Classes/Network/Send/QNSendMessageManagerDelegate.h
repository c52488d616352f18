#pragma once

#include <QString>

// How the open chat screen follows its outgoing messages. Every call arrives on the main
// thread. A delegate destroyed while it is still the send lines' delegate stops being it, so a
// later call finds none.
class QNSendMessageManagerDelegate {
public:
    virtual ~QNSendMessageManagerDelegate();
    virtual void sendMessageBeginSending(const QString &guid, qint32 indexId, bool isUploading) = 0;
    virtual void sendMessageFinishWithGuid(const QString &guid, qint64 msgid, qint64 recordId, qint32 indexId) = 0;
    virtual void sendMessageFailWithGuid(const QString &guid, qint32 indexId) = 0;
    // Optional: a delegate that does not follow upload progress keeps this.
    virtual void sendMessageUploadingFileProgress(double progress, const QString &guid, qint32 indexId)
    {
        (void)progress;
        (void)guid;
        (void)indexId;
    }
};
