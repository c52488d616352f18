#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>

class RTCP2pClient;

// For tests of the call link's defences and paths.
namespace conference::testing {
// Sees every sealed media packet a client is about to send (the sender's slot: 0 caller,
// 1 callee) and answers the packets to send instead: none, the same, a changed copy, several.
using OutgoingMediaHook = std::function<QList<QByteArray>(int slot, const QByteArray &packet)>;

// What a test does to the traffic of the clients it hands this to at construction
// (RTCP2pClient's; the app passes none): clients without it, in the same process, are never
// touched. Any thread; a change applies from the next packet. Both off at first.
class CallHooks {
public:
    // Empty function: off. Called on the framework's thread.
    void setOutgoingMediaHook(OutgoingMediaHook hook)
    {
        std::lock_guard lock(m_mutex);
        m_mediaHook = std::move(hook);
    }
    OutgoingMediaHook outgoingMediaHook() const
    {
        std::lock_guard lock(m_mutex);
        return m_mediaHook;
    }
    // The client neither sends to nor takes from its peer directly: a firewall between the
    // peers (both given these hooks), so media goes through the relay.
    void setDirectPathBlocked(bool blocked) { m_directBlocked = blocked; }
    bool directPathBlocked() const { return m_directBlocked; }

private:
    mutable std::mutex m_mutex;
    OutgoingMediaHook m_mediaHook;
    std::atomic<bool> m_directBlocked{false};
};

// The client stops sending anything at once, without a bye, and reports nothing more: a phone
// that lost its network or died.
void vanish(RTCP2pClient &client);
// Returns once the framework thread has run everything handed to it before the call (timers a
// clock step made due, packets already read). Never from the framework thread.
void waitForFramework();
// Returns once the packets sent before the call have crossed: every call socket (clients' and
// room services') read empty and what it read acted on by its owner, twice over (a packet the
// room relays is read again at the other member's socket), then the framework thread run as by
// waitForFramework. Never from the framework thread or a room service's.
void waitForPacketsToCross();
} // namespace conference::testing
