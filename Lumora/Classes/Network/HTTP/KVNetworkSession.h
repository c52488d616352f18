#pragma once

#include "KVSessionTask.h"

#include <memory>

// The HTTP client under the request layer: the platform's HTTP transport (Qt Network, in a
// module the first request loads) on a thread of its own, at most a fixed number of tasks at
// once (the others wait, higher priority first), time-outs on the platform clock, certificates
// always verified. Completions and progress handlers run on the session's thread.
class KVNetworkSession {
public:
    explicit KVNetworkSession(int maxConcurrentOperationCount = 5);
    ~KVNetworkSession(); // ends every task without completions and stops the thread

    KVNetworkSession(const KVNetworkSession &) = delete;
    KVNetworkSession &operator=(const KVNetworkSession &) = delete;

    // trust applies to HTTPS requests; unset, the system's default is taken when the request
    // starts. form: a multipart body, sent instead of the request's body when set.
    std::shared_ptr<KVSessionTask> dataTaskWithRequest(const KVURLRequest &request, const std::optional<platform::TlsTrust> &trust,
                                                       std::shared_ptr<const KVMultipartFormData> form,
                                                       KVSessionTask::ProgressHandler uploadProgress,
                                                       KVSessionTask::ProgressHandler downloadProgress,
                                                       KVSessionTask::CompletionHandler completion);
    // Downloads to targetPath. The partial body lives beside resumeRecordPath (a private
    // folder); when a readable resume record for the same URL lies there, the task asks only
    // for the missing bytes, and the partial files of earlier runs of that record that it does
    // not go on from are removed. While the body arrives the record is kept up to date about
    // once a second, so a killed process resumes; a failure, a cancel that produces resume data
    // and the session's end leave the partial file with a current record, every other end
    // leaves neither. A file at targetPath stays as it is until the whole body replaces it in
    // one step. Without a record path the task fails.
    std::shared_ptr<KVSessionTask> downloadTaskWithRequest(const KVURLRequest &request, const std::optional<platform::TlsTrust> &trust,
                                                           const QString &targetPath, const QString &resumeRecordPath,
                                                           KVSessionTask::ProgressHandler progress,
                                                           KVSessionTask::CompletionHandler completion);

    int maxConcurrentOperationCount() const;

    // Forgets the cookies the session's answers set (kept in memory, sent back by the cookie
    // rules), on the session's thread after the work already handed to it.
    void clearCookies();

    // Removes from the download folder, on the session's thread after the work already handed
    // to it, every file that no usable resume record names (what a killed process left), and
    // records that cannot be used. Running downloads keep their files. done runs there after.
    void removeUnrecordedFiles(const QString &folder, std::function<void()> done = {});
    // Runs work on the session's thread after everything handed to it before (starts, cancels,
    // time-outs that came due).
    void runAfterQueuedWork(std::function<void()> work);

private:
    friend class KVSessionTask;
    void resumeTask(const std::shared_ptr<KVSessionTask> &task);
    void cancelTask(const std::shared_ptr<KVSessionTask> &task, bool produceResumeData,
                    KVSessionTask::ResumeDataHandler handler);

    class Worker;
    std::unique_ptr<Worker> d;
};
