#pragma once

#include "KVUdpNetwork.h"

// Requests of screens that show a loading panel or a refresh indicator while they wait. The
// request channel runs no completion for the reply codes that end a session (lumora::wire::
// reply::kWithoutCompletion), so such a screen waits at most the channel's time-out plus one
// second on the platform clock. When that has passed, the completion runs once as a failure
// (status 3, code -1, "请求超时，请稍后重试"), the channel forgets the request, and a reply that
// comes later is ignored. Called on the main thread; the completion runs on the main thread.
class KVBoundedRequest {
public:
    static constexpr qint64 kGraceMs = 1000;
    static inline const QString kTimeoutMessage = QStringLiteral("请求超时，请稍后重试");

    // The wait: the channel's request time-out plus the grace.
    static qint64 boundMs();
    // Sends through the request channel given (a screen's links'); answers the request id.
    static qint32 reqWithInterface(KVUdpNetwork &requests, const QString &interface, const QJsonObject &paramer,
                                   KVUdpNetworkCompletion completionHandler);
    // The same through KVUdpNetwork::shared(), where no links are at hand.
    static qint32 reqWithInterface(const QString &interface, const QJsonObject &paramer,
                                   KVUdpNetworkCompletion completionHandler);
};
