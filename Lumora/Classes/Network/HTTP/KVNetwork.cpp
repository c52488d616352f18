/*
 * Builds and starts the app's HTTP calls: API commands, uploads, downloads and requests to a given
 * URL. Each function fills in a KVBaseRequest, turns its success and failure blocks into one
 * completion, and returns the request so the caller can stop it. Requests are already started on
 * return, except an API call refused for its address. API commands are signed and their JSON
 * replies unpacked here; downloads and custom requests hand back the raw bytes.
 */
#include "KVNetwork.h"

#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVNotificationNames.h"
#include "KVRequestSerializer.h"
#include "KVUdpNetwork.h"

#include <LumoraWire.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// The API itself and the file server's upload address, on the configured hosts.
QString apiEndpoint()
{
    // Without a configured host the result stays empty instead of becoming a bare path, and
    // reqWithMethod then refuses the call.
    const QString host = KVAppSettings::shared().httpHost(QStringLiteral("api"));
    return host.isEmpty() ? QString() : host + QStringLiteral("/api");
}

QString uploadEndpoint()
{
    const QString host = KVAppSettings::shared().httpHost(QStringLiteral("upload"));
    return host.isEmpty() ? QString() : host + QStringLiteral("/api?c=file&m=upFile&dataType=json");
}


bool isHttps(const QString &address)
{
    const QUrl url(address);
    // The host is checked too, since an address with a scheme and nothing after it would pass the
    // scheme test alone.
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

// Also starts the request, so every other field must be filled in before this is called. On
// failure the completion gets empty data and the request's error.
void attachDownloadBlocks(const std::shared_ptr<KVBaseRequest> &request, KVNetwork::DownloadCompletion completion)
{
    request->startWithCompletionBlockWithSuccess(
        [completion](KVBaseRequest *r) {
            if (completion)
                completion(true, r->responseData, KVRequestError());
        },
        [completion](KVBaseRequest *r) {
            if (completion)
                completion(false, QByteArray(), r->error);
        });
}

} // namespace

std::shared_ptr<KVBaseRequest> KVNetwork::reqForDownloadWithUrl(const QString &url, const QString &savePath,
                                                                ProgressBlock progress, DownloadCompletion completion,
                                                                qint64 maxBytes)
{
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url;
    // With a path set the answer goes to that file, and a non-zero maxBytes makes a larger file
    // fail the request.
    request->resumableDownloadPath = savePath;
    request->maxResponseBytes = maxBytes;
    request->downloadProgressBlock = std::move(progress);
    attachDownloadBlocks(request, std::move(completion));
    return request;
}

// The completion's first argument tells whether a JSON object came back, not whether the command
// succeeded: a refusal by the server arrives as true with its own code and message. Code -1 stands
// for a call that failed or was not sent, -2 for a reply that is not a JSON object.
std::shared_ptr<KVBaseRequest> KVNetwork::reqWithMethod(const QString &method, const QVariantMap &paramer, bool isPost,
                                                        ApiCompletion completion)
{
    std::shared_ptr<KVBaseRequest> request = factoryIMRequest();
    request->methodName = request->baseUrl;

    const KVAccountPtr account = KVAccountManager::currentAccount();
    const KVAccountSellerItemPtr seller = KVAccountManager::currentAccountSeller();
    QVariantMap params = paramer;
    // These inserts replace entries of the same name in the caller's map. Without a signed-in
    // account uid is "0" and session_token is empty.
    params.insert(QStringLiteral("cmd"), method);
    params.insert(QStringLiteral("uid"), QString::number(account ? account->uid : 0));
    params.insert(QStringLiteral("ctype"), QStringLiteral("3"));
    params.insert(QStringLiteral("session_token"), account ? account->sessionId : QString());
    params.insert(QStringLiteral("platform"), QStringLiteral("0"));
    if (seller && !seller->sellerId.isEmpty())
        params.insert(QStringLiteral("seller_id"), seller->sellerId);
    // The signature covers the parameters present at this point, so it has to be the last insert;
    // one added later would be sent unsigned.
    params.insert(QStringLiteral("token"), secretKeyWithParamer(params));
    request->requestArgument = params;
    request->requestType = isPost ? KVRequestMethodPOST : KVRequestMethodGET;

    // The call carries the session token: it goes to the configured API over HTTPS or not at all.
    if (!isHttps(request->baseUrl)) {
        KVLogError(QStringLiteral("HTTP API call %1 not sent: the API address is not https").arg(method));
        // Queued rather than called directly, so that a caller on the main thread has the returned
        // request before its completion runs, as with a call that is sent.
        platform::mainQueue().async([completion] {
            if (completion)
                completion(false, -1, kvLocalized("网络请求失败，请重试"), QJsonValue());
        });
        return request;
    }

    request->startWithCompletionBlockWithSuccess(
        [completion](KVBaseRequest *r) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(r->responseData, &parseError);
            if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
                if (completion)
                    completion(false, -2, kvLocalized("返回内容格式错误"), QJsonValue());
                return;
            }
            const QJsonObject reply = doc.object();
            // Going through QVariant accepts the code as a number or as text: 5 and "5" both give
            // 5.
            const qint64 code = reply.value(QStringLiteral("code")).toVariant().toLongLong();
            if (completion)
                completion(true, code, reply.value(QStringLiteral("msg")).toVariant().toString(), reply.value(QStringLiteral("data")));
            if (code == lumora::wire::reply::kSignedOut) {
                // Posted from a later turn of the main queue, so the completion above has returned
                // before observers react to the sign-out.
                platform::mainQueue().async(
                    [] { platform::NotificationCenter::defaultCenter().post(KVUserDidExistForReqErrorNotification); });
            }
        },
        [completion](KVBaseRequest *) {
            if (completion)
                completion(false, -1, kvLocalized("网络请求失败，请重试"), QJsonValue());
        });
    return request;
}

std::shared_ptr<KVBaseRequest> KVNetwork::reqForUploadWithFilepath(const QString &filepath, const QString &extArgument,
                                                                   ProgressBlock progress, UploadCompletion completion)
{
    QString url = backUsableHost(0);
    if (!extArgument.isEmpty())
        url = url + extArgument;

    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url;
    request->requestType = KVRequestMethodPOST;
    request->uploadProgressBlock = std::move(progress);
    // Both were taken from the configuration when the request was made; uploads turn them off
    // whatever it says.
    request->isSignatureVerification = false;
    request->isUrlArgumentsFilterEnabel = false;
    request->constructingBodyBlock = [filepath](KVMultipartFormData &formData) {
        // The last path component becomes the file name sent: "/a/b/c.jpg" gives "c.jpg". The
        // lambda holds its own copy of the path because it outlives this call.
        const QString name = filepath.split(QLatin1Char('/')).last();
        formData.appendPartWithFileURL(filepath, QStringLiteral("filename"), name, QStringLiteral("text/plain"));
    };
    request->startWithCompletionBlockWithSuccess(
        [completion](KVBaseRequest *r) {
            const QJsonDocument doc = QJsonDocument::fromJson(r->responseData);
            const QString imgPath = doc.isObject() ? doc.object().value(QStringLiteral("img_path")).toString() : QString();
            // An answer that is not JSON, or has no img_path text, counts as a failed upload even
            // though the request itself succeeded.
            if (imgPath.isEmpty()) {
                if (completion)
                    completion(false, QString(), kvLocalized("文件上传失败，请重试"));
                return;
            }
            const QString requestUrl = r->requestTask ? r->requestTask->originalRequest().url.toString() : QString();
            // The file's address is the upload address cut before "/api?" with the returned path
            // added: "host/api?c=file" and "img/1.jpg" give "host/img/1.jpg".
            const QString host = requestUrl.left(requestUrl.indexOf(QLatin1String("/api?")));
            if (completion)
                completion(true, QStringLiteral("%1/%2").arg(host, imgPath), QString());
        },
        [completion](KVBaseRequest *) {
            if (completion)
                completion(false, QString(), kvLocalized("网络请求失败，请重试"));
        });
    return request;
}

std::shared_ptr<KVBaseRequest> KVNetwork::reqForCustomeWithUrl(const QString &url, const QVariantMap &paramer, bool isPost,
                                                               DownloadCompletion completion)
{
    // A custom request is sent unchanged, so the method, timeout, body and content type have to be
    // set here, not on the KVBaseRequest. The parameters go only into a POST body; a GET sends the
    // URL as given.
    KVURLRequest urlRequest;
    urlRequest.url = QUrl(url);
    urlRequest.timeoutInterval = 20.0;
    if (isPost) {
        urlRequest.httpMethod = "POST";
        urlRequest.httpBody = KVRequestSerializer::queryStringFromParameters(paramer);
        urlRequest.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
    }
    auto request = std::make_shared<KVBaseRequest>();
    request->customRequest = urlRequest;
    attachDownloadBlocks(request, std::move(completion));
    return request;
}

QString KVNetwork::backUsableHost(qint64)
{
    return uploadEndpoint();
}

std::shared_ptr<KVBaseRequest> KVNetwork::factoryIMRequest()
{
    auto request = std::make_shared<KVBaseRequest>();
    request->baseUrl = apiEndpoint();
    return request;
}

QString KVNetwork::secretKeyWithParamer(const QVariantMap &paramer)
{
    // The same signature as the request channel's, with the HTTP API's own salt.
    return KVUdpNetwork::secretKeyWithParamer(QJsonObject::fromVariantMap(paramer),
                                              KVAppSettings::shared().key(QStringLiteral("httpApiSignatureSalt")));
}
