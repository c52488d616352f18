/*
 * Turns a request object into a session transfer and brings its result back to the main thread.
 * addRequest builds the URL, arguments and headers, makes a data or download task, and enters the
 * request in m_requestsRecord under the task's identifier before the task starts. The session's
 * answer goes to the processing queue, where handleRequestResult finds the request by that
 * identifier and parses the body; finishOnMain then runs the callbacks and drops the entry. That
 * entry decides whether a result still counts: stopping a request removes it, so a late answer
 * finds nothing and ends there. m_lock guards the record, which several threads use.
 */
#include "KVNetworkAgent.h"

#include "KVNetworkConfig.h"
#include "KVNetworkSession.h"
#include "KVNetworkUtils.h"

#include <platform/DispatchQueue.h>
#include <platform/Paths.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// These point at the agent's own unique_ptr members, not at the objects they hold. Resetting
// through g_session therefore leaves m_session null, which addRequest and the resume-record
// methods test for. The agent has to stay alive until shutdownAgent has run.
std::unique_ptr<KVNetworkSession> *g_session = nullptr;
std::unique_ptr<platform::ConcurrentQueue> *g_processingQueue = nullptr;

// The session's thread must end while the application object still exists.
void shutdownAgent()
{
    // The session goes first because it feeds the processing queue; waiting on the queue before
    // that could miss an answer handed over afterwards.
    if (g_session)
        g_session->reset();
    if (g_processingQueue && *g_processingQueue)
        (*g_processingQueue)->waitForDone();
}

} // namespace

std::unique_ptr<KVNetworkAgent> KVNetworkAgent::makeProcessAgent()
{
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<KVNetworkAgent> agent(new KVNetworkAgent);
    g_session = &agent->m_session;
    g_processingQueue = &agent->m_processingQueue;
    // Qt runs post routines while the QCoreApplication is being destroyed, which ends the
    // transfers before the application object is gone.
    qAddPostRoutine(shutdownAgent);
    return agent;
}

KVNetworkAgent::KVNetworkAgent()
    : m_session(std::make_unique<KVNetworkSession>(5)),
      m_processingQueue(std::make_unique<platform::ConcurrentQueue>(QStringLiteral("com.corvan.networkagent.processing")))
{
    // Made at launch, before any download: what a killed run left behind goes first.
    removeUnrecordedIncompleteDownloads();
}

// --- starting and stopping ---

void KVNetworkAgent::addRequest(const std::shared_ptr<KVBaseRequest> &request)
{
    // Started again while it runs: the earlier transfer ends silently, so that one start gives
    // one set of callbacks.
    if (std::shared_ptr<KVSessionTask> earlier = request->requestTask) {
        // A request keeps its requestTask after it has finished, so a task being present does not
        // mean it is running. Only a record entry under that task's identifier that still holds
        // this same request does.
        bool running = false;
        {
            std::lock_guard lock(m_lock);
            running = m_requestsRecord.value(earlier->taskIdentifier()) == request;
        }
        // The kind is tested as well as the path, because a resumable path leads to a download
        // task only for GET; a POST with such a path runs as a data task and takes the plain
        // cancel.
        if (running) {
            // The session writes the resume record of a download it stops.
            if (!request->resumableDownloadPath.isEmpty() && earlier->kind() == KVSessionTask::Kind::Download) {
                earlier->cancelByProducingResumeData({});
            } else {
                earlier->cancel();
            }
            // With the entry gone, handleRequestResult drops an answer of the earlier task that is
            // still on its way. One already posted to the main thread is held back by the
            // isCancelled test in finishOnMain.
            removeRequestFromRecord(earlier->taskIdentifier());
        }
    }

    // Results of an earlier run are cleared before anything can fail. requestDidFailWithRequest
    // deletes the file that responseObject names, so a leftover address from a finished download
    // would cost that file if the new start failed before a task was made.
    request->requestTask.reset();
    request->responseData.clear();
    request->responseString.clear();
    request->responseObject.clear();
    request->responseJSONObject = QJsonValue();
    request->error = KVRequestError();

    KVRequestError error;
    std::shared_ptr<KVSessionTask> task;
    // The session is null once shutdownAgent has run; a start after that fails through the usual
    // callbacks.
    if (!m_session) {
        error = KVRequestError::make(KVRequestError::Cancelled, QStringLiteral("the application is ending"));
    } else if (request->customRequest) {
        // A custom request is sent as it stands: base URL, shared arguments, signature and
        // configured headers are not applied, and no progress is reported.
        task = m_session->dataTaskWithRequest(*request->customRequest, KVNetworkConfig::sharedConfig().securityPolicy,
                                              nullptr, {}, {}, completionHandler());
    } else {
        task = sessionTaskForRequest(request, &error);
    }
    request->requestTask = task;
    if (!task) {
        // Covers a builder that returned no task without filling in the error, so that the failure
        // callback always has one to report.
        if (error.isNull())
            error = KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("no task for the request"));
        // The request was never recorded, and the null task tells finishOnMain so. The callbacks
        // are still posted to the main queue, so addRequest returns without having called them
        // itself.
        requestDidFailWithRequest(request, nullptr, error);
        return;
    }

    // Any other priority leaves the task at the value it was made with.
    if (request->requestPriority == KVRequestPriorityLow)
        task->setPriority(0.0f);
    else if (request->requestPriority == KVRequestPriorityHigh)
        task->setPriority(1.0f);

    // Recording comes before resume: a quick answer would otherwise find no entry and be dropped
    // without a callback. The entry also holds a shared reference that keeps the request alive
    // while it runs.
    addRequestToRecord(request);
    task->resume();
}

// Stops the transfer, then removes the record entry and the blocks, so a result already under way
// reaches nobody. The caller must hold its own reference, since removing the entry may release the
// last one the agent has while the request is still used below.
void KVNetworkAgent::cancelRequest(KVBaseRequest *request)
{
    std::shared_ptr<KVSessionTask> task = request->requestTask;
    if (task) {
        // The session writes the resume record of a download it stops.
        if (!request->resumableDownloadPath.isEmpty() && task->kind() == KVSessionTask::Kind::Download) {
            task->cancelByProducingResumeData({});
        } else {
            task->cancel();
        }
        removeRequestFromRecord(task->taskIdentifier());
    }
    request->clearCompletionBlock();
}

void KVNetworkAgent::cancelAllRequests()
{
    // Works on a snapshot of the identifiers; a request added after it was taken is not stopped.
    QList<quint64> keys;
    {
        std::lock_guard lock(m_lock);
        keys = m_requestsRecord.keys();
    }
    // Each request is looked up afresh, as it may have ended since the snapshot, and value() then
    // gives null. The lock is released before stop(), because cancelRequest takes it again to
    // remove the entry. The local reference keeps the request alive meanwhile.
    for (quint64 key : keys) {
        std::shared_ptr<KVBaseRequest> request;
        {
            std::lock_guard lock(m_lock);
            request = m_requestsRecord.value(key);
        }
        if (request)
            request->stop();
    }
}

int KVNetworkAgent::recordedRequestCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_requestsRecord.size());
}

// --- building ---

QString KVNetworkAgent::buildRequestUrl(const KVBaseRequest &request) const
{
    const QString detailUrl = request.methodName;
    const QUrl temp(detailUrl);
    // A method name that is a full URL with scheme and host is used unchanged, and the base is
    // ignored.
    if (temp.isValid() && !temp.host().isEmpty() && !temp.scheme().isEmpty())
        return detailUrl;

    QString base = request.baseUrl.isEmpty() ? KVNetworkConfig::sharedConfig().baseUrl : request.baseUrl;
    QUrl baseUrl(base);
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) {
        // An empty last path component, so that a relative name lands below the base.
        QString path = baseUrl.path();
        // Resolving a relative name replaces whatever follows the last slash of the base path.
        // With base path /v1 and name user, the added slash gives /v1/user; without it the result
        // would be /user. The path is tested separately from the whole text because a base such as
        // /v1/?a=1 does not end in a slash though its path does. A name with a leading slash still
        // starts from the root of the host.
        if (!path.endsWith(QLatin1Char('/')))
            baseUrl.setPath(path + QLatin1Char('/'));
    }
    return baseUrl.resolved(QUrl(detailUrl)).toString();
}

// Merges the shared arguments into a copy, so the request's own map stays as it was. The shared
// ones win on equal names: a request with a=1 and a filter with a=2 and v=3 give a=2 and v=3.
QVariantMap KVNetworkAgent::buildRequestArgument(const KVBaseRequest &request) const
{
    const KVNetworkConfig &config = KVNetworkConfig::sharedConfig();
    QVariantMap argument = request.requestArgument;
    if (!config.urlArgumentsFilter.isEmpty() && request.isUrlArgumentsFilterEnabel) {
        for (auto it = config.urlArgumentsFilter.cbegin(); it != config.urlArgumentsFilter.cend(); ++it)
            argument.insert(it.key(), it.value());
    }
    // An empty map returns before the signing step, so a GET without arguments goes out unsigned.
    if (argument.isEmpty())
        return {};
    // Signing comes last so that it covers the merged shared arguments too; adding any later would
    // leave them outside the signature.
    if (request.requestType == KVRequestMethodGET && request.isSignatureVerification)
        argument = config.signatureVerificationWithOriginalArgument(argument);
    return argument;
}

KVRequestSerializer KVNetworkAgent::requestSerializerForRequest(const KVBaseRequest &request) const
{
    KVRequestSerializer serializer;
    // Any serializer type other than JSON is treated as HTTP.
    serializer.type = request.requestSerializerType == KVRequestSerializerTypeJSON ? KVRequestSerializer::JSON
                                                                                   : KVRequestSerializer::HTTP;
    serializer.timeoutInterval = request.requestTimeoutInterval;
    serializer.allowsCellularAccess = request.allowsCellularAccess;
    const QMap<QString, QString> headers = KVNetworkConfig::sharedConfig().requestHeaderFieldValueDictionary();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        serializer.setValue(it.value().toUtf8(), it.key().toUtf8());
    return serializer;
}

// Returns null with *error filled in when the request cannot be built; addRequest turns that into
// a failure callback. The request type decides which options count: the resumable path and size
// bound are passed on for GET downloads, the body block for POST.
std::shared_ptr<KVSessionTask> KVNetworkAgent::sessionTaskForRequest(const std::shared_ptr<KVBaseRequest> &request,
                                                                     KVRequestError *error)
{
    const QString url = buildRequestUrl(*request);
    const QVariantMap argument = buildRequestArgument(*request);
    if (url.isEmpty()) {
        *error = KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("the request has no URL"));
        return nullptr;
    }
    const KVRequestSerializer serializer = requestSerializerForRequest(*request);
    const auto &download = request->downloadProgressBlock;
    const auto &upload = request->uploadProgressBlock;

    switch (request->requestType) {
    case KVRequestMethodGET:
        if (!request->resumableDownloadPath.isEmpty())
            return downloadTaskWithDownloadPath(request->resumableDownloadPath, serializer, url, argument, download, error,
                                                request->maxResponseBytes);
        return dataTaskWithHTTPMethod("GET", serializer, url, argument, download, upload, {}, error);
    case KVRequestMethodPOST:
        return dataTaskWithHTTPMethod("POST", serializer, url, argument, download, upload, request->constructingBodyBlock, error);
    case KVRequestMethodHEAD:
        return dataTaskWithHTTPMethod("HEAD", serializer, url, argument, download, upload, {}, error);
    case KVRequestMethodPUT:
        return dataTaskWithHTTPMethod("PUT", serializer, url, argument, download, upload, {}, error);
    case KVRequestMethodDELETE:
        return dataTaskWithHTTPMethod("DELETE", serializer, url, argument, download, upload, {}, error);
    case KVRequestMethodPATCH:
        return dataTaskWithHTTPMethod("PATCH", serializer, url, argument, download, upload, {}, error);
    // Reached by a value outside the six known methods; the number goes into the message.
    default:
        *error = KVRequestError::make(KVRequestError::BadRequest,
                                      QStringLiteral("unknown request type %1").arg(request->requestType));
        return nullptr;
    }
}

std::shared_ptr<KVSessionTask> KVNetworkAgent::dataTaskWithHTTPMethod(const QByteArray &method,
                                                                      const KVRequestSerializer &requestSerializer,
                                                                      const QString &URLString,
                                                                      const QVariantMap &parameters,
                                                                      const KVBaseRequest::ProgressBlock &downloadProgressBlock,
                                                                      const KVBaseRequest::ProgressBlock &uploadProgressBlock,
                                                                      const KVBaseRequest::ConstructingBodyBlock &block,
                                                                      KVRequestError *error)
{
    // The serializer reports failure by returning a request with an empty URL. Trouble met while
    // the multipart body was put together is kept in the form, so that is checked separately
    // before a task is made.
    KVURLRequest urlRequest;
    std::shared_ptr<KVMultipartFormData> form;
    if (block)
        urlRequest = requestSerializer.multipartFormRequestWithMethod(method, URLString, parameters, block, &form, error);
    else
        urlRequest = requestSerializer.requestWithMethod(method, URLString, parameters, error);
    if (urlRequest.url.isEmpty())
        return nullptr;
    if (form && !form->errorMessage().isEmpty()) {
        *error = KVRequestError::make(KVRequestError::BadRequest, form->errorMessage());
        return nullptr;
    }
    // The session takes upload progress before download progress, the reverse of this method's own
    // parameters. Both have the same type, so the compiler would not notice a swap.
    return m_session->dataTaskWithRequest(urlRequest, KVNetworkConfig::sharedConfig().securityPolicy, form,
                                          uploadProgressBlock, downloadProgressBlock, completionHandler());
}

std::shared_ptr<KVSessionTask> KVNetworkAgent::downloadTaskWithDownloadPath(const QString &downloadPath,
                                                                            const KVRequestSerializer &requestSerializer,
                                                                            const QString &URLString,
                                                                            const QVariantMap &parameters,
                                                                            const KVBaseRequest::ProgressBlock &progress,
                                                                            KVRequestError *error, qint64 maxBytes)
{
    KVURLRequest urlRequest = requestSerializer.requestWithMethod("GET", URLString, parameters, error);
    // The size bound travels with the URL request to the session, which does the receiving; 0
    // means no bound.
    urlRequest.maxResponseBytes = maxBytes;
    if (urlRequest.url.isEmpty())
        return nullptr;

    QString target = downloadPath;
    // An existing folder as the path means "save in here": the file name comes from the URL, so
    // folder /tmp/dl and name a.zip give /tmp/dl/a.zip. A URL that yields no name is refused,
    // since the target would be the folder itself.
    if (QFileInfo(downloadPath).isDir()) {
        const QString name = KVNetworkUtils::fileNameFromURLString(urlRequest.url.toString());
        if (name.isEmpty()) {
            *error = KVRequestError::make(KVRequestError::BadRequest,
                                          QStringLiteral("the URL names no file: %1").arg(urlRequest.url.toString()));
            return nullptr;
        }
        target = QDir(downloadPath).filePath(name);
    }
    const QFileInfo targetInfo(target);
    // Tested after the name is added, because a folder may already carry that name and a file
    // could not take its place.
    if (targetInfo.isDir()) {
        *error = KVRequestError::make(KVRequestError::File, QStringLiteral("a folder stands at %1").arg(target));
        return nullptr;
    }
    // A file already at the target stays until the new one is whole: the session puts it in
    // place in one step, so a refused or cut-off download leaves it as it was.
    return m_session->downloadTaskWithRequest(urlRequest, KVNetworkConfig::sharedConfig().securityPolicy, target,
                                              incompleteDownloadTempPathForDownloadPath(downloadPath), progress,
                                              completionHandler());
}

// --- results ---

KVSessionTask::CompletionHandler KVNetworkAgent::completionHandler()
{
    // Captures the agent by plain pointer, so the agent must outlive the tasks it has started.
    return [this](const std::shared_ptr<KVSessionTask> &task, const QByteArray &body, const QString &filePath,
                  const KVRequestError &error) {
        // The variant's type carries the kind of result onward: QByteArray for a body, QUrl for a
        // downloaded file, invalid for a download that produced none. handleRequestResult and
        // requestDidFailWithRequest branch on it.
        QVariant responseObject;
        if (task->kind() == KVSessionTask::Kind::Data)
            responseObject = body;
        else if (!filePath.isEmpty())
            responseObject = QUrl::fromLocalFile(filePath);
        // Decoding and parsing move to the processing queue so that a large body does not hold up
        // the thread that serves the other transfers.
        m_processingQueue->async([this, task, responseObject, error] { handleRequestResult(task, responseObject, error); });
    };
}

void KVNetworkAgent::handleRequestResult(const std::shared_ptr<KVSessionTask> &task, const QVariant &responseObject,
                                         const KVRequestError &error)
{
    std::shared_ptr<KVBaseRequest> request;
    {
        std::lock_guard lock(m_lock);
        request = m_requestsRecord.value(task->taskIdentifier());
    }
    // No entry means the request was stopped or started anew under another identifier. The entry
    // is only read here; finishOnMain removes it after the callbacks.
    if (!request)
        return;

    request->responseObject = responseObject;
    KVRequestError serializationError;
    // A body is decoded and parsed even when the transfer failed, so that a failure callback can
    // read what the server sent. Downloads skip this and keep their file address.
    if (responseObject.typeId() == QMetaType::QByteArray) {
        const QByteArray data = responseObject.toByteArray();
        request->responseData = data;
        request->responseString = KVNetworkUtils::decodeString(data, KVNetworkUtils::stringEncodingWithRequest(*request));
        if (request->responseSerializerType == KVResponseSerializerTypeJSON) {
            // The parsed value replaces the raw bytes in responseObject; they remain in
            // responseData. After a parse error responseObject is left invalid.
            request->responseObject = jsonResponseSerializer(data, &serializationError);
            request->responseJSONObject = request->responseObject.value<QJsonValue>();
        } else if (request->responseSerializerType == KVResponseSerializerTypeXMLParser) {
            request->responseObject = xmlParserResponseSerialzier(data, &serializationError);
        }
    }

    // The transfer's error comes before the parser's. A JSON body cut off halfway fails both ways,
    // and the callback is told of the broken transfer, which is the cause.
    if (!error.isNull())
        requestDidFailWithRequest(request, task, error);
    else if (!serializationError.isNull())
        requestDidFailWithRequest(request, task, serializationError);
    else
        requestDidSucceedWithRequest(request, task);
}

QVariant KVNetworkAgent::jsonResponseSerializer(const QByteArray &data, KVRequestError *error) const
{
    // A body that is empty or only white space is no error: the request succeeds with an invalid
    // responseObject and a null JSON value.
    if (data.trimmed().isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = KVRequestError::make(KVRequestError::BadResponse,
                                      QStringLiteral("the answer is not JSON: %1").arg(parseError.errorString()));
        return {};
    }
    // After a successful parse the document is an object or an array, so whatever is not an object
    // is taken as an array.
    return QVariant::fromValue(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

QVariant KVNetworkAgent::xmlParserResponseSerialzier(const QByteArray &data, KVRequestError *error) const
{
    // The document is checked here; callers read it from the data with their own reader.
    QXmlStreamReader reader(data);
    // Reading on to the end is the check itself: atEnd() also turns true at the first error, so
    // the loop stops on malformed input too.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        *error = KVRequestError::make(KVRequestError::BadResponse,
                                      QStringLiteral("the answer is not XML: %1").arg(reader.errorString()));
        return {};
    }
    return data;
}

void KVNetworkAgent::requestDidSucceedWithRequest(const std::shared_ptr<KVBaseRequest> &request,
                                                  const std::shared_ptr<KVSessionTask> &task)
{
    finishOnMain(request, task, true);
}

void KVNetworkAgent::requestDidFailWithRequest(const std::shared_ptr<KVBaseRequest> &request,
                                               const std::shared_ptr<KVSessionTask> &task, const KVRequestError &error)
{
    // A download cut off with resume data has its record written already, by the session on
    // its own thread, before a new start of the same path can read it.
    request->error = error;

    // Holds when a download delivered a file together with an error. Its content is moved into
    // responseData and responseString for the callback, and the file is deleted so that a failed
    // download is not mistaken for a good one.
    if (request->responseObject.typeId() == QMetaType::QUrl) {
        const QString path = request->responseObject.toUrl().toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                request->responseData = file.readAll();
                request->responseString = KVNetworkUtils::decodeString(request->responseData,
                                                                       KVNetworkUtils::stringEncodingWithRequest(*request));
            }
            // QFile closes an open file before removing it. The removal is also tried when the
            // file could not be opened for reading.
            file.remove();
        }
        // The address would now name a deleted file.
        request->responseObject.clear();
    }
    finishOnMain(request, task, false);
}

void KVNetworkAgent::finishOnMain(const std::shared_ptr<KVBaseRequest> &request,
                                  const std::shared_ptr<KVSessionTask> &task, bool succeeded)
{
    // The captured references keep the request and task alive until the main thread gets here. The
    // cancel test is made there, not before posting, so that a stop made in between still counts.
    platform::mainQueue().async([this, request, task, succeeded] {
        // A request stopped after its result came in gets no callback.
        if (!task || !task->isCancelled()) {
            if (succeeded) {
                if (request->delegate)
                    request->delegate->requestFinished(request.get());
                // The block is read after the delegate has returned, so a delegate that stops the
                // request also prevents it. It is copied first, because the block may itself stop
                // or restart the request and so clear or replace the stored one while running.
                if (KVBaseRequest::CompletionBlock block = request->successCompletionBlock)
                    block(request.get());
            } else {
                if (request->delegate)
                    request->delegate->requestFailed(request.get());
                if (KVBaseRequest::CompletionBlock block = request->failureCompletionBlock)
                    block(request.get());
            }
        }
        // Removed only after the callbacks, so recordedRequestCount still counts the request while
        // they run. The identifier is that of the finished task; a new run started by a callback
        // has its own entry.
        if (task)
            removeRequestFromRecord(task->taskIdentifier());
        // A callback may have started the request again; its new run keeps its blocks.
        if (request->requestTask == task)
            request->clearCompletionBlock();
    });
}

// requestTask must be set already, since its identifier is the key.
void KVNetworkAgent::addRequestToRecord(const std::shared_ptr<KVBaseRequest> &request)
{
    std::lock_guard lock(m_lock);
    m_requestsRecord.insert(request->requestTask->taskIdentifier(), request);
}

void KVNetworkAgent::removeRequestFromRecord(quint64 taskIdentifier)
{
    // Releasing a request can run destructors of whatever its blocks captured, and those may call
    // back into the agent and want the lock. An unknown identifier yields null, so removing an
    // entry twice does no harm.
    std::shared_ptr<KVBaseRequest> removed;
    {
        std::lock_guard lock(m_lock);
        removed = m_requestsRecord.take(taskIdentifier);
    }
    // The request may be released here, outside the lock.
}

// --- resume records ---

QString KVNetworkAgent::incompleteDownloadTempCacheFolder() const
{
    const QString folder = platform::Paths::privateFolder() + QStringLiteral("/Incomplete");
    if (!platform::Paths::ensureFolder(folder))
        return {};
    return folder;
}

void KVNetworkAgent::removeUnrecordedIncompleteDownloads(std::function<void()> done)
{
    // Once the session has ended nothing is cleared and done is not called.
    if (m_session)
        m_session->removeUnrecordedFiles(incompleteDownloadTempCacheFolder(), std::move(done));
}

void KVNetworkAgent::runAfterQueuedWork(std::function<void()> done)
{
    // Follows the path of a result: the session's thread first, then the processing queue, then a
    // post to the main queue, which lands behind the callbacks posted before it. Changing this
    // order could let done run ahead of a result still being parsed.
    auto toMain = [this, done = std::move(done)]() mutable {
        // The session hands each answer to the processing queue, which posts its end to the
        // main thread; those it has handed on are done once the queue is idle.
        m_processingQueue->waitForDone();
        platform::mainQueue().async(std::move(done));
    };
    // Without a session the wait for the processing queue happens on the calling thread.
    if (m_session)
        m_session->runAfterQueuedWork(std::move(toMain));
    else
        toMain();
}

QString KVNetworkAgent::incompleteDownloadTempPathForDownloadPath(const QString &downloadPath) const
{
    const QString folder = incompleteDownloadTempCacheFolder();
    if (folder.isEmpty())
        return {};
    // The name depends only on the text of the path, so a later start with the same text finds the
    // record an earlier stop left. Another spelling of the same place, /a//b for /a/b, gives a
    // different record.
    return folder + QLatin1Char('/') + KVNetworkUtils::md5StringFromString(downloadPath);
}
