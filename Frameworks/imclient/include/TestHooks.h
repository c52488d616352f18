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
} // namespace imclient::testing
