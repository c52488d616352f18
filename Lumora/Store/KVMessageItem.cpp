/*
 * Turns pushed JSON into messages, binds messages to their table and answers questions about them
 * for display. The parser copies the common fields out of the content object and also keeps that
 * object whole in contentParamer, from which the card getters fetch their values on first use.
 * File paths pass through KVStoredPath in both directions. The image address depends on a
 * process-wide cache query that has to be installed through setImageDiskCacheQuery; until then no
 * image counts as cached.
 */
#include "KVMessageItem.h"

#include "KVAccountManager.h"
#include "KVJsonReading.h"
#include "KVStoredPath.h"
#include "QNMessageUtility.h"

#include <QFileInfo>

#include <mutex>

namespace {

// Guards g_cacheQuery, which may be replaced while another thread is copying it.
std::mutex g_cacheQueryMutex;
std::function<bool(const QString &)> g_cacheQuery;

bool diskCacheHolds(const QString &url)
{
    std::function<bool(const QString &)> query;
    {
        std::lock_guard lock(g_cacheQueryMutex);
        // Copied under the lock but called after its release. A slow query then does not block
        // other threads, and one that calls setImageDiskCacheQuery does not deadlock on this
        // non-recursive mutex.
        query = g_cacheQuery;
    }
    return query && query(url);
}

// Indexed by CardField, so the order of the keys must match that enum. Inserting a key in the
// middle without changing the enum makes the later getters return the wrong values.
const char *const kCardKeys[] = {"get_id", "coupon_id", "coupon_amount", "expire_time", "full_money", "coupon_type",
                                 "goods_name", "goods_desc", "user_name", "user_phone", "link"};

} // namespace

QString KVMessageItem::filepath() const { return KVStoredPath::resolve(m_filepath); }

// m_filepath holds the form returned by keep, not necessarily the path passed in, so read it
// through filepath(), which resolves it again.
void KVMessageItem::setFilepath(const QString &path) { m_filepath = KVStoredPath::keep(path); }

KVMessageCategoryType KVMessageItem::categoryType() const
{
    // A system tip is recognised by its type only while the category is the plain message one; any
    // other category that was set wins over msgType.
    if (m_categoryType == KVMessageCategoryTypeMessage && msgType == KVMessageTypeSystemTip)
        return KVMessageCategoryTypeSystemTip;
    return m_categoryType;
}

bool KVMessageItem::isEnableSelected() const
{
    switch (msgType) {
    case KVMessageTypeText:
    case KVMessageTypePicture:
    case KVMessageTypeLocation:
    case KVMessageTypeVoice:
    case KVMessageTypeShortVideo: return true;
    default: return false;
    }
}

bool KVMessageItem::audioLoaded() const
{
    const QString path = filepath();
    // A local file alone is not enough: a recording whose fileurl is still empty counts as not
    // loaded. The file system is asked on each call, so deleting the file changes the answer.
    return !path.isEmpty() && QFileInfo::exists(path) && !fileurl.isEmpty();
}

QUrl KVMessageItem::sdCacheURL() const
{
    if (fileurl.isEmpty())
        return {};
    // The order is the preference: the first cached variant wins. With variants 2 and 1 both
    // cached, 2 is returned.
    for (const qint64 quality : {0, 2, 1}) {
        const QString variant = QNMessageUtility::resizeImageSizeWithImageUrl(fileurl, quality);
        if (diskCacheHolds(variant))
            return QUrl(variant);
    }
    // Reached only when none of the three variants is cached. The test ignores case, so ".GIF"
    // matches too; other images fall back to variant 1.
    if (fileurl.toLower().endsWith(QLatin1String(".gif")))
        return QUrl(QNMessageUtility::resizeGifImageWithUrl(fileurl));
    return QUrl(QNMessageUtility::resizeImageSizeWithImageUrl(fileurl, 1));
}

void KVMessageItem::setImageDiskCacheQuery(std::function<bool(const QString &)> query)
{
    std::lock_guard lock(g_cacheQueryMutex);
    // An empty function is allowed and makes each lookup answer "not cached".
    g_cacheQuery = std::move(query);
}

QString KVMessageItem::cardValue(CardField field) const
{
    // A reference into m_card, so the assignment below stores the value even though the method is
    // const. After that, later changes to contentParamer no longer show for this field.
    QString &kept = m_card[field];
    // Empty means "not looked up yet". A key that is missing is therefore searched again on each
    // call, and setting a field to an empty string brings back the value from contentParamer.
    if (kept.isEmpty())
        kept = kvjson::toString(contentParamer.value(QLatin1String(kCardKeys[field])));
    return kept;
}

QString KVMessageItem::cardGetId() const { return cardValue(CardGetId); }
QString KVMessageItem::cardId() const { return cardValue(CardId); }
QString KVMessageItem::cardAmount() const { return cardValue(CardAmount); }
QString KVMessageItem::cardExpireTime() const { return cardValue(CardExpireTime); }
QString KVMessageItem::cardFullMoney() const { return cardValue(CardFullMoney); }
QString KVMessageItem::cardType() const { return cardValue(CardTypeField); }
QString KVMessageItem::goodsName() const { return cardValue(GoodsName); }
QString KVMessageItem::goodsDesc() const { return cardValue(GoodsDesc); }
QString KVMessageItem::userName() const { return cardValue(UserName); }
QString KVMessageItem::userPhone() const { return cardValue(UserPhone); }
QString KVMessageItem::goodsLink() const { return cardValue(GoodsLink); }
void KVMessageItem::setCardGetId(const QString &v) { m_card[CardGetId] = v; }
void KVMessageItem::setCardId(const QString &v) { m_card[CardId] = v; }
void KVMessageItem::setCardAmount(const QString &v) { m_card[CardAmount] = v; }
void KVMessageItem::setCardExpireTime(const QString &v) { m_card[CardExpireTime] = v; }
void KVMessageItem::setCardFullMoney(const QString &v) { m_card[CardFullMoney] = v; }
void KVMessageItem::setCardType(const QString &v) { m_card[CardTypeField] = v; }
void KVMessageItem::setGoodsName(const QString &v) { m_card[GoodsName] = v; }
void KVMessageItem::setGoodsDesc(const QString &v) { m_card[GoodsDesc] = v; }
void KVMessageItem::setUserName(const QString &v) { m_card[UserName] = v; }
void KVMessageItem::setUserPhone(const QString &v) { m_card[UserPhone] = v; }
void KVMessageItem::setGoodsLink(const QString &v) { m_card[GoodsLink] = v; }

KVMessageItemPtr KVMessageItem::parserOnlineMessage(const QJsonValue &json)
{
    // Anything but a JSON object gives null, so callers must check the result. The overload below
    // always returns a message, with defaults where keys are missing.
    if (!json.isObject())
        return nullptr;
    const QJsonObject o = json.toObject();
    return parserOnlineMessage(o, kvjson::toObject(o.value(QLatin1StringView("content"))));
}

KVMessageItemPtr KVMessageItem::parserOnlineMessage(const QJsonObject &o, const QJsonObject &c)
{
    auto m = std::make_shared<KVMessageItem>();
    using namespace kvjson;
    // Plain keys (no dotted paths): every pushed message reads these 26 values.
    const auto at = [](const QJsonObject &object, const char *key) { return object.value(QLatin1StringView(key)); };
    m->chatId = toInt64(at(o, "gid"));
    m->fromId = toInt64(at(o, "guid")); // the sender's uid; the message's own id is "promsgid"
    m->guid = toString(at(o, "promsgid"));
    m->msgid = toInt64(at(o, "msgid"));
    m->messageCode = static_cast<KVOnlineMessageCode>(toInt64(at(o, "code")));
    m->msgTime = toInt64(at(o, "time"));
    m->isRead = toBool(at(o, "read_state"));
    m->readTime = toInt64(at(o, "read_time"));
    m->viewed = toBool(at(o, "state"));
    m->versionId = toInt64(at(o, "version"));
    // Kept whole because the card getters read keys that are not copied here, such as "goods_name"
    // and "user_phone".
    m->contentParamer = c;
    if (!c.isEmpty()) { // an empty content (or none) leaves every content field at its default
        m->content = toString(at(c, "content"));
        m->filename = toString(at(c, "filename"));
        m->fileurl = toString(at(c, "url"));
        m->msgType = static_cast<KVMessageType>(toInt64(at(c, "type")));
        m->filesize = toInt64(at(c, "size"));
        m->width = static_cast<qint32>(toInt64(at(c, "width")));
        m->height = static_cast<qint32>(toInt64(at(c, "height")));
        m->duration = toDouble(at(c, "duration"));
        m->longitude = toDouble(at(c, "longitude"));
        m->latitude = toDouble(at(c, "latitude"));
        m->redPacketId = toString(at(c, "hb_id"));
        m->getId = toString(at(c, "get_id"));
        m->giftId = toString(at(c, "gift_id"));
        // "coupon_id", "coupon_amount" and "expire_time" are also card keys, so these three fields
        // and the card getters draw on the same content.
        m->trafficId = toString(at(c, "coupon_id"));
        m->amount = toString(at(c, "coupon_amount"));
        m->subTime = toString(at(c, "expire_time"));
    }
    // Compared with the account current at the time of parsing, so the uid must be known before
    // messages are parsed; the flag is stored and not worked out again later.
    if (m->fromId == static_cast<qint64>(KVAccountManager::currentUid()))
        m->isMyMsg = true;
    // Not read from the JSON: a message that arrives from the server counts as delivered.
    m->status = KVMessageStatusSuccess;
    return m;
}

const KVDBBinding<KVMessageItem> &KVMessageItem::dbBinding()
{
    using T = KVMessageItem;
    // The key on guid allows one row per message guid. Card values have no columns of their own:
    // after loading they come from contentParamer again, and values given to the card setters are
    // not stored. "_multiIndex" starts with status, which suits the "status > 0" condition of
    // updateSendingMessageFail.
    static const KVDBBinding<T> binding(
        {
            kvdb_column("chatId", &T::chatId),
            kvdb_column("fromId", &T::fromId),
            kvdb_column("versionId", &T::versionId),
            kvdb_column("isMyMsg", &T::isMyMsg),
            kvdb_column("msgType", &T::msgType),
            kvdb_column("voiceTranslateStatus", &T::voiceTranslateStatus),
            kvdb_column("voiceTranslateText", &T::voiceTranslateText),
            kvdb_column("contentParamer", &T::contentParamer),
            kvdb_column("content", &T::content),
            kvdb_column("filename", &T::filename),
            kvdb_column("fileurl", &T::fileurl),
            kvdb_column("filepath", &T::filepath, &T::setFilepath),
            kvdb_column("localIdentifier", &T::localIdentifier),
            kvdb_column("isOriginal", &T::isOriginal),
            kvdb_column("filesize", &T::filesize),
            kvdb_column("width", &T::width),
            kvdb_column("height", &T::height),
            kvdb_column("duration", &T::duration),
            kvdb_column("longitude", &T::longitude),
            kvdb_column("latitude", &T::latitude),
            kvdb_column("redPacketId", &T::redPacketId),
            kvdb_column("giftId", &T::giftId),
            kvdb_column("getId", &T::getId),
            kvdb_column("trafficId", &T::trafficId),
            kvdb_column("amount", &T::amount),
            kvdb_column("subTime", &T::subTime),
            kvdb_column("status", &T::status),
            kvdb_column("isRead", &T::isRead),
            kvdb_column("readTime", &T::readTime),
            kvdb_column("viewed", &T::viewed),
            kvdb_column("recordId", &T::recordId),
            kvdb_column("msgid", &T::msgid),
            kvdb_column("messageCode", &T::messageCode),
            kvdb_column("msgTime", &T::msgTime),
            kvdb_column("guid", &T::guid),
        },
        QStringLiteral("MUTIPRIMARY"), {QStringLiteral("guid")},
        {
            {QStringLiteral("_chatIdIndex"), {QStringLiteral("chatId")}},
            {QStringLiteral("_guidIndex"), {QStringLiteral("guid")}},
            {QStringLiteral("_multiIndex"), {QStringLiteral("status"), QStringLiteral("msgid"), QStringLiteral("msgTime")}},
            // A chat's history page walks this index instead of sorting the whole chat, so a
            // long chat opens as fast as a short one.
            {QStringLiteral("_chatPageIndex"),
             {QStringLiteral("chatId"), QStringLiteral("status"), QStringLiteral("msgid"), QStringLiteral("msgTime")}},
            // Opening a chat lists its unviewed messages; without this it read the whole chat.
            {QStringLiteral("_chatViewedIndex"), {QStringLiteral("chatId"), QStringLiteral("viewed")}},
        });
    return binding;
}
