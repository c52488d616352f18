#pragma once

#include "KVBaseRequest.h"
#include "KVRequestSerializer.h"

#include <platform/Lock.h>

#include <QHash>

#include <memory>

class KVNetworkSession;
namespace platform {
class ConcurrentQueue;
}

// Runs every KVBaseRequest: builds its URL and arguments, makes its session task, keeps it in a
// record while it runs, reads the result on the processing queue and calls the request's
// delegate and blocks on the main thread. At most 5 transfers run at once.
class KVNetworkAgent {
public:
    static KVNetworkAgent &sharedAgent();
    // The process's agent as its owner (KVNetworkProcessServices) makes it: what a killed run
    // left behind is cleared, and the application's end stops its session and waits for its
    // processing.
    static std::unique_ptr<KVNetworkAgent> makeProcessAgent();

    void addRequest(const std::shared_ptr<KVBaseRequest> &request);
    // Ends the request without any callback; a download keeps its resume record.
    void cancelRequest(KVBaseRequest *request);
    void cancelAllRequests();

    QString buildRequestUrl(const KVBaseRequest &request) const;
    QVariantMap buildRequestArgument(const KVBaseRequest &request) const;
    KVRequestSerializer requestSerializerForRequest(const KVBaseRequest &request) const;

    // The private folder (0700) that holds partial downloads and resume records, created on
    // each call; empty when it cannot be made.
    QString incompleteDownloadTempCacheFolder() const;
    // Clears the private folder of partial downloads that no resume record names and of
    // records that cannot be used (what a killed run left behind), on the session's thread
    // before the downloads started after this call; running downloads keep theirs. Done once
    // when the agent is made, at launch; done (optional) runs on the session's thread after.
    void removeUnrecordedIncompleteDownloads(std::function<void()> done = {});
    // The resume record of a download path; empty without the folder.
    QString incompleteDownloadTempPathForDownloadPath(const QString &downloadPath) const;

    // How many requests are running (started and not yet called back or stopped).
    int recordedRequestCount() const;
    // Runs done on the main thread once the session's thread, and then the queue that reads
    // the answers, have done what they were handed before this call, and after what they posted
    // to the main thread: a stop, a start or a time-out before it has then had all its effects.
    void runAfterQueuedWork(std::function<void()> done);

private:
    KVNetworkAgent();

    std::shared_ptr<KVSessionTask> sessionTaskForRequest(const std::shared_ptr<KVBaseRequest> &request,
                                                         KVRequestError *error);
    std::shared_ptr<KVSessionTask> dataTaskWithHTTPMethod(const QByteArray &method,
                                                          const KVRequestSerializer &requestSerializer,
                                                          const QString &URLString, const QVariantMap &parameters,
                                                          const KVBaseRequest::ProgressBlock &downloadProgressBlock,
                                                          const KVBaseRequest::ProgressBlock &uploadProgressBlock,
                                                          const KVBaseRequest::ConstructingBodyBlock &block,
                                                          KVRequestError *error);
    std::shared_ptr<KVSessionTask> downloadTaskWithDownloadPath(const QString &downloadPath,
                                                                const KVRequestSerializer &requestSerializer,
                                                                const QString &URLString, const QVariantMap &parameters,
                                                                const KVBaseRequest::ProgressBlock &progress,
                                                                KVRequestError *error, qint64 maxBytes);
    KVSessionTask::CompletionHandler completionHandler();
    void handleRequestResult(const std::shared_ptr<KVSessionTask> &task, const QVariant &responseObject,
                             const KVRequestError &error);
    void requestDidSucceedWithRequest(const std::shared_ptr<KVBaseRequest> &request,
                                      const std::shared_ptr<KVSessionTask> &task);
    void requestDidFailWithRequest(const std::shared_ptr<KVBaseRequest> &request,
                                   const std::shared_ptr<KVSessionTask> &task, const KVRequestError &error);
    void finishOnMain(const std::shared_ptr<KVBaseRequest> &request, const std::shared_ptr<KVSessionTask> &task,
                      bool succeeded);
    void addRequestToRecord(const std::shared_ptr<KVBaseRequest> &request);
    void removeRequestFromRecord(quint64 taskIdentifier);
    QVariant jsonResponseSerializer(const QByteArray &data, KVRequestError *error) const;
    QVariant xmlParserResponseSerialzier(const QByteArray &data, KVRequestError *error) const;

    std::unique_ptr<KVNetworkSession> m_session;
    std::unique_ptr<platform::ConcurrentQueue> m_processingQueue;
    mutable platform::Lock m_lock{QStringLiteral("com.corvan.networkagent.lock")};
    QHash<quint64, std::shared_ptr<KVBaseRequest>> m_requestsRecord;
};
