/*
 * Starts uploads on FileClient and translates its callbacks on the way back: progress counts
 * become a capped fraction, and finish codes become the app's code with a message to show. It
 * keeps no state between calls; the handle returned by an upload is what cancelUpload takes.
 */
#include "KVUdpFileNetwork.h"

#include "KVUdpConfig.h"

#include <FileClient.h>

QString KVUdpFileNetwork::uploadOptions(quint64 environmentType)
{
    return environmentType == 0 ? QString() : QStringLiteral("{\"cdn\":\"1\",\"https\":\"1\"}");
}

float KVUdpFileNetwork::progressFraction(quint64 total, quint64 sent)
{
    // A total of 0 is divided as 1 to avoid a division by zero. 50 of 200 gives 0.25, and 200 of
    // 200 gives 1.0, cut to 0.99, so the end of an upload is told by the completion and not by
    // progress.
    const float fraction = float(sent) / float(total == 0 ? 1 : total);
    return fraction > 0.99f ? 0.99f : fraction;
}

std::pair<quint64, QString> KVUdpFileNetwork::resultForFinishCode(quint64 code)
{
    switch (code) {
    case FileClient::Success:
        return {FileClient::Success, QString(QLatin1String(""))};
    case FileClient::ConnectFailed:
        return {FileClient::ConnectFailed, QStringLiteral("连接文件服务器失败")};
    case FileClient::ReadFailed:
        return {FileClient::ReadFailed, QStringLiteral("读取文件失败")};
    case FileClient::SizeRefused:
        return {FileClient::SizeRefused, QStringLiteral("文件大小异常")};
    case FileClient::ServerFailed:
        return {FileClient::ServerFailed, QStringLiteral("文件服务器失败")};
    default:
        // Every code above 5 (too many uploads open at once included) is a time-out to the app,
        // which the send lines try again a second later.
        return {FileClient::TimedOut, QStringLiteral("文件上传超时")};
    }
}

qint64 KVUdpFileNetwork::uploadFileWithType(quint64, const QString &filepath, qint32,
                                            KVUdpFileProgressHandler progressHandler,
                                            KVUdpFileCompletionHandler completionHandler)
{
    FileClient::Progress progress;
    // A missing handler leaves the callback empty, as calling an empty std::function would throw.
    if (progressHandler) {
        progress = [progressHandler](quint64 total, quint64 sent, quint64 third) {
            // The framework's third value becomes the handler's first argument.
            progressHandler(qint64(third), progressFraction(total, sent));
        };
    }
    FileClient::Finish finish;
    if (completionHandler) {
        finish = [completionHandler](quint64 code, const QString &url) {
            const auto [appCode, message] = resultForFinishCode(code);
            // The url is handed on as received, for failures too, so the code must be checked
            // first.
            completionHandler(appCode, url, message);
        };
    }
    return FileClient::uploadFile(filepath, progress, finish, uploadOptions(KVUdpConfig::currentEnvironmentType()));
}

void KVUdpFileNetwork::cancelUpload(qint64 handle) { FileClient::cancel(handle); }
