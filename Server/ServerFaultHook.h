#pragma once

#include "ServerHttp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace imclient {
class ServerEndpoint;
struct ClientMeta;
}

namespace lumora {

struct ServerRequest;

// What happens to the answers on one HTTP path.
struct HttpFault {
    int status = 0;        // answer this status (with a short text body) instead; 0: no
    qint64 holdAfter = -1; // send this many body bytes, then wait until the hook resumes the body
    qint64 cutAfter = -1;  // send this many body bytes, then close the connection
};

// A notification of the payment service's stand-in, signed and ready for the notify handler.
struct PayNotice {
    QString orderNo;
    qint64 amountCents = 0;
    QByteArray text; // signed, for the order's amount
    // The notification signed for another amount. Any thread.
    std::function<QByteArray(qint64 amountCents)> signedFor;
    // Hands a notification to the notify handler, as the service would; true when it settled the
    // order. Any thread, while the stand-in lives.
    std::function<bool(const QByteArray &text)> deliver;
};

// Where a test double may step into the server's traffic. The server asks its hook at each of
// these points and goes its own way when none is set or the hook answers nothing; the scripted
// faults of the tests (refused sign-ins and uploads, held replies, lost and late datagrams,
// HTTP answers replaced, held or cut) and their whole logs of what reached the server live in
// tests/support and nowhere in the product.
class ServerFaultHook {
public:
    virtual ~ServerFaultHook() = default;
    // Once, when the hook is set: the transport, whose own fault switches a hook may use.
    virtual void attached(imclient::ServerEndpoint &) {}
    // Transport thread: the answer to a messaging sign-in in place of the server's; none: the server's.
    virtual std::optional<quint32> loginAnswer() { return std::nullopt; }
    // A worker, in a messaging sign-out's turn: true when the hook has answered it itself
    // (through the transport it was attached to); false: the server signs the connection out.
    virtual bool answerLogout(quint64 conn)
    {
        Q_UNUSED(conn);
        return false;
    }
    // A worker, as each request is logged with its answer: the request as it came (its body's
    // bytes, its cookie) and the envelope going back.
    virtual void requestLogged(const ServerRequest &request, const QByteArray &rawBody, const QString &cookie,
                               const QJsonObject &envelope)
    {
        Q_UNUSED(request);
        Q_UNUSED(rawBody);
        Q_UNUSED(cookie);
        Q_UNUSED(envelope);
    }
    // A worker, as each messaging sign-in is logged: its answer, its body and what the client
    // said of itself.
    virtual void signInLogged(quint32 answer, const QByteArray &body, const imclient::ClientMeta &meta)
    {
        Q_UNUSED(answer);
        Q_UNUSED(body);
        Q_UNUSED(meta);
    }
    // Transport thread: the result of a finished upload in place of keeping the file; none: kept.
    virtual std::optional<quint32> uploadAnswer() { return std::nullopt; }
    // A worker, in a request's turn once its session is checked: an envelope to answer instead
    // of the method's handler; none: the handler answers.
    virtual std::optional<QJsonObject> replyInstead(const ServerRequest &request)
    {
        Q_UNUSED(request);
        return std::nullopt;
    }
    // The same worker, with the handler's envelope: the hook may change it before it is logged
    // and sent.
    virtual void alterReply(const ServerRequest &request, QJsonObject &envelope)
    {
        Q_UNUSED(request);
        Q_UNUSED(envelope);
    }
    // A worker, with each reply's text ready to go (its request logged): true when the hook
    // answers in its place through `send` (a transport code, 0 for a reply, and the reply's text:
    // this one, another, or none) now or later from any thread, or never; false: the server
    // sends it now.
    virtual bool takeReply(const ServerRequest &request, const QByteArray &text,
                           std::function<void(quint64 code, const QByteArray &text)> send)
    {
        Q_UNUSED(request);
        Q_UNUSED(text);
        Q_UNUSED(send);
        return false;
    }

    // HTTP thread, as a request head is whole: what befalls the answer on this path; none: the
    // path is not scripted (and so, unless it has a handler, takes no body).
    virtual std::optional<HttpFault> httpFault(const QString &path)
    {
        Q_UNUSED(path);
        return std::nullopt;
    }
    // HTTP thread, as each request is answered (the answer queued, before its body is sent):
    // the request as it came (its method, path, query, headers and the body read so far, empty
    // when it was answered before its body) and the status answered.
    virtual void httpAnswered(const ServerHttp::Request &request, int status)
    {
        Q_UNUSED(request);
        Q_UNUSED(status);
    }
    // HTTP thread: an answer's body reached the hold point of its fault and waits. The hook calls
    // `resume` later, from any thread, to send the rest; `id` names the body in bodyDropped.
    virtual void holdBody(quint64 id, std::function<void()> resume)
    {
        Q_UNUSED(id);
        resume();
    }
    // HTTP thread: a held body ended unsent (its connection went, or the server stops); its
    // `resume` does nothing from now on.
    virtual void bodyDropped(quint64 id) { Q_UNUSED(id); }

    // The payment stand-in's worker, as it is about to notify the service of a paid order: with
    // a value the hook has taken the notification over (it delivers what it chooses through
    // `deliver`, now or later) and the value says whether the order settled now; none: the
    // stand-in delivers it as signed.
    virtual std::optional<bool> payNotice(const PayNotice &notice)
    {
        Q_UNUSED(notice);
        return std::nullopt;
    }
};

} // namespace lumora
