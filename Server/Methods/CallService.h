#pragma once

#include "LumoraServer.h"
#include "ServiceStores.h"

#include <QList>
#include <QString>

#include <platform/DispatchQueue.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace lumora {

class UserService;

// The interpreters' side of calls: where a granted call rings. The call service calls it on its
// own thread ("lumora.calls"), which it must not block; it answers through CallService::ringing(),
// refuse() and busy() (any thread), by joining the call's room with the service string it was
// given (the answer), and by leaving the room (a hang-up).
class InterpreterDesk {
public:
    struct Ring {
        qint64 recordId = 0;
        quint32 room = 0;
        qint64 interpreterId = 0; // the interpreter's uid in the room
        qint64 callerUid = 0;
        bool video = false;
        QString service; // the interpreter's service string: it holds a ticket, never logged
    };
    virtual ~InterpreterDesk() = default;
    // A call was granted: the interpreter's side is to ring. The caller's client may not be in
    // the room yet; what the side does meanwhile reaches the caller once it is.
    virtual void ring(const Ring &ring) = 0;
    // The caller switched the call to voice.
    virtual void switchedToVoice(qint64 recordId) = 0;
    // The call ended, however it ended; nothing more of it follows.
    virtual void ended(qint64 recordId) = 0;
};

// Calls with interpreters (interpreters and call records kept in a CallStore):
//   translate.User.Call.getCallRecordList {"current": page from 1, "rowCount": rows per page
//                                 (at most 50)} -> {"list": [record], "total": count}: the
//                                 caller's finished calls, newest first. A value that is not a
//                                 number of at least 1: 1001. Optional: "interpreter_id" (only
//                                 that interpreter's calls; not a number of at least 1: 1001) and
//                                 "is_complaint" "1" (only calls without a complaint yet).
//   translate.User.Call.callInterpreter   {"from", "to", "keep_call": "0" | "1",
//                                 "interpreter_id" (optional)} -> the verdict, a successful reply
//                                 with "error_type" (lumora::wire::callverdict):
//                                 3 a pair other than "CN" -> "TH" (message says why);
//                                 1 no balance (message says why);
//                                 2 fewer minutes left than the low-balance threshold and
//                                   "keep_call" not "1": {"balance": yuan text, "minute": text};
//                                 3 also when the named interpreter is in a call, or none is free;
//                                 0 granted: {"record_id", "room_id" (a 32-bit number), "service"
//                                   (the caller's service string for the room)}, all text; a
//                                   running call (below).
//   translate.Msg.sendRequestVideo        {"record_id", "handletype": "3" | "5" | "15"} -> {}:
//                                 3 and 5 end the call and close its room (a call that had
//                                 ended already: ok); 15 switches it to voice and tells the
//                                 interpreter's side. The caller is the session's user, never a
//                                 body value: a record of someone else is refused (1005), as an
//                                 unknown one; other handletypes: 1001.
// A running call: the caller comes from the session; the interpreter is the one named, else the
// first not in a call. Its room (RoomService::openRoom, room number from the record id) has the
// caller and the interpreter as members. The interpreter's side rings as the call is granted
// (InterpreterDesk), while the caller's screen opens and joins. The caller hears of it by pushes
// (code 1, content type 210, every value text, "record_id" always), sent only once the caller's
// client is in the room, since the app listens for them from its call screen: what came before is
// held and sent then, in order, and a refusal or busy report from before ends the call then.
// Pushes: 1 the interpreter's side rings; 2 answered (the interpreter joined),
// with "user_id", "profile_photo", "nickname"; 3 refused; 6 busy; 5 the interpreter hung up;
// 17 once, when the balance covers fewer minutes than warningMinutes, with "balance" (yuan) and
// "minute"; 18 when the balance cannot pay the next started minute (the room closes
// usedUpGraceSeconds later, so the app ends the call first). The call ends once, by whichever
// comes first: the caller's request, a push that ends it, a member leaving (a member that went
// silent: no push, the app's call client reports it), the room closing or expiring unanswered.
// It is then billed through finishCall: the length from the room's connection to the end, cut
// at the last minute the balance paid for, so no call drives the balance below zero. Once both
// are in the room the media link must come up within mediaSeconds, else the call ends. A call
// that held its interpreter and never had media through its caller (never joined; or hung up,
// left or called again before the link came up, before the answer too unless it had waited
// waitedForAnswerSeconds, or kept the link from coming up) counts against the caller:
// once such calls held interpreters longer than missedCallFreeSeconds in all, the account waits
// before its next grant (verdict 3), longer after each (CallSettings::missedCallWaitSeconds), so
// a few accounts cannot keep every interpreter busy. While connected, the room's record (link up at, last up at) is stored every
// few seconds; a call the server was stopped in the middle of is billed from it at the next start.
// Record: {"record_id", "interpreter_id", "nickname", "profile_photo" (address or ""),
// "create_time" (seconds since 1970), "total_charge" (yuan), "duration" (words in the caller's
// language, such as "12分30秒")}, all text.
class CallService {
public:
    static constexpr qint64 kMaxRowCount = 50;

    // A call's length in words of the language, such as "12分30秒".
    static QString durationText(qint64 seconds, int language);

    using Interpreter = InterpreterRecord;
    using CallRecord = CallRecordRow;

    // The store stays the caller's.
    CallService(LumoraServer &server, CallStore &store, UserService &users, CallSettings settings);
    ~CallService();
    CallService(const CallService &) = delete;
    CallService &operator=(const CallService &) = delete;

    // With id 0 the next free id from 50001 is taken.
    std::optional<Interpreter> addInterpreter(const QString &nickname, const QString &photo = QString(), qint64 id = 0);
    std::optional<Interpreter> interpreter(qint64 id) const;
    QList<Interpreter> interpreters() const;

    // Stores a record as given (recordId 0: the next id); tests and demo data use it.
    std::optional<CallRecord> addRecord(const CallRecord &record);
    std::optional<CallRecord> record(qint64 recordId) const;
    QList<CallRecord> records(qint64 uid) const; // newest first, finished or not
    // Ends a started call: the interpreter who took it, its length, and its charge (every
    // started minute at the price per minute), which is taken from the user's balance.
    std::optional<CallRecord> finishCall(qint64 recordId, qint64 interpreterId, qint64 durationSeconds);

    void setSettings(const CallSettings &settings);
    CallSettings settings() const;

    // Where granted calls ring; null: nowhere (a call then ends when the caller gives up or
    // its room expires). Any thread.
    void setInterpreterDesk(std::shared_ptr<InterpreterDesk> desk);
    // The interpreter's side reports on a running call (any thread); false when the record is
    // no running call (or one already ending). ringing: the caller hears 1 (once); refuse and
    // busy: 3 and 6, and the call ends (once the caller is in the room).
    bool ringing(qint64 recordId);
    bool refuse(qint64 recordId);
    bool busy(qint64 recordId);

    // A running call as the service holds it (tests, diagnostics).
    struct RunningCall {
        qint64 recordId = 0;
        qint64 uid = 0;
        qint64 interpreterId = 0;
        quint32 room = 0;
        bool video = false;
        bool answered = false;
        bool connected = false;
        bool usedUp = false; // 18 went out; the room closes after the grace period
        bool warned = false; // 17 went out
        int heldPushes = 0;  // waiting for the caller's client to be in the room
        bool ending = false; // the interpreter's side ended it; it ends once the caller is in
    };
    std::optional<RunningCall> runningCall(qint64 recordId) const;
    QList<RunningCall> runningCalls() const;

private:
    struct Live;
    ServerReply getCallRecordList(const ServerRequest &request);
    ServerReply callInterpreter(const ServerRequest &request);
    ServerReply sendRequestVideo(const ServerRequest &request);
    bool endedByInterpreter(qint64 recordId, qint64 pushHandle, const char *why);
    // On the calls' queue.
    Live *liveOfRoom(quint32 room);
    void ring(qint64 recordId);
    // A push of the call to its caller, held until the caller's client is in the room.
    void tellCaller(Live &call, qint64 handletype, QJsonObject values = {});
    // byCaller: the caller's own doing (a hang-up, leaving, another call, no media link).
    void endCall(qint64 recordId, qint64 pushHandle, const char *why, bool byCaller = false);
    void awaitMedia(Live &call);
    void noteProgress(const Live &call);
    void countMissed(qint64 uid, qint64 heldMs);
    void billUnfinished(); // at construction
    void checkBalance(qint64 recordId);
    void pushEvent(qint64 uid, qint64 recordId, qint64 handle, QJsonObject values = {});
    static RunningCall snapshot(const Live &call);
    void onJoined(quint32 room, qint64 uid);
    void onConnected(quint32 room);
    void onLeft(quint32 room, qint64 uid, bool bye);

    LumoraServer &m_server;
    CallStore &m_store;
    UserService &m_users;
    mutable std::mutex m_mutex;
    CallSettings m_settings;
    std::shared_ptr<InterpreterDesk> m_desk;
    // The running calls, owned by this queue's thread; request handlers and the room hooks hand
    // their work to it.
    std::unique_ptr<platform::SerialQueue> m_queue;
    std::map<qint64, std::unique_ptr<Live>> m_live; // by record id
    std::set<qint64> m_reserved;                     // interpreters chosen for calls being opened
    std::set<qint64> m_openingCallers;               // callers whose call is being opened
    // Accounts whose calls held an interpreter without media (CallSettings::missedCallWaitSeconds).
    struct Missed {
        qint64 heldMs = 0;      // interpreters held by such calls, in all
        int over = 0;           // such calls past missedCallFreeSeconds
        qint64 lastMs = 0;
        qint64 notBeforeMs = 0; // no call is granted before
    };
    std::unordered_map<qint64, Missed> m_missed;
};

} // namespace lumora
