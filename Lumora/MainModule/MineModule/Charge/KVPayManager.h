#pragma once

#include <WXApi.h>

#include "KVLifeToken.h"

#include <platform/NotificationCenter.h>

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Posted with {"payOrder": an order reference} to confirm that pending payment; nothing in the
// app posts it.
inline const QString KVMessageCenterDidPayOrderFinishNotification = QStringLiteral("KVMessageCenterDidPayOrderFinishNotification");

// The signed-in account's payment service: hands the server's order string to the wallet SDK, and turns
// the result into (success, message) for the one payment waiting for it. Results come by the
// SDK's completion or by the URL the app delegate hands over (processPaymentResultURL); both end
// in aliPayCallback. 9000 is success; 8000 and 6004 (result unknown) start a confirmation
// (queryAppPayOrder for the pending reference, bounded wait): "paid" is success, anything
// else (NO, "支付结果确认中，请稍后查看余额"). One completion per payment: a result that
// finds none pending is logged and dropped. A new completion replaces the old one without
// calling it; there is no payment time-out. Main thread: callers, results and completions.
//
// One per account session (one of its KVAccountServices), with the order waiting and the pending
// confirmation: they end with the session. A result or a confirmation that comes back after
// that reaches nobody (no completion, no log of a payment "waiting").
class KVPayManager : public payment::WXApiDelegate {
public:
    using PayCompletionHandler = std::function<void(bool success, const QString &message)>;
    // The text of an unconfirmed payment.
    static inline const char *kUnconfirmedKey = "支付结果确认中，请稍后查看余额";

    // The current account session's (made there on first use, registering with the WeChat
    // SDK). Main thread.
    static KVPayManager &sharedPayManager();

    KVPayManager();
    ~KVPayManager() override;
    KVPayManager(const KVPayManager &) = delete;
    KVPayManager &operator=(const KVPayManager &) = delete;

    void setPayCompletionHandler(PayCompletionHandler handler) { m_payCompletionHandler = std::move(handler); }
    PayCompletionHandler payCompletionHandler() const { return m_payCompletionHandler; }
    void setQuarroOrderId(const QString &orderId) { m_quarroOrderId = orderId; }
    QString quarroOrderId() const { return m_quarroOrderId; }

    // Stores the reference's text and pays the order string in the wallet.
    void aliPayWithOrder(const QString &order, const QVariant &quarroOrderId);
    void aliPayCallback(const QVariantMap &resultDic);
    void wxPayWithWxParamer(const QVariantMap &paramer, const QVariant &quarroOrderId);
    void wxPayCallback(const payment::WXBaseResp &resp);
    void onResp(const payment::WXBaseResp &resp) override;
    void didReceivePayBackMessage(const platform::Notification &notification);

    // The wallet came back through the app's scheme: the SDK processes the URL for the order
    // payment and for the authorisation.
    void processPaymentResultURL(const QUrl &url);

    // Tests: no payment pending, and the wallet SDK's and the local wallet's records forgotten.
    void reset();

    // Whether a confirmation of an unsettled result is under way.
    bool isConfirming() const { return m_confirming; }

private:
    void complete(bool success, const QString &message);
    void confirm(const QString &orderReference, PayCompletionHandler handler);

    PayCompletionHandler m_payCompletionHandler;
    QString m_quarroOrderId;
    bool m_confirming = false;
    platform::ObserverToken m_payBackObserver = 0;
    KVLifeToken m_life;
};
