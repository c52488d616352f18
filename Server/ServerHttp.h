#pragma once

#include <QString>

#include <memory>

class QThread;
class QObject;
class QHttpServer;

namespace lumora {

// The server's HTTP side, on a thread of its own: GET /files/<name> answers a received file,
// whole or the one byte range a Range header asks for (206 with Content-Range; 416 when the
// range lies outside the file).
class ServerHttp {
public:
    ServerHttp();
    ~ServerHttp();

    bool start(const QString &host, quint16 port, const QString &filesFolder);
    void stop();
    quint16 port() const { return m_port; }

    // Whether a name is one this server gives to a file (and so may name one on disk).
    static bool isFileName(const QString &name);

private:
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr;
    QHttpServer *m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace lumora
