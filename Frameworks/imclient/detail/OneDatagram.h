#pragma once

#include <enet/enet.h>

namespace imclient::detail {

// ENet's service call reads every datagram waiting, then sends what they call for (their
// acknowledgements), and only then hands out the first event: an answer made from that event
// leaves in a datagram of its own behind a lone acknowledgement, and the call ends with a read
// that finds nothing. A host's intercept that marks the event (markDatagramTaken) for a
// datagram it lets through ends the call as soon as ENet has handled that one datagram, before
// anything is sent. The events it brought are then taken with enet_host_check_events (no
// reading, no sending), and the acknowledgements leave with whatever is answered, at the next
// flush or service call. Whether more datagrams wait is left to the caller's own poll.
inline void markDatagramTaken(ENetEvent *event)
{
    // ENet ends its reading on any event set while it handles a datagram. No event of its own
    // is a reception without a packet; one it sets itself (a connection made or lost) replaces
    // the mark and ends the call the same way.
    if (event && event->type == ENET_EVENT_TYPE_NONE) {
        event->type = ENET_EVENT_TYPE_RECEIVE;
        event->peer = nullptr;
        event->packet = nullptr;
    }
}

inline bool isDatagramTakenMark(const ENetEvent &event)
{
    return event.type == ENET_EVENT_TYPE_RECEIVE && !event.packet;
}

} // namespace imclient::detail
