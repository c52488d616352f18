#pragma once

#include <QString>

#include <functional>

// (a value passed on from the framework, progress from 0 to 0.99)
using KVUdpFileProgressHandler = std::function<void(qint64 value, float progress)>;
// (code: a FileClient::FinishCode, url, message)
using KVUdpFileCompletionHandler = std::function<void(quint64 code, const QString &url, const QString &message)>;

// The app's layer over the framework's uploads: options by environment, a progress fraction
// that never reaches 1, and the finish code as the app's code and message. Handlers run on the
// framework's thread.
class KVUdpFileNetwork {
public:
    static qint64 uploadFileWithType(quint64 type, const QString &filepath, qint32 uid,
                                     KVUdpFileProgressHandler progressHandler, KVUdpFileCompletionHandler completionHandler);
    static void cancelUpload(qint64 handle);

    static QString uploadOptions(quint64 environmentType);
    static float progressFraction(quint64 total, quint64 sent);
    static std::pair<quint64, QString> resultForFinishCode(quint64 code);
};
