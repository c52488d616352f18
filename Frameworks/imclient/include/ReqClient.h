#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace imclient::testing {
class ClientHooks; // TestHooks.h
}

// Receives the outcome of each request, on the framework's thread, with a ReqClient::Code.
class ReqClientDelegate {
public:
    virtual ~ReqClientDelegate() = default;
    virtual void onResponce(quint64 reqId, quint64 code, const QString &data) = 0;
    // The same outcome with the reply text as the UTF-8 bytes that came: a delegate that reads
    // them as bytes takes them so, without their conversion to a QString and back. By default
    // it is handed on to onResponce.
    virtual void onResponseData(quint64 reqId, quint64 code, const QByteArray &utf8)
    {
        onResponce(reqId, code, QString::fromUtf8(utf8));
    }
};

// The request/response client: one connection of its own, requests on the request channel.
// Every request ends with exactly one onResponce unless it is cancelled.
class ReqClient {
public:
    // The transport's outcome of a request.
    enum Code : quint64 {
        Replied = 0,    // the reply text arrived
        Unreadable = 1, // the request could not be read (no method, or a body that is not a JSON object)
        TimedOut = 2,   // no reply came within the request time-out (ConfigApi::setRequestTimeoutMs)
    };

    // hooks: a test's, changing what this client sends (TestHooks.h); none in the app.
    explicit ReqClient(std::shared_ptr<imclient::testing::ClientHooks> hooks = {});
    ~ReqClient();
    ReqClient(const ReqClient &) = delete;
    ReqClient &operator=(const ReqClient &) = delete;

    void setDelegate(ReqClientDelegate *delegate);
    // The body is JSON text; empty means no parameters. Answers at once; any thread.
    void requestWithId(qint32 reqId, const QString &cmd, const QString &data);
    // The same with the body as UTF-8 bytes (no conversion from a QString).
    void requestWithData(qint32 reqId, const QString &cmd, const QByteArray &utf8);
    void cancel(qint32 reqId);
    // Connects now when not connected, so that the next request goes out without waiting.
    void keepAlive();

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
