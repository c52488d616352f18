#pragma once

#include "CallService.h"
#include "LumoraServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace lumora {

class MessageService;

// The staff's programs reach the server as clients, like the app (names and values in
// LumoraWire.h, wire::staff):
//   lumora.staff.login          {"role": "service" | "desk", "key"} -> {"uid", "session_id",
//                               "http_base" (where the server's files are served)}:
//                               a session of the customer-service member or of the interpreters'
//                               desk, for the key of the config's "staff" key file (no file, a
//                               file others may read, or another key: 1004). With it the program
//                               signs in on the messaging channel and hears what is pushed to
//                               that member. After a wrong key the address's next key is looked
//                               at only 1 s later, the wait doubling with each wrong key up to
//                               5 min (before then: 1003, "频繁"); refusals are logged once a
//                               minute per address.
//   customer.service.msg.send   {"to": a visitor's uid, "content": JSON text, "pro_msg_id"
//                               (optional, at most 128)} -> {"msgid", "recordid", "time"}: the
//                               service writes to a visitor (stored, pushed as the service's
//                               message; with "pro_msg_id" once: sent again, the one stored is
//                               answered). Only the service member.
//   translate.Desk.Call.report  {"record_id", "state": "ringing" | "refuse" | "busy"} -> {}: the
//                               desk tells how a call that rang there goes (CallService::ringing,
//                               refuse, busy; a record that is no running call: 1005). Only the desk.
// At a visitor's messaging sign-in, while the service is signed in and has never written to that
// visitor, the service hears of it (wire::staff::kEventVisitor), so that it may greet a new user.
// It is the call service's interpreter desk: a granted call, its turn to voice and its end are
// pushed to the desk while the desk is signed in (wire::staff events); when none is, a call rings
// nowhere and ends as it would with no desk. The desk answers a ring by joining the room with the
// service string of the push, and hangs up by leaving it.
class StaffService {
public:
    // Reads the key file now (its text, blanks around it dropped; under 16 characters: no key).
    StaffService(LumoraServer &server, MessageService &messages, CallService &calls, const QString &keyFile);
    ~StaffService(); // unregisters the methods; the desk stays the call service's until replaced
    StaffService(const StaffService &) = delete;
    StaffService &operator=(const StaffService &) = delete;

    bool hasKey() const { return !m_key.isEmpty(); }
    // The desk the call service rings (installed by the constructor).
    std::shared_ptr<InterpreterDesk> desk() const { return m_desk; }

private:
    class Desk;
    ServerReply login(const ServerRequest &request);
    ServerReply serviceSend(const ServerRequest &request);
    ServerReply deskReport(const ServerRequest &request);
    void visitorSignedIn(qint64 uid); // a sign-in observer: on a worker
    // Under m_triesMutex.
    void noteRefusal(const QString &address, const QString &role, const char *why, qint64 now);

    LumoraServer &m_server;
    MessageService &m_messages;
    CallService &m_calls;
    QByteArray m_key;
    std::shared_ptr<InterpreterDesk> m_desk;
    // The wrong keys of each address that gave one (by address, under m_triesMutex).
    struct Tries {
        int wrong = 0;
        qint64 nextTryMs = 0;
        qint64 loggedMs = 0;
        qint64 unlogged = 0;
    };
    std::mutex m_triesMutex;
    QHash<QString, Tries> m_tries;
    struct Alive {
        explicit Alive(StaffService *s) : service(s) {}
        std::mutex mutex;
        StaffService *service;
    };
    const std::shared_ptr<Alive> m_alive;
    int m_signInObserver = 0;
};

} // namespace lumora
