#pragma once

#include "LumoraServer.h"
#include "PaySigning.h"
#include "ServerConfig.h"
#include "ServiceStores.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora {

// Top-up (orders and recharges kept in a PayStore; names in LumoraWire.h):
//   translate.User.UserPay.createAppPayOrder {"amount": yuan, "pay_type": "2"} -> {"orderStr",
//       "order_no"}: a new unpaid order of the caller. The amount must be above 0 with at most
//       two decimals and at most the configured maximum, else 1001 with the reason.
//   translate.User.UserPay.queryAppPayOrder {"orderStr"} -> {"trade_state": "paid" | "unpaid",
//       "order_no"}: the caller's own orders only (any other: 1005).
//   translate.User.UserPay.userRechargeList {"current", "rowCount"} -> {"list": [recharge]}: the
//       caller's settled recharges, newest first, paged as the call list (rowCount at most 50;
//       a value that is not a number of at least 1: 1001).
// Recharge: {"record_id", "amount" (yuan), "pay_type", "pay_type_str" (in the caller's language),
// "recharge_icon" (a picture address on the HTTP side), "create_time" ("yyyy-MM-dd HH:mm:ss" in
// the server's time zone)}, all text.
//
// The order string (PaySigning) carries the order number, the amount, the notify address
// (POST <httpBase>/pay/notify) and the time, signed with the merchant key. A notification,
// signed by the payment service's key, settles its order once: the order paid, its own amount
// credited and one recharge recorded, in one transaction; a repeat, a forged or tampered one, or
// one of another amount changes nothing. Keys are made at first start (PaySettings; 0600).
class PayService {
public:
    enum class Notified { Settled, Repeat, Refused };
    // The notify path runs on workers of its own, never on the HTTP thread: this many at once,
    // with this many more waiting (beyond them 503 with Retry-After: 1; the payment service
    // sends a notification again until it is answered).
    static constexpr int kNotifyWorkers = 2;
    static constexpr int kNotifyWaiting = 32;

    // Registers the methods and the notify path; loads or makes the keys (a failure is logged
    // and every order is then refused with 1500). The store stays the caller's. The destructor
    // waits for the notifications being handled.
    PayService(LumoraServer &server, PayStore &store, PaySettings settings);
    ~PayService();
    PayService(const PayService &) = delete;
    PayService &operator=(const PayService &) = delete;

    bool hasKeys() const { return m_ready; }
    QByteArray merchantPublicKey() const { return m_merchant.publicKey; }
    QByteArray servicePublicKey() const { return m_service.publicKey; }
    // The payment service's stand-in signs its notifications with this (never logged).
    const PaySigning::KeyPair &serviceKeys() const { return m_service; }

    // A new unpaid order of the user for the amount and its signed order string, or why there
    // is none: the user has made too many unpaid orders today, top-up is off (no keys, told once
    // at start), or the store failed (told by the storage layer).
    struct NewOrder {
        enum class Outcome { Created, TooManyUnpaid, TopUpOff, StoreFailed };
        Outcome outcome = Outcome::StoreFailed;
        QString orderNo;         // when created
        QByteArray orderString;  // when created
        explicit operator bool() const { return outcome == Outcome::Created; }
    };
    NewOrder createOrder(qint64 uid, qint64 amountCents);
    // The order an order string names, when this server signed it; none otherwise.
    std::optional<PayOrderRecord> orderOf(const QByteArray &orderString) const;
    std::optional<PayOrderRecord> order(const QString &orderNo) const;
    // A notification's body as the notify path takes it. Any thread.
    Notified notify(const QByteArray &notification);
    // Adds to the user's balance on its own (refunds); false when there is no such user.
    bool credit(qint64 uid, qint64 cents);

private:
    ServerReply createAppPayOrder(const ServerRequest &request);
    ServerReply queryAppPayOrder(const ServerRequest &request);
    ServerReply userRechargeList(const ServerRequest &request);

    LumoraServer &m_server;
    PayStore &m_store;
    const PaySettings m_settings;
    // Set once in the constructor, read-only afterwards.
    PaySigning::KeyPair m_merchant;
    PaySigning::KeyPair m_service;
    bool m_ready = false;
};

} // namespace lumora
