#include "KVNetworkSession.h"

#include "KVResumeRecord.h"

#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/Paths.h>
#include <platform/QueuedCall.h>
#include <platform/net/HttpTransport.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <functional>
#include <mutex>

namespace {

// Runs work on the session's thread, so that time-outs can be scheduled on the platform clock.
class SessionThreadQueue final : public platform::DispatchQueue {
public:
    SessionThreadQueue(QObject *context, QThread *thread)
        : DispatchQueue(QStringLiteral("com.corvan.networkagent.session")), m_context(context), m_thread(thread)
    {
    }

    void async(platform::Task task) override { platform::postToObject(m_context, std::move(task)); }

    bool isCurrent() const override { return QThread::currentThread() == m_thread; }

private:
    QObject *m_context;
    QThread *m_thread;
};

// The exchange itself broke, as opposed to an answer with an error status.
bool isTransportError(const platform::HttpReply &reply) { return reply.failure() == platform::HttpReply::Failure::Transport; }

bool isSuccessStatus(int status) { return status >= 200 && status < 300; }

// How often a running download brings its resume record up to date: a kill loses at most the
// bytes of this last stretch, and the record costs one small atomic write per stretch.
constexpr qint64 kResumeRecordIntervalMs = 1000;

// The sessions' threads, stopped when the application object goes: a session kept for the
// process (the shared agents') must not start or run a request while the application tears
// down what its requests use (the TLS backend, the transport's own thread).
std::mutex g_sessionStopsMutex;
std::map<const void *, std::function<void()>> g_sessionStops;

void stopSessions()
{
    std::lock_guard lock(g_sessionStopsMutex);
    for (auto &[worker, stop] : g_sessionStops)
        stop();
}

void registerSessionStop(const void *worker, std::function<void()> stop)
{
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine(stopSessions); });
    std::lock_guard lock(g_sessionStopsMutex);
    g_sessionStops[worker] = std::move(stop);
}

void unregisterSessionStop(const void *worker)
{
    std::lock_guard lock(g_sessionStopsMutex);
    g_sessionStops.erase(worker);
}

} // namespace


class KVNetworkSession::Worker {
public:
    struct RunningTask {
        std::shared_ptr<KVSessionTask> task;
        std::unique_ptr<platform::HttpReply> reply;
        QByteArray body;                    // data tasks
        qint64 lastActivityMs = 0;
        platform::Cancelable timeoutCheck;
        KVRequestError failure;             // decided before the reply ended
        bool keepPartialOnFailure = false;  // the failure leaves something to resume

        // Downloads.
        std::unique_ptr<QFile> partial;
        QString partialName;
        qint64 offset = 0;                  // bytes held before this answer
        bool resuming = false;
        bool headersChecked = false;
        qint64 receivedThisAnswer = 0;
        qint64 expectedThisAnswer = -1;
        QByteArray etag;
        QByteArray lastModified;
        qint64 recordedAtMs = 0;            // when the resume record was last brought up to date
        platform::Cancelable recordWrite;   // the next update of the record, when one is due
    };

    explicit Worker(int maxOps) : maxOps(maxOps)
    {
        thread.setObjectName(QStringLiteral("com.corvan.networkagent.session"));
        context.moveToThread(&thread);
        thread.start();
        queue = std::make_unique<SessionThreadQueue>(&context, &thread);
        registerSessionStop(this, [this] { stop(); });
    }

    ~Worker()
    {
        unregisterSessionStop(this);
        stop();
    }

    // Main thread (or the last owner's): ends every request and the thread.
    void stop()
    {
        if (thread.isRunning()) {
            platform::runOnObjectAndWait(&context, [this] { shutdown(); });
            thread.quit();
            thread.wait();
        }
    }

    void post(std::function<void()> work) { platform::postToObject(&context, std::move(work)); }

    // --- everything below runs on the session's thread ---

    // Made with the first request, which loads the platform's network module; null when it
    // cannot be loaded (the platform reports why, once).
    platform::HttpTransport *transport()
    {
        if (!m_transport)
            m_transport = platform::makeHttpTransport();
        return m_transport.get();
    }

    // A transport not made yet holds no cookie.
    void clearCookies()
    {
        if (m_transport)
            m_transport->clearCookies();
    }

    // The application is ending: every running download keeps what has arrived, with a record
    // that names it, so that the next start asks only for the rest.
    void shutdown()
    {
        pending.clear();
        for (auto &[id, r] : running) {
            if (r->reply) {
                stopRunning(*r, true);
                r->reply.reset();
            }
        }
        running.clear();
        m_transport.reset();
    }

    void enqueue(const std::shared_ptr<KVSessionTask> &task)
    {
        if (task->isCancelled())
            return;
        // Higher priority first; equal priorities keep their order.
        auto it = pending.begin();
        while (it != pending.end() && (*it)->priority() >= task->priority())
            ++it;
        pending.insert(it, task);
        pump();
    }

    void pump()
    {
        while (int(running.size()) < maxOps && !pending.empty()) {
            auto task = pending.front();
            pending.pop_front();
            if (!task->isCancelled())
                start(task);
        }
    }

    RunningTask *find(quint64 id)
    {
        auto it = running.find(id);
        return it == running.end() ? nullptr : it->second.get();
    }

    void completeWithoutStarting(const std::shared_ptr<KVSessionTask> &task, const KVRequestError &error)
    {
        // Reported from the event loop, never from inside start(), so callers see one order.
        post([task, error] {
            if (!task->isCancelled() && task->m_completion)
                task->m_completion(task, {}, {}, error);
        });
    }

    void start(const std::shared_ptr<KVSessionTask> &task)
    {
        const KVURLRequest &req = task->m_request;
        platform::HttpRequest request;
        request.url = req.url;
        request.method = req.httpMethod.toUpper();
        request.headers = req.headers;
        request.body = req.httpBody;
        const float priority = task->priority();
        request.priority = priority < 0.5f   ? platform::HttpRequest::Priority::Low
                           : priority > 0.5f ? platform::HttpRequest::Priority::High
                                             : platform::HttpRequest::Priority::Normal;
        // Peers are always verified; the trust only adds certificate authorities.
        request.trust = task->m_trust;

        // Before a download opens its partial file, so that nothing is left behind.
        platform::HttpTransport *sender = transport();
        if (!sender) {
            completeWithoutStarting(task, KVRequestError::make(KVRequestError::Transport,
                                                               QStringLiteral("the network module cannot be loaded")));
            return;
        }

        auto r = std::make_unique<RunningTask>();
        r->task = task;

        if (task->m_kind == KVSessionTask::Kind::Download) {
            KVRequestError error;
            if (!prepareDownload(*r, request, &error)) {
                completeWithoutStarting(task, error);
                return;
            }
        }

        if (task->m_form) {
            if (!task->m_form->errorMessage().isEmpty()) {
                completeWithoutStarting(task, KVRequestError::make(KVRequestError::BadRequest, task->m_form->errorMessage()));
                return;
            }
            QList<platform::HttpFormPart> parts;
            for (const auto &p : task->m_form->parts())
                parts.append(platform::HttpFormPart{p.name, p.fileName, p.mimeType, p.data, p.filePath});
            request.form = std::move(parts);
        }

        const quint64 id = task->m_identifier;
        platform::HttpEvents events;
        events.metaDataChanged = [this, id] { onMetaData(id); };
        events.readyRead = [this, id] { onReadyRead(id); };
        events.uploadProgress = [this, id](qint64 sent, qint64 total) { onUploadProgress(id, sent, total); };
        events.finished = [this, id] { onFinished(id); };
        QString sendError;
        r->reply = sender->send(request, std::move(events), &sendError);
        if (!r->reply) {
            completeWithoutStarting(task, KVRequestError::make(KVRequestError::BadRequest, sendError));
            return;
        }

        RunningTask *raw = r.get();
        raw->recordedAtMs = platform::Clock::nowMs();
        running.emplace(id, std::move(r));
        touch(*raw);
        scheduleTimeoutCheck(id, qRound64(req.timeoutInterval * 1000.0));
    }

    // Opens the partial file: the one named by a usable resume record (then only the missing
    // bytes are asked for), or a new one. A record that cannot be used is removed with its file.
    bool prepareDownload(RunningTask &r, platform::HttpRequest &request, KVRequestError *error)
    {
        const KVSessionTask &task = *r.task;
        const QString recordPath = task.m_resumeRecordPath;
        const QString folder = recordPath.isEmpty() ? QString() : QFileInfo(recordPath).absolutePath();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            *error = KVRequestError::make(KVRequestError::File, QStringLiteral("no private folder for the download"));
            return false;
        }
        // The body is asked for as it is stored, so that byte offsets mean the same both times.
        request.headers.emplaceBack("Accept-Encoding", "identity");

        QFile recordFile(recordPath);
        if (recordFile.exists()) {
            QByteArray data;
            if (recordFile.open(QIODevice::ReadOnly))
                data = recordFile.readAll();
            recordFile.close();
            KVResumeRecord record;
            const bool readable = KVResumeRecord::fromData(data, &record);
            const QString partialPath = readable ? folder + QLatin1Char('/') + record.partialFileName : QString();
            if (readable && record.url == task.m_request.url.toString() && QFileInfo(partialPath).isFile()
                && QFileInfo(partialPath).size() >= record.offset) {
                auto file = std::make_unique<QFile>(partialPath);
                if (file->open(QIODevice::ReadWrite) && file->resize(record.offset) && file->seek(record.offset)) {
                    r.partial = std::move(file);
                    r.partialName = record.partialFileName;
                    r.offset = record.offset;
                    r.resuming = true;
                    r.etag = record.etag;
                    r.lastModified = record.lastModified;
                    request.headers.emplaceBack("Range", "bytes=" + QByteArray::number(record.offset) + '-');
                    request.headers.emplaceBack("If-Range", record.etag.isEmpty() ? record.lastModified : record.etag);
                }
            }
            if (!r.resuming) {
                if (readable)
                    QFile::remove(partialPath);
                QFile::remove(recordPath);
            }
        }

        if (!r.partial) {
            r.partialName = QFileInfo(recordPath).fileName() + QLatin1Char('-')
                + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
            auto file = std::make_unique<QFile>(folder + QLatin1Char('/') + r.partialName);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = KVRequestError::make(KVRequestError::File, QStringLiteral("cannot create the partial file"));
                return false;
            }
            platform::Paths::restrictFile(file->fileName());
            r.partial = std::move(file);
        }
        removeStalePartials(folder, QFileInfo(recordPath).fileName(), r.partialName);
        return true;
    }

    // A fresh start of a record: the partial files of its earlier runs (named after the record,
    // "<record>-<unique>.part") that it does not go on from are left-overs of a run killed
    // before its first record or of one whose record was replaced.
    void removeStalePartials(const QString &folder, const QString &recordName, const QString &inUse)
    {
        const QStringList names = QDir(folder).entryList({recordName + QStringLiteral("-*.part")}, QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            if (name != inUse && !isRunningPartial(name))
                QFile::remove(folder + QLatin1Char('/') + name);
        }
    }

    bool isRunningPartial(const QString &name) const
    {
        for (const auto &[id, r] : running) {
            if (r->partialName == name)
                return true;
        }
        return false;
    }

    // Clears the download folder of what no resume record names: partial files of runs that
    // ended without one (a kill before the first record), records that cannot be used, and
    // anything else. The files of running downloads stay.
    void removeUnrecordedFiles(const QString &folder)
    {
        if (folder.isEmpty())
            return;
        QDir dir(folder);
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        QSet<QString> keep;
        for (const auto &[id, r] : running) {
            keep.insert(r->partialName);
            keep.insert(QFileInfo(r->task->m_resumeRecordPath).fileName());
        }
        for (const QString &name : names) {
            if (name.endsWith(QLatin1String(".part")) || keep.contains(name))
                continue;
            KVResumeRecord record;
            if (KVResumeRecord::fromFile(dir.filePath(name), &record)) {
                const QFileInfo partialInfo(dir.filePath(record.partialFileName));
                if (partialInfo.isFile() && partialInfo.size() >= record.offset) {
                    keep.insert(name);
                    keep.insert(record.partialFileName);
                }
            }
        }
        for (const QString &name : names) {
            if (!keep.contains(name))
                QFile::remove(dir.filePath(name));
        }
    }

    void touch(RunningTask &r) { r.lastActivityMs = platform::Clock::nowMs(); }

    void scheduleTimeoutCheck(quint64 id, qint64 timeoutMs)
    {
        RunningTask *r = find(id);
        if (!r || timeoutMs <= 0)
            return;
        const qint64 due = r->lastActivityMs + timeoutMs - platform::Clock::nowMs();
        r->timeoutCheck = queue->after(double(qMax<qint64>(due, 1)) / 1000.0, [this, id, timeoutMs] {
            RunningTask *r = find(id);
            if (!r)
                return;
            if (platform::Clock::nowMs() - r->lastActivityMs >= timeoutMs) {
                r->failure = KVRequestError::make(KVRequestError::TimedOut, QStringLiteral("the request timed out"));
                r->keepPartialOnFailure = true;
                r->reply->abort();
            } else {
                scheduleTimeoutCheck(id, timeoutMs);
            }
        });
    }

    void recordResponse(RunningTask &r)
    {
        platform::HttpReply *reply = r.reply.get();
        KVURLResponse response;
        response.url = reply->url();
        response.statusCode = reply->statusCode().toInt();
        response.headers = reply->rawHeaderPairs();
        const QByteArray contentType = reply->rawHeader("Content-Type");
        const qsizetype semicolon = contentType.indexOf(';');
        response.mimeType = contentType.left(semicolon < 0 ? contentType.size() : semicolon).trimmed();
        static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const auto match = charset.match(QString::fromLatin1(contentType));
        if (match.hasMatch())
            response.textEncodingName = match.captured(1).toLatin1();
        const QVariant length = reply->contentLength();
        response.expectedContentLength = length.isValid() ? length.toLongLong() : -1;
        r.task->setResponse(response);
    }

    // Downloads: decides from the answer's head whether its body is the file (or the rest of it).
    void checkDownloadHead(RunningTask &r)
    {
        platform::HttpReply *reply = r.reply.get();
        const QVariant statusValue = reply->statusCode();
        if (r.headersChecked || !statusValue.isValid())
            return;
        const int status = statusValue.toInt();
        if (status >= 300 && status < 400 && reply->hasRedirectTarget())
            return; // a redirect being followed; the final answer comes later
        r.headersChecked = true;
        recordResponse(r);

        bool ok = false;
        if (r.resuming && status == 206) {
            static const QRegularExpression range(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
            const auto m = range.match(QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed());
            ok = m.hasMatch() && m.captured(1).toLongLong() == r.offset;
            if (!ok) {
                r.failure = KVRequestError::make(KVRequestError::BadResponse,
                                                 QStringLiteral("the server resumed at another byte"), status);
            }
        } else if (isSuccessStatus(status) && status != 206) {
            ok = true;
            if (r.resuming) {
                // The server sends the whole file (it changed, or ignores ranges): start over.
                r.partial->resize(0);
                r.partial->seek(0);
                r.offset = 0;
                r.resuming = false;
            }
        } else {
            r.failure = KVRequestError::make(KVRequestError::HTTPStatus,
                                             QStringLiteral("the server answered %1").arg(status), status);
        }
        if (!ok) {
            r.keepPartialOnFailure = false;
            return;
        }
        const QByteArray etag = reply->rawHeader("ETag");
        const QByteArray lastModified = reply->rawHeader("Last-Modified");
        if (!etag.isEmpty() || !lastModified.isEmpty() || status == 200) {
            r.etag = etag;
            r.lastModified = lastModified;
        }
        const QVariant length = reply->contentLength();
        r.expectedThisAnswer = length.isValid() ? length.toLongLong() : -1;
        if (r.expectedThisAnswer >= 0 && exceedsBound(r, r.expectedThisAnswer))
            refuseAsTooLarge(r);
    }

    // Whether a download holding so many bytes of this answer is larger than its request allows.
    static bool exceedsBound(const RunningTask &r, qint64 bytesThisAnswer)
    {
        const qint64 most = r.task->m_request.maxResponseBytes;
        return most > 0 && r.offset + bytesThisAnswer > most;
    }
    void refuseAsTooLarge(RunningTask &r)
    {
        r.failure = KVRequestError::make(KVRequestError::TooLarge,
                                         QStringLiteral("the file is larger than the %1 bytes allowed")
                                             .arg(r.task->m_request.maxResponseBytes));
        r.keepPartialOnFailure = false;
    }

    void onMetaData(quint64 id)
    {
        RunningTask *r = find(id);
        if (!r)
            return;
        if (r->task->m_kind == KVSessionTask::Kind::Download) {
            checkDownloadHead(*r);
            // An error page is short and read to its end (Qt itself reports its status); a
            // wrong range may be a whole file and is cut short.
            if (r->failure.code == KVRequestError::BadResponse || r->failure.code == KVRequestError::TooLarge)
                abortLater(id);
        } else {
            recordResponse(*r);
        }
    }

    void onReadyRead(quint64 id)
    {
        RunningTask *r = find(id);
        if (!r)
            return;
        touch(*r);
        const QByteArray chunk = r->reply->readAll();
        if (r->task->m_kind == KVSessionTask::Kind::Data) {
            r->body += chunk;
            r->receivedThisAnswer += chunk.size();
            reportDownloadProgress(*r);
            return;
        }
        checkDownloadHead(*r);
        if (!r->failure.isNull()) {
            if (r->failure.code == KVRequestError::TooLarge)
                abortLater(id);
            return; // the body of a refused answer is not the file
        }
        // A body without a length, or longer than it said, stops at the bound.
        if (exceedsBound(*r, r->receivedThisAnswer + chunk.size())) {
            refuseAsTooLarge(*r);
            abortLater(id);
            return;
        }
        if (r->partial->write(chunk) != chunk.size()) {
            r->failure = KVRequestError::make(KVRequestError::File, QStringLiteral("cannot write the downloaded data"));
            r->keepPartialOnFailure = false;
            abortLater(id);
            return;
        }
        r->receivedThisAnswer += chunk.size();
        keepRecordCurrent(id, *r);
        reportDownloadProgress(*r);
    }

    // Brings the resume record up to date at most once a stretch, also when the bytes stop
    // coming, so that a kill (which runs no code of ours) loses only the last stretch.
    void keepRecordCurrent(quint64 id, RunningTask &r)
    {
        if (r.recordWrite.isValid() && !r.recordWrite.isCancelled())
            return;
        const qint64 due = r.recordedAtMs + kResumeRecordIntervalMs - platform::Clock::nowMs();
        r.recordWrite = queue->after(double(qMax<qint64>(due, 0)) / 1000.0, [this, id] {
            RunningTask *r = find(id);
            if (!r)
                return;
            r->recordWrite = platform::Cancelable();
            r->recordedAtMs = platform::Clock::nowMs();
            if (r->failure.isNull()) {
                const QByteArray data = resumeDataFor(*r);
                if (!data.isEmpty())
                    KVResumeRecord::writeData(r->task->m_resumeRecordPath, data);
            }
        });
    }

    // Progress is counted from the data read here: Qt's own progress signal is rate-limited, may
    // stay silent about the last bytes before a pause and come late, so it is not used.
    void reportDownloadProgress(RunningTask &r)
    {
        const auto &handler = r.task->m_downloadProgress;
        if (!handler || !r.failure.isNull())
            return;
        qint64 expected = r.expectedThisAnswer;
        if (r.task->m_kind == KVSessionTask::Kind::Data) {
            const QVariant length = r.reply->contentLength();
            expected = length.isValid() ? length.toLongLong() : -1;
        }
        handler(KVProgress{r.offset + r.receivedThisAnswer, expected >= 0 ? r.offset + expected : -1});
    }

    // Aborting inside one of the reply's own signals confuses it; the next turn of the loop is soon enough.
    void abortLater(quint64 id)
    {
        post([this, id] {
            RunningTask *r = find(id);
            if (r && r->reply->isRunning() && r->reply->failure() == platform::HttpReply::Failure::None)
                r->reply->abort();
        });
    }

    void onUploadProgress(quint64 id, qint64 sent, qint64 total)
    {
        RunningTask *r = find(id);
        if (!r)
            return;
        touch(*r);
        if (r->task->m_uploadProgress && (sent > 0 || total > 0))
            r->task->m_uploadProgress(KVProgress{sent, total});
    }

    // A resume record for what the partial file holds, or empty data when it cannot resume. A
    // resumed download whose answer has not begun still holds what its record named.
    QByteArray resumeDataFor(RunningTask &r)
    {
        if (!r.partial || !(r.headersChecked || r.resuming) || (r.etag.isEmpty() && r.lastModified.isEmpty()))
            return {};
        r.partial->flush();
        const qint64 size = r.partial->size();
        if (size <= 0)
            return {};
        KVResumeRecord record;
        record.url = r.task->m_request.url.toString();
        record.partialFileName = r.partialName;
        record.offset = size;
        record.etag = r.etag;
        record.lastModified = r.lastModified;
        return record.toData();
    }

    void removePartial(RunningTask &r)
    {
        if (r.partial) {
            r.partial->close();
            r.partial->remove();
        }
    }

    // Ends a download that did not finish: what has arrived is kept, with a record that names
    // it, when it can be resumed; otherwise the partial file and its record go. Answers the
    // record kept (empty: nothing).
    QByteArray settlePartial(RunningTask &r, bool resumable)
    {
        r.recordWrite.cancel();
        const QString recordPath = r.task->m_resumeRecordPath;
        const QByteArray data = resumable ? resumeDataFor(r) : QByteArray();
        if (!data.isEmpty() && KVResumeRecord::writeData(recordPath, data)) {
            r.partial->close();
            return data;
        }
        removePartial(r);
        QFile::remove(recordPath);
        return {};
    }

    // Stops a running transfer without its completion; a download keeps what has arrived when
    // asked to and able to. The caller disposes of the reply.
    QByteArray stopRunning(RunningTask &r, bool keepPartial)
    {
        r.timeoutCheck.cancel();
        r.reply->disconnectEvents();
        if (r.task->m_kind != KVSessionTask::Kind::Download) {
            r.reply->abort();
            return {};
        }
        checkDownloadHead(r);
        if (r.failure.isNull() && r.headersChecked && r.reply->isOpen()) {
            const QByteArray rest = r.reply->readAll();
            if (r.partial->write(rest) == rest.size())
                r.receivedThisAnswer += rest.size();
            else
                keepPartial = false;
        }
        r.reply->abort();
        return settlePartial(r, keepPartial && r.failure.isNull());
    }

    void onFinished(quint64 id)
    {
        auto it = running.find(id);
        if (it == running.end())
            return;
        std::unique_ptr<RunningTask> r = std::move(it->second);
        running.erase(it);
        r->timeoutCheck.cancel();
        platform::HttpReply *reply = r->reply.get();
        std::shared_ptr<KVSessionTask> task = r->task;

        QByteArray body;
        QString filePath;
        KVRequestError error = r->failure;

        if (task->m_kind == KVSessionTask::Kind::Data) {
            recordResponse(*r);
            body = r->body;
            if (reply->isOpen())
                body += reply->readAll();
            const int status = reply->statusCode().toInt();
            if (error.isNull() && isTransportError(*reply))
                error = KVRequestError::make(KVRequestError::Transport, reply->errorString(), status);
            else if (error.isNull() && !isSuccessStatus(status))
                error = KVRequestError::make(KVRequestError::HTTPStatus, QStringLiteral("the server answered %1").arg(status), status);
        } else {
            finishDownload(*r, &filePath, &error);
        }

        r->reply.reset(); // freed once this event is over
        pump();
        if (!task->isCancelled() && task->m_completion)
            task->m_completion(task, body, filePath, error);
    }

    // Puts `from` at `target` in one step, over whatever the target held (a link is replaced,
    // not followed), so that the target is either the old file or the whole new one. Across
    // file systems the file is copied beside the target first and that copy renamed over it.
    static bool replaceWith(const QString &from, const QString &target)
    {
        const QByteArray source = QFile::encodeName(from);
        const QByteArray destination = QFile::encodeName(target);
        if (::rename(source.constData(), destination.constData()) == 0)
            return true;
        if (errno != EXDEV)
            return false;
        QFile in(from);
        QSaveFile out(target);
        out.setDirectWriteFallback(false);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(256 * 1024);
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                out.cancelWriting();
                break;
            }
        }
        if (!out.commit())
            return false;
        in.remove();
        return true;
    }

    void finishDownload(RunningTask &r, QString *filePath, KVRequestError *error)
    {
        platform::HttpReply *reply = r.reply.get();
        if (!r.headersChecked)
            checkDownloadHead(r);
        if (error->isNull())
            *error = r.failure;
        const KVSessionTask &task = *r.task;

        if (error->isNull() && r.headersChecked && r.failure.isNull() && !isTransportError(*reply)) {
            // Anything Qt still holds belongs to the body.
            const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
            if (!rest.isEmpty()) {
                if (r.partial->write(rest) != rest.size()) {
                    *error = KVRequestError::make(KVRequestError::File, QStringLiteral("cannot write the downloaded data"));
                    r.keepPartialOnFailure = false;
                }
                r.receivedThisAnswer += rest.size();
            }
        }
        if (error->isNull() && isTransportError(*reply)) {
            *error = KVRequestError::make(KVRequestError::Transport, reply->errorString(),
                                          reply->statusCode().toInt());
            r.keepPartialOnFailure = true;
        }
        if (error->isNull() && !r.headersChecked) {
            *error = KVRequestError::make(KVRequestError::Transport, QStringLiteral("no answer"));
            r.keepPartialOnFailure = false;
        }
        if (error->isNull() && r.expectedThisAnswer >= 0 && r.receivedThisAnswer != r.expectedThisAnswer) {
            *error = KVRequestError::make(KVRequestError::BadResponse,
                                          QStringLiteral("the body was cut off after %1 of %2 bytes")
                                              .arg(r.receivedThisAnswer)
                                              .arg(r.expectedThisAnswer),
                                          r.task->response().statusCode);
            r.keepPartialOnFailure = r.receivedThisAnswer < r.expectedThisAnswer;
        }

        if (!error->isNull()) {
            error->resumeData = settlePartial(r, r.keepPartialOnFailure);
            return;
        }

        // The whole body is there: move it into place, replacing what the target held.
        r.recordWrite.cancel();
        r.partial->close();
        const QString target = task.m_targetPath;
        const bool moved = !QFileInfo(target).isDir() && replaceWith(r.partial->fileName(), target);
        if (!moved) {
            removePartial(r);
            QFile::remove(task.m_resumeRecordPath);
            *error = KVRequestError::make(KVRequestError::File, QStringLiteral("cannot move the download to %1").arg(target));
            return;
        }
        QFile::remove(task.m_resumeRecordPath);
        *filePath = target;
    }

    void cancel(const std::shared_ptr<KVSessionTask> &task, bool produce, const KVSessionTask::ResumeDataHandler &handler)
    {
        QByteArray resumeData;
        auto pendingIt = std::find(pending.begin(), pending.end(), task);
        if (pendingIt != pending.end())
            pending.erase(pendingIt);
        auto it = running.find(task->m_identifier);
        if (it != running.end()) {
            std::unique_ptr<RunningTask> r = std::move(it->second);
            running.erase(it);
            resumeData = stopRunning(*r, produce);
            r->reply.reset();
            pump();
        }
        if (handler)
            handler(resumeData);
    }

    int maxOps;
    QThread thread;
    QObject context;
    std::unique_ptr<SessionThreadQueue> queue;
    std::unique_ptr<platform::HttpTransport> m_transport;
    std::deque<std::shared_ptr<KVSessionTask>> pending;
    std::map<quint64, std::unique_ptr<RunningTask>> running;
    std::atomic<quint64> nextIdentifier{1};
};

KVNetworkSession::KVNetworkSession(int maxConcurrentOperationCount)
    : d(std::make_unique<Worker>(qMax(1, maxConcurrentOperationCount)))
{
}

KVNetworkSession::~KVNetworkSession() = default;

int KVNetworkSession::maxConcurrentOperationCount() const { return d->maxOps; }

std::shared_ptr<KVSessionTask> KVNetworkSession::dataTaskWithRequest(const KVURLRequest &request,
                                                                     const std::optional<platform::TlsTrust> &trust,
                                                                     std::shared_ptr<const KVMultipartFormData> form,
                                                                     KVSessionTask::ProgressHandler uploadProgress,
                                                                     KVSessionTask::ProgressHandler downloadProgress,
                                                                     KVSessionTask::CompletionHandler completion)
{
    std::shared_ptr<KVSessionTask> task(new KVSessionTask);
    task->m_session = this;
    task->m_identifier = d->nextIdentifier.fetch_add(1);
    task->m_kind = KVSessionTask::Kind::Data;
    task->m_request = request;
    task->m_trust = trust;
    task->m_form = std::move(form);
    task->m_uploadProgress = std::move(uploadProgress);
    task->m_downloadProgress = std::move(downloadProgress);
    task->m_completion = std::move(completion);
    return task;
}

std::shared_ptr<KVSessionTask> KVNetworkSession::downloadTaskWithRequest(const KVURLRequest &request,
                                                                         const std::optional<platform::TlsTrust> &trust,
                                                                         const QString &targetPath,
                                                                         const QString &resumeRecordPath,
                                                                         KVSessionTask::ProgressHandler progress,
                                                                         KVSessionTask::CompletionHandler completion)
{
    std::shared_ptr<KVSessionTask> task(new KVSessionTask);
    task->m_session = this;
    task->m_identifier = d->nextIdentifier.fetch_add(1);
    task->m_kind = KVSessionTask::Kind::Download;
    task->m_request = request;
    task->m_trust = trust;
    task->m_targetPath = targetPath;
    task->m_resumeRecordPath = resumeRecordPath;
    task->m_downloadProgress = std::move(progress);
    task->m_completion = std::move(completion);
    return task;
}

void KVNetworkSession::removeUnrecordedFiles(const QString &folder, std::function<void()> done)
{
    d->post([this, folder, done = std::move(done)] {
        d->removeUnrecordedFiles(folder);
        if (done)
            done();
    });
}

void KVNetworkSession::runAfterQueuedWork(std::function<void()> work) { d->post(std::move(work)); }

void KVNetworkSession::clearCookies()
{
    d->post([this] { d->clearCookies(); });
}

void KVNetworkSession::resumeTask(const std::shared_ptr<KVSessionTask> &task)
{
    d->post([this, task] { d->enqueue(task); });
}

void KVNetworkSession::cancelTask(const std::shared_ptr<KVSessionTask> &task, bool produceResumeData,
                                  KVSessionTask::ResumeDataHandler handler)
{
    d->post([this, task, produceResumeData, handler = std::move(handler)] { d->cancel(task, produceResumeData, handler); });
}
