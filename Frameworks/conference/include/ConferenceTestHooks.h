#pragma once

#include <QByteArray>
#include <QList>

#include <QString>

#include <atomic>
#include <chrono>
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
// The longest the waits below wait (real time): far beyond what a loaded machine takes, short of
// the test runner's time-out, so that a thread that never gets there fails the test with a
// reason instead of hanging it.
inline constexpr std::chrono::seconds kWaitBound{60};
// Returns true once the framework thread has run everything handed to it before the call (timers
// a clock step made due, packets already read); false, with the reason in `late` when given,
// once kWaitBound passed first. Never from the framework thread.
[[nodiscard]] bool waitForFramework(QString *late = nullptr);
// Returns true once the packets sent before the call have crossed: every call socket (clients'
// and room services') read empty and what it read acted on by its owner, twice over (a packet the
// room relays is read again at the other member's socket), then the framework thread run as by
// waitForFramework; false as waitForFramework, `late` naming the socket or thread that held it
// up. Never from the framework thread or a room service's.
[[nodiscard]] bool waitForPacketsToCross(QString *late = nullptr);
} // namespace conference::testing
