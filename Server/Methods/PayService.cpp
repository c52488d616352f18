/*
 * Takes wallet top-ups from order to credit: an app request creates a stored order and gets back a
 * string signed with the merchant's key, and a later notification signed with the service's key
 * settles that order in the store. The app can then query the order with the same string or page
 * through its recharges. The store holds all order state, while this class keeps the two key pairs
 * and the settings. When either key pair cannot be loaded, orders and notifications are turned
 * down, but the recharge list still works.
 */
#include "PayService.h"

#include "BodyValues.h"
#include "Money.h"
#include "ServerHttp.h"
#include "ServerPictures.h"
#include "ServerTexts.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>

#include <sodium.h>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcPay, "lumora.server.pay")

namespace reply = wire::reply;
namespace pay = wire::pay;

constexpr qint64 kMaxRechargeRows = 50;
constexpr char kIconKey[] = "icon/wallet";

// Accepts whole numbers from 1 up; zero, negatives and values that are no integer give none, which
// the caller answers as a bad parameter. There is no upper bound here, so the caller limits the
// result.
std::optional<qint64> rechargePageValue(const QJsonValue &value)
{
    const auto n = BodyValues::integer(value);
    if (!n || *n < 1)
        return std::nullopt;
    return n;
}

QString payField(const char *name) { return QString::fromLatin1(name); }

} // namespace

// Failing keys do not stop construction: the methods and the notify path are registered either
// way, and m_ready makes each of them that needs a key refuse. The server and store are held by
// reference and have to outlive this object.
PayService::PayService(LumoraServer &server, PayStore &store, PaySettings settings)
    : m_server(server), m_store(store), m_settings(std::move(settings))
{
    QString error;
    const auto merchant = PaySigning::loadOrCreate(m_settings.merchantKeyFile, &error);
    // The second pair is tried only after the first succeeded, so the error text logged below
    // belongs to the step that failed first.
    const auto service = merchant ? PaySigning::loadOrCreate(m_settings.serviceKeyFile, &error) : std::nullopt;
    if (merchant && service) {
        m_merchant = *merchant;
        m_service = *service;
        m_ready = true;
    } else {
        qCWarning(lcPay).noquote() << "top-up is off:" << error;
    }
    server.registerMethod(wire::method::kCreateAppPayOrder, [this](const ServerRequest &r) { return createAppPayOrder(r); });
    server.registerMethod(wire::method::kQueryAppPayOrder, [this](const ServerRequest &r) { return queryAppPayOrder(r); });
    server.registerMethod(wire::method::kUserRechargeList, [this](const ServerRequest &r) { return userRechargeList(r); });
    // On workers of the path's own: settling is storage, which the thread that streams the
    // files never waits for.
    server.http().setWorkerHandler(
        payField(pay::kNotifyPath),
        [this](const ServerHttp::Request &r) {
            // A repeat is answered like a first settlement, since the order is paid in both cases.
            // A storage failure comes back from notify as Refused and so answers "failure", which
            // does not tell the sender to stop.
            if (r.method != "POST")
                return ServerHttp::Answer::methodNotAllowed("POST");
            ServerHttp::Answer answer;
            answer.addHeader("Content-Type", "text/plain; charset=utf-8");
            // The payment service reads "success" as "stop sending this one".
            answer.body = notify(r.body) == Notified::Refused ? QByteArrayLiteral("failure") : QByteArrayLiteral("success");
            return answer;
        },
        kNotifyWorkers, kNotifyWaiting);
}

// Every handler registered in the constructor captures this, so a path or method added there needs
// its removal here.
PayService::~PayService()
{
    m_server.http().setHandler(payField(pay::kNotifyPath), {});
    m_server.unregisterMethod(wire::method::kCreateAppPayOrder);
    m_server.unregisterMethod(wire::method::kQueryAppPayOrder);
    m_server.unregisterMethod(wire::method::kUserRechargeList);
}

std::optional<PayOrderRecord> PayService::order(const QString &orderNo) const { return m_store.order(orderNo); }

// Only the order number is taken from the verified string; owner, amount and paid state come from
// the stored row. The result is none for a bad signature, an unknown order or missing keys, and
// the caller cannot tell which.
std::optional<PayOrderRecord> PayService::orderOf(const QByteArray &orderString) const
{
    if (!m_ready)
        return std::nullopt;
    const auto fields = PaySigning::verify(orderString, m_merchant.publicKey);
    if (!fields)
        return std::nullopt;
    return m_store.order(fields->value(payField(pay::kOrderNo)));
}

// Verifies with the service's key, whereas order strings are verified with the merchant's, so the
// two kinds of signed text are checked separately. The signature comes first because nothing in
// the text, not even the order number for the log, is used before it holds.
PayService::Notified PayService::notify(const QByteArray &notification)
{
    const auto fields = m_ready ? PaySigning::verify(notification, m_service.publicKey) : std::nullopt;
    if (!fields) {
        qCWarning(lcPay) << "a notification without a valid signature was refused";
        return Notified::Refused;
    }
    const QString orderNo = fields->value(payField(pay::kOrderNo));
    const auto cents = money::parse(fields->value(payField(pay::kAmount)));
    // The amount only has to be readable here; comparing it with the order is left to the store,
    // which reports WrongAmount.
    if (fields->value(payField(pay::kTradeStatus)) != QLatin1String(pay::kTradeSuccess) || !cents) {
        qCWarning(lcPay).noquote() << "a notification of order" << orderNo << "that reports no payment was refused";
        return Notified::Refused;
    }
    // The order is not looked up beforehand. The one store call both decides and settles, and its
    // result tells a first settlement from a repeat, so a notification delivered twice gives
    // Settled and then Repeat.
    switch (m_store.settle(orderNo, *cents, qint64(platform::Clock::now()))) {
    case PayStore::Settled::Now:
        qCInfo(lcPay).noquote() << "order" << orderNo << "settled";
        return Notified::Settled;
    case PayStore::Settled::AlreadyPaid:
        qCInfo(lcPay).noquote() << "order" << orderNo << "was already settled; the repeat changes nothing";
        return Notified::Repeat;
    case PayStore::Settled::NoOrder:
        qCWarning(lcPay).noquote() << "a notification of an unknown order" << orderNo << "was refused";
        return Notified::Refused;
    case PayStore::Settled::WrongAmount:
        qCWarning(lcPay).noquote() << "a notification of order" << orderNo << "with another amount was refused";
        return Notified::Refused;
    case PayStore::Settled::Failed:
        break; // the storage layer logged it
    }
    return Notified::Refused;
}

// Goes straight to the store without an order or a signature, so it does not depend on the keys
// having loaded.
bool PayService::credit(qint64 uid, qint64 cents) { return m_store.credit(uid, cents); }

// Checks the payment type, then the amount, then the limit, and reaches the store only when all
// three pass, so a refused request leaves no order behind.
ServerReply PayService::createAppPayOrder(const ServerRequest &request)
{
    if (BodyValues::text(request.body.value(QStringLiteral("pay_type"))) != QLatin1String(pay::kPayTypeWallet))
        return ServerTexts::error(request, reply::kBadParameter, "暂不支持该支付方式");
    const auto cents = money::parse(BodyValues::text(request.body.value(QStringLiteral("amount"))));
    if (!cents || *cents <= 0)
        return ServerTexts::error(request, reply::kBadParameter, "请输入正确的充值金额");
    // The limit itself is allowed: with a maximum of 50000 cents, 50000 passes and 50001 is
    // refused.
    if (*cents > m_settings.maxAmountCents)
        return ServerReply::error(reply::kBadParameter, ServerTexts::text("单笔充值金额不能超过%1元", request)
                                                            .arg(money::format(m_settings.maxAmountCents)));
    const NewOrder order = createOrder(request.uid, *cents);
    switch (order.outcome) {
    case NewOrder::Outcome::Created:
        return ServerReply::ok(QJsonObject{{QStringLiteral("orderStr"), QString::fromLatin1(order.orderString)},
                                           {QStringLiteral("order_no"), order.orderNo}});
    case NewOrder::Outcome::TooManyUnpaid:
        return ServerTexts::error(request, reply::kTooFrequent, "未支付的订单过多，请稍后再试");
    case NewOrder::Outcome::TopUpOff:   // told once at start
    case NewOrder::Outcome::StoreFailed: // told by the storage layer
        break;
    }
    return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
}

// The order is stored before its string is signed, so a string that reaches the app has a row to
// be found by. The string does not name the user; ownership is read from that row.
PayService::NewOrder PayService::createOrder(qint64 uid, qint64 amountCents)
{
    NewOrder made;
    if (!m_ready) {
        made.outcome = NewOrder::Outcome::TopUpOff;
        return made;
    }
    // The random part of the order number below runs from 0 to 99999999 and is padded to eight
    // digits, so 42 becomes 00000042.
    PayOrderRecord o;
    o.uid = uid;
    o.amountCents = amountCents;
    o.payType = payField(pay::kPayTypeWallet);
    o.created = qint64(platform::Clock::now());
    // Time and a random tail: unique without asking the store, and not guessable from another.
    o.orderNo = QStringLiteral("LM%1%2")
                    .arg(platform::Clock::nowMs())
                    .arg(randombytes_uniform(100000000), 8, 10, QLatin1Char('0'));
    // The store gets the moment 86400 seconds before this order as the start of the window:
    // created at 1700000000, the window starts at 1699913600. It matters for the unpaid limit
    // alone, as notify checks no age and still passes older orders on to the store.
    constexpr qint64 kUnpaidWindowSeconds = 24 * 3600;
    switch (m_store.addOrder(o, m_settings.maxUnpaidOrders, o.created - kUnpaidWindowSeconds)) {
    case PayStore::OrderAdded::Added:
        break;
    case PayStore::OrderAdded::TooManyUnpaid:
        made.outcome = NewOrder::Outcome::TooManyUnpaid;
        return made;
    case PayStore::OrderAdded::Failed:
        made.outcome = NewOrder::Outcome::StoreFailed;
        return made;
    }
    made.outcome = NewOrder::Outcome::Created;
    made.orderNo = o.orderNo;
    made.orderString = PaySigning::sign(
        {
            {payField(pay::kOrderNo), o.orderNo},
            {payField(pay::kAmount), money::format(o.amountCents)},
            {payField(pay::kNotifyUrl), m_server.httpBase() + payField(pay::kNotifyPath)},
            {payField(pay::kTimestamp), QString::number(o.created)},
        },
        m_merchant.secretKey);
    return made;
}

// Needs the whole signed string, as a bare order number does not verify. Another user's order gets
// the same answer as an unknown one, so the reply does not reveal that it exists.
ServerReply PayService::queryAppPayOrder(const ServerRequest &request)
{
    const QString text = BodyValues::text(request.body.value(QStringLiteral("orderStr")));
    const auto o = orderOf(text.toUtf8());
    if (!o || o->uid != request.uid)
        return ServerTexts::error(request, reply::kNotFound, "订单不存在");
    return ServerReply::ok(QJsonObject{
        {QStringLiteral("trade_state"), payField(o->paid ? pay::kStatePaid : pay::kStateUnpaid)},
        {QStringLiteral("order_no"), o->orderNo},
    });
}

ServerReply PayService::userRechargeList(const ServerRequest &request)
{
    const auto current = rechargePageValue(request.body.value(QStringLiteral("current")));
    const auto rowCount = rechargePageValue(request.body.value(QStringLiteral("rowCount")));
    if (!current || !rowCount)
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    // The offset is computed from the capped row count, so pages stay contiguous: current 3 with
    // rowCount 200 gives 50 rows from offset 100.
    const qint64 rows = std::min(*rowCount, kMaxRechargeRows);
    // Pages past any real list are empty; the bound keeps the offset within range.
    const qint64 offset = std::min<qint64>(*current - 1, 1000000000) * rows;
    // None means the store failed and is answered as an error; an empty page is a normal reply
    // with an empty list.
    const auto page = m_store.recharges(request.uid, rows, offset);
    if (!page)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    // The picture is published only when there are rows to show it. An empty result leaves
    // recharge_icon empty and the rows are still listed.
    const QString icon = page->isEmpty() ? QString() : ServerPictures::publish(m_server, QString::fromLatin1(kIconKey));
    const QString name = ServerTexts::text("支付宝", request);
    QJsonArray list;
    for (const RechargeRecord &r : *page) {
        list.append(QJsonObject{
            {QStringLiteral("record_id"), QString::number(r.recordId)},
            {QStringLiteral("amount"), money::format(r.amountCents)},
            {QStringLiteral("pay_type"), r.payType},
            {QStringLiteral("pay_type_str"), name},
            {QStringLiteral("recharge_icon"), icon.isEmpty() ? QString() : m_server.fileUrl(icon)},
            {QStringLiteral("create_time"), QDateTime::fromSecsSinceEpoch(r.createTime, platform::Clock::timeZone())
                                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        });
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("list"), list}});
}

} // namespace lumora
