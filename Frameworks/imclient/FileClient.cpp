/*
 * Sends files to the server in acknowledged chunks, with the uploads run on a loop thread. A
 * caller gets a handle at once; the loop thread then hashes the file, enters it in a table and
 * announces it when the connection is ready. The server's acceptance opens the flow, each
 * acknowledgement lets more chunks out, and its final answer ends the upload. Time-out, lost
 * connection and read error end it through the same finishing step, while a cancel ends it
 * silently. The static calls share one process-wide instance; each object has its own.
 */
#include "FileClient.h"

#include "ConfigApi.h"
#include "detail/ClientConnection.h"
#include "detail/Frames.h"
#include "detail/Log.h"
#include "detail/Loop.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <memory>

using namespace imclient::detail;

namespace {

// Limits the bytes sent but not yet acknowledged. With chunks of 1000 bytes, pump() stops at 8000
// outstanding; an acknowledgement of 1000 lets one more chunk out.
constexpr int kWindowChunks = 8;

struct Upload {
    qint64 handle = 0;
    QString path;
    QString options;
    FileClient::Progress progress;
    FileClient::Finish finish;
    std::unique_ptr<QFile> file;
    quint64 size = 0;
    QByteArray hash;
    bool begun = false;   // the server knows of it
    bool sending = false; // the server accepted it
    // Acknowledgements still come after the last chunk and each calls pump(); this keeps the end
    // frame from going out twice.
    bool endSent = false;
    quint64 sent = 0;
    quint64 acked = 0;
    quint64 timer = 0;
};

class FileClientImpl {
public:
    explicit FileClientImpl(std::shared_ptr<imclient::testing::ClientHooks> hooks = {})
        : loop(QStringLiteral("imclient.file"), ClientConnection::idleTurnMs(hooks)),
          connection(loop, QStringLiteral("FileClient"),
                     {[this] { onReady(); }, [this](int ch, const QByteArray &f) { onFrame(ch, f); },
                      [this](ClientConnection::Failure f) { onFailed(f); }},
                     std::move(hooks))
    {
    }
    ~FileClientImpl()
    {
        loop.invoke([this] { connection.close(); });
        loop.stop();
    }

    static FileClientImpl &shared()
    {
        static FileClientImpl impl;
        return impl;
    }

    // Any thread: the upload's handle at once; the work on the loop's thread.
    qint64 upload(const QString &path, FileClient::Progress progress, FileClient::Finish finish, const QString &options);
    void cancelSoon(qint64 handle);

    // Loop thread. Failures up to the hash call finish() for an upload not yet in the table and
    // without a timer, which finish() tolerates; an empty file is refused here without any network
    // traffic.
    void start(const std::shared_ptr<Upload> &u)
    {
        u->file = std::make_unique<QFile>(u->path);
        if (!QFileInfo(u->path).isFile() || !u->file->open(QIODevice::ReadOnly)) {
            finish(u, FileClient::ReadFailed, {});
            return;
        }
        u->size = quint64(u->file->size());
        if (u->size == 0) {
            finish(u, FileClient::SizeRefused, {});
            return;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Hashing must have read exactly the size taken above, since both are announced: a file
        // that grew from 100 to 120 bytes meanwhile ends as ReadFailed.
        if (!hash.addData(u->file.get()) || quint64(u->file->pos()) != u->size) {
            finish(u, FileClient::ReadFailed, {});
            return;
        }
        u->hash = hash.result();
        // In the table before connecting, because onReady() finds the uploads to begin there.
        uploads.insert(u->handle, u);
        touch(u);
        if (!connection.isIdle() && connection.isStale())
            connection.close();
        if (connection.isReady())
            begin(u);
        else
            connection.connect();
    }

    // Restarts the time-out, so it measures silence and not the whole transfer: with a limit of 30
    // s, a slow upload acknowledged every 10 s goes on. It first runs from start(), so waiting for
    // the connection counts too.
    void touch(const std::shared_ptr<Upload> &u)
    {
        if (u->timer)
            loop.cancelTimer(u->timer);
        // The timer keeps the handle and looks it up again, so it neither keeps a finished upload
        // alive nor acts on one.
        const qint64 handle = u->handle;
        u->timer = loop.addTimer(ConfigApi::settings().uploadTimeoutMs, [this, handle] {
            auto it = uploads.find(handle);
            if (it == uploads.end())
                return;
            auto u = *it;
            u->timer = 0;
            log(QStringLiteral("FileClient: upload %1 timed out").arg(handle));
            if (u->begun)
                connection.send(UploadChannel, encodeFrame(Frame::UploadCancel, quint64(handle)));
            finish(u, FileClient::TimedOut, {});
        });
    }

    void begin(const std::shared_ptr<Upload> &u)
    {
        const ConfigApi::Settings s = ConfigApi::settings();
        ClientMeta meta{s.uid, s.cookie, s.userAgent, s.env, s.project};
        u->begun = true;
        connection.send(UploadChannel, encodeFrame(Frame::UploadBegin, quint64(u->handle), QFileInfo(u->path).fileName(),
                                                   u->size, u->hash, u->options.toUtf8(), meta));
    }

    void pump(const std::shared_ptr<Upload> &u)
    {
        const quint64 chunk = quint64(ConfigApi::settings().uploadChunkBytes);
        while (u->sending && u->sent < u->size && u->sent - u->acked < chunk * kWindowChunks) {
            // Hashing left the file at its end, so the position is set before each read.
            if (!u->file->seek(qint64(u->sent))) {
                readFailed(u);
                return;
            }
            const QByteArray data = u->file->read(qint64(qMin(chunk, u->size - u->sent)));
            // No data before the announced size means the file shrank or cannot be read; without
            // this exit the loop would never advance.
            if (data.isEmpty()) {
                readFailed(u);
                return;
            }
            connection.send(UploadChannel, encodeFrame(Frame::UploadChunk, quint64(u->handle), u->sent, data));
            // Counts what was read, so a short read only makes the next chunk start earlier. A
            // file of 2500 bytes in chunks of 1000 goes as 1000, 1000 and 500.
            u->sent += quint64(data.size());
        }
        if (u->sending && u->sent >= u->size && !u->endSent) {
            u->endSent = true;
            connection.send(UploadChannel, encodeFrame(Frame::UploadEnd, quint64(u->handle)));
        }
    }

    void readFailed(const std::shared_ptr<Upload> &u)
    {
        connection.send(UploadChannel, encodeFrame(Frame::UploadCancel, quint64(u->handle)));
        finish(u, FileClient::ReadFailed, {});
    }

    // The one way to the caller's finish callback. The entry, timer and file are released first,
    // so later frames for the handle are ignored and the callback finds the file closed.
    void finish(const std::shared_ptr<Upload> &u, quint64 code, const QString &url)
    {
        uploads.remove(u->handle);
        if (u->timer)
            loop.cancelTimer(u->timer);
        u->timer = 0;
        u->file.reset();
        log(QStringLiteral("FileClient: upload %1 finished with code %2").arg(u->handle).arg(code));
        if (u->finish)
            u->finish(code, url);
    }

    void onReady()
    {
        const auto all = uploads.values();
        for (const auto &u : all) {
            if (!u->begun)
                begin(u);
        }
    }

    void onFrame(int channel, const QByteArray &plain)
    {
        if (channel != UploadChannel)
            return;
        FrameReader reader(plain);
        quint64 handle = 0;
        switch (reader.type()) {
        case Frame::UploadReady: {
            quint32 code = 0;
            if (!reader.read(handle, code) || !uploads.contains(qint64(handle)))
                return;
            auto u = uploads.value(qint64(handle));
            touch(u);
            if (code != FileClient::Success) {
                finish(u, code, {});
                return;
            }
            u->sending = true;
            pump(u);
            return;
        }
        case Frame::UploadAck: {
            // A running total from the server, not the size of one chunk.
            quint64 received = 0;
            if (!reader.read(handle, received) || !uploads.contains(qint64(handle)))
                return;
            auto u = uploads.value(qint64(handle));
            touch(u);
            u->acked = qMin(received, u->size);
            if (u->progress)
                u->progress(u->size, u->acked, quint64(u->handle));
            pump(u);
            return;
        }
        case Frame::UploadDone: {
            quint32 code = 0;
            QString url;
            if (!reader.read(handle, code, url) || !uploads.contains(qint64(handle)))
                return;
            finish(uploads.value(qint64(handle)), code, url);
            return;
        }
        default:
            return;
        }
    }

    void onFailed(ClientConnection::Failure)
    {
        // A copy, because finish() removes entries from the table during the walk.
        const auto all = uploads.values();
        for (const auto &u : all)
            finish(u, FileClient::ConnectFailed, {});
    }

    // Does not call the finish callback. An unknown or already ended handle changes nothing.
    void cancel(qint64 handle)
    {
        auto it = uploads.find(handle);
        if (it == uploads.end())
            return;
        auto u = *it;
        if (u->begun)
            connection.send(UploadChannel, encodeFrame(Frame::UploadCancel, quint64(handle)));
        uploads.erase(it);
        if (u->timer)
            loop.cancelTimer(u->timer);
        u->timer = 0;
        u->file.reset();
        log(QStringLiteral("FileClient: upload %1 cancelled").arg(handle));
    }

    Loop loop;
    ClientConnection connection;
    QHash<qint64, std::shared_ptr<Upload>> uploads;
    // Counted per instance: two clients both hand out 1, so a handle means something only to the
    // client that gave it.
    std::atomic<qint64> nextHandle{1};
};

} // namespace

qint64 FileClientImpl::upload(const QString &path, FileClient::Progress progress, FileClient::Finish finish,
                             const QString &options)
{
    auto u = std::make_shared<Upload>();
    u->handle = nextHandle++;
    u->path = path;
    u->options = options;
    u->progress = std::move(progress);
    u->finish = std::move(finish);
    // From here the upload belongs to the loop thread, and finish may run there before the caller
    // has received the handle.
    loop.post([this, u] { start(u); });
    return u->handle;
}

void FileClientImpl::cancelSoon(qint64 handle)
{
    loop.post([this, handle] { cancel(handle); });
}

class FileClient::Impl : public FileClientImpl {
public:
    using FileClientImpl::FileClientImpl;
};

qint64 FileClient::uploadFile(const QString &path, Progress progress, Finish finish, const QString &options)
{
    return FileClientImpl::shared().upload(path, std::move(progress), std::move(finish), options);
}

void FileClient::cancel(qint64 handle) { FileClientImpl::shared().cancelSoon(handle); }

FileClient::FileClient(std::shared_ptr<imclient::testing::ClientHooks> hooks) : d(std::make_unique<Impl>(std::move(hooks))) {}

FileClient::~FileClient() = default;

qint64 FileClient::upload(const QString &path, Progress progress, Finish finish, const QString &options)
{
    return d->upload(path, std::move(progress), std::move(finish), options);
}

void FileClient::cancelUpload(qint64 handle) { d->cancelSoon(handle); }
