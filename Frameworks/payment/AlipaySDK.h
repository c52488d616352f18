#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace payment {

class PaymentEngine;

// The payment SDK of the wallet service, as the app calls it. A result is a dictionary:
// {"resultStatus": "9000" | "8000" | "6001" | "4000" | "6002" | ..., "memo": text, "result": text}.
// Every completion runs on the main thread, later, never inside the call that started it.
// Main thread.
class AlipaySDK {
public:
    using CompletionBlock = std::function<void(const QVariantMap &resultDic)>;

    static AlipaySDK &defaultService();

    // Pays the order string: the engine (the wallet) takes it, and the result comes back by the
    // completion, by a URL "<scheme>://safepay/?<percent-encoded JSON of the result>" handed to
    // the app (platform::Application::receiveURL), by both, or by neither.
    void payOrder(const QString &orderString, const QString &fromScheme, CompletionBlock completion);
    // A URL the wallet handed back: its payment result goes to the completion. A URL that
    // carries none (or an authorisation's) is logged and dropped.
    void processOrderWithPaymentResult(const QUrl &resultUrl, CompletionBlock completion);
    // The same for an authorisation's result (requestType "auth"); a payment's is dropped here.
    void processAuth_V2Result(const QUrl &resultUrl, CompletionBlock completion);

    // Parses what a hand-back URL carries: the result dictionary, and whether it is an
    // authorisation's. Empty when the URL carries no result.
    static QVariantMap resultOfURL(const QUrl &url, bool *isAuth = nullptr);
    static QUrl handBackURL(const QString &scheme, const QVariantMap &result);

    // The engine standing in for the wallet app (default: the local wallet). Not owned.
    void setEngine(PaymentEngine *engine);
    PaymentEngine *engine() const;
    // What the app handed to processOrderWithPaymentResult / processAuth_V2Result, in order
    // (tests read it; reset() forgets it).
    QList<QUrl> processedOrderURLs() const { return m_orderURLs; }
    QList<QUrl> processedAuthURLs() const { return m_authURLs; }
    void reset();

private:
    AlipaySDK() = default;
    PaymentEngine *m_engine = nullptr;
    QList<QUrl> m_orderURLs;
    QList<QUrl> m_authURLs;
};

// The wallet app behind the SDK. Main thread.
class PaymentEngine {
public:
    virtual ~PaymentEngine() = default;
    // Pays the order; the engine calls deliver (main thread, later) with the result, which the
    // SDK routes by road. `completion` may be empty.
    virtual void payOrder(const QString &orderString, const QString &fromScheme, AlipaySDK::CompletionBlock completion) = 0;
};

} // namespace payment
