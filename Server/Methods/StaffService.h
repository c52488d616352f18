#pragma once

#include "CallService.h"
#include "LumoraServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lumora {

class MessageService;

// The staff's programs reach the server as clients, like the app (names and values in
// LumoraWire.h, wire::staff):
//   lumora.staff.login          {"role": "service" | "desk", "key"} -> {"uid", "session_id",
//                               "http_base" (where the server's files are served)}:
//                               a session of the customer-service member or of the interpreters'
//                               desk, for the key of the config's "staff" key file (no file, or
//                               another key: 1004). With it the program signs in on the messaging
//                               channel and hears what is pushed to that member.
//   customer.service.msg.send   {"to": a visitor's uid, "content": JSON text} -> {"msgid",
//                               "recordid", "time"}: the service writes to a visitor (stored,
//                               pushed as the service's message). Only the service member.
//   translate.Desk.Call.report  {"record_id", "state": "ringing" | "refuse" | "busy"} -> {}: the
//                               desk tells how a call that rang there goes (CallService::ringing,
//                               refuse, busy; a record that is no running call: 1005). Only the desk.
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

    LumoraServer &m_server;
    MessageService &m_messages;
    CallService &m_calls;
    QByteArray m_key;
    std::shared_ptr<InterpreterDesk> m_desk;
};

} // namespace lumora
