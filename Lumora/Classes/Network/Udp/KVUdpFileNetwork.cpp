#include "KVUdpFileNetwork.h"

#include "KVUdpConfig.h"

#include <FileClient.h>

QString KVUdpFileNetwork::uploadOptions(quint64 environmentType)
{
    return environmentType == 0 ? QString() : QStringLiteral("{\"cdn\":\"1\",\"https\":\"1\"}");
}

float KVUdpFileNetwork::progressFraction(quint64 total, quint64 sent)
{
    const float fraction = float(sent) / float(total == 0 ? 1 : total);
    return fraction > 0.99f ? 0.99f : fraction;
}

std::pair<quint64, QString> KVUdpFileNetwork::resultForFinishCode(quint64 code)
{
    switch (code) {
    case 0:
        return {0, QString(QLatin1String(""))};
    case 1:
        return {1, QStringLiteral("连接文件服务器失败")};
    case 2:
        return {2, QStringLiteral("读取文件失败")};
    case 4:
        return {4, QStringLiteral("文件大小异常")};
    case 5:
        return {5, QStringLiteral("文件服务器失败")};
    default:
        return {3, QStringLiteral("文件上传超时")};
    }
}

qint64 KVUdpFileNetwork::uploadFileWithType(quint64, const QString &filepath, qint32,
                                            KVUdpFileProgressHandler progressHandler,
                                            KVUdpFileCompletionHandler completionHandler)
{
    FileClient::Progress progress;
    if (progressHandler) {
        progress = [progressHandler](quint64 total, quint64 sent, quint64 third) {
            progressHandler(qint64(third), progressFraction(total, sent));
        };
    }
    FileClient::Finish finish;
    if (completionHandler) {
        finish = [completionHandler](quint64 code, const QString &url) {
            const auto [appCode, message] = resultForFinishCode(code);
            completionHandler(appCode, url, message);
        };
    }
    return FileClient::uploadFile(filepath, progress, finish, uploadOptions(KVUdpConfig::currentEnvironmentType()));
}

void KVUdpFileNetwork::cancelUpload(qint64 handle) { FileClient::cancel(handle); }
