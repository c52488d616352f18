#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace imclient {
class ServerEndpoint;
}

namespace lumora {

// Where a test double may step into the server's traffic. The server asks its hook at each of
// these points and goes its own way when none is set or the hook answers nothing; the scripted
// faults of the tests (refused sign-ins and uploads, held replies, lost and late datagrams)
// live in tests/support and nowhere in the product.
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
};

} // namespace lumora
