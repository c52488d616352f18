/*
 * Passes each upload to the installed uploader or, with none installed, to the file network, and
 * returns that call's result. The uploader is shared by all threads and guarded by a mutex.
 */
#include "KVMineUpload.h"

#include <mutex>

namespace {
std::mutex g_mutex;
KVMineUpload::Uploader g_uploader;
} // namespace

qint64 KVMineUpload::uploadFileWithType(quint64 type, const QString &filepath, qint32 uid,
                                        KVUdpFileProgressHandler progressHandler,
                                        KVUdpFileCompletionHandler completionHandler)
{
    // Copied under the lock but called outside it: an uploader may then call setUploader without
    // deadlocking, and replacing it leaves a running call's copy intact.
    Uploader uploader;
    {
        std::lock_guard lock(g_mutex);
        uploader = g_uploader;
    }
    if (uploader)
        return uploader(type, filepath, uid, std::move(progressHandler), std::move(completionHandler));
    return KVUdpFileNetwork::uploadFileWithType(type, filepath, uid, std::move(progressHandler), std::move(completionHandler));
}

void KVMineUpload::setUploader(Uploader uploader)
{
    std::lock_guard lock(g_mutex);
    g_uploader = std::move(uploader);
}
