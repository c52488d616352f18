// The network module: HTTP exchanges (QNetworkAccessManager) and the system's reading of the
// network (QNetworkInformation) behind the platform's Qt-Core-only interfaces
// (platform/net/HttpTransport.h, NetworkInformation.h). A module of its own, loaded the first time
// a transport is made or the network is followed, so that the launch of a program (all of it
// before its first frame) does not map Qt Network, the TLS backend, Kerberos or the proxy
// resolver.
#include <platform/net/HttpTransport.h>
#include <platform/net/NetworkInformation.h>

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

using platform::NetworkInformation;

// The platform's enumerations carry Qt's values, so that a reading crosses as two numbers.
static_assert(int(NetworkInformation::Reachability::Disconnected) == int(QNetworkInformation::Reachability::Disconnected));
static_assert(int(NetworkInformation::Reachability::Local) == int(QNetworkInformation::Reachability::Local));
static_assert(int(NetworkInformation::Reachability::Site) == int(QNetworkInformation::Reachability::Site));
static_assert(int(NetworkInformation::Reachability::Online) == int(QNetworkInformation::Reachability::Online));
static_assert(int(NetworkInformation::TransportMedium::Ethernet) == int(QNetworkInformation::TransportMedium::Ethernet));
static_assert(int(NetworkInformation::TransportMedium::Cellular) == int(QNetworkInformation::TransportMedium::Cellular));
static_assert(int(NetworkInformation::TransportMedium::WiFi) == int(QNetworkInformation::TransportMedium::WiFi));
static_assert(int(NetworkInformation::TransportMedium::Bluetooth) == int(QNetworkInformation::TransportMedium::Bluetooth));

QByteArray quotedHeaderValue(const QString &value)
{
    QByteArray v = value.toUtf8();
    v.replace('"', "%22");
    v.replace('\r', "%0D");
    v.replace('\n', "%0A");
    return v;
}

// Null with *error when a file part cannot be read.
std::unique_ptr<QHttpMultiPart> makeMultipart(const QList<platform::HttpFormPart> &parts, QString *error)
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const platform::HttpFormPart &p : parts) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=\"" + quotedHeaderValue(p.name) + '"';
        if (!p.fileName.isEmpty() || !p.filePath.isEmpty())
            disposition += "; filename=\"" + quotedHeaderValue(p.fileName) + '"';
        part.setRawHeader("Content-Disposition", disposition);
        if (!p.mimeType.isEmpty())
            part.setRawHeader("Content-Type", p.mimeType.toUtf8());
        if (!p.filePath.isEmpty()) {
            auto *file = new QFile(p.filePath, multipart.get());
            if (!file->open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read the file to upload: %1").arg(p.filePath);
                return nullptr;
            }
            part.setBodyDevice(file);
        } else {
            part.setBody(p.data);
        }
        multipart->append(part);
    }
    return multipart;
}

QSslConfiguration sslConfiguration(const std::optional<platform::TlsTrust> &trust)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (trust) {
        for (const QByteArray &data : trust->caCertificates) {
            QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
            if (certificates.isEmpty())
                certificates = QSslCertificate::fromData(data, QSsl::Der);
            for (const QSslCertificate &certificate : std::as_const(certificates)) {
                if (!certificate.isNull())
                    ssl.addCaCertificate(certificate);
            }
        }
    }
    // Peers are always verified.
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return ssl;
}

class QtHttpReply final : public platform::HttpReply {
public:
    QtHttpReply(QNetworkReply *reply, platform::HttpEvents events) : m_reply(reply)
    {
        if (events.metaDataChanged)
            QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_receiver, std::move(events.metaDataChanged));
        if (events.readyRead)
            QObject::connect(reply, &QNetworkReply::readyRead, &m_receiver, std::move(events.readyRead));
        if (events.uploadProgress)
            QObject::connect(reply, &QNetworkReply::uploadProgress, &m_receiver, std::move(events.uploadProgress));
        if (events.finished)
            QObject::connect(reply, &QNetworkReply::finished, &m_receiver, std::move(events.finished));
    }

    ~QtHttpReply() override
    {
        if (m_reply) {
            disconnectEvents();
            if (m_reply->isRunning())
                m_reply->abort();
            // Not inside one of its own signals: freed when the loop comes back.
            m_reply->deleteLater();
        }
    }

    QUrl url() const override { return m_reply ? m_reply->url() : QUrl(); }
    QVariant statusCode() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    }
    bool hasRedirectTarget() const override
    {
        return m_reply && m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
    }
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const override
    {
        return m_reply ? m_reply->rawHeaderPairs() : QList<QPair<QByteArray, QByteArray>>();
    }
    QByteArray rawHeader(const QByteArray &name) const override { return m_reply ? m_reply->rawHeader(name) : QByteArray(); }
    QVariant contentLength() const override
    {
        return m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    }
    Failure failure() const override
    {
        if (!m_reply)
            return Failure::Transport;
        // Qt's errors: 1-99 network, 101-199 proxy, 201-299 content (an error status), 301-399
        // protocol, 401-499 server (an error status).
        const int code = int(m_reply->error());
        if (code == 0)
            return Failure::None;
        // An error status is the server's answer even where Qt names it a protocol error (400).
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
            return Failure::Answer;
        return code < 200 || (code >= 300 && code < 400) ? Failure::Transport : Failure::Answer;
    }
    QString errorString() const override { return m_reply ? m_reply->errorString() : QStringLiteral("the reply is gone"); }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }
    bool isOpen() const override { return m_reply && m_reply->isOpen(); }
    bool isRunning() const override { return m_reply && m_reply->isRunning(); }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    void disconnectEvents() override
    {
        if (m_reply)
            QObject::disconnect(m_reply, nullptr, &m_receiver, nullptr);
    }

private:
    // The transport's access manager owns the reply: its end frees the replies still held.
    QPointer<QNetworkReply> m_reply;
    QObject m_receiver; // the events' context, on the transport's thread
};

class QtHttpTransport final : public platform::HttpTransport {
public:
    QtHttpTransport()
    {
        m_manager.setAutoDeleteReplies(false);
        clearCookies();
    }

    // Qt's cookie jar: domains checked as cookies are set, host, path, expiry and the secure flag
    // as they are sent; kept in memory only.
    void clearCookies() override { m_manager.setCookieJar(new QNetworkCookieJar(&m_manager)); }

    std::unique_ptr<platform::HttpReply> send(const platform::HttpRequest &req, platform::HttpEvents events,
                                              QString *error) override
    {
        QNetworkRequest request(req.url);
        for (const auto &h : req.headers)
            request.setRawHeader(h.first, h.second);
        request.setPriority(req.priority == platform::HttpRequest::Priority::Low    ? QNetworkRequest::LowPriority
                            : req.priority == platform::HttpRequest::Priority::High ? QNetworkRequest::HighPriority
                                                                                   : QNetworkRequest::NormalPriority);
        if (req.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            request.setSslConfiguration(sslConfiguration(req.trust));

        std::unique_ptr<QHttpMultiPart> multipart;
        if (req.form) {
            multipart = makeMultipart(*req.form, error);
            if (!multipart)
                return nullptr;
        }
        QNetworkReply *reply = nullptr;
        const QByteArray method = req.method.toUpper();
        if (multipart) {
            reply = m_manager.sendCustomRequest(request, method, multipart.get());
            multipart.release()->setParent(reply);
        } else if (method == "GET" && req.body.isEmpty()) {
            reply = m_manager.get(request);
        } else if (method == "HEAD") {
            reply = m_manager.head(request);
        } else {
            reply = m_manager.sendCustomRequest(request, method, req.body);
        }
        return std::make_unique<QtHttpReply>(reply, std::move(events));
    }

private:
    QNetworkAccessManager m_manager;
};

} // namespace

// A transport for the calling thread (its access manager lives there); the caller owns it.
extern "C" Q_DECL_EXPORT platform::HttpTransport *lumora_network_http_transport() { return new QtHttpTransport; }

// Loads the reachability backend and reports the reading (as the platform's enumerations' values)
// now and at each change, on context's thread while context lives; false without a backend.
// Called on the main thread.
extern "C" Q_DECL_EXPORT bool lumora_network_follow_information(QObject *context, const std::function<void(int, int)> *changed)
{
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return false;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return false;
    auto update = [info, changed = *changed] { changed(int(info->reachability()), int(info->transportMedium())); };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context, update);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, context, update);
    update();
    return true;
}
