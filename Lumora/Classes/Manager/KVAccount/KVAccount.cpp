/*
 * Builds account objects from the server's JSON and defines how an account maps to its database
 * row. The account's own keys are read first, then the nested seller object is handed to the
 * seller type's reader, which takes its text fields from a table. JSON keys and database columns
 * are listed separately, so a field that is both received and stored needs an entry in each.
 */
#include "KVAccount.h"

#include "KVJsonReading.h"

#include <algorithm>
#include <limits>

// Not cut to 32 bits, unlike the contact id that KVAccountManager derives from the same text, so
// the two differ for ids above 2147483647.
qint64 KVAccountSellerItem::serviceUidValue() const { return kvjson::integerValue(serviceUid); }

namespace {

// The key map of the seller block: each text field with its JSON key.
struct SellerText {
    // A pointer to member lets one loop fill the listed fields; it fits QString fields only, so
    // numbers and booleans are read outside the table.
    QString KVAccountSellerItem::*field;
    const char *key;
};
constexpr SellerText kSellerTexts[] = {
    {&KVAccountSellerItem::sellerId, "seller_id"},
    {&KVAccountSellerItem::sellerName, "seller_name"},
    {&KVAccountSellerItem::overage, "overage"},
    {&KVAccountSellerItem::loseMoneyRatio, "lose_money_ratio"},
    {&KVAccountSellerItem::keepMoneyRatio, "keep_money_ratio"},
    {&KVAccountSellerItem::loseMoney, "lose_money"},
    {&KVAccountSellerItem::keepMoney, "keep_money"},
    {&KVAccountSellerItem::keepRatio, "keep_ratio"},
    {&KVAccountSellerItem::loseRatio, "lose_ratio"},
    {&KVAccountSellerItem::brandId, "brand_id"},
    {&KVAccountSellerItem::brandName, "brand_name"},
    {&KVAccountSellerItem::brandLogo, "brand_logo"},
    {&KVAccountSellerItem::serviceName, "service_name"},
    {&KVAccountSellerItem::servicePhone, "service_phone"},
    {&KVAccountSellerItem::serviceLogo, "service_img"},
    {&KVAccountSellerItem::serviceUid, "service_id"},
    {&KVAccountSellerItem::serviceGid, "service_gid"},
};

// A number of the JSON as a 32-bit field; values beyond its range are cut to its bounds.
qint32 int32At(const QJsonObject &json, const char *key)
{
    // Clamping comes before the cast, which would otherwise wrap: 3000000000 becomes 2147483647
    // here, not -1294967296.
    return qint32(std::clamp<qint64>(kvjson::int64At(json, key), std::numeric_limits<qint32>::min(),
                                 std::numeric_limits<qint32>::max()));
}

} // namespace

std::shared_ptr<KVAccountSellerItem> KVAccountSellerItem::modelWithJSON(const QJsonObject &json)
{
    auto item = std::make_shared<KVAccountSellerItem>();
    for (const SellerText &text : kSellerTexts)
        (*item).*text.field = kvjson::stringAt(json, text.key);
    item->showMoneyType = int32At(json, "show_money_type");
    item->isRecharge = kvjson::boolAt(json, "is_recharge");
    item->isOpenNarfo = kvjson::boolAt(json, "is_narf");
    return item;
}

std::shared_ptr<KVAccount> KVAccount::modelWithJSON(const QJsonValue &value)
{
    // Null tells callers that the value was no account at all; an object without "user_id" still
    // gives an account, with uid 0.
    if (!value.isObject())
        return nullptr;
    const QJsonObject json = value.toObject();
    auto account = std::make_shared<KVAccount>();
    account->uid = int32At(json, "user_id");
    account->sessionId = kvjson::stringAt(json, "session_id");
    // The enum's underlying type is quint64, so unlisted numbers are kept as they are: 3 stays 3,
    // and code reading the gender must expect values without a name.
    account->gender = KVAccountGender(quint64(kvjson::int64At(json, "sex")));
    account->nickname = kvjson::stringAt(json, "nickname");
    account->phone = kvjson::stringAt(json, "phone");
    account->avatarUrl = kvjson::stringAt(json, "profile_photo");
    account->balance = kvjson::stringAt(json, "balance");
    account->feeDescription = kvjson::stringAt(json, "fee_description");
    const QJsonValue seller = json.value(QStringLiteral("sellerInfo"));
    // Without a seller object sellerInfo stays null, so readers must check it before use.
    if (seller.isObject())
        account->sellerInfo = KVAccountSellerItem::modelWithJSON(seller.toObject());
    account->loginTime = kvjson::int64At(json, "loginTime");
    account->isLogin = int32At(json, "isLogin");
    return account;
}

const KVDBBinding<KVAccount> &KVAccount::dbBinding()
{
    // The session id is a secret: the column keeps its place but is always written empty and
    // never read back.
    static const KVDBBinding<KVAccount> binding({
        kvdb_column("uid", &KVAccount::uid, true),
        kvdb_emptyTextColumn<KVAccount>("sessionId"),
        kvdb_column("nickname", &KVAccount::nickname),
        kvdb_column("phone", &KVAccount::phone),
        kvdb_column("avatarUrl", &KVAccount::avatarUrl),
        kvdb_column("gender", &KVAccount::gender),
        kvdb_column("balance", &KVAccount::balance),
        kvdb_column("feeDescription", &KVAccount::feeDescription),
        kvdb_column("loginTime", &KVAccount::loginTime),
        kvdb_column("isLogin", &KVAccount::isLogin),
    });
    return binding;
}
