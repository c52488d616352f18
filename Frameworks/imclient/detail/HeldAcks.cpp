#include "HeldAcks.h"

#include "TestHooks.h"

#include <cstring>

namespace imclient::detail {

namespace {
struct Hold {
    ENetHost *host = nullptr; // in a service call on this thread
    size_t peerCount = 0;     // the count set aside while it is zero
    bool zeroed = false;
    bool held = false; // the last service call kept acknowledgements back
};
thread_local Hold t_hold;

enet_uint16 peerIdOf(const ENetHost *host)
{
    enet_uint16 field = 0;
    std::memcpy(&field, host->receivedData, sizeof field);
    return ENET_NET_TO_HOST_16(field) & enet_uint16(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
}

// The field's value is a constant: the callback is wanted for when ENet calls it, and what a
// packet carries is authenticated by the session's cipher (ENet's CRC-32 cost more than the
// hop's own work).
enet_uint32 ENET_CALLBACK checksum(const ENetBuffer *buffers, size_t count)
{
    const enet_uint32 sum = testing::kDatagramChecksum;
    // A received datagram is checked as one buffer over the host's receive buffer; a datagram
    // being sent is never.
    ENetHost *host = t_hold.host;
    if (host && !t_hold.zeroed && count == 1 && buffers->data == host->receivedData
        && host->receivedDataLength >= sizeof(enet_uint16) && peerIdOf(host) != ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        t_hold.peerCount = host->peerCount;
        host->peerCount = 0;
        t_hold.zeroed = true;
        t_hold.held = true;
    }
    return sum;
}

int ENET_CALLBACK intercept(ENetHost *host, ENetEvent *)
{
    restorePeerCount(host);
    return 0;
}
} // namespace

void useHeldAcknowledgements(ENetHost *host)
{
    host->checksum = checksum;
    host->intercept = intercept;
}

void restorePeerCount(ENetHost *host)
{
    if (t_hold.zeroed && t_hold.host == host) {
        host->peerCount = t_hold.peerCount;
        t_hold.zeroed = false;
    }
}

int serviceHoldingAcknowledgements(ENetHost *host, ENetEvent *event)
{
    t_hold.host = host;
    t_hold.held = false; // this call's first sending pass sends what an earlier call kept
    const int result = enet_host_service(host, event, 0);
    restorePeerCount(host);
    t_hold.host = nullptr;
    return result;
}

bool acknowledgementsHeld() { return t_hold.held; }

void flushHeldAcknowledgements(ENetHost *host)
{
    if (!t_hold.held)
        return;
    t_hold.held = false;
    enet_host_flush(host);
}

} // namespace imclient::detail
