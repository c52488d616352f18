#pragma once

#include "KVWebImageOptions.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>

class KVNetworkSession;
namespace platform {
class ConcurrentQueue;
}

// Fetches pictures: http and https addresses over the HTTP layer's session (its own thread,
// certificates verified), local files (file: addresses) from disk; bodies above a bound are
// refused; decoding runs off the main thread. Requests for an address already on its way share
// its download, and each hears its progress. Cookies the picture servers set are kept in memory
// and go back to them by the cookie rules (their host and path; a secure one over HTTPS only);
// nothing of the app's sign-in is added. Main thread: calls, progress and completions.
class KVWebImageDownloader {
public:
    // The picture and the bytes it came from, or the reason it failed.
    using Completion = std::function<void(const QImage &image, const QByteArray &data, const KVRequestError &error)>;
    // Bytes of the body received so far and the whole body's size (-1 when the answer does not
    // say), as they come.
    using Progress = std::function<void(qint64 received, qint64 expected)>;

    static KVWebImageDownloader &sharedDownloader();
    KVWebImageDownloader();
    ~KVWebImageDownloader();

    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

    // A token that withdraws this request (the download stops when nobody waits for it).
    using Token = quint64;
    Token downloadImageWithURL(const QUrl &url, KVWebImageOptions options, Completion completion,
                               Progress progress = {});
    void cancel(Token token);
    // Forgets the cookies the picture servers set (an account's end): later downloads carry none
    // of them. Downloads already sent keep what they carried.
    void clearCookies();
    // Downloads running now (tests).
    int runningCount() const { return int(m_running.size()); }

    static bool isDownloadableURL(const QUrl &url);

private:
    struct Running;
    void finish(const QString &key, const QImage &image, const QByteArray &data, const KVRequestError &error);
    void progressed(const QString &key, qint64 received, qint64 expected);

    std::unique_ptr<KVNetworkSession> m_session;
    std::unique_ptr<platform::ConcurrentQueue> m_decoder;
    QHash<QString, std::shared_ptr<Running>> m_running;
    QHash<Token, QString> m_tokens;
    Token m_nextToken = 1;
};
