#pragma once

// The values the app and lumora-server both speak, defined once: server method names, and
// (filled in as the code moves here) push codes, refresh types, reply codes and channel states.
// Header only; included by the app's network layer and by the server.

namespace lumora::wire {

// Server method names, as sent on the request channel.
namespace method {
// Chat messages.
inline constexpr char kSendMessage[] = "customer.visitor.msg.send";
inline constexpr char kMessageRead[] = "msg.member.msg.read";
inline constexpr char kMessageArrive[] = "msg.member.msg.arrive";
inline constexpr char kMessageArriveBatch[] = "msg.member.msg.arriveBatch";
inline constexpr char kMessageSync[] = "msg.member.msg.sync";
inline constexpr char kMessageRecord[] = "msg.member.msg.record";
inline constexpr char kMessageRecall[] = "msg.member.msg.recall";
// The signed-in user's profile and seller block.
inline constexpr char kGetUserInfo[] = "translate.User.User.getUserInfo";
// Whether the app version is still current (no session needed).
inline constexpr char kGetVersion[] = "translate.Basic.getVersion";
// An intermediate number to dial a contact through.
inline constexpr char kCallPhone[] = "vhx.VirtualPhone.callPhone";
// Server-requested log upload.
inline constexpr char kLogReport[] = "msg.member.log.report";
} // namespace method

} // namespace lumora::wire
