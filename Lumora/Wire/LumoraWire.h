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
// A running call's signalling from the caller: hang-up ("handletype" 3 or 5) and switch to
// voice (15), for the call's "record_id".
inline constexpr char kSendRequestVideo[] = "translate.Msg.sendRequestVideo";
} // namespace method

// The "code" of a pushed envelope (and of a sync page's entries).
// The store pages the received-file screen's guide opens (store ids 548984223, a file manager,
// and 649649718, an unpacking tool), as the store writes them; the server's stand-in store
// answers them.
namespace store {
inline constexpr char kFileManagerPath[] = "/cn/app/%E6%96%87%E4%BB%B6%E5%85%A8%E8%83%BD%E7%8E%8B-%E9%9A%90%E7%A7%81%E6%96%87%E4%BB%B6"
                                           "%E7%AE%A1%E7%90%86%E5%99%A8/id548984223";
inline constexpr char kUnzipToolPath[] = "/cn/app/unzip-tool-zip-rar-un7z/id649649718";
inline constexpr char kQuery[] = "l=en&mt=8";
} // namespace store

namespace push {
inline constexpr qint64 kRefresh = 1; // a refresh event: its content's "type" says which
inline constexpr qint64 kNotice = 2;  // a notice
inline constexpr qint64 kChat = 5;    // a chat message
inline constexpr qint64 kLogPull = 7; // the server asks for the app's log files
} // namespace push

// Remote notifications: lumora-server is this machine's push service. The push engine keeps a
// connection of its own to the server (not the messaging channel's) and signs in on it with
// {kSignInKey: its device identifier, kLanguageKey: 0 Chinese, 1 English, 2 Thai}. The server
// knows a device by its token, SHA-256 of kTokenPrefix and the identifier, which the messaging
// sign-in carries ("push" -> "token", lowercase hex); it sends a device the notifications of
// the user signed in with that token while that user's session lives.
namespace devicepush {
inline constexpr char kSignInKey[] = "push_device";
inline constexpr char kLanguageKey[] = "language";
inline constexpr char kTokenPrefix[] = "lumora-push-token\n";
inline constexpr int kTokenBytes = 32;
// A payload's compact JSON at most (the phone's push service takes no more); an alert's title
// and body are cut to fit before that.
inline constexpr int kMaxPayloadBytes = 4096;
inline constexpr int kMaxTitleChars = 64;
inline constexpr int kMaxBodyChars = 512;
// Notifications kept for a device that is not connected, newest last; older ones go.
inline constexpr int kMaxWaitingPerDevice = 8;
// The screen a notification of the conversations opens (a route's "page").
inline constexpr char kConversationListPage[] = "KVChatListController";
// A notice older than this (seconds) when sent is history being filled in, not news: it is not
// notified.
inline constexpr qint64 kNoticeNewsSeconds = 300;
} // namespace devicepush

// The "type" of a refresh event's content.
namespace refresh {
inline constexpr qint64 kCommand = 1;          // "command" with a "page" to reload
inline constexpr qint64 kRecall = 120;         // a chat message was recalled
inline constexpr qint64 kCallSignalling = 210; // "handletype" says what happened to a call
inline constexpr qint64 kDeskEvent = 211;       // to the interpreters' desk: a call rang, turned to voice or ended
inline constexpr qint64 kServiceEvent = 212;    // to the customer service: a visitor it never wrote to signed in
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
// Refusals of lumora-server's methods; each reaches the caller with a message to show.
inline constexpr qint64 kBadParameter = 1001;  // a body value is missing or malformed
inline constexpr qint64 kRecallRefused = 1002; // not the caller's message, or too late
inline constexpr qint64 kTooFrequent = 1003;   // sign-in codes, or chat messages, sent too often; the message holds "频繁"
inline constexpr qint64 kCodeInvalid = 1004;   // a sign-in code that is wrong, used, expired or dead
inline constexpr qint64 kNotFound = 1005;      // no such user, interpreter, contact or message
inline constexpr qint64 kMessageTooLarge = 1006; // a chat message above the server's size limit
inline constexpr qint64 kServerFailure = 1500; // the server could not read or write its data
} // namespace reply

// The staff's programs, clients of the server like the app: the customer service, which answers
// the visitors' chats, and the interpreters' desk, where granted calls ring. They sign in with
// the server's staff key (config "staff") and then use the messaging channel as a user does.
namespace staff {
inline constexpr char kLogin[] = "lumora.staff.login";              // {"role", "key"} -> {"uid", "session_id", "http_base"}
inline constexpr char kServiceSend[] = "customer.service.msg.send"; // {"to", "content", "pro_msg_id"?} -> {"msgid", "recordid", "time"}
inline constexpr char kDeskReport[] = "translate.Desk.Call.report"; // {"record_id", "state"} -> {}
inline constexpr char kRoleService[] = "service";
inline constexpr char kRoleDesk[] = "desk";
inline constexpr qint64 kServiceUid = 10000; // the customer-service member
inline constexpr qint64 kDeskUid = 10001;    // the interpreters' desk
// "state" of a desk report.
inline constexpr char kRinging[] = "ringing";
inline constexpr char kRefused[] = "refuse";
inline constexpr char kBusy[] = "busy";
// A desk event, pushed to the desk (code push::kRefresh, content type refresh::kDeskEvent), every
// value text: "event", "record_id", and with a ring "room", "interpreter_id", "caller_uid",
// "video" ("0"/"1") and "service" (the interpreter's service string for the room).
inline constexpr char kEventRing[] = "ring";
inline constexpr char kEventVoice[] = "voice";
inline constexpr char kEventEnded[] = "ended";
// A service event, pushed to the customer service (code push::kRefresh, content type
// refresh::kServiceEvent), every value text: "event" and "uid", the visitor's. Sent at a visitor's
// messaging sign-in while the service has never written to that visitor.
inline constexpr char kEventVisitor[] = "visitor";
} // namespace staff

// "error_type" of a successful "translate.User.Call.callInterpreter" reply: the server's verdict.
namespace callverdict {
inline constexpr qint64 kGranted = 0;     // with "record_id", "room_id", "service"
inline constexpr qint64 kNoBalance = 1;   // a recharge is needed; the message says why
inline constexpr qint64 kLowBalance = 2;  // with "balance" and "minute"; "keep_call" "1" calls anyway
inline constexpr qint64 kUnsupported = 3; // refused for another reason (language pair); the message says why
} // namespace callverdict

// The static map picture of the map service: the path and its query keys, in the order they
// are sent (the server reads them by name).
namespace staticmap {
inline constexpr char kPath[] = "/staticimage/v2";
inline constexpr char kAk[] = "ak";
inline constexpr char kMcode[] = "mcode";
inline constexpr char kCenter[] = "center"; // "<longitude>,<latitude>", six decimals each
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr char kZoom[] = "zoom";
} // namespace staticmap

// Top-up: the order the app pays, its confirmation and the user's recharges.
namespace method {
inline constexpr char kCreateAppPayOrder[] = "translate.User.UserPay.createAppPayOrder";
inline constexpr char kQueryAppPayOrder[] = "translate.User.UserPay.queryAppPayOrder";
inline constexpr char kUserRechargeList[] = "translate.User.UserPay.userRechargeList";
} // namespace method

// Payments: the signed order string the server makes, the payment service's stand-in on the
// server's HTTP side that the wallet pays at, and the wallet's answer codes.
namespace pay {
inline constexpr char kPayTypeWallet[] = "2"; // "pay_type" of an order paid through the wallet
// Members of an order string "k=v&k=v...&sign_type=ED25519&sign=..." (values percent-encoded);
// the signature covers every byte before "&sign=".
inline constexpr char kOrderNo[] = "out_trade_no";
inline constexpr char kAmount[] = "total_amount"; // yuan as text
inline constexpr char kNotifyUrl[] = "notify_url";
inline constexpr char kTimestamp[] = "timestamp"; // seconds since 1970
inline constexpr char kSignType[] = "sign_type";
inline constexpr char kSign[] = "sign"; // base64 of an Ed25519 signature
inline constexpr char kSignTypeValue[] = "ED25519";
// A notification adds these to the order number and amount; signed by the payment service.
inline constexpr char kTradeNo[] = "trade_no";
inline constexpr char kTradeStatus[] = "trade_status";
inline constexpr char kTradeSuccess[] = "TRADE_SUCCESS";
inline constexpr char kNotifyTime[] = "notify_time";
// HTTP paths: the wallet posts {"orderStr"} to the gateway; the service posts notifications.
inline constexpr char kGatewayPath[] = "/pay/gateway";
inline constexpr char kNotifyPath[] = "/pay/notify";
// The gateway's answer {"code", "trade_state", "msg"}: "code" kGatewayOk with "trade_state"
// kStatePaid (settled) or kStatePending (the notification has not settled it yet); any other
// code is a refusal whose "msg" says why.
inline constexpr char kGatewayOk[] = "10000";
inline constexpr char kGatewayRefused[] = "40004";
// "trade_state" of the gateway and of queryAppPayOrder.
inline constexpr char kStatePaid[] = "paid";
inline constexpr char kStateUnpaid[] = "unpaid";
inline constexpr char kStatePending[] = "pending";
// The wallet's "resultStatus".
inline constexpr int kResultPaid = 9000;
inline constexpr int kResultUnsettled = 8000;
inline constexpr int kResultRefused = 4000;
inline constexpr int kResultCancelled = 6001;
inline constexpr int kResultUnreachable = 6002;
inline constexpr int kResultUnknown = 6004;
} // namespace pay

// Complaints about past calls: one per call, filed by its caller, answered by the service.
namespace method {
inline constexpr char kUserCreateComplaint[] = "translate.User.User.userCreateComplaint";
inline constexpr char kUserComplaintCallRecordList[] = "translate.User.User.userComplaintCallRecordList";
} // namespace method

// A complaint's "complaint_state"; any value but kRefunded and kAnswered is shown as pending.
// "is_complaint" kWithoutComplaint on the call list keeps only calls without a complaint yet.
namespace complaint {
inline constexpr qint64 kPending = 0;
inline constexpr qint64 kRefunded = 2; // with "user_rate" (percent) and "user_rate_money" (yuan)
inline constexpr qint64 kAnswered = 3; // with "deal_note"
inline constexpr char kWithoutComplaint[] = "1";
inline constexpr int kContentMax = 2000; // UTF-16 units of a reason
} // namespace complaint

// The map service's searches, answered by lumora-server as JSON (UTF-8):
//   GET <reverse>?ak=&location=<lat>,<lng>[&radius=]  → {"status": 0, "result": {"address",
//       "country", "province", "city", "district", "street", "places": [place...]}}, the places
//       within the radius (metres), nearest first
//   GET <search>?ak=&query=&region=<city>[&scope=][&page_size=][&page_num=]  → {"status": 0,
//       "total", "places": [place...]}: the places of the city whose name or address holds the
//       query, one page
// place: {"name", "address", "lat", "lng", "distance"} (bd09ll; distance in metres, reverse only).
// "status" other than 0 comes with "message"; the HTTP status then tells the kind (400, 403).
namespace mapsearch {
inline constexpr char kReversePath[] = "/lumora/map/v1/reverse";
inline constexpr char kSearchPath[] = "/lumora/map/v1/search";
inline constexpr char kAk[] = "ak";
inline constexpr char kLocation[] = "location"; // "<latitude>,<longitude>", six decimals each
inline constexpr char kRadius[] = "radius";
inline constexpr char kQuery[] = "query";
inline constexpr char kRegion[] = "region";
inline constexpr char kScope[] = "scope";
inline constexpr char kPageSize[] = "page_size";
inline constexpr char kPageNum[] = "page_num";
inline constexpr char kStatus[] = "status";
inline constexpr char kMessage[] = "message";
inline constexpr char kResult[] = "result";
inline constexpr char kAddress[] = "address";
inline constexpr char kCountry[] = "country";
inline constexpr char kProvince[] = "province";
inline constexpr char kCity[] = "city";
inline constexpr char kDistrict[] = "district";
inline constexpr char kStreet[] = "street";
inline constexpr char kPlaces[] = "places";
inline constexpr char kTotal[] = "total";
inline constexpr char kName[] = "name";
inline constexpr char kLat[] = "lat";
inline constexpr char kLng[] = "lng";
inline constexpr char kDistance[] = "distance";
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusBadRequest = 2;  // a value missing or malformed
inline constexpr int kStatusKeyRefused = 101; // the access key is not the service's
inline constexpr int kMaxQueryLength = 64;    // UTF-16 units of a query or a region
inline constexpr int kMaxPageSize = 20;
inline constexpr int kDefaultRadius = 1000;   // metres
inline constexpr int kMaxRadius = 5000;
} // namespace mapsearch

} // namespace lumora::wire
