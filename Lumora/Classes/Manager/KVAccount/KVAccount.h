#pragma once

#include "KVDBBinding.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>

// Gender of an account: 1 male, 2 female; any other value is "not set".
enum KVAccountGender : quint64 {
    KVAccountGenderUnknown = 0,
    KVAccountGenderMale = 1,
    KVAccountGenderFemale = 2,
};

// The seller, brand and customer-service block of an account; kept in memory only. The app
// reads sellerId and the five service fields; the others are carried.
class KVAccountSellerItem {
public:
    QString sellerId;        // "seller_id"
    QString sellerName;      // "seller_name"
    QString overage;         // "overage"
    QString loseMoneyRatio;  // "lose_money_ratio"
    QString keepMoneyRatio;  // "keep_money_ratio"
    QString loseMoney;       // "lose_money"
    QString keepMoney;       // "keep_money"
    qint32 showMoneyType = 0; // "show_money_type"
    bool isRecharge = false; // "is_recharge"
    QString keepRatio;       // "keep_ratio"
    QString loseRatio;       // "lose_ratio"
    QString brandId;         // "brand_id"
    QString brandName;       // "brand_name"
    QString brandLogo;       // "brand_logo"
    bool isOpenNarfo = false; // "is_narf"
    QString serviceName;     // "service_name"
    QString servicePhone;    // "service_phone"
    QString serviceLogo;     // "service_img": the service contact's avatar URL
    QString serviceUid;      // "service_id": the customer-service contact id
    QString serviceGid;      // "service_gid": the customer-service conversation (group) id

    // serviceUid as a signed 64-bit integer; 0 when absent or not numeric.
    qint64 serviceUidValue() const;

    static std::shared_ptr<KVAccountSellerItem> modelWithJSON(const QJsonObject &json);
};
using KVAccountSellerItemPtr = std::shared_ptr<KVAccountSellerItem>;

// The signed-in account; a row of AccountTable in the common database.
class KVAccount {
public:
    qint32 uid = 0;
    // Held in memory and in the keychain; its column stays empty.
    QString sessionId;
    QString nickname;
    QString phone;
    QString avatarUrl;
    KVAccountGender gender = KVAccountGenderUnknown;
    QString balance;
    QString feeDescription;
    qint64 loginTime = 0; // whole seconds since 1970 of the latest sign-in
    qint32 isLogin = 0;   // 1 from sign-in, 0 from sign-out
    KVAccountSellerItemPtr sellerInfo; // not a column

    // An account from the server's JSON ("user_id", "session_id", "sex", "nickname", "phone",
    // "profile_photo", "balance", "fee_description", "sellerInfo", "loginTime", "isLogin");
    // numbers may come as text. A missing key leaves its field empty or 0. None when the value
    // is not a JSON object.
    static std::shared_ptr<KVAccount> modelWithJSON(const QJsonValue &json);

    // The columns of AccountTable, uid being the primary key.
    static const KVDBBinding<KVAccount> &dbBinding();
};
using KVAccountPtr = std::shared_ptr<KVAccount>;
