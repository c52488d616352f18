#include "ServerHttp.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QLocale>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>

namespace lumora {

namespace {

struct Range {
    qint64 first;
    qint64 last;
};

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n" within size; none when unsatisfiable.
std::optional<Range> parseRange(const QByteArray &header, qint64 size, bool *malformed)
{
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = re.match(QString::fromLatin1(header).trimmed());
    *malformed = !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty());
    if (*malformed)
        return std::nullopt;
    bool ok1 = true, ok2 = true;
    if (m.captured(1).isEmpty()) {
        const qint64 n = m.captured(2).toLongLong(&ok2);
        if (!ok2 || n <= 0 || size == 0)
            return std::nullopt;
        return Range{qMax<qint64>(0, size - n), size - 1};
    }
    const qint64 first = m.captured(1).toLongLong(&ok1);
    qint64 last = m.captured(2).isEmpty() ? size - 1 : m.captured(2).toLongLong(&ok2);
    if (!ok1 || !ok2 || first >= size || last < first)
        return std::nullopt;
    last = qMin(last, size - 1);
    return Range{first, last};
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

ServerHttp::Answer textAnswer(int status, const QByteArray &text)
{
    ServerHttp::Answer answer;
    answer.status = status;
    answer.addHeader("Content-Type", "text/plain; charset=utf-8");
    answer.body = text;
    return answer;
}

ServerHttp::Answer serveFileAt(const QString &path, const ServerHttp::Request &request)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return textAnswer(404, "not found");
    const QFileInfo info(file);
    const qint64 size = file.size();
    // Validators of this version of the file, so that a client resuming a download can tell.
    const QByteArray etag = '"' + QByteArray::number(size, 16) + '-'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
    const QByteArray lastModified = QLocale::c()
                                        .toString(info.lastModified().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                        .toLatin1();

    ServerHttp::Answer answer;
    answer.addHeader("Content-Type",
                     QMimeDatabase().mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension).name().toLatin1());
    answer.addHeader("Accept-Ranges", "bytes");
    answer.addHeader("ETag", etag);
    answer.addHeader("Last-Modified", lastModified);

    const QByteArray rangeHeader = request.headers.value("range");
    const QByteArray ifRange = request.headers.value("if-range");
    const bool sameVersion = ifRange.isEmpty() || ifRange == etag || ifRange == lastModified;
    bool malformed = false;
    const auto range = rangeHeader.isEmpty() || !sameVersion ? std::nullopt : parseRange(rangeHeader, size, &malformed);
    if (rangeHeader.isEmpty() || !sameVersion || malformed) {
        answer.body = file.readAll();
        return answer;
    }
    if (!range) {
        answer.status = 416;
        answer.addHeader("Content-Range", QByteArray("bytes */") + QByteArray::number(size));
        return answer;
    }
    file.seek(range->first);
    answer.status = 206;
    answer.body = file.read(range->last - range->first + 1);
    answer.addHeader("Content-Range", QByteArray("bytes ") + QByteArray::number(range->first) + '-'
                                          + QByteArray::number(range->last) + '/' + QByteArray::number(size));
    return answer;
}

} // namespace

class HttpSide;

class ServerHttp::Impl {
public:
    QString host;
    QString folder;
    QThread thread;
    QObject *context = nullptr;      // lives on the thread; parent of both listeners
    HttpSide *plain = nullptr;
    HttpSide *tls = nullptr;

    mutable std::mutex mutex;        // the scripting below
    QHash<QString, Handler> handlers;
    QHash<QString, Fault> faults;
    QList<Request> log;
    FileMaker fileMaker;

    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QList<Held> held;                // HTTP thread only
    std::atomic<int> heldCount{0};

    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    Answer serveFile(const QString &name, const Request &request);
    void write(QTcpSocket *socket, const Request &request, const Answer &answer, const Fault &fault);
    void release(int count);
};

class HttpSide : public QAbstractHttpServer {
public:
    HttpSide(ServerHttp::Impl *d, QObject *parent) : QAbstractHttpServer(parent), d(d) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        d->handle(request, socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override
    {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }

private:
    ServerHttp::Impl *d;
};

void ServerHttp::Impl::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.query = request.query();
    for (const auto &h : request.headers())
        r.headers.insert(h.first.toLower(), h.second);
    r.body = request.body();

    Handler handler;
    Fault fault;
    {
        std::lock_guard lock(mutex);
        log.append(r);
        handler = handlers.value(r.path);
        fault = faults.value(r.path);
    }

    Answer answer;
    if (fault.status > 0)
        answer = textAnswer(fault.status, "scripted status " + QByteArray::number(fault.status));
    else if (handler)
        answer = handler(r);
    else if (r.path.startsWith(QLatin1String("/files/")) && (r.method == "GET" || r.method == "HEAD"))
        answer = serveFile(r.path.mid(7), r);
    else
        answer = textAnswer(404, "not found");
    write(socket, r, answer, fault);
}

ServerHttp::Answer ServerHttp::Impl::serveFile(const QString &name, const Request &request)
{
    if (ServerHttp::isFileName(name) && QFileInfo::exists(folder + QLatin1Char('/') + name))
        return serveFileAt(folder + QLatin1Char('/') + name, request);
    FileMaker maker;
    {
        std::lock_guard lock(mutex);
        maker = fileMaker;
    }
    const QString made = maker && !name.contains(QLatin1Char('/')) ? maker(name) : QString();
    return made.isEmpty() ? textAnswer(404, "not found") : serveFileAt(made, request);
}

void ServerHttp::Impl::write(QTcpSocket *socket, const Request &request, const Answer &answer, const Fault &fault)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    for (const auto &h : answer.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    const QByteArray body = request.method == "HEAD" ? QByteArray() : answer.body;

    if (fault.cutAfter >= 0) {
        socket->write(head + body.left(fault.cutAfter));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (fault.holdAfter >= 0 && fault.holdAfter < body.size()) {
        socket->write(head + body.left(fault.holdAfter));
        held.append(Held{socket, body.mid(fault.holdAfter)});
        heldCount.store(int(held.size()));
        return;
    }
    socket->write(head + body);
}

void ServerHttp::Impl::release(int count)
{
    const QList<Held> now = count < 0 ? held : held.mid(0, count);
    held.remove(0, now.size());
    heldCount.store(int(held.size()));
    for (const Held &h : now) {
        if (h.socket)
            h.socket->write(h.rest);
    }
}

bool ServerHttp::isFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}(\\.[A-Za-z0-9]{1,10})?$"));
    return re.match(name).hasMatch();
}

ServerHttp::ServerHttp() : d(std::make_unique<Impl>()) {}

ServerHttp::~ServerHttp() { stop(); }

bool ServerHttp::start(const QString &host, quint16 port, const QString &filesFolder)
{
    if (d->context)
        return true;
    d->host = host;
    d->folder = filesFolder;
    d->thread.setObjectName(QStringLiteral("lumora.http"));
    d->thread.start();
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        d->context,
        [&] {
            d->plain = new HttpSide(d.get(), d->context);
            bound = d->plain->listen(QHostAddress(host), port);
        },
        Qt::BlockingQueuedConnection);
    m_port = bound;
    if (!bound) {
        stop();
        return false;
    }
    return true;
}

void ServerHttp::stop()
{
    if (!d->context)
        return;
    QMetaObject::invokeMethod(
        d->context,
        [this] {
            d->held.clear();
            d->heldCount.store(0);
            delete d->context;
            d->context = nullptr;
            d->plain = nullptr;
            d->tls = nullptr;
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    m_port = 0;
    m_tlsPort = 0;
}

bool ServerHttp::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    if (!d->context)
        return false;
    if (d->tls)
        return true;
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        d->context,
        [&] {
            d->tls = new HttpSide(d.get(), d->context);
            d->tls->sslSetup(certificate, key);
            bound = d->tls->listen(QHostAddress(d->host), 0);
        },
        Qt::BlockingQueuedConnection);
    m_tlsPort = bound;
    return bound != 0;
}

void ServerHttp::setHandler(const QString &path, Handler handler)
{
    std::lock_guard lock(d->mutex);
    if (handler)
        d->handlers.insert(path, std::move(handler));
    else
        d->handlers.remove(path);
}

void ServerHttp::setFileMaker(FileMaker maker)
{
    std::lock_guard lock(d->mutex);
    d->fileMaker = std::move(maker);
}

void ServerHttp::setAnswer(const QString &path, const Answer &answer)
{
    setHandler(path, [answer](const Request &) { return answer; });
}

void ServerHttp::setFault(const QString &path, const Fault &fault)
{
    std::lock_guard lock(d->mutex);
    d->faults.insert(path, fault);
}

void ServerHttp::clearFault(const QString &path)
{
    std::lock_guard lock(d->mutex);
    d->faults.remove(path);
}

void ServerHttp::releaseHeld(int count)
{
    if (d->context)
        QMetaObject::invokeMethod(d->context, [this, count] { d->release(count); }, Qt::QueuedConnection);
}

int ServerHttp::heldCount() const { return d->heldCount.load(); }

QList<ServerHttp::Request> ServerHttp::requestLog() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

QList<ServerHttp::Request> ServerHttp::requestsFor(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : requestLog()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void ServerHttp::clearScripts()
{
    {
        std::lock_guard lock(d->mutex);
        d->handlers.clear();
        d->faults.clear();
        d->log.clear();
    }
    releaseHeld();
}

} // namespace lumora
