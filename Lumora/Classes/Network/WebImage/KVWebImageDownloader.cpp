/*
 * Shares one download among the requests whose addresses give the same cache key, and hands its
 * outcome to those still waiting. Bytes from the session or from disk pass through the decoding
 * queue and then the main queue, where finish() calls the completions. m_running holds the
 * downloads by key and m_tokens leads from a request to its key; both are changed on the main
 * thread and must stay in step. Queued callbacks carry the download's abandoned flag and test it
 * before they touch the downloader.
 */
#include "KVWebImageDownloader.h"

#include "KVImageCache.h"
#include "KVNetworkSession.h"

#include <platform/DispatchQueue.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <atomic>

struct KVWebImageDownloader::Running {
    QUrl url;
    std::shared_ptr<KVSessionTask> task;
    QHash<Token, Completion> waiting;
    QHash<Token, Progress> progress;
    // Held by the queued callbacks as well as by this record, so it can still be read when the
    // record is gone. It also keeps a late result of a withdrawn download from ending a newer one
    // under the same key.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
};

KVWebImageDownloader::KVWebImageDownloader()
    : m_decoder(std::make_unique<platform::ConcurrentQueue>(QStringLiteral("com.lumora.webimage.decode"), 2))
{
    // The downloader lives for the process, its decoding threads too: a decode still running
    // when the program ends would use Qt's image plugins while they are torn down. The
    // application waits for them as it goes, before anything static is destroyed.
    qAddPostRoutine([] { sharedDownloader().m_decoder->waitForDone(); });
}

KVWebImageDownloader::~KVWebImageDownloader()
{
    // Blocks waiting on the main queue hold a bare pointer to this object; the flag makes them
    // return before they use it.
    for (const auto &r : std::as_const(m_running)) {
        r->abandoned->store(true);
        if (r->task)
            r->task->cancel();
    }
}

bool KVWebImageDownloader::isDownloadableURL(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.isLocalFile() && !url.toLocalFile().isEmpty();
}

KVWebImageDownloader::Token KVWebImageDownloader::downloadImageWithURL(const QUrl &url, KVWebImageOptions options,
                                                                       Completion completion, Progress progress)
{
    const Token token = m_nextToken++;
    const QString key = KVImageCache::cacheKeyForURL(url);
    if (auto it = m_running.find(key); it != m_running.end()) {
        // A later request joins as it is: its options are not looked at, so it does not change the
        // priority of the running download. If token 1 started the download and token 2 joined,
        // cancelling 1 leaves it running for 2.
        it.value()->waiting.insert(token, std::move(completion));
        if (progress)
            it.value()->progress.insert(token, std::move(progress));
        m_tokens.insert(token, key);
        return token;
    }
    auto running = std::make_shared<Running>();
    running->url = url;
    running->waiting.insert(token, std::move(completion));
    if (progress)
        running->progress.insert(token, std::move(progress));
    // Registered before any work is queued, because finish() and progressed() find the download by
    // this key.
    m_running.insert(key, running);
    m_tokens.insert(token, key);

    const auto abandoned = running->abandoned;
    platform::ConcurrentQueue *decoder = m_decoder.get();
    // Back on the main thread, unless the download was given up meanwhile.
    auto deliver = [this, key, abandoned](const QImage &image, const QByteArray &data, const KVRequestError &error) {
        // The detour over the main queue also serves refused addresses, so the caller has its
        // token before its completion runs.
        platform::mainQueue().async([this, key, abandoned, image, data, error] {
            if (!abandoned->load())
                finish(key, image, data, error);
        });
    };
    auto decodeAndDeliver = [decoder, deliver](const QByteArray &data, KVRequestError error) {
        decoder->async([deliver, data, error]() mutable {
            QImage image;
            // A failure takes the same path but skips decoding. Bytes that arrived well but do not
            // decode become a BadResponse here.
            if (error.isNull()) {
                image = KVImageCache::decode(data);
                if (image.isNull())
                    error = KVRequestError::make(KVRequestError::BadResponse, QStringLiteral("not a picture"));
            }
            deliver(image, error.isNull() ? data : QByteArray(), error);
        });
    };

    if (!isDownloadableURL(url)) {
        decodeAndDeliver({}, KVRequestError::make(KVRequestError::BadRequest,
                                                  QStringLiteral("not an http, https or file address")));
        return token;
    }
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        // The file is read on the decoding queue, and the decoding is then queued there as a
        // second piece of work.
        decoder->async([path, decodeAndDeliver] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                decodeAndDeliver({}, KVRequestError::make(KVRequestError::File, QStringLiteral("cannot read the file")));
                return;
            }
            // The size is checked before reading, so an oversized file is not loaded into memory.
            // The bound is 33554432 bytes, and a file of exactly that size passes.
            if (file.size() > kMaxBytes) {
                decodeAndDeliver({}, KVRequestError::make(KVRequestError::BadResponse, QStringLiteral("file too large")));
                return;
            }
            decodeAndDeliver(file.readAll(), {});
        });
        return token;
    }

    KVURLRequest request;
    request.url = url;
    request.timeoutInterval = 15;
    request.setValue("image/webp,image/*,*/*;q=0.8", "Accept");
    // A body larger than the bound is cut off: the task is dropped and the failure reported here.
    auto tooLarge = std::make_shared<std::atomic<bool>>(false);
    auto bodyProgress = [this, key, abandoned, tooLarge, deliver](const KVProgress &p) {
        if (tooLarge->load())
            return;
        // A stated size above the bound fails at the first report, before the body has come in. An
        // unstated one (-1) passes this test, and the count of received bytes catches it instead.
        if (p.completedUnitCount <= kMaxBytes && p.totalUnitCount <= kMaxBytes) {
            const qint64 received = p.completedUnitCount, expected = p.totalUnitCount;
            platform::mainQueue().async([this, key, abandoned, received, expected] {
                if (!abandoned->load())
                    progressed(key, received, expected);
            });
            return;
        }
        // Set before the failure is delivered: finish() then cancels the task, and the task's own
        // completion must not report a second result.
        tooLarge->store(true);
        deliver({}, {}, KVRequestError::make(KVRequestError::BadResponse, QStringLiteral("picture too large")));
    };
    // The session (and its thread) comes with the first download: pictures the caches hold
    // need none.
    if (!m_session)
        m_session = std::make_unique<KVNetworkSession>(6);
    running->task = m_session->dataTaskWithRequest(
        // No configuration: an HTTPS download takes the system's default as it starts, and a
        // plain HTTP picture never loads the TLS backend.
        request, std::nullopt, nullptr, {}, bodyProgress,
        [tooLarge, decodeAndDeliver](const std::shared_ptr<KVSessionTask> &, const QByteArray &body, const QString &,
                                     const KVRequestError &error) {
            if (!tooLarge->load())
                decodeAndDeliver(body, error);
        });
    const bool low = options.testFlag(KVWebImageOption::LowPriority);
    const bool high = options.testFlag(KVWebImageOption::HighPriority);
    // With both flags given, HighPriority wins. The priority is set before the task is resumed.
    running->task->setPriority(high ? 1.0f : low ? 0.0f : 0.5f);
    running->task->resume();
    return token;
}

void KVWebImageDownloader::cancel(Token token)
{
    const QString key = m_tokens.take(token);
    auto it = m_running.find(key);
    if (it == m_running.end())
        return;
    // Keeps the record alive past the erase below.
    std::shared_ptr<Running> running = it.value();
    running->waiting.remove(token);
    running->progress.remove(token);
    if (!running->waiting.isEmpty())
        return;
    // The last one waiting has gone. The flag stops what is already queued, and removing the entry
    // lets the next request for this key start afresh.
    running->abandoned->store(true);
    if (running->task)
        running->task->cancel();
    m_running.erase(it);
}

void KVWebImageDownloader::finish(const QString &key, const QImage &image, const QByteArray &data,
                                  const KVRequestError &error)
{
    // Taken out before the completions run, so a handler asking for the same address again starts
    // a new download instead of joining this finished one.
    const std::shared_ptr<Running> running = m_running.take(key);
    if (!running)
        return;
    running->abandoned->store(true);
    if (running->task && !error.isNull())
        running->task->cancel();
    // The tokens are forgotten before the first completion runs, and the loop walks a copy, so
    // handlers may call back into the downloader.
    const auto waiting = running->waiting;
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        m_tokens.remove(it.key());
    for (const Completion &c : waiting) {
        if (c)
            c(image, data, error);
    }
}

void KVWebImageDownloader::progressed(const QString &key, qint64 received, qint64 expected)
{
    const std::shared_ptr<Running> running = m_running.value(key);
    if (!running)
        return;
    // A copy: a handler may withdraw its own request or another.
    const auto handlers = running->progress;
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
        // Skips a handler that an earlier one in this same round has withdrawn.
        if (running->progress.contains(it.key()))
            it.value()(received, expected);
    }
}

void KVWebImageDownloader::clearCookies()
{
    if (m_session)
        m_session->clearCookies();
}
