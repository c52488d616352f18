/*
 * Builds URL requests from a method, a URL and a map of arguments. Nested arguments are first
 * flattened into key and value pairs, which then become a query string, a form-encoded body or
 * multipart fields; the JSON body is made from the map itself. The multipart path reuses the plain
 * one for URL checks, method, headers and time-out. Failure shows as a request with an empty URL.
 */
#include "KVRequestSerializer.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Brackets are escaped too, so the key a[k] is sent as a%5Bk%5D.
QByteArray escaped(const QString &text) { return QUrl::toPercentEncoding(text); }

QString scalarText(const QVariant &value)
{
    // Without this case toString would give "true" or "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

// Recurses with a growing key until it reaches a scalar: {"a": {"b": [1, 2]}} appends a[b][]=1,
// then a[b][]=2. An empty map or list appends nothing, so its key is not sent.
void appendPairs(const QString &key, const QVariant &value, QList<QPair<QString, QString>> *pairs)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            appendPairs(key + QLatin1Char('[') + it.key() + QLatin1Char(']'), it.value(), pairs);
    } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &v : value.toList())
            appendPairs(key + QStringLiteral("[]"), v, pairs);
    } else {
        pairs->append({key, scalarText(value)});
    }
}

// Compares case-sensitively, so the method must already be in upper case.
bool encodesInURI(const QByteArray &method) { return method == "GET" || method == "HEAD" || method == "DELETE"; }

} // namespace

// Header names match in any case; a match keeps its place and spelling and only its value changes.
void KVRequestSerializer::setValue(const QByteArray &value, const QByteArray &header)
{
    for (auto &h : HTTPRequestHeaders) {
        if (h.first.compare(header, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    HTTPRequestHeaders.append({header, value});
}

QByteArray KVRequestSerializer::queryStringFromParameters(const QVariantMap &parameters)
{
    QList<QPair<QString, QString>> pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        appendPairs(it.key(), it.value(), &pairs);
    QByteArrayList parts;
    for (const auto &p : pairs)
        parts.append(escaped(p.first) + '=' + escaped(p.second));
    return parts.join('&');
}

KVURLRequest KVRequestSerializer::requestWithMethod(const QByteArray &method, const QString &URLString,
                                                    const QVariantMap &parameters, KVRequestError *error) const
{
    KVURLRequest request;
    QUrl url(URLString, QUrl::StrictMode);
    if (URLString.isEmpty() || !url.isValid()) {
        if (error)
            *error = KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("not a URL: %1").arg(URLString));
        return request;
    }
    request.httpMethod = method.toUpper();
    request.timeoutInterval = timeoutInterval;
    // Copied before the body is built, so the Content-Type checks below see a header set by the
    // caller and leave it alone.
    request.headers = HTTPRequestHeaders;

    if (!parameters.isEmpty()) {
        if (encodesInURI(request.httpMethod)) {
            const QByteArray query = queryStringFromParameters(parameters);
            // Arguments follow a query already in the URL: "q=1" with a=2 becomes "q=1&a=2". Both
            // halves are percent-encoded by now, which is why the result is set as encoded text.
            const QByteArray existing = url.query(QUrl::FullyEncoded).toLatin1();
            url.setQuery(QString::fromLatin1(existing.isEmpty() ? query : existing + '&' + query), QUrl::StrictMode);
        } else if (type == JSON) {
            request.httpBody = QJsonDocument::fromVariant(parameters).toJson(QJsonDocument::Compact);
            if (request.valueForHTTPHeaderField("Content-Type").isEmpty())
                request.setValue("application/json", "Content-Type");
        } else {
            request.httpBody = queryStringFromParameters(parameters);
            if (request.valueForHTTPHeaderField("Content-Type").isEmpty())
                request.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
        }
    }
    request.url = url;
    return request;
}

KVURLRequest KVRequestSerializer::multipartFormRequestWithMethod(const QByteArray &method, const QString &URLString,
                                                                 const QVariantMap &parameters,
                                                                 const std::function<void(KVMultipartFormData &)> &block,
                                                                 std::shared_ptr<KVMultipartFormData> *formData,
                                                                 KVRequestError *error) const
{
    // Passes no arguments, since they would otherwise land in the query or the body; they become
    // form fields below. On a bad URL the block does not run and *formData stays untouched.
    KVURLRequest request = requestWithMethod(method, URLString, {}, error);
    if (request.url.isEmpty())
        return request;
    auto form = std::make_shared<KVMultipartFormData>();
    QList<QPair<QString, QString>> pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        appendPairs(it.key(), it.value(), &pairs);
    for (const auto &p : pairs)
        form->appendPartWithFormData(p.second.toUtf8(), p.first);
    if (block)
        block(*form);
    if (formData)
        *formData = form;
    return request;
}
