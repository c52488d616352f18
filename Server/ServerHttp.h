#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QSslCertificate;
class QSslKey;

namespace lumora {

// The server's HTTP side, on a thread of its own: GET /files/<name> answers a received file,
// whole or the one byte range a Range header asks for (206 with Content-Range; 416 when the
// range lies outside the file). Files carry an ETag and a Last-Modified date; a Range with an
// If-Range that no longer matches gets the whole file, so a client never splices two versions.
//
// For tests the side can be scripted (from any thread): answers for any path, a status in
// place of a path's answer, bodies held after some bytes until released or cut off, a log of
// the requests, and a second listener speaking HTTPS with a given certificate.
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
    };
    // Runs on the HTTP thread.
    using Handler = std::function<Answer(const Request &request)>;
    // What happens to the answers on one path.
    struct Fault {
        int status = 0;        // answer this status (with a short text body) instead; 0: no
        qint64 holdAfter = -1; // send this many body bytes, then wait for releaseHeld()
        qint64 cutAfter = -1;  // send this many body bytes, then close the connection
    };

    ServerHttp();
    ~ServerHttp();

    bool start(const QString &host, quint16 port, const QString &filesFolder);
    void stop();
    quint16 port() const { return m_port; }

    // Whether a name is one this server gives to a file (and so may name one on disk).
    static bool isFileName(const QString &name);

    // Files made on demand: a GET or HEAD of /files/<name> that names no stored file asks the
    // maker (on the HTTP thread, one call at a time), which may make the file and answer its
    // path; that file is then served as a stored one is. An empty answer is a 404.
    using FileMaker = std::function<QString(const QString &name)>;
    void setFileMaker(FileMaker maker);

    // --- Scripting for tests ---
    // Answers every method on the exact path (a handler comes before a file of that path).
    void setHandler(const QString &path, Handler handler); // an empty handler removes it
    void setAnswer(const QString &path, const Answer &answer);
    void setFault(const QString &path, const Fault &fault);
    void clearFault(const QString &path);
    // Sends the rest of every held answer, or of the first `count` held ones (oldest first).
    void releaseHeld(int count = -1);
    int heldCount() const;
    QList<Request> requestLog() const;
    QList<Request> requestsFor(const QString &path) const;
    void clearScripts(); // handlers, faults, the log; held answers are released
    // A second listener on host and a free port that speaks HTTPS with this certificate.
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 tlsPort() const { return m_tlsPort; }

    class Impl;

private:
    std::unique_ptr<Impl> d;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};

} // namespace lumora
