/*
 * Sits between the app and whichever engine pays. An order goes straight to the engine in use, and
 * its result may come back later inside a URL that the app passes to one of the two process calls.
 * Both read it with the same parser, keep only their own kind of result and post the completion to
 * the main queue, so it runs after the call has returned. The URL is recorded before it is parsed,
 * so dropped ones are listed too.
 */
#include "AlipaySDK.h"

#include "LocalWallet.h"

#include <platform/DispatchQueue.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace payment {

namespace {
Q_LOGGING_CATEGORY(lcSdk, "lumora.payment")
} // namespace

AlipaySDK &AlipaySDK::defaultService()
{
    static AlipaySDK *sdk = new AlipaySDK; // lives for the process
    return *sdk;
}

void AlipaySDK::setEngine(PaymentEngine *engine) { m_engine = engine; }

// Looked up afresh on each call, so a wallet provider installed between two orders serves the
// second one.
PaymentEngine *AlipaySDK::engine() const { return m_engine ? m_engine : &LocalWallet::shared(); }

void AlipaySDK::reset()
{
    m_engine = nullptr;
    m_orderURLs.clear();
    m_authURLs.clear();
}

void AlipaySDK::payOrder(const QString &orderString, const QString &fromScheme, CompletionBlock completion)
{
    engine()->payOrder(orderString, fromScheme, std::move(completion));
}

QVariantMap AlipaySDK::resultOfURL(const QUrl &url, bool *isAuth)
{
    // The whole query is one percent-encoded JSON text. Anything that does not parse to an object
    // becomes an empty object, which ends in the empty result below.
    const QByteArray query = QByteArray::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1());
    const QJsonObject o = QJsonDocument::fromJson(query).object();
    if (isAuth)
        *isAuth = o.value(QStringLiteral("requestType")).toString() == QLatin1String("auth");
    const QJsonObject result = o.value(QStringLiteral("memo")).toObject();
    if (!result.contains(QStringLiteral("resultStatus")))
        return {};
    return result.toVariantMap();
}

QUrl AlipaySDK::handBackURL(const QString &scheme, const QVariantMap &result)
{
    // Any requestType but "auth" reads back as a payment, so processAuth_V2Result drops a URL
    // built here.
    const QJsonObject o{{QStringLiteral("memo"), QJsonObject::fromVariantMap(result)},
                        {QStringLiteral("requestType"), QStringLiteral("safepay")}};
    return QUrl(scheme + QStringLiteral("://safepay/?")
                    + QString::fromLatin1(QJsonDocument(o).toJson(QJsonDocument::Compact).toPercentEncoding()),
                QUrl::StrictMode);
}

void AlipaySDK::processOrderWithPaymentResult(const QUrl &resultUrl, CompletionBlock completion)
{
    m_orderURLs.append(resultUrl);
    bool isAuth = false;
    const QVariantMap result = resultOfURL(resultUrl, &isAuth);
    if (result.isEmpty() || isAuth) {
        qCInfo(lcSdk) << "a hand-back URL without a payment result was dropped";
        return;
    }
    if (completion)
        platform::mainQueue().async([completion = std::move(completion), result] { completion(result); });
}

void AlipaySDK::processAuth_V2Result(const QUrl &resultUrl, CompletionBlock completion)
{
    m_authURLs.append(resultUrl);
    bool isAuth = false;
    const QVariantMap result = resultOfURL(resultUrl, &isAuth);
    if (result.isEmpty() || !isAuth)
        return; // a payment's result, or none: not this one's
    if (completion)
        platform::mainQueue().async([completion = std::move(completion), result] { completion(result); });
}

} // namespace payment
