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
// Server-requested log upload.
inline constexpr char kLogReport[] = "msg.member.log.report";
// App version check (no session).
inline constexpr char kGetVersion[] = "translate.Basic.getVersion";
// Sign-in by mobile number and SMS code (no session).
inline constexpr char kSmsCode[] = "translate.User.Login.smsCode";
inline constexpr char kMobileLogin[] = "translate.User.Login.mobileLogin";
// The signed-in user's profile.
inline constexpr char kGetUserInfo[] = "translate.User.User.getUserInfo";
inline constexpr char kSetUserInfo[] = "translate.User.User.setUserInfo";
// Feedback.
inline constexpr char kAddFeedback[] = "user.user.addFeedback";
// Calls with interpreters.
inline constexpr char kGetCallRecordList[] = "translate.User.Call.getCallRecordList";
inline constexpr char kCallInterpreter[] = "translate.User.Call.callInterpreter";
// An intermediate number for dialling a contact.
inline constexpr char kCallPhone[] = "vhx.VirtualPhone.callPhone";
} // namespace method

// Reply codes ("code" of a reply envelope) that lumora-server gives besides 0. The request
// channel withholds the completion for 10002, 100010, 110105 and 110111; every code below
// reaches the caller with the reply's message.
namespace reply {
inline constexpr long long kBadParameter = 1001;   // a body value is missing or malformed
inline constexpr long long kRecallRefused = 1002;  // not the caller's message, or too late
inline constexpr long long kTooFrequent = 1003;    // sign-in codes asked for too often; the message holds "频繁"
inline constexpr long long kCodeInvalid = 1004;    // a sign-in code that is wrong, used, expired or dead
inline constexpr long long kNotFound = 1005;       // no such user, interpreter, contact or message
inline constexpr long long kServerFailure = 1500;  // the server could not read or write its data
} // namespace reply

// "error_type" of a successful "translate.User.Call.callInterpreter" reply: the server's verdict.
namespace callverdict {
inline constexpr int kGranted = 0;     // with "record_id", "room_id", "service"
inline constexpr int kNoBalance = 1;   // a recharge is needed; the message says why
inline constexpr int kLowBalance = 2;  // with "balance" and "minute"; "keep_call" "1" calls anyway
inline constexpr int kUnsupported = 3; // refused for another reason (language pair); the message says why
} // namespace callverdict

} // namespace lumora::wire
