#pragma once

#include "KVSessionTask.h"

#include <memory>

// The HTTP client under the request layer: Qt Network on a thread of its own, at most a
// fixed number of tasks at once (the others wait, higher priority first), time-outs on the
// platform clock, certificates always verified. Completions and progress handlers run on the
// session's thread.
class KVNetworkSession {
public:
    explicit KVNetworkSession(int maxConcurrentOperationCount = 5);
    ~KVNetworkSession(); // ends every task without completions and stops the thread

    KVNetworkSession(const KVNetworkSession &) = delete;
    KVNetworkSession &operator=(const KVNetworkSession &) = delete;

    // form: a multipart body, sent instead of the request's body when set.
    std::shared_ptr<KVSessionTask> dataTaskWithRequest(const KVURLRequest &request, const QSslConfiguration &ssl,
                                                       std::shared_ptr<const KVMultipartFormData> form,
                                                       KVSessionTask::ProgressHandler uploadProgress,
                                                       KVSessionTask::ProgressHandler downloadProgress,
                                                       KVSessionTask::CompletionHandler completion);
    // Downloads to targetPath. The partial body lives beside resumeRecordPath (a private
    // folder); when a readable resume record for the same URL lies there, the task asks only
    // for the missing bytes. Without a record path the task fails.
    std::shared_ptr<KVSessionTask> downloadTaskWithRequest(const KVURLRequest &request, const QSslConfiguration &ssl,
                                                           const QString &targetPath, const QString &resumeRecordPath,
                                                           KVSessionTask::ProgressHandler progress,
                                                           KVSessionTask::CompletionHandler completion);

    int maxConcurrentOperationCount() const;

private:
    friend class KVSessionTask;
    void resumeTask(const std::shared_ptr<KVSessionTask> &task);
    void cancelTask(const std::shared_ptr<KVSessionTask> &task, bool produceResumeData,
                    KVSessionTask::ResumeDataHandler handler);

    class Worker;
    std::unique_ptr<Worker> d;
};
