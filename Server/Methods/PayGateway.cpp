#include "PayGateway.h"

#include "Money.h"
#include "PayService.h"
#include "PaySigning.h"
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
    server.http().setHandler(gatewayField(pay::kGatewayPath), [this](const ServerHttp::Request &r) {
        if (r.method != "POST")
            return ServerHttp::Answer::methodNotAllowed("POST");
        ServerHttp::Answer a;
        a.addHeader("Content-Type", "application/json; charset=utf-8");
        a.body = answer(r.body, &a.status);
        return a;
    });
}

PayGateway::~PayGateway() { m_server.http().setHandler(gatewayField(pay::kGatewayPath), {}); }

void PayGateway::setFault(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

int PayGateway::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_held.size());
}

int PayGateway::releaseHeld()
{
    QList<QByteArray> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
    int settled = 0;
    for (const QByteArray &n : held)
        settled += m_pay.notify(n) == PayService::Notified::Settled ? 1 : 0;
    return settled;
}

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

QByteArray PayGateway::answer(const QByteArray &body, int *status)
{
    auto refuse = [status](const char *why) {
        qCInfo(lcGateway) << "a payment was refused:" << why;
        *status = 400;
        return gatewayJson({{QStringLiteral("code"), gatewayField(pay::kGatewayRefused)}, {QStringLiteral("msg"), QString::fromUtf8(why)}});
    };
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
    if (money::parse(fields->value(gatewayField(pay::kAmount))) != order->amountCents)
        return refuse("the amount is not the order's");

    Fault fault;
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
    }
    const QString amount = money::format(order->amountCents);
    QByteArray n;
    switch (fault) {
    case Fault::WrongAmount:
        n = notification(order->orderNo, money::format(order->amountCents + 100));
        break;
    case Fault::Tamper:
        n = notification(order->orderNo, amount);
        n.replace(QByteArray(pay::kAmount) + '=' + amount.toLatin1(),
                  QByteArray(pay::kAmount) + '=' + money::format(order->amountCents * 10).toLatin1());
        break;
    default:
        n = notification(order->orderNo, amount);
        break;
    }
    bool settled = false;
    if (fault == Fault::Hold) {
        std::lock_guard lock(m_mutex);
        m_held.append(n);
    } else {
        settled = m_pay.notify(n) == PayService::Notified::Settled;
        if (fault == Fault::Repeat)
            m_pay.notify(n);
    }
    return gatewayJson({{QStringLiteral("code"), gatewayField(pay::kGatewayOk)},
                 {QStringLiteral("trade_state"), gatewayField(settled ? pay::kStatePaid : pay::kStatePending)}});
}

} // namespace lumora
