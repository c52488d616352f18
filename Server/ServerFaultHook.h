#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace imclient {
class ServerEndpoint;
}

namespace lumora {

// What happens to the answers on one HTTP path.
struct HttpFault {
    int status = 0;        // answer this status (with a short text body) instead; 0: no
    qint64 holdAfter = -1; // send this many body bytes, then wait until the hook resumes the body
    qint64 cutAfter = -1;  // send this many body bytes, then close the connection
};

// Where a test double may step into the server's traffic. The server asks its hook at each of
// these points and goes its own way when none is set or the hook answers nothing; the scripted
// faults of the tests (refused sign-ins and uploads, held replies, lost and late datagrams,
// HTTP answers replaced, held or cut) live in tests/support and nowhere in the product.
class ServerFaultHook {
public:
    virtual ~ServerFaultHook() = default;
    // Once, when the hook is set: the transport, whose own fault switches a hook may use.
    virtual void attached(imclient::ServerEndpoint &) {}
    // Transport thread: the answer to a messaging sign-in in place of the server's; none: the server's.
    virtual std::optional<quint32> loginAnswer() { return std::nullopt; }
    // Transport thread: the result of a finished upload in place of keeping the file; none: kept.
    virtual std::optional<quint32> uploadAnswer() { return std::nullopt; }
    // A worker, with each reply ready to go (its request logged): true keeps it, and the hook
    // calls `send` later from any thread; false sends it now.
    virtual bool keepReply(std::function<void()> send)
    {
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
};

} // namespace lumora
