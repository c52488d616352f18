/*
 * Sends messages one at a time through a common line, and uploads the files of those that have no
 * URL yet through a second line. Such a message has an entry in each, tied by guid and by the
 * shared message object. The common line waits at a file entry without a URL until the upload line
 * reports through fileSendLine_callbackWithGuid, so messages leave in the order they were queued.
 * The lists and busy flags have no lock and belong to the main thread; results from other threads
 * return through onMain, which drops them once the manager is gone.
 */
#include "QNSendMessageManager.h"

#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVFileManagerHelper.h"
#include "KVImageHelper.h"
#include "KVJsonReading.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"
#include "KVPhotoLibrary.h"
#include "KVUdpFileNetwork.h"
#include "KVUdpNetwork.h"
#include "QNMessageUtility.h"

#include <FileClient.h>
#include <LumoraWire.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QLocale>

namespace {

// An entry's retryCount starts at 1, so this is the total number of requests, the first one
// included.
constexpr qint32 kMaxRequests = 6;
constexpr qint32 kMaxUploadRetries = 60; // 61 attempts in all
// In bytes, 150 * 1024. A larger library picture gets a thumbnail and, unless sent as original,
// the fixed limit below.
constexpr qsizetype kThumbnailThreshold = 153600;
constexpr qint32 kPictureLimitKB = 150;

// The shortest text that reads back as the same double: 116.4 gives "116.4", without rounding
// digits at the end.
QString numberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

platform::ConcurrentQueue &preparationQueue()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.pellix.message.image.prepare"));
    return *queue;
}

// Answers the first entry with this guid, or null; index is written only when one is found. An
// empty guid matches nothing, even an entry whose own guid is empty.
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

QNSendMessageManager::QNSendMessageManager(const KVMessagePipelineLinks &links) : m_links(links) {}

QNSendMessageManager::~QNSendMessageManager()
{
    // An upload under way is of this account: the channel stops it.
    if (!m_uploadMessageList.isEmpty() && m_uploadMessageList.first()->uploadId)
        KVUdpFileNetwork::cancelUpload(m_uploadMessageList.first()->uploadId);
    m_export.cancel();
}

void QNSendMessageManager::waitForPreparations()
{
    // The order matters: a picture read that ends puts its work on the preparation queue, so
    // waiting for that queue first could miss it.
    KVPhotoLibrary::waitForRequests();
    preparationQueue().waitForDone();
}

qint32 QNSendMessageManager::uploadAttemptsWithGuid(const QString &guid) const
{
    const auto item = findByGuid(m_uploadMessageList, guid);
    return item ? item->retryCount : 0;
}

QNSendMessageManagerDelegate *QNSendMessageManager::sendCommonMessageDelegate() const { return m_delegate.live(); }

void QNSendMessageManager::setSendCommonMessageDelegate(QNSendMessageManagerDelegate *delegate)
{
    // The pointer is stored along with the listener's m_alive, so that live() can tell when the
    // listener is gone.
    m_delegate = delegate ? Listener{delegate, delegate->m_alive} : Listener{};
}

void QNSendMessageManager::addObserver(QNSendMessageManagerDelegate *observer)
{
    if (!observer)
        return;
    // Takes out an earlier registration of the same observer, so registering twice still means one
    // call per event, and sweeps out listeners that are gone.
    m_observers.removeIf([observer](const Listener &l) { return !l.live() || l.listener == observer; });
    m_observers.append(Listener{observer, observer->m_alive});
}

void QNSendMessageManager::removeObserver(QNSendMessageManagerDelegate *observer)
{
    m_observers.removeIf([observer](const Listener &l) { return !l.live() || l.listener == observer; });
}

void QNSendMessageManager::notify(const std::function<void(QNSendMessageManagerDelegate *)> &call)
{
    // A snapshot: a call may register, unregister or destroy listeners.
    QList<Listener> listeners;
    if (m_delegate.live())
        listeners.append(m_delegate);
    // A delegate that is registered as an observer too is called once, in its place as the
    // delegate.
    for (const Listener &l : std::as_const(m_observers))
        if (l.live() && l.listener != m_delegate.live())
            listeners.append(l);
    // Asked again right before each call, since an earlier call may have destroyed this listener.
    // One that was merely unregistered meanwhile is still called this time.
    for (const Listener &l : std::as_const(listeners))
        if (QNSendMessageManagerDelegate *listener = l.live())
            call(listener);
}

void QNSendMessageManager::writeStatus(KVMessageStatus status, const QString &guid)
{
    KVMessageDBHelper::updateMessageStatus(status, guid);
}

void QNSendMessageManager::resendMessage(const KVMessageItemPtr &message, quint64 sendMessageType)
{
    if (!message || message->guid.isEmpty())
        return;
    // The message joins the end of the line as a new entry with its retry count back at 1. It is
    // uploaded again only if it still has no URL.
    writeStatus(KVMessageStatusQueued, message->guid);
    sendMessage(message, sendMessageType);
}

void QNSendMessageManager::cancelMessageWithGuid(const QString &guid)
{
    deleteSendMessageWithGuid(guid);
    writeStatus(KVMessageStatusFail, guid);
}

void QNSendMessageManager::onMain(const KVLifeToken::Watch &life, std::function<void()> work)
{
    // The work captures a bare this, so the watch has to be checked on the main thread directly
    // before the work runs, not when it is handed over.
    platform::runOnMain([life, work = std::move(work)] {
        if (!life.expired())
            work();
    });
}

bool QNSendMessageManager::messageHasNoUrl(const KVMessageItem &message)
{
    // The text "(null)" counts as no URL too, so a message holding it is uploaded rather than sent
    // with it.
    return message.fileurl.isEmpty() || message.fileurl == QStringLiteral("(null)");
}

QString QNSendMessageManager::factoryContentForMessage(const KVMessageItem &m)
{
    QJsonObject o;
    // A null value leaves its key out, while an empty one is sent as "".
    auto put = [&o](const char *key, const QString &value) {
        if (!value.isNull())
            o.insert(QLatin1String(key), value);
    };
    // Null rather than empty, so the content has no "url" key until the upload is done;
    // fileSendLine_callbackWithGuid then builds the content again. Numbers go out as text, a width
    // of 960 as "960".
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
        // A type without a case of its own goes out as a text message with a fixed notice.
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
    if (!platform::isMainThread()) {
        platform::mainQueue().async([this, life = m_life.watch(), message, sendMessageType] {
            if (!life.expired())
                sendMessage(message, sendMessageType);
        });
        return;
    }
    const QString content = factoryContentForMessage(*message);
    const auto type = message->msgType;
    const bool isFileMessage = type == KVMessageTypePicture || type == KVMessageTypeVoice || type == KVMessageTypeFile
                               || type == KVMessageTypeShortVideo;
    // A file message that already has its URL skips the upload line and is sent like a text.
    const bool needsUpload = isFileMessage && messageHasNoUrl(*message);
    const qint32 messageType = type == KVMessageTypeFile ? 7 : 0;
    // The common entry has to be in place first. The upload line can fail at once, for instance
    // when the library asset is gone, and reports that by guid to the common line; without an
    // entry there the report would be lost and the message would later hold the line.
    commonSendLine_insertListItem(
        QNSendMessageListItem::factorySendMessage(message, content, messageType, sendMessageType, isFileMessage));
    if (needsUpload)
        fileSendLine_insertListItem(
            QNSendMessageListItem::factorySendMessage(message, content, messageType, sendMessageType, isFileMessage));
}

// ---- The common line ----

void QNSendMessageManager::commonSendLine_insertListItem(const QNSendMessageListItemPtr &item)
{
    m_commonSendMessageList.append(item);
    // While a request is in flight this does nothing; the entry gets its turn when the ones before
    // it are removed.
    commonSendLine_sendTopListItem();
}

void QNSendMessageManager::commonSendLine_sendTopListItem()
{
    if (m_commonSendMessageList.isEmpty()) {
        m_isCommonMessageSending = false;
        return;
    }
    if (m_isCommonMessageSending)
        return; // one request in flight at a time
    const QNSendMessageListItemPtr head = m_commonSendMessageList.first();
    // The upload failed earlier and was reported then, so the entry is just dropped. The removal
    // starts the line again, which clears several such entries in a row.
    if (head->isFileSendFail) {
        commonSendLine_removeListItem(head->guid);
        return;
    }
    // A file message still waiting for its URL holds the line without a request. Taking the
    // head and marking the line busy happen together, before anything below can run code of
    // others (the store, the delegate) that might start the line again.
    const bool uploading = head->isFileMessage && messageHasNoUrl(*head->message);
    // The flag stays false for a head that waits for its URL. Were it set, the call from
    // fileSendLine_callbackWithGuid would return early and the head would never be sent.
    if (!uploading)
        m_isCommonMessageSending = true;
    const QString guid = head->guid;
    const QString content = head->content;
    writeStatus(KVMessageStatusSending, guid);
    const qint32 indexId = head->indexId;
    // While a file head waits, each message added to the line passes through here again, so
    // listeners may hear this several times for one guid.
    notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageBeginSending(guid, indexId, uploading); });
    if (!uploading)
        reqForSendMessage(guid, content);
}

void QNSendMessageManager::commonSendLine_removeListItem(const QString &guid)
{
    qsizetype index = -1;
    if (findByGuid(m_commonSendMessageList, guid, &index))
        m_commonSendMessageList.removeAt(index);
    // Freed even when the guid is no longer in the line, since the callers count on the next entry
    // being started.
    m_isCommonMessageSending = false;
    commonSendLine_sendTopListItem();
}

void QNSendMessageManager::reqForSendMessage(const QString &guid, const QString &content)
{
    const KVLifeToken::Watch life = m_life.watch();
    // The guid goes along with each attempt and stays the same across retries.
    const QJsonObject body{{QStringLiteral("content"), content}, {QStringLiteral("pro_msg_id"), guid}};
    // The request channel completes on the main thread.
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kSendMessage), body,
        [this, guid, life](quint64 status, qint32 code, const QString &, const QJsonValue &data) {
            onMain(life, [this, guid, status, code, data] {
                // Both must be 0: a request that got through but was answered with another code is
                // a failure and is tried again.
                if (status == 0 && code == 0) {
                    const QJsonObject o = data.toObject();
                    udpSendMessageSuccessWithTime(kvjson::toInt64(o.value(QStringLiteral("time"))),
                                                  kvjson::toInt64(o.value(QStringLiteral("msgid"))),
                                                  kvjson::toInt64(o.value(QStringLiteral("recordid"))), guid);
                } else {
                    udpSendMessageFailWithGuid(guid);
                }
            });
        });
}

void QNSendMessageManager::udpSendMessageSuccessWithTime(qint64 time, qint64 msgid, qint64 recordId, const QString &guid)
{
    // Carries just the fields the server assigned and the new status; the guid names the row to
    // update.
    auto record = std::make_shared<KVMessageItem>();
    record->status = KVMessageStatusSuccess;
    record->msgTime = time;
    record->msgid = msgid;
    record->recordId = recordId;
    KVMessageDBHelper::updateMessageSuccess(record, guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusSuccess, msgid, time, guid);
    // Called after the store is written, so a listener that reads the store finds the message
    // sent, and before the next message starts.
    notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageFinishWithGuid(guid, msgid, recordId, 0); });
    commonSendLine_removeListItem(guid);
    m_links.center.post(KVMessageCenterDidSendMessageCallback);
}

void QNSendMessageManager::udpSendMessageFailWithGuid(const QString &guid)
{
    const auto item = findByGuid(m_commonSendMessageList, guid);
    // The entry was removed while its request was under way; the line still has to be freed for
    // the next one.
    if (!item) {
        commonSendLine_removeListItem(guid);
        return;
    }
    // The entry stays at the head and is sent again at once, so no later message overtakes it. The
    // first failure raises the count from 1 to 2 and the fifth from 5 to 6; the sixth finds 6 and
    // gives up.
    if (item->retryCount < kMaxRequests) {
        ++item->retryCount;
        m_isCommonMessageSending = false;
        commonSendLine_sendTopListItem();
        return;
    }
    writeStatus(KVMessageStatusFail, guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 0, 0, guid);
    notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageFailWithGuid(guid, 0); });
    // Comes last because it starts the next entry; the store and the listeners have the failure by
    // then.
    commonSendLine_removeListItem(guid);
}

// ---- The upload line ----

void QNSendMessageManager::fileSendLine_insertListItem(const QNSendMessageListItemPtr &item)
{
    m_uploadMessageList.append(item);
    // Starts an idle line. A line still marked busy is started as well if the new entry is its
    // only one, unless a library asset is being prepared.
    if (!m_isFileUploading || (m_uploadMessageList.size() == 1 && !m_isPressFile))
        fileSendLine_sendTopListItem();
}

void QNSendMessageManager::fileSendLine_sendTopListItem()
{
    if (m_uploadMessageList.isEmpty()) {
        m_isFileUploading = false;
        m_uploadGuid.clear();
        m_uploadPercent = 0;
        return;
    }
    const QNSendMessageListItemPtr head = m_uploadMessageList.first();
    // The line stays busy from here until its list is empty, through the preparation of a file and
    // the pause before a retry.
    m_isFileUploading = true;
    m_uploadGuid = head->guid;
    m_uploadPercent = 0;
    const KVMessageItemPtr message = head->message;
    // A library asset comes through here twice: first without a path, to be prepared, then with
    // the path of the prepared file, to be uploaded.
    if (!message->filepath().isEmpty() || message->localIdentifier.isEmpty()) {
        // With a path, or with nothing at all (the upload then fails as any other would).
        fileSendLine_sendTopListItemWithPathExist(head);
        return;
    }
    const KVPhotoLibrary::Source library = KVPhotoLibrary::source();
    if (!library.assetExists(message->localIdentifier)) {
        KVLogError(QStringLiteral("Library asset of %1 is gone: %2").arg(head->guid, message->localIdentifier));
        // Removes the head and starts the next entry, so several missing assets in a row are all
        // reported in this one call.
        fileSendMessageFail(head->guid);
        return;
    }
    const KVLifeToken::Watch life = m_life.watch();
    m_isPressFile = true;
    const QString guid = head->guid;
    // The name becomes part of a path in the user's folder. An empty result fails a video right
    // below, and a picture in preparedLibraryPicture.
    const QString name = KVFileManagerHelper::safeFileName(message->filename);
    if (message->msgType == KVMessageTypeShortVideo) {
        if (name.isEmpty()) {
            KVLogError(QStringLiteral("Library video of %1 not sent: its file name \"%2\" cannot be used")
                           .arg(guid, message->filename));
            fileSendMessageFail(guid);
            m_isPressFile = false;
            return;
        }
        const QString target = KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + QStringLiteral("/") + name;
        // The export runs on the library's own threads; its end comes back here.
        m_export = library.exportVideo(message->localIdentifier, target, [this, head, target, life](const QString &error) {
            onMain(life, [this, head, target, error] {
                m_export = {};
                if (!findByGuid(m_uploadMessageList, head->guid)) {
                    // The lines were emptied meanwhile: nothing is left to report to.
                    m_isPressFile = false;
                    return;
                }
                if (error.isEmpty()) {
                    // Size and path are set on the shared message, so the caller sees them too.
                    // With the path there, the next call takes the upload branch, and a later
                    // resend of this message needs no new export.
                    head->message->filesize = QFileInfo(target).size();
                    head->message->setFilepath(target);
                    KVMessageDBHelper::updateMessageFilepath(head->message);
                    fileSendLine_sendTopListItem();
                } else {
                    KVLogError(QStringLiteral("Library video of %1 not exported: %2").arg(head->guid, error));
                    fileSendMessageFail(head->guid);
                }
                m_isPressFile = false;
            });
        });
        return;
    }
    // The picture is prepared on a background queue from copies of what it needs; the result
    // comes back to the main thread.
    const bool isOriginal = message->isOriginal;
    // Unlike the export this gives no handle to cancel: once asked for, the read runs to its end,
    // and waitForPreparations is the way to wait for it.
    library.imageData(message->localIdentifier, [this, head, life, isOriginal, name](std::optional<QByteArray> data,
                                                                                      const QString &error) {
        if (!data) {
            onMain(life, [this, head, error] {
                KVLogError(QStringLiteral("Library picture of %1 not read: %2").arg(head->guid, error));
                fileSendMessageFail(head->guid);
                m_isPressFile = false;
            });
            return;
        }
        // The received bytes are handed over by value, as the done block's own copy ends with the
        // call.
        preparationQueue().async([this, head, life, isOriginal, name, received = *data] {
            QString why;
            const QString path = preparedLibraryPicture(received, isOriginal, name, &why);
            onMain(life, [this, head, path, why] {
                if (path.isEmpty()) {
                    // Nothing could be written: a file failure rather than an upload of nothing.
                    KVLogError(QStringLiteral("Library picture of %1 not prepared: %2").arg(head->guid, why));
                    fileSendMessageFail(head->guid);
                } else {
                    head->message->filesize = QFileInfo(path).size();
                    head->message->setFilepath(path);
                    KVMessageDBHelper::updateMessageFilepath(head->message);
                    fileSendLine_sendTopListItem();
                }
                m_isPressFile = false;
            });
        });
    });
}

// Works from its arguments alone, without the manager's state, because it runs on the preparation
// queue. It answers the path written, or an empty one with the reason in why.
QString QNSendMessageManager::preparedLibraryPicture(const QByteArray &received, bool isOriginal, const QString &name,
                                                     QString *why)
{
    QBuffer source;
    source.setData(received);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Decoded as shown: a camera's turned picture comes upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    QByteArray bytes = received;
    QByteArray thumbnail;
    // Made for an original as well: the thumbnail depends on the size received, not on how the
    // picture is sent.
    if (received.size() > kThumbnailThreshold)
        thumbnail = KVImageHelper::kv_compressImage(picture, kPictureLimitKB);
    if (!isOriginal) {
        // In KB. 512000 bytes received are above the threshold and give 150; 102400 bytes are 100
        // KB and give 80.
        const qint32 limit = received.size() > kThumbnailThreshold ? kPictureLimitKB
                                                                  : qint32(double(received.size() / 1024) * 0.8);
        bytes = KVImageHelper::kv_compressImage(picture, limit);
    }
    // Mostly an original, whose bytes were left as received. If no JPEG can be made, the HEIC
    // bytes are kept rather than failing the message.
    if (KVPhotoLibrary::contentTypeForImageData(bytes) == QStringLiteral("HEIC") && !picture.isNull()) {
        const QByteArray jpeg = KVImageHelper::jpegData(picture, 83);
        if (!jpeg.isEmpty())
            bytes = jpeg;
    }
    // Reached when nothing was received or the compression gave nothing. An original that cannot
    // be decoded still goes on as it is.
    if (bytes.isEmpty()) {
        *why = QStringLiteral("the %1 bytes are no picture that can be decoded (%2)").arg(received.size()).arg(reader.errorString());
        return {};
    }
    if (name.isEmpty()) {
        *why = QStringLiteral("no file name to keep it under");
        return {};
    }
    const QString path = QNMessageUtility::saveImageData(bytes, name);
    if (path.isEmpty()) {
        *why = QStringLiteral("it could not be written as %1").arg(name);
        return {};
    }
    // Written only after the picture itself, under the same name; its result is not looked at, so
    // the message does not depend on it.
    if (!thumbnail.isEmpty())
        QNMessageUtility::saveSmallImageData(thumbnail, name);
    return path;
}

void QNSendMessageManager::fileSendLine_sendTopListItemWithPathExist(const QNSendMessageListItemPtr &item)
{
    const KVLifeToken::Watch life = m_life.watch();
    // The callbacks carry the guid, not the entry: by the time the result arrives the line may
    // have been emptied, so the entry is looked up again.
    const QString guid = item->guid;
    // The upload channel reports on its own thread; each report hops to the main thread.
    item->uploadId = KVUdpFileNetwork::uploadFileWithType(
        0, item->message->filepath(), KVAccountManager::currentUid(),
        [this, guid, life](qint64, float progress) {
            onMain(life, [this, guid, progress] {
                m_uploadGuid = guid;
                // Held at 0.99, so a report of 1.0 does not look like a message already sent: the
                // send request still follows the upload, and its end is told by
                // sendMessageFinishWithGuid.
                m_uploadPercent = double(progress) > 0.99 ? 0.99 : double(progress);
                const double percent = m_uploadPercent;
                notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageUploadingFileProgress(percent, guid, 0); });
            });
        },
        [this, guid, life](quint64 code, const QString &url, const QString &) {
            onMain(life, [this, guid, code, url] { fileSendCallbackWithResult(code, guid, url); });
        });
}

void QNSendMessageManager::fileSendCallbackWithResult(quint64 result, const QString &guid, const QString &fileUrl)
{
    const QNSendMessageListItemPtr item = findByGuid(m_uploadMessageList, guid);
    if (!item) {
        fileSendLine_removeListItem(guid);
        return;
    }
    if (result == FileClient::Success) {
        // The URL goes into the shared message and the store before the common line is told,
        // because that line may send the message within the call below.
        item->message->fileurl = fileUrl;
        m_uploadPercent = 0.99;
        m_uploadGuid = guid;
        notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageUploadingFileProgress(0.99, guid, 0); });
        KVMessageDBHelper::updateMessageUrl(fileUrl, guid);
        fileSendLine_callbackWithGuid(guid, fileUrl, true);
        fileSendLine_removeListItem(guid);
        return;
    }
    // Only a timeout is tried again; any other failure ends the message at once. The entry stays
    // at the head and the line stays busy during the second of waiting, so later uploads keep
    // their place.
    if (result == FileClient::TimedOut && item->retryCount <= kMaxUploadRetries) {
        ++item->retryCount;
        const KVLifeToken::Watch life = m_life.watch();
        platform::mainQueue().after(1.0, [this, life] {
            if (!life.expired())
                fileSendLine_sendTopListItem();
        });
        return;
    }
    fileSendMessageFail(guid);
}

void QNSendMessageManager::fileSendLine_callbackWithGuid(const QString &guid, const QString &fileUrl, bool isSuccess)
{
    const auto item = findByGuid(m_commonSendMessageList, guid);
    if (!item)
        return;
    if (isSuccess) {
        item->message->fileurl = fileUrl;
        // The content was built before the URL was known and lacks it, so it is made anew.
        item->content = factoryContentForMessage(*item->message);
    } else {
        // Only marked here. If messages before it are still being sent, the entry stays until it
        // reaches the head and is dropped there without a request.
        item->isFileSendFail = true;
    }
    // Does nothing while a request is in flight; otherwise the head is looked at again and, if it
    // was waiting for this file, sent or dropped.
    commonSendLine_sendTopListItem();
}

void QNSendMessageManager::fileSendMessageFail(const QString &guid)
{
    fileSendLine_callbackWithGuid(guid, QString(), false);
    notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageFailWithGuid(guid, 0); });
    writeStatus(KVMessageStatusFail, guid);
    KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 0, 0, guid);
    // Last, since it starts the next upload; this message's failure is stored and told by then.
    fileSendLine_removeListItem(guid);
}

void QNSendMessageManager::fileSendLine_removeListItem(const QString &guid)
{
    qsizetype index = -1;
    if (findByGuid(m_uploadMessageList, guid, &index))
        m_uploadMessageList.removeAt(index);
    // Runs whether or not the guid was found; with the list empty it resets the busy flag and the
    // progress.
    fileSendLine_sendTopListItem();
}

// ---- Cancelling and emptying ----

void QNSendMessageManager::deleteSendMessageWithGuid(const QString &guid)
{
    if (!platform::isMainThread()) {
        platform::mainQueue().async([this, life = m_life.watch(), guid] {
            if (!life.expired())
                deleteSendMessageWithGuid(guid);
        });
        return;
    }
    qsizetype index = -1;
    const bool inUpload = findByGuid(m_uploadMessageList, guid, &index) != nullptr;
    if (inUpload) {
        if (index == 0)
            return; // its file is being prepared or uploaded
        // Not the head, so the upload under way goes on and the line needs no new start.
        m_uploadMessageList.removeAt(index);
    }
    qsizetype common = -1;
    if (!findByGuid(m_commonSendMessageList, guid, &common) || (!inUpload && common == 0))
        return; // not waiting, or the common line's head
    m_commonSendMessageList.removeAt(common);
    // Listeners hear of a removal here only for an entry that was waiting in the upload line.
    if (inUpload)
        notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageFailWithGuid(guid, 0); });
}

void QNSendMessageManager::deleteAllSendMessage()
{
    if (!platform::isMainThread()) {
        platform::mainQueue().async([this, life = m_life.watch()] {
            if (!life.expired())
                deleteAllSendMessage();
        });
        return;
    }
    // The upload's id is read from the first entry, so this comes before the list is cleared. No
    // status is written and no listener is called here; failAllSendMessage adds both.
    if (!m_uploadMessageList.isEmpty() && m_uploadMessageList.first()->uploadId)
        KVUdpFileNetwork::cancelUpload(m_uploadMessageList.first()->uploadId);
    m_export.cancel();
    m_uploadMessageList.clear();
    m_isFileUploading = false;
    m_commonSendMessageList.clear();
    m_isCommonMessageSending = false;
    m_uploadGuid.clear();
    m_uploadPercent = 0;
}

void QNSendMessageManager::failAllSendMessage()
{
    if (!platform::isMainThread()) {
        platform::mainQueue().async([this, life = m_life.watch()] {
            if (!life.expired())
                failAllSendMessage();
        });
        return;
    }
    // Collected before the lines are emptied. A message waiting for its upload is in both lines
    // but is reported once: a and b in the common line with b in the upload line give a, b.
    QStringList guids;
    for (const auto &item : m_commonSendMessageList)
        guids.append(item->guid);
    for (const auto &item : m_uploadMessageList)
        if (!guids.contains(item->guid))
            guids.append(item->guid);
    // Emptied before the reports, so a listener that calls back into the manager meets empty lines
    // and nothing starts the next old entry.
    deleteAllSendMessage();
    for (const QString &guid : guids) {
        writeStatus(KVMessageStatusFail, guid);
        KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 0, 0, guid);
        notify([&](QNSendMessageManagerDelegate *l) { l->sendMessageFailWithGuid(guid, 0); });
    }
    if (!guids.isEmpty())
        KVLogInfo(QStringLiteral("Send lines emptied at sign-out: %1 message(s) marked failed").arg(guids.size()));
}
