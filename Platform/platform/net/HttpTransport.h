#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace platform PLATFORM_EXPORT {

// HTTP exchanges through the platform's network module (Qt Network), which is loaded when the
// first transport is made, so that a launch that asks nothing of the network never maps Qt
// Network nor what it brings (TLS, Kerberos, the proxy resolver). Qt Core types only.

// Trust for HTTPS beside the system's certificate authorities. Peers and host names are always
// verified; nothing here can turn that off.
struct TlsTrust {
    // Certificate authorities trusted beside the system's: PEM text (one or more certificates in
    // each) or one DER certificate. What cannot be read adds no trust.
    QList<QByteArray> caCertificates;
};

// One part of a multipart/form-data body: the bytes of data, or the file at filePath (read as
// the body is sent). A file name (or a file) makes it a file part.
struct HttpFormPart {
    QString name;
    QString fileName;
    QString mimeType;
    QByteArray data;
    QString filePath;
};

struct HttpRequest {
    enum class Priority { Low, Normal, High };

    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Sent as a multipart/form-data body instead of body when set.
    std::optional<QList<HttpFormPart>> form;
    Priority priority = Priority::Normal;
    // HTTPS only; unset: the system's default configuration, taken as the request starts.
    std::optional<TlsTrust> trust;
};

// What the transport reports of a running exchange, on the transport's thread. Any of them may
// be empty.
struct HttpEvents {
    std::function<void()> metaDataChanged;
    std::function<void()> readyRead;
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
    std::function<void()> finished;
};

// One exchange. Used on the transport's thread only.
class HttpReply {
public:
    enum class Failure {
        None,
        Transport, // the exchange itself broke (connection, TLS, proxy, protocol, aborted)
        Answer,    // the server answered with an error status
    };

    // Reports nothing more; the exchange is ended (if it still runs) and freed after the
    // current event.
    virtual ~HttpReply() = default;

    virtual QUrl url() const = 0;
    // The answer's status; invalid until its head came.
    virtual QVariant statusCode() const = 0;
    // Whether the answer names a redirect target (one being followed).
    virtual bool hasRedirectTarget() const = 0;
    virtual QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const = 0;
    virtual QByteArray rawHeader(const QByteArray &name) const = 0;
    // Content-Length as a number; invalid when the answer has none.
    virtual QVariant contentLength() const = 0;
    virtual Failure failure() const = 0;
    virtual QString errorString() const = 0;
    // The body that has come and not been read yet.
    virtual QByteArray readAll() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isRunning() const = 0;
    // Ends the exchange; finished comes (at once) with a transport failure.
    virtual void abort() = 0;
    // No event is reported any more.
    virtual void disconnectEvents() = 0;
};

// Sends requests; made and used on one thread, where its events come. It keeps the cookies its
// answers set, in memory only, and sends them with its later requests by the cookie rules (the
// host and path they belong to, a secure one over HTTPS only, until they expire).
class HttpTransport {
public:
    // Ends what still runs, without events.
    virtual ~HttpTransport() = default;
    // Starts a request; null with *error when it cannot start (a form's file cannot be read).
    virtual std::unique_ptr<HttpReply> send(const HttpRequest &request, HttpEvents events, QString *error) = 0;
    // Forgets every cookie kept; requests sent from now on carry none of them.
    virtual void clearCookies() = 0;
};

// A transport for the calling thread, loading the network module on the first call; null when
// the module cannot be loaded (reported once, with the loader's reason). Any thread.
std::unique_ptr<HttpTransport> makeHttpTransport();

// Keeps the TLS library's process-wide state up until the process is gone: it is told, before
// anything of the process first uses it, not to tear itself down at exit. Qt's threads (the HTTP
// thread of an access manager, any QThread) are detached, and QThread::wait() returns before the
// thread's own exit handlers run; a thread that has used TLS and ends after that teardown would
// find its per-thread state's key gone and never free that state, or free it into a library
// already torn down. Without the library (a build without TLS) it does nothing. Any thread;
// called again it does nothing. makeHttpTransport calls it; a program that uses Qt's TLS classes
// before its first transport (a test that makes certificates) calls it first.
void keepTlsLibraryThroughExit();

} // namespace platform
