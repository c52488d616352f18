#pragma once

#include "LumoraServer.h"
#include "ServerTexts.h"
#include "ServiceStores.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace lumora {

// The app's users (kept in a UserStore) and their profile methods:
//   translate.User.User.getUserInfo  {} -> the caller's account JSON (below), without session id
//   translate.User.User.setUserInfo  exactly one of {"profile_photo": address of a picture the
//                                    caller uploaded to this server}, {"sex": "1" | "2"},
//                                    {"nickname": 1 to 20 UTF-16 units} -> the new account JSON;
//                                    anything else: 1001
// Account JSON: {"user_id" (number), "sex" (number), "nickname", "phone", "profile_photo"
// (address or ""), "balance" (yuan as text), "fee_description", "sellerInfo": {"seller_id",
// "seller_name", "overage", "lose_money_ratio", "keep_money_ratio", "lose_money", "keep_money",
// "show_money_type" (number), "is_recharge" (0/1), "keep_ratio", "lose_ratio", "brand_id",
// "brand_name", "brand_logo", "is_narf" (0/1), "service_name", "service_phone", "service_img",
// "service_id" (the customer-service member), "service_gid" (the caller's conversation with it)}}.
// The sign-in adds "session_id". Texts follow the caller's "app_localized".
class UserService {
public:
    using User = UserRecord;

    // Registers the two methods (replacing any of the same names). The store stays the caller's.
    UserService(LumoraServer &server, UserStore &store, qint64 serviceUid);
    ~UserService(); // unregisters them
    UserService(const UserService &) = delete;
    UserService &operator=(const UserService &) = delete;

    std::optional<User> user(qint64 uid) const;
    std::optional<User> userWithPhone(const QString &phone) const;
    // A new user of that number: nickname "用户" and the number's last four digits (in the
    // language given), balance 0. With uid 0 the next free id above 100000 is taken. None when
    // the number or the id is taken or the store fails.
    std::optional<User> createUser(const QString &phone, const QString &country, ServerTexts::Language language,
                                   qint64 uid = 0);
    // Writes only the members the change gives (never the balance); false when there is no
    // such user.
    bool updateProfile(qint64 uid, const ProfileChange &change);
    // Sets a balance outright: demo data and tests. Money of a running service moves only with
    // the record of why (a settled order, a billed call, a refund).
    bool setBalance(qint64 uid, qint64 cents);

    QJsonObject accountJson(const User &user, ServerTexts::Language language) const;
    QString photoUrl(const User &user) const;

private:
    ServerReply getUserInfo(const ServerRequest &request);
    ServerReply setUserInfo(const ServerRequest &request);
    QString pictureUrl(const QString &key) const;

    LumoraServer &m_server;
    UserStore &m_store;
    const qint64 m_serviceUid;
};

} // namespace lumora
