#include "KVAccount.h"

#include "KVJsonReading.h"

qint64 KVAccountSellerItem::serviceUidValue() const { return kvjson::integerValue(serviceUid); }

std::shared_ptr<KVAccountSellerItem> KVAccountSellerItem::modelWithJSON(const QJsonObject &json)
{
    auto item = std::make_shared<KVAccountSellerItem>();
    item->sellerId = kvjson::stringAt(json, "seller_id");
    item->serviceUid = kvjson::stringAt(json, "service_id");
    item->serviceName = kvjson::stringAt(json, "service_name");
    item->serviceLogo = kvjson::stringAt(json, "service_img");
    return item;
}

const KVDBBinding<KVAccount> &KVAccount::dbBinding()
{
    static const KVDBBinding<KVAccount> binding([] {
        QList<KVDBColumn<KVAccount>> columns{
            kvdb_column("uid", &KVAccount::uid, true),
            kvdb_column("sessionId", &KVAccount::sessionId),
            kvdb_column("nickname", &KVAccount::nickname),
            kvdb_column("phone", &KVAccount::phone),
            kvdb_column("avatarUrl", &KVAccount::avatarUrl),
            kvdb_column("gender", &KVAccount::gender),
            kvdb_column("balance", &KVAccount::balance),
            kvdb_column("feeDescription", &KVAccount::feeDescription),
            kvdb_column("loginTime", &KVAccount::loginTime),
            kvdb_column("isLogin", &KVAccount::isLogin),
        };
        // The session id is a secret: the column keeps its place but is always written empty
        // and never read back.
        columns[1].get = [](const KVAccount &) { return KVDBValue(QStringLiteral("")); };
        columns[1].set = [](KVAccount &, const KVDBValue &) {};
        columns[1].read = nullptr;
        return columns;
    }());
    return binding;
}
