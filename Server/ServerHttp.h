#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <memory>

class QSslCertificate;
class QSslKey;

namespace lumora {

class ServerFaultHook;

// What the HTTP side grants its clients; the defaults lie far above what the app needs.
struct ServerHttpLimits {
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64;
    // A request head (line and headers) must be whole this long after the connection
    // opened or its previous answer ended; else the connection is closed.
    qint64 headerTimeoutMs = 10000;
    // The first bytes of a new connection must come this long after it opened.
    qint64 firstByteTimeoutMs = 5000;
    // Once half the connections are taken, both deadlines shorten with the slots left, down to
    // this when none is left: slow heads then cannot hold the slots for long.
    qint64 minHeaderTimeoutMs = 1000;
    // Once three quarters of the connections are taken, an address holding this many gets no
    // more, and each one admitted closes the connection longest awaiting its head: the last
    // quarter is kept for addresses holding few, and it frees itself as they come.
    int busyConnectionsPerAddress = 4;
    int idleTimeoutSeconds = 30;      // nothing received or sent for so long: closed
    int maxHeaderBytes = 16 * 1024;   // request line and headers
    qint64 maxBodyBytes = 16ll * 1024 * 1024; // a body, on the paths that take one
};

// The server's HTTP side (libmicrohttpd), on a thread of its own. GET and HEAD of
// /files/<name> answer a received file streamed from disk: whole, one byte range (206 with
// Content-Range), several ranges (206 multipart/byteranges), or 416 when no range lies in the
// file. Files carry an ETag and a Last-Modified date; a Range with an If-Range that no longer
// matches gets the whole file, so a client never splices two versions. They are sent with
// "X-Content-Type-Options: nosniff" and, unless they are pictures, sound or video, as an
// attachment, so an uploaded page or script never runs in a browser.
//
// Hostile clients are held to the limits above: a request head must arrive whole in time and
// within its size, connections are capped in total and per address, and a body is read only
// where a handler takes one, up to its limit.
//
// Pages are set per path (from any thread): fixed answers and handlers, some run on workers of
// their own. A second listener may speak HTTPS with a given certificate. The server keeps no
// log of the requests: a fault hook (ServerFaultHook.h) hears each one as it is answered, and
// it alone brings faults (a status in place of a path's answer, bodies held after some bytes or
// cut off); the tests' scripted hook lives with them.
class ServerHttp {
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
        // 405 naming the methods the address takes ("POST", "GET, HEAD").
        static Answer methodNotAllowed(const QByteArray &allowed)
        {
            Answer a;
            a.status = 405;
            a.addHeader("Content-Type", "text/plain; charset=utf-8");
            a.addHeader("Allow", allowed);
            a.body = "method not allowed";
            return a;
        }
    };
    // Runs on the HTTP thread.
    using Handler = std::function<Answer(const Request &request)>;
    using Limits = ServerHttpLimits;

    ServerHttp();
    ~ServerHttp();

    bool start(const QString &host, quint16 port, const QString &filesFolder, const Limits &limits = {});
    void stop();
    quint16 port() const { return m_port; }
    // Where refusals and the library's own errors are told (HTTP thread; before start).
    void setLogSink(std::function<void(const QString &)> sink);

    // Whether a name is one this server gives to a file (and so may name one on disk).
    static bool isFileName(const QString &name);

    // Files made on demand: a GET or HEAD of /files/<name> that names no stored file asks the
    // maker, which may make the file and answer its path; that file is then served as a stored
    // one is. An empty answer is a 404. The maker runs on workers of its own (kMakersAtOnce at
    // once, kMakersWaiting more queued, beyond them 503 with Retry-After: 1), never on the thread
    // that serves files. Replacing or removing the maker waits for the files being made.
    using FileMaker = std::function<QString(const QString &name)>;
    static constexpr int kMakersAtOnce = 2;
    static constexpr int kMakersWaiting = 16;
    void setFileMaker(FileMaker maker);

    // Answers every method on the exact path (a handler comes before a file of that path).
    void setHandler(const QString &path, Handler handler); // an empty handler removes it
    // The same for a handler that may take long (a drawing): it runs on worker threads of the
    // path's own, at most `concurrent` at once with `waiting` more queued, and a request beyond
    // them is answered 503 (Retry-After: 1) at once. Files, pages and every other path never
    // wait for it. Removed with setHandler(path, {}), which waits for the drawings under way.
    void setWorkerHandler(const QString &path, Handler handler, int concurrent, int waiting);
    // The same answer to every request on the exact path.
    void setAnswer(const QString &path, const Answer &answer);
    // Asked about every request's path, told of each request answered and of held bodies (see
    // ServerFaultHook); null: none.
    void setFaultHook(std::shared_ptr<ServerFaultHook> hook);
    // A second listener on host and a free port that speaks HTTPS with this certificate.
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 tlsPort() const { return m_tlsPort; }

    class Impl;

private:
    std::unique_ptr<Impl> d;
    // Read by the server's workers (the addresses of files they hand out) while start() and
    // stop() change them.
    std::atomic<quint16> m_port{0};
    std::atomic<quint16> m_tlsPort{0};
};

} // namespace lumora
