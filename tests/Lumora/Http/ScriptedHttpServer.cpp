/*
 * Runs a small HTTP/1.1 server on the loopback address, plain or over TLS, with answers that a
 * test sets per path. Incoming bytes collect in a buffer per connection until a whole request is
 * there; it is then logged, answered by a handler, a file or a 404, and written by send(), where a
 * fault can cut the body short or hold part of it back. Held parts wait in one shared list until
 * releaseHeld() writes them. listen() has to come before baseUrl(), since it creates the server.
 * The work hangs on Qt signals without locks, so the object's thread needs a running event loop.
 */
#include "ScriptedHttpServer.h"

#include "TestCertificates.h"

#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

namespace {
const QByteArray kLastModified = "Mon, 14 Dec 2026 10:00:00 GMT";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent) {}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // keys() is a copy, which the loop needs: abort() can emit disconnected at once, and that
    // handler removes the socket from m_connections.
    for (QTcpSocket *socket : m_connections.keys())
        socket->abort();
}

bool ScriptedHttpServer::listen(bool tls)
{
    m_tls = tls;
    if (tls) {
        auto *server = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(testcerts::serverCertificatePem(), QSsl::Pem));
        config.setPrivateKey(QSslKey(testcerts::serverPrivateKeyPem(), QSsl::Rsa, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
        server->setSslConfiguration(config);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    // Over TLS this signal comes after the handshake, while newConnection comes before it.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            onNewConnection(socket);
    });
    // Port 0 lets the system pick a free port; baseUrl() reads it back from the server.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_server->serverPort());
}

void ScriptedHttpServer::setFile(const QString &path, const QByteArray &content, const QByteArray &etag)
{
    m_files.insert(path, {content, etag});
}

void ScriptedHttpServer::setHandler(const QString &path, std::function<Response(const Request &)> handler)
{
    // An empty handler removes the entry, and the path falls back to its file or to 404.
    if (handler)
        m_handlers.insert(path, std::move(handler));
    else
        m_handlers.remove(path);
}

void ScriptedHttpServer::setStatus(const QString &path, int status, const QByteArray &body)
{
    setHandler(path, [status, body](const Request &) {
        Response r;
        r.status = status;
        r.body = body;
        r.addHeader("Content-Type", "text/plain");
        return r;
    });
}

void ScriptedHttpServer::setFault(const QString &path, Fault fault) { m_faults.insert(path, fault); }

void ScriptedHttpServer::clearFault(const QString &path) { m_faults.remove(path); }

void ScriptedHttpServer::releaseHeld(int count)
{
    // A negative count takes all; otherwise the oldest go first, and a count beyond the list takes
    // what there is. With five held, a count of 2 releases the first two.
    const QList<Held> held = count < 0 ? m_held : m_held.mid(0, count);
    m_held.remove(0, held.size());
    for (const Held &h : held) {
        // A socket that is null by now is skipped, and its remaining bytes are dropped.
        if (h.socket)
            h.socket->write(h.rest);
    }
}

QList<ScriptedHttpServer::Request> ScriptedHttpServer::requestsFor(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void ScriptedHttpServer::onNewConnection(QTcpSocket *socket)
{
    // The entry has to exist before processBuffer() runs, which returns at once for a socket it
    // does not find.
    m_connections.insert(socket, Connection());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { processBuffer(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_connections.remove(socket);
        // The socket is still emitting this signal, so its deletion is left to the event loop.
        socket->deleteLater();
    });
    // Data that arrived before readyRead was connected would not be signalled again.
    if (socket->bytesAvailable() > 0)
        processBuffer(socket);
}

void ScriptedHttpServer::processBuffer(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    for (;;) {
        // Looked up anew in each round, so that one read can serve several requests in a row. An
        // incomplete one stays in the buffer until more bytes arrive.
        QByteArray &buffer = m_connections[socket].buffer;
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QUrl target(QString::fromLatin1(first.value(1)));
        request.path = target.path();
        request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Names are stored in lower case, so lookups have to use lower case too. Lines without
            // a name before the colon are ignored.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qint64 length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With headEnd at 100 and a length of 9, the request
        // is complete at 113 bytes.
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        m_requests.append(request);
        send(socket, request, answer(request));
        // A cut answer closes the connection inside send(), so what is left in the buffer must not
        // be answered.
        if (!m_connections.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

ScriptedHttpServer::Response ScriptedHttpServer::answer(const Request &request) const
{
    // A handler wins over a file on the same path, so setStatus() can override a file.
    if (auto h = m_handlers.find(request.path); h != m_handlers.end())
        return (*h)(request);
    if (auto f = m_files.find(request.path); f != m_files.end())
        return serveFile(request, f->first, f->second);
    Response r;
    r.status = 404;
    r.body = "not found";
    return r;
}

ScriptedHttpServer::Response ScriptedHttpServer::serveFile(const Request &request, const QByteArray &content,
                                                           const QByteArray &etag) const
{
    Response r;
    r.headers = {{"ETag", etag}, {"Last-Modified", kLastModified}, {"Accept-Ranges", "bytes"},
                 {"Content-Type", "application/octet-stream"}};
    const QByteArray range = request.headers.value("range");
    const QByteArray ifRange = request.headers.value("if-range");
    // A range with an If-Range that matches neither the ETag nor the date gets the whole file with
    // its default status, so a client does not join parts of different contents.
    const bool rangeApplies = !range.isEmpty() && (ifRange.isEmpty() || ifRange == etag || ifRange == kLastModified);
    static const QRegularExpression spec(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const auto m = spec.match(QString::fromLatin1(range));
    // Only a single range with a start is understood; "bytes=-5" does not match and gets the full
    // content.
    if (!rangeApplies || !m.hasMatch()) {
        r.body = request.method == "HEAD" ? QByteArray() : content;
        return r;
    }
    const qint64 start = m.captured(1).toLongLong();
    // The end is inclusive and capped at the last byte. For 10 bytes, "bytes=4-" and "bytes=4-99"
    // both give 4 to 9, which is 6 bytes, while a start of 10 gives 416.
    const qint64 end = m.captured(2).isEmpty() ? content.size() - 1 : qMin<qint64>(m.captured(2).toLongLong(), content.size() - 1);
    if (start >= content.size() || end < start) {
        r.status = 416;
        r.addHeader("Content-Range", "bytes */" + QByteArray::number(content.size()));
        return r;
    }
    r.status = 206;
    r.addHeader("Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                           + QByteArray::number(content.size()));
    r.body = content.mid(start, end - start + 1);
    return r;
}

void ScriptedHttpServer::send(QTcpSocket *socket, const Request &request, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        head += h.first + ": " + h.second + "\r\n";
    // The length is that of the full body even under a fault, so the client can tell that a cut
    // answer is incomplete and keeps waiting for a held one.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";

    const Fault fault = m_faults.value(request.path);
    // Negative limits mean no fault. Zero is a real limit that sends the headers alone, and a cut
    // takes precedence over a hold.
    if (fault.cutAfter >= 0) {
        socket->write(head + response.body.left(fault.cutAfter));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (fault.holdAfter >= 0) {
        socket->write(head + response.body.left(fault.holdAfter));
        m_held.append(Held{socket, response.body.mid(fault.holdAfter)});
        return;
    }
    socket->write(head + response.body);
}
