#pragma once

#include "LumoraServer.h"
#include "ServiceStores.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace lumora {

class UserService;

// Calls with interpreters (interpreters and call records kept in a CallStore):
//   translate.User.Call.getCallRecordList {"current": page from 1, "rowCount": rows per page
//                                 (at most 50)} -> {"list": [record], "total": count}: the
//                                 caller's finished calls, newest first. A value that is not a
//                                 number of at least 1: 1001.
//   translate.User.Call.callInterpreter   {"from", "to", "keep_call": "0" | "1",
//                                 "interpreter_id" (optional)} -> the verdict, a successful reply
//                                 with "error_type" (lumora::wire::callverdict):
//                                 3 a pair other than "CN" -> "TH" (message says why);
//                                 1 no balance (message says why);
//                                 2 fewer minutes left than the low-balance threshold and
//                                   "keep_call" not "1": {"balance": yuan text, "minute": text};
//                                 0 granted: {"record_id", "room_id" (a 32-bit number), "service"
//                                   (the media service's address)}, all text; a started call.
// Record: {"record_id", "interpreter_id", "nickname", "profile_photo" (address or ""),
// "create_time" (seconds since 1970), "total_charge" (yuan), "duration" (words in the caller's
// language, such as "12分30秒")}, all text.
class CallService {
public:
    static constexpr qint64 kMaxRowCount = 50;

    using Interpreter = InterpreterRecord;
    using CallRecord = CallRecordRow;
    // A scripted verdict: a reply given instead of the server's own; none: the server decides.
    using VerdictScript = std::function<std::optional<ServerReply>(const ServerRequest &request)>;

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

    void setVerdictScript(VerdictScript script);
    void setSettings(const CallSettings &settings);
    CallSettings settings() const;
    QString mediaService() const;

private:
    ServerReply getCallRecordList(const ServerRequest &request);
    ServerReply callInterpreter(const ServerRequest &request);

    LumoraServer &m_server;
    CallStore &m_store;
    UserService &m_users;
    mutable std::mutex m_mutex;
    CallSettings m_settings;
    VerdictScript m_verdictScript;
};

} // namespace lumora
