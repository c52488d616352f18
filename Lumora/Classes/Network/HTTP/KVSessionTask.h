#pragma once

#include "KVMultipartFormData.h"
#include "KVProgress.h"
#include "KVRequestError.h"
#include "KVURLRequest.h"
#include "KVURLResponse.h"

#include <platform/net/HttpTransport.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KVNetworkSession;

// One HTTP exchange run by a KVNetworkSession: a data task keeps the body in memory, a
// download task writes it to a private partial file and renames that into place on success.
class KVSessionTask : public std::enable_shared_from_this<KVSessionTask> {
public:
    enum class Kind { Data, Download };
    using ProgressHandler = std::function<void(const KVProgress &)>;
    // Called once on the session's thread, unless the task was cancelled: for a data task the
    // body (also on failure), for a download the path of the finished file.
    using CompletionHandler = std::function<void(const std::shared_ptr<KVSessionTask> &task, const QByteArray &body,
                                                 const QString &filePath, const KVRequestError &error)>;
    using ResumeDataHandler = std::function<void(const QByteArray &resumeData)>;

    quint64 taskIdentifier() const { return m_identifier; }
    Kind kind() const { return m_kind; }
    const KVURLRequest &originalRequest() const { return m_request; }
    KVURLResponse response() const;

    // 0.0 low, 0.5 default, 1.0 high; read when the task starts.
    float priority() const { return m_priority.load(); }
    void setPriority(float priority) { m_priority.store(priority); }
    bool isCancelled() const { return m_cancelled.load(); }

    // Hands the task to the session; it starts when fewer than the session's limit run.
    void resume();
    // Ends the task; its completion is not called.
    void cancel();
    // As cancel, for a download: the handler (on the session's thread) receives the resume
    // record of what has arrived, or empty data when nothing can be resumed.
    void cancelByProducingResumeData(ResumeDataHandler handler);

private:
    friend class KVNetworkSession;
    KVSessionTask() = default;
    void setResponse(const KVURLResponse &response);

    KVNetworkSession *m_session = nullptr;
    quint64 m_identifier = 0;
    Kind m_kind = Kind::Data;
    KVURLRequest m_request;
    std::optional<platform::TlsTrust> m_trust; // unset: the system default
    std::shared_ptr<const KVMultipartFormData> m_form;
    QString m_targetPath;
    QString m_resumeRecordPath;
    ProgressHandler m_uploadProgress;
    ProgressHandler m_downloadProgress;
    CompletionHandler m_completion;
    std::atomic<float> m_priority{0.5f};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_resumed{false};

    mutable std::mutex m_mutex;
    KVURLResponse m_response;
};
