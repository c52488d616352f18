#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// The head of an HTTP answer.
struct KVURLResponse {
    QUrl url;
    int statusCode = 0; // 0 while nothing has arrived
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray mimeType;
    QByteArray textEncodingName; // the charset of Content-Type, as sent
    qint64 expectedContentLength = -1;

    QByteArray valueForHTTPHeaderField(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
};
