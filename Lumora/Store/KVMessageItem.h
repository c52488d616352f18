#pragma once

#include "KVDBBinding.h"

#include <LumoraWire.h>

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class KVContactItem;
class KVFilePickerDataItem;
class QNAsset;

// Kinds of chat message content.
enum KVMessageType : quint64 {
    KVMessageTypeText = 0,
    KVMessageTypePicture = 3,
    KVMessageTypeLocation = 4,
    KVMessageTypeVoice = 5,
    KVMessageTypeFile = 6,
    KVMessageTypeShortVideo = 8,
    KVMessageTypeSystemTip = 120,
};

// Send status of a message (and of the last message of a conversation row).
enum KVMessageStatus : quint64 {
    KVMessageStatusSuccess = 0, // "发送成功"; every received message
    KVMessageStatusFail = 1,    // "发送失败"
    KVMessageStatusSending = 2, // "发送中"
    KVMessageStatusQueued = 3,  // "排队中"
};

// Envelope code of the push that carried a message.
enum KVOnlineMessageCode : quint64 {
    KVOnlineMessageCodeRefresh = lumora::wire::push::kRefresh,
    KVOnlineMessageCodeNotice = lumora::wire::push::kNotice,
    KVOnlineMessageCodeChat = lumora::wire::push::kChat,
    KVOnlineMessageCodeLogPull = lumora::wire::push::kLogPull, // ours: the server asks for the log files
};

// Voice-to-text state of a voice message.
enum QNVoiceMessageTranslateStatus : qint64 {
    QNVoiceMessageTranslateStatusNone = 0,
    QNVoiceMessageTranslateStatusRunning = 1,
    QNVoiceMessageTranslateStatusSuccess = 2, // "转换成功"
    QNVoiceMessageTranslateStatusEmpty = 3,   // "转换失败"
    QNVoiceMessageTranslateStatusFail = 4,    // "点击重试"
};

// Row kind in the chat table.
enum KVMessageCategoryType : quint64 {
    KVMessageCategoryTypeMessage = 0,
    KVMessageCategoryTypeDate = 1,
    KVMessageCategoryTypeSystemTip = 2,
};

enum KVAudioMessageStatus : quint64 {
    KVAudioMessageStatusNormal = 0,
    KVAudioMessageStatusRecording = 1, // placeholder of a voice message still being recorded
};

class KVMessageItem;
using KVMessageItemPtr = std::shared_ptr<KVMessageItem>;
using KVContactItemPtr = std::shared_ptr<KVContactItem>;

// The app's one chat-message record: a row of "MessageTable" and the model that the message
// pipeline and the chat screen hand around. Shared by pointer; two records are the same
// message only when they are the same object.
class KVMessageItem {
public:
    // Stored fields, in column order (filepath is reached through its accessors).
    qint64 chatId = 0;
    qint64 fromId = 0;
    qint64 versionId = 0;
    bool isMyMsg = false;
    KVMessageType msgType = KVMessageTypeText;
    QNVoiceMessageTranslateStatus voiceTranslateStatus = QNVoiceMessageTranslateStatusNone;
    QString voiceTranslateText;
    QJsonObject contentParamer;
    QString content;
    QString filename;
    QString fileurl;
    QString localIdentifier;
    bool isOriginal = false;
    qint64 filesize = 0;
    qint32 width = 0;
    qint32 height = 0;
    double duration = 0;
    double longitude = 0;
    double latitude = 0;
    QString redPacketId;
    QString giftId;
    QString getId;
    QString trafficId;
    QString amount;
    QString subTime;
    KVMessageStatus status = KVMessageStatusSuccess;
    bool isRead = false;
    qint64 readTime = 0;
    bool viewed = false;
    qint64 recordId = 0;
    qint64 msgid = 0;
    KVOnlineMessageCode messageCode = KVOnlineMessageCode(0);
    qint64 msgTime = 0;
    QString guid;

    // Kept in memory only.
    KVAudioMessageStatus audioStatus = KVAudioMessageStatusNormal;
    QDateTime date; // time of a time-separator row
    bool isSelectedWhenEditing = false;
    std::weak_ptr<QImage> thumbnailForCell; // the thumbnail a chat cell last made; not owned

    // The local file path. A path inside the documents folder is kept from its first
    // "/Documents" on and read back under the current home folder, so stored paths survive a
    // moved home; any other path is kept as it is.
    QString filepath() const;
    void setFilepath(const QString &path);

    // A time-separator row reads 1; a system tip (type 120) whose category is 0 reads 2.
    KVMessageCategoryType categoryType() const;
    void setCategoryType(KVMessageCategoryType type) { m_categoryType = type; }

    bool isEnableSelected() const; // text, picture, location, voice and short video only
    bool audioLoaded() const;      // the file at filepath exists and fileurl is not empty
    QUrl sdCacheURL() const;       // the best cached picture variant

    // Card values, read from contentParamer on first use.
    QString cardGetId() const;
    QString cardId() const;
    QString cardAmount() const;
    QString cardExpireTime() const;
    QString cardFullMoney() const;
    QString cardType() const;
    QString goodsName() const;
    QString goodsDesc() const;
    QString userName() const;
    QString userPhone() const;
    QString goodsLink() const;
    void setCardGetId(const QString &v);
    void setCardId(const QString &v);
    void setCardAmount(const QString &v);
    void setCardExpireTime(const QString &v);
    void setCardFullMoney(const QString &v);
    void setCardType(const QString &v);
    void setGoodsName(const QString &v);
    void setGoodsDesc(const QString &v);
    void setUserName(const QString &v);
    void setUserPhone(const QString &v);
    void setGoodsLink(const QString &v);

    // A received message from its JSON object (whose "content" is already an object); none
    // for anything that is not an object. Status is always 0; isMyMsg when the sender is the
    // signed-in user. Nothing is stored.
    static KVMessageItemPtr parserOnlineMessage(const QJsonValue &json);
    // The same from an envelope and its content object given apart (the envelope's own
    // "content" member is not read): a pushed text's content is parsed once, with no copy of
    // the envelope made to hold it.
    static KVMessageItemPtr parserOnlineMessage(const QJsonObject &envelope, const QJsonObject &content);

    // Whether the image cache's disk store holds data under a URL text. The image downloader
    // installs its own; until then nothing counts as cached. Asked on the thread that reads
    // sdCacheURL.
    static void setImageDiskCacheQuery(std::function<bool(const QString &)> query);

    // Factories of messages written on this device.
    static KVMessageItemPtr factoryDateMessageWithDate(qint64 seconds);
    static KVMessageItemPtr factoryRecordingAudioMessageWithContactItem(const KVContactItemPtr &contact);
    static KVMessageItemPtr factorySendingAudioMessageWithAudioMsg(const KVMessageItemPtr &audioMsg,
                                                                   const KVContactItemPtr &contact,
                                                                   const QString &recordPath, qint32 duration);
    // `duration`: a video's length in seconds where the sender measured it; it is stored and
    // travels with the message.
    static KVMessageItemPtr factoryAndInsertMessageWithMsgType(KVMessageType msgType, const KVContactItemPtr &contact,
                                                               const QString &content, const QString &filename,
                                                               const QString &filepath, qint64 filesize, qint32 width,
                                                               qint32 height, const QString &localIdentifier,
                                                               bool isOriginal, const QString &redPacketId,
                                                               double duration = 0);
    static KVMessageItemPtr factoryAndInsertMapMessageWithContactItem(const KVContactItemPtr &contact,
                                                                      const QString &name, const QString &address,
                                                                      double longitude, double latitude,
                                                                      const QJsonObject &contentParamer);
    static KVMessageItemPtr factoryFileMessage(const KVFilePickerDataItem &item, const KVContactItemPtr &contact);
    // The outgoing factories above without their store write, for a screen that writes through
    // the store of its links (storeOutgoing is that write).
    static KVMessageItemPtr outgoingAudioMessageWithAudioMsg(const KVMessageItemPtr &audioMsg, const KVContactItemPtr &contact,
                                                             const QString &recordPath, qint32 duration);
    static KVMessageItemPtr outgoingMessageWithMsgType(KVMessageType msgType, const KVContactItemPtr &contact,
                                                       const QString &content, const QString &filename,
                                                       const QString &filepath, qint64 filesize, qint32 width,
                                                       qint32 height, const QString &localIdentifier, bool isOriginal,
                                                       const QString &redPacketId, double duration = 0);
    static KVMessageItemPtr outgoingMapMessageWithContactItem(const KVContactItemPtr &contact, const QString &name,
                                                              const QString &address, double longitude, double latitude,
                                                              const QJsonObject &contentParamer);
    static KVMessageItemPtr outgoingFileMessage(const KVFilePickerDataItem &item, const KVContactItemPtr &contact);
    // Stores an outgoing message and makes it the last message of its conversation row (the row
    // is written whatever the insert answered); true when both were stored.
    static bool storeOutgoing(const KVMessageItemPtr &message, const KVContactItemPtr &contact);
    static KVMessageItemPtr factoryAndInsertStoreGiftMessageWithMsgType(KVMessageType msgType,
                                                                        const KVContactItemPtr &contact,
                                                                        const QString &content, const QString &fileUrl,
                                                                        const QString &giftId, const QString &getId);
    static KVMessageItemPtr factoryAndInsertTrafficSubsidyMessageWithMsgType(
        KVMessageType msgType, const KVContactItemPtr &contact, const QString &content, const QString &getId,
        const QString &trafficId, const QString &amount, const QString &date, const QString &info);
    static KVMessageItemPtr factoryAndInsertActivityMessageWithMsgType(KVMessageType msgType,
                                                                       const KVContactItemPtr &contact,
                                                                       const QString &content, const QString &info,
                                                                       const QJsonObject &contentParamer);
    static KVMessageItemPtr factoryForwardMessage(const KVMessageItemPtr &message, const KVContactItemPtr &contact);
    static KVMessageItemPtr factoryMessageWithCopyMessage(const KVMessageItemPtr &message);
    static KVMessageItemPtr messageModelFromQNAsset(const QNAsset &asset);

    // The columns of "MessageTable", its "MUTIPRIMARY" key on guid and its three indexes.
    static const KVDBBinding<KVMessageItem> &dbBinding();

private:
    enum CardField { CardGetId, CardId, CardAmount, CardExpireTime, CardFullMoney, CardTypeField, GoodsName,
                     GoodsDesc, UserName, UserPhone, GoodsLink, CardFieldCount };
    QString cardValue(CardField field) const;

    QString m_filepath;
    KVMessageCategoryType m_categoryType = KVMessageCategoryTypeMessage;
    mutable QString m_card[CardFieldCount];
};
