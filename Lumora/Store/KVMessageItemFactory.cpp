// The factories of KVMessageItem: messages written on this device.
#include "KVMessageItem.h"

#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVContactItem.h"
#include "KVFilePickerDataItem.h"
#include "KVJsonReading.h"
#include "KVMessageDBHelper.h"
#include "QNAsset.h"
#include "QNMessageUtility.h"

#include <platform/Clock.h>

#include <algorithm>
#include <cstdint>

namespace {

// Takes the text after the last slash: "/tmp/a.jpg" gives "a.jpg", a text without a slash comes
// back whole, and a path that ends in a slash gives an empty name.
QString lastPathPart(const QString &path) { return path.section(QLatin1Char('/'), -1); }

// Steps shared by the outgoing factories: a new own, viewed, queued message of the contact's
// conversation, with its id made from the given text.
KVMessageItemPtr commonMessage(KVMessageType type, const KVContactItemPtr &contact, const QString &idText)
{
    // A null contact is accepted: the message then belongs to chat 0 and its id is made with
    // contact id 0. Nothing is stored here, so a caller can fill in the remaining fields before
    // the record reaches the database.
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = contact ? contact->groupId : 0;
    m->fromId = KVAccountManager::currentUid();
    m->isMyMsg = true;
    m->msgTime = platform::Clock::nowMs() / 1000; // whole seconds, cut
    m->msgType = type;
    m->viewed = true;
    // Queued is only the starting status; the voice path moves its record on to sending before the
    // write.
    m->status = KVMessageStatusQueued;
    // The guid is the key of MessageTable, which is why each caller passes the text that best
    // tells its message apart: the content, a path, or another reference when those are empty.
    m->guid = QNMessageUtility::createGuidString(idText, QString::number(static_cast<quint64>(type)),
                                                 contact ? contact->contactId : 0);
    return m;
}

// Stores the message and makes it the last message of its conversation row, whatever the
// insert answered.
KVMessageItemPtr store(const KVMessageItemPtr &m, const KVContactItemPtr &contact)
{
    // The answer of the write is dropped, so the factories that end here return the message even
    // when it could not be stored. A caller that needs to know the outcome uses an outgoing
    // factory and calls storeOutgoing itself.
    KVMessageItem::storeOutgoing(m, contact);
    return m;
}

// Null and empty texts both count as missing, while a text of blanks counts as present. Calls can
// be nested to give a third choice.
QString orElse(const QString &first, const QString &second) { return first.isEmpty() ? second : first; }

} // namespace

// Makes a separator row for the chat table, not a message: the time goes into date alone, while
// msgTime, chatId and guid keep their defaults and nothing is stored. The seconds count from the
// epoch and are held as UTC, so a screen converts them to local time for display.
KVMessageItemPtr KVMessageItem::factoryDateMessageWithDate(qint64 seconds)
{
    auto m = std::make_shared<KVMessageItem>();
    m->setCategoryType(KVMessageCategoryTypeDate);
    m->date = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    return m;
}

// Makes the placeholder shown while recording runs. No file path is known yet, so the guid is made
// from the fixed text "audio". The record stays in memory; outgoingAudioMessageWithAudioMsg can
// later complete this same object.
KVMessageItemPtr KVMessageItem::factoryRecordingAudioMessageWithContactItem(const KVContactItemPtr &contact)
{
    auto m = commonMessage(KVMessageTypeVoice, contact, QStringLiteral("audio"));
    m->setCategoryType(KVMessageCategoryTypeMessage);
    m->audioStatus = KVAudioMessageStatusRecording;
    return m;
}

bool KVMessageItem::storeOutgoing(const KVMessageItemPtr &message, const KVContactItemPtr &contact)
{
    const bool inserted = KVMessageDBHelper::insertMessage(message);
    // The row update stands left of && on purpose: with the operands swapped, a failed insert
    // would skip it. As written, a failed insert still updates the conversation row and the result
    // is false.
    return KVChatListDBHelper::insertOrUpdateChatList(contact, message) && inserted;
}

KVMessageItemPtr KVMessageItem::factorySendingAudioMessageWithAudioMsg(const KVMessageItemPtr &audioMsg,
                                                                       const KVContactItemPtr &contact,
                                                                       const QString &recordPath, qint32 duration)
{
    const KVMessageItemPtr m = outgoingAudioMessageWithAudioMsg(audioMsg, contact, recordPath, duration);
    // Without a recorded message there is nothing to write, so neither the table nor the
    // conversation row is touched.
    return m ? store(m, contact) : nullptr;
}

// Changes the given record in place and returns the same pointer, so everyone who holds the
// placeholder sees it become a finished voice message. Its guid, chatId and msgTime stay as they
// were set when recording began, which is why the contact is not needed here.
KVMessageItemPtr KVMessageItem::outgoingAudioMessageWithAudioMsg(const KVMessageItemPtr &audioMsg,
                                                                 const KVContactItemPtr &, const QString &recordPath,
                                                                 qint32 duration)
{
    if (!audioMsg)
        return nullptr;
    audioMsg->filename = lastPathPart(recordPath);
    audioMsg->setFilepath(recordPath);
    audioMsg->duration = duration;
    // Ends the placeholder state; this and the sending status must be set before the record is
    // stored, since audioStatus lives only in memory and the row takes the status it finds.
    audioMsg->audioStatus = KVAudioMessageStatusNormal;
    audioMsg->status = KVMessageStatusSending;
    return audioMsg;
}

KVMessageItemPtr KVMessageItem::factoryAndInsertMessageWithMsgType(
    KVMessageType msgType, const KVContactItemPtr &contact, const QString &content, const QString &filename,
    const QString &filepath, qint64 filesize, qint32 width, qint32 height, const QString &localIdentifier,
    bool isOriginal, const QString &redPacketId, double duration)
{
    return store(outgoingMessageWithMsgType(msgType, contact, content, filename, filepath, filesize, width, height,
                                            localIdentifier, isOriginal, redPacketId, duration),
                 contact);
}

// The text for the guid is the first one present of content, filepath and localIdentifier. A text
// message uses its content; a picture with empty content and the path "/tmp/a.jpg" uses that path.
KVMessageItemPtr KVMessageItem::outgoingMessageWithMsgType(
    KVMessageType msgType, const KVContactItemPtr &contact, const QString &content, const QString &filename,
    const QString &filepath, qint64 filesize, qint32 width, qint32 height, const QString &localIdentifier,
    bool isOriginal, const QString &redPacketId, double duration)
{
    // A library item has no file yet: its library reference tells it apart instead.
    auto m = commonMessage(msgType, contact, orElse(content, orElse(filepath, localIdentifier)));
    m->duration = duration;
    // A given name wins over the one in the path: with no name, "/tmp/a.jpg" is stored as "a.jpg".
    // With neither name nor path the filename stays empty.
    m->filename = orElse(filename, lastPathPart(filepath));
    m->content = content;
    m->localIdentifier = localIdentifier;
    m->isOriginal = isOriginal;
    m->filesize = filesize;
    m->setFilepath(filepath);
    m->width = width;
    m->height = height;
    m->redPacketId = redPacketId;
    return m;
}

KVMessageItemPtr KVMessageItem::factoryAndInsertMapMessageWithContactItem(const KVContactItemPtr &contact,
                                                                          const QString &name, const QString &address,
                                                                          double longitude, double latitude,
                                                                          const QJsonObject &contentParamer)
{
    return store(outgoingMapMessageWithContactItem(contact, name, address, longitude, latitude, contentParamer), contact);
}

// A location has no columns of its own for its texts: the place name travels in content and the
// address in filename, so code that shows the message must read them from there. The name also
// feeds the guid, or the address when the name is empty.
KVMessageItemPtr KVMessageItem::outgoingMapMessageWithContactItem(const KVContactItemPtr &contact, const QString &name,
                                                                  const QString &address, double longitude,
                                                                  double latitude, const QJsonObject &contentParamer)
{
    auto m = commonMessage(KVMessageTypeLocation, contact, orElse(name, address));
    m->content = name;
    m->filename = address;
    m->longitude = longitude;
    m->latitude = latitude;
    m->contentParamer = contentParamer;
    return m;
}

KVMessageItemPtr KVMessageItem::factoryFileMessage(const KVFilePickerDataItem &item, const KVContactItemPtr &contact)
{
    return store(outgoingFileMessage(item, contact), contact);
}

// The guid is made from the path because a file message has no content. The name is taken from the
// picker item as it is, with no fallback to the last part of the path.
KVMessageItemPtr KVMessageItem::outgoingFileMessage(const KVFilePickerDataItem &item, const KVContactItemPtr &contact)
{
    auto m = commonMessage(KVMessageTypeFile, contact, item.filePath);
    m->filename = item.fileName;
    m->setFilepath(item.filePath);
    m->filesize = item.filesize;
    return m;
}

KVMessageItemPtr KVMessageItem::factoryAndInsertStoreGiftMessageWithMsgType(KVMessageType msgType,
                                                                            const KVContactItemPtr &contact,
                                                                            const QString &content,
                                                                            const QString &fileUrl,
                                                                            const QString &giftId, const QString &getId)
{
    // Content is the first choice for the guid and the gift id the second, so a gift sent without
    // text still has something to be told apart by.
    auto m = commonMessage(msgType, contact, orElse(content, giftId));
    m->content = content;
    m->fileurl = fileUrl;
    m->giftId = giftId;
    m->getId = getId;
    return store(m, contact);
}

KVMessageItemPtr KVMessageItem::factoryAndInsertTrafficSubsidyMessageWithMsgType(
    KVMessageType msgType, const KVContactItemPtr &contact, const QString &content, const QString &getId,
    const QString &trafficId, const QString &amount, const QString &date, const QString &info)
{
    auto m = commonMessage(msgType, contact, orElse(content, trafficId));
    m->content = content;
    m->getId = getId;
    m->trafficId = trafficId;
    m->amount = amount;
    m->subTime = date;
    // The info text shares the filename column, as in the activity message below, and the date
    // text is kept unparsed in subTime.
    m->filename = info;
    return store(m, contact);
}

KVMessageItemPtr KVMessageItem::factoryAndInsertActivityMessageWithMsgType(KVMessageType msgType,
                                                                           const KVContactItemPtr &contact,
                                                                           const QString &content, const QString &info,
                                                                           const QJsonObject &contentParamer)
{
    // With empty content the guid is made from info, the same text that is stored as the filename.
    auto m = commonMessage(msgType, contact, orElse(content, info));
    m->content = content;
    m->filename = info;
    m->contentParamer = contentParamer;
    return store(m, contact);
}

// Makes a separate message for the target contact, with its own guid, time and queued status, and
// stores it at once. The source is only read. Both records end up naming the same local file and
// the same fileurl; the file itself is not copied.
KVMessageItemPtr KVMessageItem::factoryForwardMessage(const KVMessageItemPtr &message, const KVContactItemPtr &contact)
{
    if (!message)
        return nullptr;
    auto m = commonMessage(message->msgType, contact, orElse(message->content, message->fileurl));
    m->filename = message->filename;
    m->setFilepath(message->filepath());
    if (!message->fileurl.isEmpty())
        m->fileurl = message->fileurl;
    m->content = message->content;
    m->localIdentifier = message->localIdentifier;
    m->isOriginal = message->isOriginal;
    m->filesize = message->filesize;
    m->width = message->width;
    m->height = message->height;
    return store(m, contact);
}

// Copies the content under the current user and time, but without commonMessage: chatId stays 0,
// guid stays empty and nothing is stored. As guid is the table's key, the copy needs one of its
// own, and a chat, before it is written.
KVMessageItemPtr KVMessageItem::factoryMessageWithCopyMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return nullptr;
    auto m = std::make_shared<KVMessageItem>();
    m->msgType = message->msgType;
    m->fromId = KVAccountManager::currentUid();
    m->isMyMsg = true;
    m->msgTime = platform::Clock::nowMs() / 1000;
    m->viewed = true;
    m->status = KVMessageStatusQueued;
    m->filename = orElse(message->filename, lastPathPart(message->filepath()));
    m->content = message->content;
    m->localIdentifier = message->localIdentifier;
    m->isOriginal = message->isOriginal;
    m->filesize = message->filesize;
    m->setFilepath(message->filepath());
    m->fileurl = message->fileurl;
    m->width = message->width;
    m->height = message->height;
    m->duration = message->duration;
    m->longitude = message->longitude;
    m->latitude = message->latitude;
    m->amount = message->amount;
    m->subTime = message->subTime;
    return m;
}

// Describes a picked library item as a message model. Every asset type other than video becomes a
// picture. The model has no chat, guid or time and is not stored.
KVMessageItemPtr KVMessageItem::messageModelFromQNAsset(const QNAsset &asset)
{
    auto m = std::make_shared<KVMessageItem>();
    m->msgType = asset.type == QNAssetTypeVideo ? KVMessageTypeShortVideo : KVMessageTypePicture;
    m->fromId = KVAccountManager::currentUid();
    m->fileurl = asset.assetURL.toString();
    m->setFilepath(asset.localFilePath());
    m->filename = asset.fileName;
    QSizeF size = asset.originResolution;
    // The image's own size is used only when both sides are 0; a resolution of 0 by 1080 is kept
    // as given.
    if (size.width() == 0 && size.height() == 0)
        size = asset.originImage.size();
    // The limits are applied while the value is still 64 bits wide, because narrowing first could
    // wrap it: a width of 3000000000 is stored as 2147483647.
    m->width = static_cast<qint32>(std::clamp<qint64>(kvjson::int64FromDouble(size.width()), INT32_MIN, INT32_MAX));
    m->height = static_cast<qint32>(std::clamp<qint64>(kvjson::int64FromDouble(size.height()), INT32_MIN, INT32_MAX));
    m->filesize = kvjson::integerValue(asset.fileSize);
    return m;
}
