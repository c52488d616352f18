/*
 * Ends a request once, by whichever comes first: the channel's reply or a delayed main-queue task.
 * Both closures share one Wait, and the first to run sets done, which turns the other into a
 * no-op.
 */
#include "KVBoundedRequest.h"

#include "KVLog.h"

#include <ConfigApi.h>
#include <platform/Cancelable.h>
#include <platform/DispatchQueue.h>

#include <memory>

qint64 KVBoundedRequest::boundMs() { return ConfigApi::settings().requestTimeoutMs + kGraceMs; }

qint32 KVBoundedRequest::reqWithInterface(const QString &interface, const QJsonObject &paramer,
                                          KVUdpNetworkCompletion completionHandler)
{
    return reqWithInterface(KVUdpNetwork::shared(), interface, paramer, std::move(completionHandler));
}

qint32 KVBoundedRequest::reqWithInterface(KVUdpNetwork &requests, const QString &interface, const QJsonObject &paramer,
                                          KVUdpNetworkCompletion completionHandler)
{
    struct Wait {
        bool done = false;
        platform::Cancelable bound;
        KVUdpNetworkCompletion completion;
    };
    // The flag has no lock, so both closures must run on the main thread, as the channel's
    // runOnMain and the main queue arrange.
    auto wait = std::make_shared<Wait>();
    wait->completion = std::move(completionHandler);
    const qint32 reqGuid = requests.reqWithInterface(
        interface, paramer, [wait](quint64 status, qint32 code, const QString &msg, const QJsonValue &data) {
            if (wait->done)
                return;
            wait->done = true;
            wait->bound.cancel();
            if (auto completion = std::move(wait->completion))
                completion(status, code, msg, data);
        });
    // With an empty interface the channel answers -1 and runs no completion, so this task alone
    // ends the wait. A time-out of 10000 ms would make the delay 11.0 s.
    wait->bound = platform::mainQueue().after(double(boundMs()) / 1000.0, [wait, reqGuid, interface, &requests] {
        if (wait->done)
            return;
        wait->done = true;
        // Takes the task out of the channel's map, where a late reply would look for it.
        requests.reqCancel(reqGuid);
        KVLogWarn(QStringLiteral("request %1 (%2) got no completion within %3 ms; ended as failed")
                      .arg(interface)
                      .arg(reqGuid)
                      .arg(boundMs()));
        if (auto completion = std::move(wait->completion))
            completion(3, -1, kTimeoutMessage, QJsonValue());
    });
    return reqGuid;
}
