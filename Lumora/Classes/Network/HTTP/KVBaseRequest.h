#pragma once

#include "KVMultipartFormData.h"
#include "KVProgress.h"
#include "KVRequestError.h"
#include "KVSessionTask.h"
#include "KVURLRequest.h"
#include "KVURLResponse.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class KVBaseRequest;

// Told how a request ended, on the main thread, before the request's blocks. Not owned.
class KVRequestDelegate {
public:
    virtual ~KVRequestDelegate() = default;
    virtual void requestFinished(KVBaseRequest *) {}
    virtual void requestFailed(KVBaseRequest *) {}
};

// HTTP methods of requestType.
enum : quint64 {
    KVRequestMethodGET = 0,
    KVRequestMethodPOST = 1,
    KVRequestMethodHEAD = 2,
    KVRequestMethodPUT = 3,
    KVRequestMethodDELETE = 4,
    KVRequestMethodPATCH = 5,
};

// requestSerializerType: how arguments travel.
enum : qint64 { KVRequestSerializerTypeHTTP = 0, KVRequestSerializerTypeJSON = 1 };
// responseSerializerType: how the body is read.
enum : qint64 { KVResponseSerializerTypeHTTP = 0, KVResponseSerializerTypeJSON = 1, KVResponseSerializerTypeXMLParser = 2 };
// requestPriority.
enum : qint64 { KVRequestPriorityLow = -4, KVRequestPriorityDefault = 0, KVRequestPriorityHigh = 4 };

// One HTTP request: fill it in, then start it. Create it with std::make_shared; the agent keeps
// it alive while it runs. Start and stop it from one thread at a time (the main thread in the
// app); its delegate and blocks are called on the main thread.
class KVBaseRequest : public std::enable_shared_from_this<KVBaseRequest> {
public:
    using CompletionBlock = std::function<void(KVBaseRequest *request)>;
    using ProgressBlock = std::function<void(const KVProgress &progress)>;
    using ConstructingBodyBlock = std::function<void(KVMultipartFormData &formData)>;

    KVBaseRequest();
    virtual ~KVBaseRequest() = default;

    // Sent unchanged when set; URL, arguments and method below are then not used.
    std::optional<KVURLRequest> customRequest;
    QString baseUrl;
    quint64 requestType = KVRequestMethodGET;
    QString methodName;                  // an absolute URL, or a path below the base URL
    QVariantMap requestArgument;
    double requestTimeoutInterval = 20.0;
    qint64 requestPriority = KVRequestPriorityDefault;
    bool isSignatureVerification;        // default: the configuration's value at creation
    bool isUrlArgumentsFilterEnabel;     // default: the configuration's value at creation
    bool allowsCellularAccess = true;
    qint64 requestSerializerType = KVRequestSerializerTypeHTTP;
    qint64 responseSerializerType = KVResponseSerializerTypeHTTP;
    CompletionBlock successCompletionBlock;
    CompletionBlock failureCompletionBlock;
    KVRequestDelegate *delegate = nullptr;
    ConstructingBodyBlock constructingBodyBlock; // POST: a multipart body built by this block
    QString resumableDownloadPath;               // GET: download to this path, resumably
    qint64 maxResponseBytes = 0;                 // downloads: a larger file fails the request; 0: no bound
    ProgressBlock downloadProgressBlock;         // called on the network thread
    ProgressBlock uploadProgressBlock;           // called on the network thread

    // Results, set when the request ends.
    std::shared_ptr<KVSessionTask> requestTask;
    QByteArray responseData;
    QString responseString;
    // The body (QByteArray), the downloaded file (QUrl), or the JSON read from it (QJsonValue).
    QVariant responseObject;
    QJsonValue responseJSONObject;
    KVRequestError error;

    // The answer's head, from the task.
    KVURLResponse response() const;

    void start();
    // Ends the request at once; no delegate call or block follows.
    void stop();
    void startWithCompletionBlockWithSuccess(CompletionBlock success, CompletionBlock failure);
    void clearCompletionBlock();
};
