#pragma once

#include "KVDBBinding.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// Gender of an account: 1 male, 2 female; any other value is "not set".
enum KVAccountGender : quint64 {
    KVAccountGenderUnknown = 0,
    KVAccountGenderMale = 1,
    KVAccountGenderFemale = 2,
};

// The seller and customer-service block of an account; kept in memory only.
class KVAccountSellerItem {
public:
    QString sellerId;    // "seller_id"
    QString serviceUid;  // "service_id": the customer-service contact id
    QString serviceName; // "service_name"
    QString serviceLogo; // "service_img": the service contact's avatar URL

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

    // The columns of AccountTable, uid being the primary key.
    static const KVDBBinding<KVAccount> &dbBinding();
};
using KVAccountPtr = std::shared_ptr<KVAccount>;
