/*
 * Takes a payment from the server's order to one completion for the caller. The caller stores its
 * handler first, then starts an Alipay or WeChat payment, which records the order reference.
 * Results come back through the SDK's closure, a return URL, onResp or a notification. The handler
 * and the reference are the shared pending state: the first result takes and clears both, so a
 * later one finds nothing to finish. An unsettled Alipay result hands the handler to a server
 * query instead of calling it.
 */
#include "KVPayManager.h"

#include "KVAppSettings.h"
#include "KVBoundedRequest.h"
#include "KVChargeLinks.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"

#include <AlipaySDK.h>
#include <LocalWallet.h>
#include <LumoraWire.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

namespace pay = lumora::wire::pay;

// The wallet pays at the payment service's address: httpHosts "pay", else the server's HTTP
// side ("files"), where lumora-server keeps its stand-in.
QUrl walletGatewayUrl()
{
    // Read from the settings at each call, so a changed host applies from the next payment. With
    // neither host set the result is an empty URL, not a bare path.
    QString host = KVAppSettings::shared().httpHost(QStringLiteral("pay"));
    if (host.isEmpty())
        host = KVAppSettings::shared().httpHost(QStringLiteral("files"));
    return host.isEmpty() ? QUrl() : QUrl(host + QLatin1String(pay::kGatewayPath));
}

QString payResultText(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

KVPayManager::KVPayManager()
{
    // The closure holds a plain this, so the token is kept and the destructor removes the observer
    // before the object goes.
    m_payBackObserver = platform::NotificationCenter::defaultCenter().addObserver(
        KVMessageCenterDidPayOrderFinishNotification,
        [this](const platform::Notification &n) { didReceivePayBackMessage(n); });
    // The app id and the universal link are the settings file's (never logged).
    payment::WXApi::registerApp(KVAppSettings::shared().key(QStringLiteral("wechatAppId"), QStringLiteral("wxe1c9075f2d6a3b8c")),
                                KVAppSettings::shared().key(QStringLiteral("wechatUniversalLink"),
                                                            QStringLiteral("https://lumora.example/agent/")));
}

KVPayManager::~KVPayManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_payBackObserver);
}

void KVPayManager::aliPayWithOrder(const QString &order, const QVariant &quarroOrderId)
{
    // Stored before the SDK is called, so a result that comes back at once already finds its
    // reference. The completion handler must be set by then too, or aliPayCallback drops the
    // result.
    m_quarroOrderId = quarroOrderId.toString();
    payment::LocalWallet::shared().setGatewayUrl(walletGatewayUrl());
    payment::AlipaySDK::defaultService().payOrder(order, KVAppSettings::shared().paymentURLScheme(),
                                                  [this, life = m_life.watch()](const QVariantMap &resultDic) {
                                                      if (!life.expired())
                                                          aliPayCallback(resultDic);
                                                  });
}

void KVPayManager::reset()
{
    m_payCompletionHandler = nullptr;
    m_quarroOrderId.clear();
    payment::AlipaySDK::defaultService().reset();
    payment::LocalWallet::shared().reset();
}

void KVPayManager::processPaymentResultURL(const QUrl &url)
{
    // The same URL is offered to both processors. Only the order payment leads to aliPayCallback;
    // the authorisation result is just logged, and its closure touches no member, so it needs no
    // life check.
    payment::AlipaySDK::defaultService().processOrderWithPaymentResult(
        url, [this, life = m_life.watch()](const QVariantMap &resultDic) {
            if (!life.expired())
                aliPayCallback(resultDic);
        });
    payment::AlipaySDK::defaultService().processAuth_V2Result(url, [](const QVariantMap &resultDic) {
        KVLogInfo(QStringLiteral("授权结果 = %1").arg(payResultText(resultDic)));
    });
}

void KVPayManager::complete(bool success, const QString &message)
{
    // The handler is moved out and the pending state cleared before the call, so a handler that
    // starts the next payment does not have its new handler or reference wiped afterwards. The
    // explicit nullptr matters because a moved-from std::function is left in an unspecified state.
    PayCompletionHandler handler = std::move(m_payCompletionHandler);
    m_payCompletionHandler = nullptr;
    m_quarroOrderId.clear();
    if (handler)
        handler(success, message);
}

void KVPayManager::aliPayCallback(const QVariantMap &resultDic)
{
    KVLogInfo(QStringLiteral("支付宝回调=%1").arg(payResultText(resultDic)));
    const int status = kvjson::toInt64(QJsonValue::fromVariant(resultDic.value(QStringLiteral("resultStatus"))));
    const QString memo = resultDic.value(QStringLiteral("memo")).toString();
    // The same result can arrive twice, by the SDK's closure and by the URL. The first one takes
    // the handler, so the second stops here and the caller hears once.
    if (!m_payCompletionHandler) {
        KVLogWarn(QStringLiteral("a payment result came with no payment waiting; dropped"));
        m_quarroOrderId.clear();
        return;
    }
    if (status == pay::kResultPaid) {
        complete(true, QStringLiteral(""));
        return;
    }
    if (status == pay::kResultUnsettled || status == pay::kResultUnknown) {
        // The wallet does not know whether the money arrived: the server does.
        const QString reference = m_quarroOrderId;
        // The pending slot is emptied before the query goes out: a further wallet result is then
        // dropped, and a new payment can store its own handler while this one travels with the
        // request. The reference is copied first because the query still needs it.
        PayCompletionHandler handler = std::move(m_payCompletionHandler);
        m_payCompletionHandler = nullptr;
        m_quarroOrderId.clear();
        confirm(reference, std::move(handler));
        return;
    }
    // The wallet's own memo wins; the switch only supplies a text when there is none. A cancelled
    // payment with an empty memo reports "已取消", with a memo it reports the memo.
    QString message = memo;
    if (message.isEmpty()) {
        switch (status) {
        case pay::kResultUnreachable:
            message = KVLocalizedString("网络异常，请稍后重试");
            break;
        case pay::kResultCancelled:
            message = KVLocalizedString("已取消");
            break;
        case pay::kResultRefused:
            message = KVLocalizedString("订单支付失败");
            break;
        default:
            message = KVLocalizedString("支付失败");
            break;
        }
    }
    complete(false, message);
}

void KVPayManager::confirm(const QString &orderReference, PayCompletionHandler handler)
{
    // Set before the request, so that the reply is what clears it.
    m_confirming = true;
    KVBoundedRequest::reqWithInterface(
        QString::fromLatin1(lumora::wire::method::kQueryAppPayOrder), QJsonObject{{QStringLiteral("orderStr"), orderReference}},
        [this, life = m_life.watch(), handler = std::move(handler)](quint64 status, qint32, const QString &msg,
                                                                    const QJsonValue &data) {
            // The account that paid has signed out: its screen and its order are gone.
            if (life.expired())
                return;
            // Cleared before the handler runs, so isConfirming() is already false inside it.
            m_confirming = false;
            // Both conditions are needed: the request succeeded and the order's state is the paid
            // one. A successful reply with another state, or a failed request, reports false with
            // the unconfirmed text.
            const bool paid = status == 0
                              && kvjson::toObject(data).value(QStringLiteral("trade_state")).toString()
                                     == QLatin1String(pay::kStatePaid);
            if (!paid)
                KVLogWarn(QStringLiteral("an unsettled payment is not confirmed (%1)").arg(status == 0 ? QStringLiteral("unpaid") : msg));
            if (handler)
                handler(paid, paid ? QStringLiteral("") : KVLocalizedString(kUnconfirmedKey));
        });
}

void KVPayManager::wxPayWithWxParamer(const QVariantMap &paramer, const QVariant &quarroOrderId)
{
    m_quarroOrderId = quarroOrderId.toString();
    payment::WXPayReq req;
    req.partnerId = paramer.value(QStringLiteral("partnerid")).toString();
    req.prepayId = paramer.value(QStringLiteral("prepayid")).toString();
    req.nonceStr = paramer.value(QStringLiteral("noncestr")).toString();
    // The field has 32 bits, so the value must be in seconds: 1700000000 fits below 4294967295,
    // the same moment in milliseconds would not.
    req.timeStamp = quint32(kvjson::toInt64(QJsonValue::fromVariant(paramer.value(QStringLiteral("timestamp")))));
    req.package = paramer.value(QStringLiteral("package")).toString();
    req.sign = paramer.value(QStringLiteral("sign")).toString();
    payment::WXApi::sendReq(req, [](bool) {});
}

void KVPayManager::wxPayCallback(const payment::WXBaseResp &resp)
{
    // As with Alipay, a result without a waiting handler only clears the reference.
    if (!m_payCompletionHandler) {
        KVLogWarn(QStringLiteral("a WeChat result came with no payment waiting; dropped"));
        m_quarroOrderId.clear();
        return;
    }
    if (resp.errCode == 0)
        complete(true, QString());
    else
        complete(false, resp.errStr.isEmpty() ? KVLocalizedString("支付失败") : resp.errStr);
}

void KVPayManager::onResp(const payment::WXBaseResp &resp)
{
    // The pointer form of dynamic_cast gives null for another response type, so those are ignored
    // here.
    if (dynamic_cast<const payment::WXPayResp *>(&resp))
        wxPayCallback(resp);
}

void KVPayManager::didReceivePayBackMessage(const platform::Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QString order = notification.object.toMap().value(QStringLiteral("payOrder")).toString();
    // With no payment pending the stored reference is empty, so an empty order must be refused or
    // it would match. After a match complete() clears the reference, and the same notification
    // posted again no longer matches.
    if (order.isEmpty() || order != m_quarroOrderId)
        return;
    complete(true, QString());
}
