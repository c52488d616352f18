#include "ServerHttp.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QThread>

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

QHttpServerResponse serveFile(const QString &folder, const QString &name, const QHttpServerRequest &request)
{
    if (!ServerHttp::isFileName(name))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    const qint64 size = file.size();
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension).name().toLatin1();
    const QByteArray rangeHeader = request.value("Range");
    if (rangeHeader.isEmpty()) {
        QHttpServerResponse response(mime, file.readAll());
        response.setHeader("Accept-Ranges", "bytes");
        return response;
    }
    bool malformed = false;
    const auto range = parseRange(rangeHeader, size, &malformed);
    if (malformed) {
        QHttpServerResponse response(mime, file.readAll());
        response.setHeader("Accept-Ranges", "bytes");
        return response;
    }
    if (!range) {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::RequestRangeNotSatisfiable);
        response.setHeader("Content-Range", QByteArray("bytes */") + QByteArray::number(size));
        return response;
    }
    file.seek(range->first);
    QHttpServerResponse response(mime, file.read(range->last - range->first + 1),
                                 QHttpServerResponse::StatusCode::PartialContent);
    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("Content-Range", QByteArray("bytes ") + QByteArray::number(range->first) + '-'
                                            + QByteArray::number(range->last) + '/' + QByteArray::number(size));
    return response;
}

} // namespace

bool ServerHttp::isFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}(\\.[A-Za-z0-9]{1,10})?$"));
    return re.match(name).hasMatch();
}

ServerHttp::ServerHttp() = default;

ServerHttp::~ServerHttp() { stop(); }

bool ServerHttp::start(const QString &host, quint16 port, const QString &filesFolder)
{
    if (m_thread)
        return true;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("lumora.http"));
    m_thread->start();
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_server = new QHttpServer(m_context);
            m_server->route(QStringLiteral("/files/<arg>"), QHttpServerRequest::Method::Get,
                            [filesFolder](const QString &name, const QHttpServerRequest &request) {
                                return serveFile(filesFolder, name, request);
                            });
            bound = m_server->listen(QHostAddress(host), port);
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
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_context;
            m_context = nullptr;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_port = 0;
}

} // namespace lumora
