#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// For tests of the framework's defences: sees every encrypted packet a client is about to send
// (channel, sealed bytes) and answers the packets to send instead: none, the same, a changed
// copy, or several. Empty function: off.
namespace imclient::testing {
using OutgoingPacketHook = std::function<QList<QByteArray>(int channel, const QByteArray &sealed)>;
void setOutgoingPacketHook(OutgoingPacketHook hook);
// The same one step earlier, for tests of the server's defences: sees every frame a client is
// about to seal (channel, plain frame as the README describes it) and answers the frames to
// seal and send instead, so a test can speak to the server as a hostile client would.
using OutgoingFrameHook = std::function<QList<QByteArray>(int channel, const QByteArray &frame)>;
void setOutgoingFrameHook(OutgoingFrameHook hook);
// How long a framework loop without a socket sleeps when nothing is due before it turns anyway
// (1000 ms; 0 or less: back to that). Made long, it shows that a due time wakes the loop by
// itself, not the idle turn that would come anyway.
void setIdleTurnMs(int ms);
} // namespace imclient::testing
