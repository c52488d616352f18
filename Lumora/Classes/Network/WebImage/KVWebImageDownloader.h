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
// its download. Main thread: calls and completions.
class KVWebImageDownloader {
public:
    // The picture and the bytes it came from, or the reason it failed.
    using Completion = std::function<void(const QImage &image, const QByteArray &data, const KVRequestError &error)>;

    static KVWebImageDownloader &sharedDownloader();
    KVWebImageDownloader();
    ~KVWebImageDownloader();

    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

    // A token that withdraws this request (the download stops when nobody waits for it).
    using Token = quint64;
    Token downloadImageWithURL(const QUrl &url, KVWebImageOptions options, Completion completion);
    void cancel(Token token);
    // Downloads running now (tests).
    int runningCount() const { return int(m_running.size()); }

    static bool isDownloadableURL(const QUrl &url);

private:
    struct Running;
    void finish(const QString &key, const QImage &image, const QByteArray &data, const KVRequestError &error);

    std::unique_ptr<KVNetworkSession> m_session;
    std::unique_ptr<platform::ConcurrentQueue> m_decoder;
    QHash<QString, std::shared_ptr<Running>> m_running;
    QHash<Token, QString> m_tokens;
    Token m_nextToken = 1;
};
