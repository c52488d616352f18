#pragma once

#include "KVBaseRequest.h"

#include <QJsonValue>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// Ready-made HTTP jobs on KVBaseRequest. Completions run on the main thread. The API and
// upload hosts and the API's signature salt come from the settings file ("httpHosts": "api"
// and "upload"; "keys": "httpApiSignatureSalt").
class KVNetwork {
public:
    using ProgressBlock = KVBaseRequest::ProgressBlock;
    // Download and custom request: success, the body (empty for a download: the file is at
    // the save path), the error on failure.
    using DownloadCompletion = std::function<void(bool success, const QByteArray &data, const KVRequestError &error)>;
    // API call: success, the reply's code (-1 no reply, -2 reply not JSON), its message, its data.
    using ApiCompletion = std::function<void(bool success, qint64 code, const QString &message, const QJsonValue &data)>;
    // Upload: success, the uploaded file's address, a message for the user on failure.
    using UploadCompletion = std::function<void(bool success, const QString &url, const QString &errorMessage)>;

    // A file larger than maxBytes (0: no bound) fails the download and leaves nothing behind.
    static std::shared_ptr<KVBaseRequest> reqForDownloadWithUrl(const QString &url, const QString &savePath,
                                                                ProgressBlock progress, DownloadCompletion completion,
                                                                qint64 maxBytes = 0);
    static std::shared_ptr<KVBaseRequest> reqWithMethod(const QString &method, const QVariantMap &paramer, bool isPost,
                                                        ApiCompletion completion);
    static std::shared_ptr<KVBaseRequest> reqForUploadWithFilepath(const QString &filepath, const QString &extArgument,
                                                                   ProgressBlock progress, UploadCompletion completion);
    static std::shared_ptr<KVBaseRequest> reqForCustomeWithUrl(const QString &url, const QVariantMap &paramer,
                                                               bool isPost, DownloadCompletion completion);

    static QString backUsableHost(qint64 index);
    static std::shared_ptr<KVBaseRequest> factoryIMRequest();
    static QString secretKeyWithParamer(const QVariantMap &paramer);
};
