/*
 * Turns JSON into contacts and describes how a contact is stored. Both modelWithJSON and the
 * nickname column go through setNickname, because the two pinyin search keys are derived from the
 * name and must change together with it.
 */
#include "KVContactItem.h"

#include "KVJsonReading.h"
#include "KVPinyin.h"

void KVContactItem::setNickname(const QString &nickname)
{
    m_nickname = nickname;
    // Must follow the assignment, as the keys are computed from m_nickname.
    setUserSearchPinYin();
}

void KVContactItem::setUserSearchPinYin()
{
    const QString source = m_nickname.isEmpty() ? QString(QLatin1String("")) : m_nickname;
    mSearchPinYin = KVPinyin::fullPinyin(source);
    mSearchPinYinHead = KVPinyin::initials(source);
}

std::shared_ptr<KVContactItem> KVContactItem::modelWithJSON(const QJsonObject &json)
{
    auto item = std::make_shared<KVContactItem>();
    const QJsonValue uid = json.value(QStringLiteral("customer_uid"));
    // Only a missing or null "customer_uid" falls back to "fid". A value of 0 counts as present:
    // {"customer_uid": 0, "fid": 7} gives contactId 0, not 7.
    item->contactId = kvjson::toInt64(uid.isUndefined() || uid.isNull() ? json.value(QStringLiteral("fid")) : uid);
    item->groupId = kvjson::int64At(json, "cs_id");
    item->phone = kvjson::stringAt(json, "cs_id");
    item->setNickname(kvjson::stringAt(json, "c_name"));
    item->avatarUrl = kvjson::stringAt(json, "avatarUrl");
    return item;
}

const KVDBBinding<KVContactItem> &KVContactItem::dbBinding()
{
    using T = KVContactItem;
    // Built once, on the first call. isDelete has no column, so the flag is lost when a contact is
    // stored.
    static const KVDBBinding<T> binding(
        {
            kvdb_column("contactId", &T::contactId),
            kvdb_column("groupId", &T::groupId),
            kvdb_column("nickname", &T::nickname, &T::setNickname),
            kvdb_column("phone", &T::phone),
            kvdb_column("branchId", &T::branchId),
            kvdb_column("avatarUrl", &T::avatarUrl),
            kvdb_column("mSearchPinYin", &T::mSearchPinYin),
            kvdb_column("mSearchPinYinHead", &T::mSearchPinYinHead),
        },
        QStringLiteral("MUTIPRIMARY"), {QStringLiteral("contactId"), QStringLiteral("groupId")});
    return binding;
}
