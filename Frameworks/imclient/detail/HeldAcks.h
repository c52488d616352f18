#pragma once

#include <enet/enet.h>

namespace imclient::detail {

// ENet acknowledges a datagram in the service call that receives it, before it hands over what
// the datagram carried. So the acknowledgement of a request leaves alone and wakes the client
// for nothing, the reply follows in a datagram of its own, and a client acknowledges a reply
// before it passes the reply on. These calls keep the acknowledgements of a service call back
// until the next call (or the flush), so a server's acknowledgement leaves with its reply, and a
// client hands a reply over before it acknowledges it.
//
// How: ENet's datagram checksum callback runs while ENet receives a datagram, after it found the
// datagram's peer and before it handles the commands; there the host's peer count is set to zero
// for the rest of the call, so the sending pass that follows the receiving one finds no peer to
// send to. The intercept callback (before each datagram) and the end of the call put it back.
// A connection attempt is left alone (ENet looks through the peers for a free slot). Both ends
// of a connection must use it: it adds ENet's checksum field to every datagram, holding
// testing::kDatagramChecksum.
//
// One host per thread at a time; every call on the host's thread, or under the lock its senders
// take.

// Once, right after the host is made. A host with an intercept callback of its own installs it
// after this and calls restorePeerCount first in it.
void useHeldAcknowledgements(ENetHost *host);
void restorePeerCount(ENetHost *host);
// enet_host_service(host, event, 0), the acknowledgements of what it receives kept back.
int serviceHoldingAcknowledgements(ENetHost *host, ENetEvent *event);
// Whether the last service call on this thread kept acknowledgements back (a later service
// call or flush sends them).
bool acknowledgementsHeld();
// After the last service call of a turn: sends what that call kept back.
void flushHeldAcknowledgements(ENetHost *host);

} // namespace imclient::detail
