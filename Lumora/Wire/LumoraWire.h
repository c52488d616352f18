#pragma once

#include <QtGlobal>

// The values the app and lumora-server both speak, defined once: server method names, the codes
// of pushed envelopes, refresh events and call signalling, and the reply codes the request
// channel treats specially. Header only; included by the app and by the server.
//
// The transport's own values are imclient's, shared by both sides through its public headers:
// the messaging channel's states are IMClient::State, the upload finish codes are
// FileClient::FinishCode.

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
} // namespace method

// The "code" of a pushed envelope (and of a sync page's entries).
namespace push {
inline constexpr qint64 kRefresh = 1; // a refresh event: its content's "type" says which
inline constexpr qint64 kNotice = 2;  // a notice
inline constexpr qint64 kChat = 5;    // a chat message
inline constexpr qint64 kLogPull = 7; // the server asks for the app's log files
} // namespace push

// The "type" of a refresh event's content.
namespace refresh {
inline constexpr qint64 kCommand = 1;          // "command" with a "page" to reload
inline constexpr qint64 kRecall = 120;         // a chat message was recalled
inline constexpr qint64 kCallSignalling = 210; // "handletype" says what happened to a call
} // namespace refresh

// The pages of a refresh command whose reload is the signed-in user's information.
namespace command {
inline constexpr qint64 kUserInfoPage = 1;
inline constexpr qint64 kUserInfoOtherPage = 2;
} // namespace command

// The "handletype" of call signalling, in both directions.
namespace handle {
inline constexpr qint64 kDelivered = 1;        // the call request reached the interpreter
inline constexpr qint64 kAccepted = 2;         // the interpreter took the call
inline constexpr qint64 kHungUp = 3;           // hung up (connected) or refused (not connected)
inline constexpr qint64 kEnded = 4;            // the call was ended
inline constexpr qint64 kClosed = 5;           // the peer closed the call
inline constexpr qint64 kBusy = 6;             // the peer is busy
inline constexpr qint64 kHandledElsewhere = 7; // handled on another device of the peer
inline constexpr qint64 kSwitchedToVoice = 15; // the call turned to voice
inline constexpr qint64 kFeeWarning = 17;      // balance and remaining minutes
inline constexpr qint64 kBalanceUsedUp = 18;   // the server ended the call
} // namespace handle

// Reply "code"s of the request channel's envelope.
namespace reply {
inline constexpr qint64 kOk = 0;
// Four codes end the caller's wait without a completion: the session is over, and a forced
// sign-out (or nothing) follows.
inline constexpr qint64 kSignedOut = 10002;         // also the HTTP API's forced sign-out
inline constexpr qint64 kSessionInvalid = 100010;   // forced sign-out
inline constexpr qint64 kSessionSuperseded = 110105;
inline constexpr qint64 kSignedInElsewhere = 110111; // forced sign-out
inline constexpr qint64 kWithoutCompletion[] = {kSignedOut, kSessionInvalid, kSessionSuperseded, kSignedInElsewhere};
inline constexpr qint64 kForcedSignOut[] = {kSessionInvalid, kSignedInElsewhere};
} // namespace reply

} // namespace lumora::wire
