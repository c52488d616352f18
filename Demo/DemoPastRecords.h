#pragma once

#include <QtGlobal>

namespace lumora {

class ServerMethods;

// The demo user's past, written straight into the server's stores by the seed step (no order is
// paid and no balance moves: the demo balance stays as the demo data sets it). One thread.

// Three settled wallet recharges, days apart, without orders or credits.
bool addDemoRecharges(ServerMethods &methods, qint64 uid);
// Complaints in each state (pending, answered, refunded in part) about the user's older
// finished calls, the three newest left free; false when the user has fewer than six.
bool addDemoComplaints(ServerMethods &methods, qint64 uid);

} // namespace lumora
