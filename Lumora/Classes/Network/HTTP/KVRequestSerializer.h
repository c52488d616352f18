#pragma once

#include "KVMultipartFormData.h"
#include "KVRequestError.h"
#include "KVURLRequest.h"

#include <QVariantMap>

#include <functional>
#include <memory>

// Turns a method, a URL and arguments into a URL request. Form serialiser: arguments in the
// query for GET, HEAD and DELETE, else a form-encoded body. JSON serialiser: the same, with a
// JSON body.
class KVRequestSerializer {
public:
    enum Type : qint64 { HTTP = 0, JSON = 1 };

    Type type = HTTP;
    double timeoutInterval = 60.0;
    bool allowsCellularAccess = true; // kept; the desktop network does not tell cellular apart
    QList<QPair<QByteArray, QByteArray>> HTTPRequestHeaders;

    void setValue(const QByteArray &value, const QByteArray &header);

    // Answers a request with an empty URL, and sets *error, when the URL does not parse.
    KVURLRequest requestWithMethod(const QByteArray &method, const QString &URLString, const QVariantMap &parameters,
                                   KVRequestError *error) const;
    // A multipart form request: the arguments first as form fields, then what the block adds.
    KVURLRequest multipartFormRequestWithMethod(const QByteArray &method, const QString &URLString,
                                                const QVariantMap &parameters,
                                                const std::function<void(KVMultipartFormData &)> &block,
                                                std::shared_ptr<KVMultipartFormData> *formData,
                                                KVRequestError *error) const;

    // "a=1&b=x%20y", keys in order; nested maps as a[k]=v, lists as a[]=v.
    static QByteArray queryStringFromParameters(const QVariantMap &parameters);
};
