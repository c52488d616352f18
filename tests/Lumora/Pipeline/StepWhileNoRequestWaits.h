#pragma once

#include "KVUdpNetwork.h"

#include <TestSupport.h>

// A step of a test's manual clock at a look of a wait on the app and its server, taken only
// while no request waits for its reply. The server answers on the machine's time, the request's
// time-out runs on this clock: moved at every look (a thousand a second), the clock would pass
// the time-out before a busy server answered.
inline void stepWhileNoRequestWaits(const testsupport::ManualClock &clock, double seconds)
{
    if (KVUdpNetwork::shared().pendingCount() == 0)
        clock.advance(seconds);
}
