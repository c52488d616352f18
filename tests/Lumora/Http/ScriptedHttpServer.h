#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server for the tests, on 127.0.0.1 and a free port, driven by the main
// thread's event loop. Files are served with Range and If-Range; any path can be scripted with
// a handler, and any answer can be held after some body bytes (until released) or cut off.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
    };
    // What happens to the body of answers on one path.
    struct Fault {
        qint64 holdAfter = -1; // send this many body bytes, then wait for releaseHeld()
        qint64 cutAfter = -1;  // send this many body bytes, then close the connection
    };

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    // Plain HTTP, or HTTPS with the test certificate for 127.0.0.1.
    bool listen(bool tls = false);
    QString baseUrl() const; // "http://127.0.0.1:<port>" (or https)

    void setFile(const QString &path, const QByteArray &content, const QByteArray &etag = "\"v1\"");
    void setHandler(const QString &path, std::function<Response(const Request &)> handler);
    void setStatus(const QString &path, int status, const QByteArray &body = {});
    void setFault(const QString &path, Fault fault);
    void clearFault(const QString &path);

    // Sends the rest of every held answer, or of the first `count` held ones.
    void releaseHeld(int count = -1);
    int heldCount() const { return int(m_held.size()); }
    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsFor(const QString &path) const;

private:
    struct Connection {
        QByteArray buffer;
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };

    void onNewConnection(QTcpSocket *socket);
    void processBuffer(QTcpSocket *socket);
    Response answer(const Request &request) const;
    Response serveFile(const Request &request, const QByteArray &content, const QByteArray &etag) const;
    void send(QTcpSocket *socket, const Request &request, const Response &response);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QHash<QTcpSocket *, Connection> m_connections;
    QHash<QString, QPair<QByteArray, QByteArray>> m_files; // content, etag
    QHash<QString, std::function<Response(const Request &)>> m_handlers;
    QHash<QString, Fault> m_faults;
    QList<Held> m_held;
    QList<Request> m_requests;
};
