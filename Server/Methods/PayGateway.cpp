/*
 * Plays the payment service towards the wallet: a POST with an order string is checked, turned
 * into a signed notification and delivered to the pay service within the same request. The order
 * string passes the merchant's signature check before its order number is looked up, and its
 * amount has to agree with the stored order. Delivery goes either through the server's fault hook
 * or straight to PayService::notify, and that outcome decides the trade state in the reply. No
 * payment state is held here; orders and keys belong to the pay service, which has to outlive this
 * object.
 */
#include "PayGateway.h"

#include "Money.h"
#include "PayService.h"
#include "PaySigning.h"
#include "ServerFaultHook.h"
#include "ServerHttp.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcGateway, "lumora.server.paygateway")

namespace pay = wire::pay;

QString gatewayField(const char *name) { return QString::fromLatin1(name); }

QByteArray gatewayJson(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

PayGateway::PayGateway(LumoraServer &server, PayService &pay) : m_server(server), m_pay(pay)
{
    // On workers of the path's own: the order is read and settled in the store, which the
    // thread that streams the files never waits for.
    server.http().setWorkerHandler(
        gatewayField(pay::kGatewayPath),
        [this](const ServerHttp::Request &r) {
            if (r.method != "POST")
                return ServerHttp::Answer::methodNotAllowed("POST");
            ServerHttp::Answer a;
            a.addHeader("Content-Type", "application/json; charset=utf-8");
            a.body = answer(r.body, &a.status);
            return a;
        },
        kWorkers, kWaiting);
}

// The registered handler captures this, so the path is given up before the object goes.
PayGateway::~PayGateway() { m_server.http().setHandler(gatewayField(pay::kGatewayPath), {}); }

// The trade number is the order number with a leading T, so repeated notifications of one order
// carry the same trade number and can differ in their time.
QByteArray PayGateway::notification(const QString &orderNo, const QString &amount) const
{
    return PaySigning::sign(
        {
            {gatewayField(pay::kOrderNo), orderNo},
            {gatewayField(pay::kAmount), amount},
            {gatewayField(pay::kTradeNo), QStringLiteral("T") + orderNo},
            {gatewayField(pay::kTradeStatus), gatewayField(pay::kTradeSuccess)},
            {gatewayField(pay::kNotifyTime), QString::number(qint64(platform::Clock::now()))},
        },
        m_pay.serviceKeys().secretKey);
}

// Writes the status only when it refuses; otherwise the caller's initial value stands.
QByteArray PayGateway::answer(const QByteArray &body, int *status)
{
    auto refuse = [status](const char *why) {
        qCInfo(lcGateway) << "a payment was refused:" << why;
        *status = 400;
        return gatewayJson({{QStringLiteral("code"), gatewayField(pay::kGatewayRefused)}, {QStringLiteral("msg"), QString::fromUtf8(why)}});
    };
    // A body that is no JSON object, or has no text under orderStr, becomes an empty order string
    // and goes on to the signature check, so there is no separate parse error.
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QByteArray orderString = request.value(QStringLiteral("orderStr")).toString().toUtf8();
    const auto fields = PaySigning::verify(orderString, m_pay.merchantPublicKey());
    if (!fields)
        return refuse("the order's signature is not the merchant's");
    const auto order = m_pay.order(fields->value(gatewayField(pay::kOrderNo)));
    if (!order)
        return refuse("no such order");
    if (order->paid)
        return refuse("the order is paid already");
    // Text that does not parse gives no value, which is unequal to every stored amount and is
    // refused here too.
    if (money::parse(fields->value(gatewayField(pay::kAmount))) != order->amountCents)
        return refuse("the amount is not the order's");

    const QString amount = money::format(order->amountCents);
    const QByteArray n = notification(order->orderNo, amount);
    bool settled = false;
    std::optional<bool> scripted;
    // A value from the hook means it took the delivery over, so notify is not called again below;
    // none lets the normal delivery run.
    if (const auto hook = m_server.faultHook()) {
        PayNotice notice;
        notice.orderNo = order->orderNo;
        notice.amountCents = order->amountCents;
        notice.text = n;
        // The order number is captured by value because the hook may use the notice after this
        // call has returned.
        notice.signedFor = [this, orderNo = order->orderNo](qint64 cents) { return notification(orderNo, money::format(cents)); };
        notice.deliver = [this](const QByteArray &text) { return m_pay.notify(text) == PayService::Notified::Settled; };
        scripted = hook->payNotice(notice);
    }
    if (scripted)
        settled = *scripted;
    else
        settled = m_pay.notify(n) == PayService::Notified::Settled;
    return gatewayJson({{QStringLiteral("code"), gatewayField(pay::kGatewayOk)},
                 {QStringLiteral("trade_state"), gatewayField(settled ? pay::kStatePaid : pay::kStatePending)}});
}

} // namespace lumora
