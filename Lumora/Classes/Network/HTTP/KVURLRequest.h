#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// A fully described HTTP request: what a request serialiser produces, or what a caller hands
// over unchanged as a request's custom request.
struct KVURLRequest {
    QUrl url;
    QByteArray httpMethod = "GET";
    QByteArray httpBody;
    QList<QPair<QByteArray, QByteArray>> headers; // name, value
    double timeoutInterval = 60.0;                 // seconds without progress before it fails
    qint64 maxResponseBytes = 0;                   // a download's body beyond this fails it; 0: no bound

    QByteArray valueForHTTPHeaderField(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }

    void setValue(const QByteArray &value, const QByteArray &name)
    {
        for (auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = value;
                return;
            }
        }
        headers.append({name, value});
    }
};
