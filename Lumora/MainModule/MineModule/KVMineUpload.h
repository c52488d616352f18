#pragma once

#include "KVUdpFileNetwork.h"

#include <functional>

// The account screens' uploads (avatar, feedback pictures) go through the file channel; tests
// put an uploader of their own in front of it to script results. Handlers run on whatever
// thread the uploader calls them on.
class KVMineUpload {
public:
    using Uploader = std::function<qint64(quint64 type, const QString &filepath, qint32 uid,
                                          KVUdpFileProgressHandler progressHandler,
                                          KVUdpFileCompletionHandler completionHandler)>;

    static qint64 uploadFileWithType(quint64 type, const QString &filepath, qint32 uid,
                                     KVUdpFileProgressHandler progressHandler,
                                     KVUdpFileCompletionHandler completionHandler);
    // None: back to the file channel.
    static void setUploader(Uploader uploader);
};
