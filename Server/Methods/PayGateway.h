#pragma once

#include "LumoraServer.h"

#include <QByteArray>

namespace lumora {

class PayService;

// The payment service's stand-in on the HTTP side: the wallet posts {"orderStr"} as JSON to
// /pay/gateway. It checks the merchant's signature and the order (unknown, already paid, or an
// amount other than the stored one: refused), then hands a notification signed with the
// service's own key to the notify handler (the same bytes POST /pay/notify takes) before it
// answers the wallet:
//   {"code": "10000", "trade_state": "paid"}     the notification settled the order;
//   {"code": "10000", "trade_state": "pending"}  it has not (held, or refused by the handler);
//   {"code": "40004", "msg": reason}             the order was refused (HTTP 400).
// A test double may take each notification over through the server's fault hook
// (ServerFaultHook::payNotice) and deliver it late, twice or altered.
class PayGateway {
public:
    // The gateway runs on workers of its own, never on the HTTP thread: this many at once, with
    // this many more waiting (beyond them 503 with Retry-After: 1).
    static constexpr int kWorkers = 2;
    static constexpr int kWaiting = 32;

    // The destructor waits for the payments being handled.
    PayGateway(LumoraServer &server, PayService &pay);
    ~PayGateway();
    PayGateway(const PayGateway &) = delete;
    PayGateway &operator=(const PayGateway &) = delete;

    // The notification the service would send for the order number and amount (yuan text).
    QByteArray notification(const QString &orderNo, const QString &amount) const;

private:
    QByteArray answer(const QByteArray &body, int *status);

    LumoraServer &m_server;
    PayService &m_pay;
};

} // namespace lumora
