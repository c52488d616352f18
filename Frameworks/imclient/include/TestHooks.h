#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>

// For tests of the framework's defences. A test makes a ClientHooks and hands it to the one
// client it builds (ReqClient, IMClient, FileClient take it at construction; the app passes
// none): only that client's traffic is touched, never another client's in the same process.
namespace imclient::testing {

// Sees every encrypted packet the client is about to send (channel, sealed bytes) and answers
// the packets to send instead: none, the same, a changed copy, or several.
using OutgoingPacketHook = std::function<QList<QByteArray>(int channel, const QByteArray &sealed)>;
// The same one step earlier, for tests of the server's defences: sees every frame the client is
// about to seal (channel, plain frame as the README describes it) and answers the frames to
// seal and send instead, so a test can speak to the server as a hostile client would.
using OutgoingFrameHook = std::function<QList<QByteArray>(int channel, const QByteArray &frame)>;

// Any thread. The packet and frame hooks may change while the client runs (each send takes the
// one set then; empty function: off) and are called on the thread that sends: the client's own,
// or a caller's on the request client's direct path.
class ClientHooks {
public:
    void setOutgoingPacketHook(OutgoingPacketHook hook)
    {
        std::lock_guard lock(m_mutex);
        m_packetHook = std::move(hook);
    }
    void setOutgoingFrameHook(OutgoingFrameHook hook)
    {
        std::lock_guard lock(m_mutex);
        m_frameHook = std::move(hook);
    }
    OutgoingPacketHook outgoingPacketHook() const
    {
        std::lock_guard lock(m_mutex);
        return m_packetHook;
    }
    OutgoingFrameHook outgoingFrameHook() const
    {
        std::lock_guard lock(m_mutex);
        return m_frameHook;
    }

    // How long the client's loop sleeps, while it has no socket and nothing is due, before it
    // turns anyway (0 or less: the usual 1000 ms). Made long, it shows that a due time wakes the
    // loop by itself, not the idle turn that would come anyway. Read as the client is built.
    void setIdleTurnMs(int ms) { m_idleTurnMs = ms; }
    int idleTurnMs() const { return m_idleTurnMs; }

private:
    mutable std::mutex m_mutex;
    OutgoingPacketHook m_packetHook;
    OutgoingFrameHook m_frameHook;
    std::atomic<int> m_idleTurnMs{0};
};

} // namespace imclient::testing
