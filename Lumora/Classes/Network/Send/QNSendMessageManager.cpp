#include "QNSendMessageManager.h"

#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVFileManagerHelper.h"
#include "KVImageHelper.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"
#include "KVPhotoLibrary.h"
#include "KVUdpFileNetwork.h"
#include "KVUdpNetwork.h"
#include "QNMessageUtility.h"

#include <LumoraWire.h>
#include <FileClient.h>
#include <LumoraWire.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLocale>

namespace {

constexpr qint32 kMaxRequests = 6;
constexpr qint32 kMaxUploadRetries = 60; // 61 attempts in all
constexpr qsizetype kThumbnailThreshold = 153600;

QString numberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

qint64 int64Of(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString())
        return value.toString().trimmed().toLongLong();
    return 0;
}

// A file name kept for a message, as a last path component inside the folder meant.
QString safeFileName(const QString &name)
{
    const QString last = QFileInfo(name).fileName();
    if (last.isEmpty() || last == QStringLiteral(".") || last == QStringLiteral(".."))
        return QString();
    return last;
}

platform::ConcurrentQueue &preparationQueue()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.pellix.message.image.prepare"));
    return *queue;
}

template <typename List>
QNSendMessageListItemPtr findByGuid(const List &list, const QString &guid, qsizetype *index = nullptr)
{
    if (guid.isEmpty())
        return nullptr;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i)->guid == guid) {
            if (index)
                *index = i;
            return list.at(i);
        }
    }
    return nullptr;
}

} // namespace

QNSendMessageManager &QNSendMessageManager::shared()
{
    static QNSendMessageManager *manager = new QNSendMessageManager;
    return *manager;
}

QString QNSendMessageManager::uploadGuid() const
{
    std::lock_guard lock(m_uploadGuidMutex);
    return m_uploadGuid;
}

void QNSendMessageManager::setUploadGuid(const QString &guid)
{
    std::lock_guard lock(m_uploadGuidMutex);
    m_uploadGuid = guid;
}

int QNSendMessageManager::commonCount()
{
    std::lock_guard lock(m_commonSendLock);
    return int(m_commonSendMessageList.size());
}

int QNSendMessageManager::uploadCount()
{
    std::lock_guard lock(m_uploadLock);
    return int(m_uploadMessageList.size());
}

qint32 QNSendMessageManager::uploadAttemptsWithGuid(const QString &guid)
{
    std::lock_guard lock(m_uploadLock);
    const auto item = findByGuid(m_uploadMessageList, guid);
    return item ? item->retryCount : 0;
}

bool QNSendMessageManager::messageHasNoUrl(const KVMessageItem &message)
{
    return message.fileurl.isEmpty() || message.fileurl == QStringLiteral("(null)");
}

QString QNSendMessageManager::factoryContentForMessage(const KVMessageItem &m)
{
    QJsonObject o;
    auto put = [&o](const char *key, const QString &value) {
        if (!value.isNull())
            o.insert(QLatin1String(key), value);
    };
    const QString url = messageHasNoUrl(m) ? QString() : m.fileurl;
    switch (m.msgType) {
    case KVMessageTypeText:
        put("type", QStringLiteral("0"));
        put("content", m.content);
        break;
    case KVMessageTypePicture:
        put("type", QStringLiteral("3"));
        put("url", url);
        put("width", QString::number(m.width));
        put("height", QString::number(m.height));
        break;
    case KVMessageTypeLocation:
        put("type", QStringLiteral("4"));
        put("content", m.content);
        put("filename", m.filename);
        put("longitude", numberText(m.longitude));
        put("latitude", numberText(m.latitude));
        break;
    case KVMessageTypeVoice:
        put("type", QStringLiteral("5"));
        put("url", url);
        put("duration", numberText(m.duration));
        break;
    case KVMessageTypeFile:
        put("type", QStringLiteral("6"));
        put("url", url);
        put("filename", m.filename);
        put("width", QString::number(m.width));
        put("height", QString::number(m.height));
        put("size", QString::number(m.filesize));
        break;
    case KVMessageTypeShortVideo:
        put("type", QStringLiteral("8"));
        put("url", url);
        put("width", QString::number(m.width));
        put("height", QString::number(m.height));
        put("duration", numberText(m.duration));
        put("size", QString::number(m.filesize));
        break;
    default:
        put("type", QStringLiteral("0"));
        put("content", QStringLiteral("暂不支持的消息类型"));
        break;
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// ---- Queueing ----

void QNSendMessageManager::sendMessage(const KVMessageItemPtr &message, quint64 sendMessageType)
{
    if (!message)
        return;
    const QString content = factoryContentForMessage(*message);
    const auto type = message->msgType;
    const bool isFileMessage = type == KVMessageTypePicture || type == KVMessageTypeVoice || type == KVMessageTypeFile
                               || type == KVMessageTypeShortVideo;
    const bool needsUpload = isFileMessage && messageHasNoUrl(*message);
    const qint32 messageType = type == KVMessageTypeFile ? 7 : 0;
    commonSendLine_insertListItem(
        QNSendMessageListItem::factorySendMessage(message, content, messageType, sendMessageType, isFileMessage));
    if (needsUpload)
        fileSendLine_insertListItem(
            QNSendMessageListItem::factorySendMessage(message, content, messageType, sendMessageType, isFileMessage));
}

// ---- The common line ----

void QNSendMessageManager::commonSendLine_insertListItem(const QNSendMessageListItemPtr &item)
{
    {
        std::lock_guard lock(m_commonSendLock);
        m_commonSendMessageList.append(item);
    }
    commonSendLine_sendTopListItem();
}

void QNSendMessageManager::commonSendLine_sendTopListItem()
{
    QNSendMessageListItemPtr head;
    bool uploading = false;
    bool drop = false;
    QString content;
    {
        std::lock_guard lock(m_commonSendLock);
        if (m_commonSendMessageList.isEmpty()) {
            m_isCommonMessageSending = false;
            return;
        }
        if (m_isCommonMessageSending)
            return;
        head = m_commonSendMessageList.first();
        if (head->isFileSendFail) {
            drop = true;
        } else {
            uploading = head->isFileMessage && messageHasNoUrl(*head->message);
            if (!uploading)
                m_isCommonMessageSending = true;
            content = head->content;
        }
    }
    if (drop) {
        commonSendLine_removeListItem(head->guid);
        return;
    }
    KVMessageDBHelper::updateMessageStatus(KVMessageStatusSending, head->guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusSending, 0, 0, head->guid);
    if (auto *delegate = m_delegate.load())
        delegate->sendMessageBeginSending(head->guid, head->indexId, uploading);
    if (!uploading)
        reqForSendMessage(head->guid, content);
}

void QNSendMessageManager::commonSendLine_removeListItem(const QString &guid)
{
    {
        std::lock_guard lock(m_commonSendLock);
        qsizetype index = -1;
        if (findByGuid(m_commonSendMessageList, guid, &index))
            m_commonSendMessageList.removeAt(index);
        m_isCommonMessageSending = false;
    }
    commonSendLine_sendTopListItem();
}

void QNSendMessageManager::reqForSendMessage(const QString &guid, const QString &content)
{
    const quint64 generation = m_generation.load();
    const QJsonObject body{{QStringLiteral("content"), content}, {QStringLiteral("pro_msg_id"), guid}};
    KVUdpNetwork::shared().reqWithInterface(
        QLatin1String(lumora::wire::method::kSendMessage), body,
        [this, guid, generation](quint64 status, qint32 code, const QString &, const QJsonValue &data) {
            if (generation != m_generation.load())
                return; // the lines were emptied meanwhile
            if (status == 0 && code == 0) {
                const QJsonObject o = data.toObject();
                udpSendMessageSuccessWithTime(int64Of(o.value(QStringLiteral("time"))), int64Of(o.value(QStringLiteral("msgid"))),
                                              int64Of(o.value(QStringLiteral("recordid"))), guid);
            } else {
                udpSendMessageFailWithGuid(guid);
            }
        });
}

void QNSendMessageManager::udpSendMessageSuccessWithTime(qint64 time, qint64 msgid, qint64 recordId, const QString &guid)
{
    auto record = std::make_shared<KVMessageItem>();
    record->status = KVMessageStatusSuccess;
    record->msgTime = time;
    record->msgid = msgid;
    record->recordId = recordId;
    KVMessageDBHelper::updateMessageSuccess(record, guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusSuccess, msgid, time, guid);
    if (auto *delegate = m_delegate.load())
        delegate->sendMessageFinishWithGuid(guid, msgid, recordId, 0);
    commonSendLine_removeListItem(guid);
    platform::NotificationCenter::defaultCenter().postOnMain(KVMessageCenterDidSendMessageCallback);
}

void QNSendMessageManager::udpSendMessageFailWithGuid(const QString &guid)
{
    bool failed = false;
    bool found = false;
    {
        std::lock_guard lock(m_commonSendLock);
        if (const auto item = findByGuid(m_commonSendMessageList, guid)) {
            found = true;
            if (item->retryCount >= kMaxRequests) {
                failed = true;
            } else {
                ++item->retryCount;
                m_isCommonMessageSending = false;
            }
        }
    }
    if (!found) {
        commonSendLine_removeListItem(guid);
        return;
    }
    if (!failed) {
        commonSendLine_sendTopListItem();
        return;
    }
    KVMessageDBHelper::updateMessageStatus(KVMessageStatusFail, guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 0, 0, guid);
    if (auto *delegate = m_delegate.load())
        delegate->sendMessageFailWithGuid(guid, 0);
    commonSendLine_removeListItem(guid);
}

// ---- The upload line ----

void QNSendMessageManager::fileSendLine_insertListItem(const QNSendMessageListItemPtr &item)
{
    qsizetype count = 0;
    {
        std::lock_guard lock(m_uploadLock);
        m_uploadMessageList.append(item);
        count = m_uploadMessageList.size();
    }
    if (!m_isFileUploading || (count == 1 && !m_isPressFile))
        fileSendLine_sendTopListItem();
}

void QNSendMessageManager::fileSendLine_sendTopListItem()
{
    QNSendMessageListItemPtr head;
    {
        std::lock_guard lock(m_uploadLock);
        if (m_uploadMessageList.isEmpty()) {
            m_isFileUploading = false;
            setUploadGuid(QString());
            m_uploadPercent = 0;
            return;
        }
        head = m_uploadMessageList.first();
        m_isFileUploading = true;
    }
    setUploadGuid(head->guid);
    m_uploadPercent = 0;
    const KVMessageItemPtr message = head->message;
    if (!message->filepath().isEmpty() || message->localIdentifier.isEmpty()) {
        // With a path, or with nothing at all (the upload then fails as any other would).
        fileSendLine_sendTopListItemWithPathExist(head);
        return;
    }
    const KVPhotoLibrary::Source library = KVPhotoLibrary::source();
    if (!library.assetExists(message->localIdentifier)) {
        fileSendMessageFail(head->guid);
        return;
    }
    const quint64 generation = m_generation.load();
    m_isPressFile = true;
    if (message->msgType == KVMessageTypeShortVideo) {
        const QString name = safeFileName(message->filename);
        if (name.isEmpty()) {
            fileSendMessageFail(head->guid);
            m_isPressFile = false;
            return;
        }
        const QString target = KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + QStringLiteral("/") + name;
        library.exportVideo(message->localIdentifier, target, [this, head, target, generation](bool completed) {
            platform::runOnMain([this, head, target, generation, completed] {
                if (generation == m_generation.load()) {
                    if (completed) {
                        head->message->filesize = QFileInfo(target).size();
                        head->message->setFilepath(target);
                        KVMessageDBHelper::updateMessageFilepath(head->message);
                        fileSendLine_sendTopListItem();
                    } else {
                        fileSendMessageFail(head->guid);
                    }
                }
                m_isPressFile = false;
            });
        });
        return;
    }
    library.imageData(message->localIdentifier, [this, head, generation](std::optional<QByteArray> data) {
        if (generation != m_generation.load()) {
            m_isPressFile = false;
            return;
        }
        if (!data) {
            fileSendMessageFail(head->guid);
            m_isPressFile = false;
            return;
        }
        preparationQueue().async([this, head, data = *data] { prepareImage(head, data); });
    });
}

void QNSendMessageManager::prepareImage(const QNSendMessageListItemPtr &item, const QByteArray &received)
{
    const KVMessageItemPtr message = item->message;
    const QImage picture = QImage::fromData(received);
    QByteArray thumbnail;
    if (received.size() > kThumbnailThreshold)
        thumbnail = KVImageHelper::kv_compressImage(picture, 150);
    QByteArray data = received;
    if (!message->isOriginal) {
        const qint32 limit = received.size() > kThumbnailThreshold ? 150 : qint32(double(received.size() / 1024) * 0.8);
        data = KVImageHelper::kv_compressImage(picture, limit);
    }
    if (KVPhotoLibrary::contentTypeForImageData(data) == QStringLiteral("HEIC") && !picture.isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (picture.save(&buffer, "JPEG", 83))
            data = jpeg;
    }
    const QString name = safeFileName(message->filename);
    const QString path = data.isEmpty() || name.isEmpty() ? QString() : QNMessageUtility::saveImageData(data, name);
    if (!thumbnail.isEmpty() && !name.isEmpty())
        QNMessageUtility::saveSmallImageData(thumbnail, name);
    platform::runOnMain([this, item, path, size = data.size()] {
        if (path.isEmpty()) {
            // Nothing could be written: a file failure rather than an upload of nothing.
            fileSendMessageFail(item->guid);
        } else {
            item->message->filesize = size;
            item->message->setFilepath(path);
            KVMessageDBHelper::updateMessageFilepath(item->message);
            fileSendLine_sendTopListItem();
        }
        m_isPressFile = false;
    });
}

void QNSendMessageManager::fileSendLine_sendTopListItemWithPathExist(const QNSendMessageListItemPtr &item)
{
    const quint64 generation = m_generation.load();
    const QString guid = item->guid;
    const qint64 handle = KVUdpFileNetwork::uploadFileWithType(
        0, item->message->filepath(), KVAccountManager::currentUid(),
        [this, guid, generation](qint64, float progress) {
            if (generation != m_generation.load())
                return;
            setUploadGuid(guid);
            const double p = progress > 0.99 ? 0.99 : double(progress);
            m_uploadPercent = p;
            if (auto *delegate = m_delegate.load())
                delegate->sendMessageUploadingFileProgress(p, guid, 0);
        },
        [this, guid, generation](quint64 code, const QString &url, const QString &) {
            if (generation != m_generation.load())
                return;
            fileSendCallbackWithResult(code, guid, url);
        });
    std::lock_guard lock(m_uploadLock);
    item->uploadId = handle;
}

void QNSendMessageManager::fileSendCallbackWithResult(quint64 result, const QString &guid, const QString &fileUrl)
{
    QNSendMessageListItemPtr item;
    bool retry = false;
    {
        std::lock_guard lock(m_uploadLock);
        item = findByGuid(m_uploadMessageList, guid);
        retry = item && result == FileClient::TimedOut && item->retryCount <= kMaxUploadRetries;
    }
    if (!item) {
        fileSendLine_removeListItem(guid);
        return;
    }
    if (result == FileClient::Success) {
        {
            std::lock_guard lock(m_commonSendLock);
            item->message->fileurl = fileUrl;
        }
        m_uploadPercent = 0.99;
        setUploadGuid(guid);
        if (auto *delegate = m_delegate.load())
            delegate->sendMessageUploadingFileProgress(0.99, guid, 0);
        KVMessageDBHelper::updateMessageUrl(fileUrl, guid);
        fileSendLine_callbackWithGuid(guid, fileUrl, true);
        fileSendLine_removeListItem(guid);
        return;
    }
    if (retry) {
        const quint64 generation = m_generation.load();
        platform::mainQueue().after(1.0, [this, generation] {
            if (generation == m_generation.load())
                fileSendLine_sendTopListItem();
        });
        // Counted once the retry is scheduled, so whoever reads the count finds it waiting.
        std::lock_guard lock(m_uploadLock);
        ++item->retryCount;
        return;
    }
    fileSendMessageFail(guid);
}

void QNSendMessageManager::fileSendLine_callbackWithGuid(const QString &guid, const QString &fileUrl, bool isSuccess)
{
    {
        std::lock_guard lock(m_commonSendLock);
        const auto item = findByGuid(m_commonSendMessageList, guid);
        if (!item)
            return;
        if (isSuccess) {
            item->message->fileurl = fileUrl;
            item->content = factoryContentForMessage(*item->message);
        } else {
            item->isFileSendFail = true;
        }
    }
    commonSendLine_sendTopListItem();
}

void QNSendMessageManager::fileSendMessageFail(const QString &guid)
{
    fileSendLine_callbackWithGuid(guid, QString(), false);
    if (auto *delegate = m_delegate.load())
        delegate->sendMessageFailWithGuid(guid, 0);
    KVMessageDBHelper::updateMessageStatus(KVMessageStatusFail, guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 0, 0, guid);
    fileSendLine_removeListItem(guid);
}

void QNSendMessageManager::fileSendLine_removeListItem(const QString &guid)
{
    {
        std::lock_guard lock(m_uploadLock);
        qsizetype index = -1;
        if (findByGuid(m_uploadMessageList, guid, &index))
            m_uploadMessageList.removeAt(index);
    }
    fileSendLine_sendTopListItem();
}

// ---- Cancelling and emptying ----

void QNSendMessageManager::deleteSendMessageWithGuid(const QString &guid)
{
    qsizetype index = -1;
    bool inUpload = false;
    {
        std::lock_guard lock(m_uploadLock);
        if (findByGuid(m_uploadMessageList, guid, &index)) {
            inUpload = true;
            if (index == 0)
                return; // its file is being prepared or uploaded
            m_uploadMessageList.removeAt(index);
        }
    }
    bool removed = false;
    {
        std::lock_guard lock(m_commonSendLock);
        qsizetype common = -1;
        if (findByGuid(m_commonSendMessageList, guid, &common) && (inUpload || common > 0)) {
            m_commonSendMessageList.removeAt(common);
            removed = true;
        }
    }
    if (inUpload && removed) {
        if (auto *delegate = m_delegate.load())
            delegate->sendMessageFailWithGuid(guid, 0);
    }
}

void QNSendMessageManager::deleteAllSendMessage()
{
    ++m_generation;
    qint64 uploadId = 0;
    {
        std::lock_guard lock(m_uploadLock);
        if (!m_uploadMessageList.isEmpty())
            uploadId = m_uploadMessageList.first()->uploadId;
        m_uploadMessageList.clear();
        m_isFileUploading = false;
    }
    if (uploadId)
        KVUdpFileNetwork::cancelUpload(uploadId);
    {
        std::lock_guard lock(m_commonSendLock);
        m_commonSendMessageList.clear();
        m_isCommonMessageSending = false;
    }
    setUploadGuid(QString());
    m_uploadPercent = 0;
}

void QNSendMessageManager::failAllSendMessage()
{
    QStringList guids;
    {
        std::lock_guard lock(m_commonSendLock);
        for (const auto &item : m_commonSendMessageList)
            guids.append(item->guid);
    }
    {
        std::lock_guard lock(m_uploadLock);
        for (const auto &item : m_uploadMessageList)
            if (!guids.contains(item->guid))
                guids.append(item->guid);
    }
    deleteAllSendMessage();
    for (const QString &guid : guids) {
        KVMessageDBHelper::updateMessageStatus(KVMessageStatusFail, guid);
        KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 0, 0, guid);
        if (auto *delegate = m_delegate.load())
            delegate->sendMessageFailWithGuid(guid, 0);
    }
    if (!guids.isEmpty())
        KVLogInfo(QStringLiteral("Send lines emptied at sign-out: %1 message(s) marked failed").arg(guids.size()));
}
