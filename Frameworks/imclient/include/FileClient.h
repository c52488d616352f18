#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace imclient::testing {
class ClientHooks; // TestHooks.h
}

// File upload over the upload channel of a connection of its own. The file is read and hashed
// (SHA-256), announced with its size, sent in chunks with a window of acknowledged bytes, and
// checked by the server for size and hash; the server answers the file's HTTP address.
class FileClient {
public:
    enum FinishCode : quint64 {
        Success = 0,
        ConnectFailed = 1, // no connection to the server, or it was lost during the upload
        ReadFailed = 2,    // the local file cannot be read
        TimedOut = 3,      // nothing heard of the upload within the upload time-out
        SizeRefused = 4,   // empty, larger than the server takes, or not the size announced
        ServerFailed = 5,  // the server could not keep the file, or the hash did not match
        TooManyUploads = 6, // the account has as many uploads open as the server allows at once
        NoRoom = 7,        // the server keeps what is left of its disk for its store: no new files now
    };
    // (total bytes, bytes the server has confirmed, the upload's handle)
    using Progress = std::function<void(quint64 total, quint64 sent, quint64 handle)>;
    using Finish = std::function<void(quint64 code, const QString &url)>;

        // Answers the upload's handle at once. Progress and finish run on the framework's thread;
    // finish runs exactly once unless the upload is cancelled. On the process's one upload
    // client (its connection made at the first upload, kept until the process ends).
    static qint64 uploadFile(const QString &path, Progress progress, Finish finish, const QString &options);
    // Stops the upload; its finish is not called and the server drops what it received.
    static void cancel(qint64 handle);

    // An upload client of its own (a connection of its own), as the process's one above. hooks:
    // a test's, changing what this client sends (TestHooks.h). Uploads still under way when it
    // goes end without their finish.
    explicit FileClient(std::shared_ptr<imclient::testing::ClientHooks> hooks = {});
    ~FileClient();
    FileClient(const FileClient &) = delete;
    FileClient &operator=(const FileClient &) = delete;
    // As uploadFile and cancel, on this client.
    qint64 upload(const QString &path, Progress progress, Finish finish, const QString &options);
    void cancelUpload(qint64 handle);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
