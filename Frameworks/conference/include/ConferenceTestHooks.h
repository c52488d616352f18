#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

class RTCP2pClient;

// For tests of the call link's defences and paths. Process-wide; empty function / false: off.
namespace conference::testing {
// Sees every sealed media packet a client is about to send (the sender's slot: 0 caller,
// 1 callee) and answers the packets to send instead: none, the same, a changed copy, several.
using OutgoingMediaHook = std::function<QList<QByteArray>(int slot, const QByteArray &packet)>;
void setOutgoingMediaHook(OutgoingMediaHook hook);
// Clients neither send to nor take from a peer directly: a firewall between the peers, so media
// goes through the relay.
void setDirectPathBlocked(bool blocked);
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
