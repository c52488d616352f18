#pragma once

#include "LumoraServer.h"

namespace lumora {

class CallService;

// Intermediate numbers, so that neither side sees the other's own number:
//   vhx.VirtualPhone.callPhone  {"connect_uid": a contact's id} -> {"middleNumber": digits}
// Contacts are the customer-service member and the interpreters; any other id: 1005. The
// number is the same for one caller and contact.
class VirtualPhoneService {
public:
    VirtualPhoneService(LumoraServer &server, CallService &calls, qint64 serviceUid);
    ~VirtualPhoneService();
    VirtualPhoneService(const VirtualPhoneService &) = delete;
    VirtualPhoneService &operator=(const VirtualPhoneService &) = delete;

    static QString middleNumber(qint64 callerUid, qint64 contactId);

private:
    ServerReply callPhone(const ServerRequest &request);

    LumoraServer &m_server;
    CallService &m_calls;
    const qint64 m_serviceUid;
};

} // namespace lumora
