#pragma once

#include "LumoraServer.h"
#include "StoreFactory.h"

#include <memory>

namespace lumora {

class CallService;
class ComplaintService;
class FeedbackService;
class FileVariantService;
class LogPullService;
class LoginService;
class MessageService;
class PayGateway;
class PayService;
class SendLimits;
class ServiceDatabase;
class StaffService;
class StaticMapService;
class MapPlaceService;
class UserService;
class VersionService;
class VirtualPhoneService;
class WebPagesService;

// Every server method of the app on one server, set up from its config: chat, log pulls,
// users and sign-in, version check, calls, intermediate numbers, feedback, the web pages the
// app opens (agreements, privacy, account deletion), the static map and the files' sized
// variants over HTTP, top-up (orders, the payment service's stand-in, recharges), complaints about calls, and the staff's sign-in, messages and interpreters' desk. lumora-server makes one; tests make one on a
// TestServer and script its services; lumora-demo's seed step makes one on a server it does not start.
//
//   LumoraServer server(config);
//   ServerMethods methods(server); // registers the methods
//   server.start();
//   methods.start();               // the server's pictures, once the server runs
class ServerMethods {
public:
    static constexpr qint64 kServiceUid = wire::staff::kServiceUid; // the customer-service member

    // Registers the methods; when the server already runs, start() follows at once.
    explicit ServerMethods(LumoraServer &server);
    ~ServerMethods();
    ServerMethods(const ServerMethods &) = delete;
    ServerMethods &operator=(const ServerMethods &) = delete;

    // Writes the server's own pictures. False when the database cannot be used.
    bool start();

    // The server's stores' factory, for stores of a caller's own (the demo's seed step).
    StoreFactory &storage() { return m_server.storage(); }
    // The SQLite layer under them, for tests that speak SQL.
    ServiceDatabase &database() { return m_server.database(); }
    MessageService &messages() { return *m_messages; }
    LogPullService &logPulls() { return *m_logPulls; }
    UserService &users() { return *m_users; }
    LoginService &login() { return *m_login; }
    VersionService &version() { return *m_version; }
    CallService &calls() { return *m_calls; }
    VirtualPhoneService &virtualPhone() { return *m_virtualPhone; }
    FeedbackService &feedback() { return *m_feedback; }
    WebPagesService &webPages() { return *m_webPages; }
    StaticMapService &staticMap() { return *m_staticMap; }
    MapPlaceService &mapPlaces() { return *m_mapPlaces; }
    FileVariantService &fileVariants() { return *m_fileVariants; }
    PayService &pay() { return *m_pay; }
    // The payment service's stand-in; null unless the config enables the demo wallet.
    PayGateway *payGateway() { return m_payGateway.get(); }
    ComplaintService &complaints() { return *m_complaints; }
    StaffService &staff() { return *m_staff; }

private:
    LumoraServer &m_server;
    // The services' stores, from the server's StoreFactory: made before the services and gone
    // after them.
    ServiceStoreSet m_stores;
    std::unique_ptr<SendLimits> m_sendLimits; // before the messages, which ask it
    std::unique_ptr<MessageService> m_messages;
    std::unique_ptr<LogPullService> m_logPulls;
    std::unique_ptr<UserService> m_users;
    std::unique_ptr<LoginService> m_login;
    std::unique_ptr<VersionService> m_version;
    std::unique_ptr<CallService> m_calls;
    std::unique_ptr<VirtualPhoneService> m_virtualPhone;
    std::unique_ptr<FeedbackService> m_feedback;
    std::unique_ptr<WebPagesService> m_webPages;
    std::unique_ptr<StaticMapService> m_staticMap;
    std::unique_ptr<MapPlaceService> m_mapPlaces;
    std::unique_ptr<FileVariantService> m_fileVariants;
    std::unique_ptr<PayService> m_pay;
    std::unique_ptr<PayGateway> m_payGateway;
    std::unique_ptr<ComplaintService> m_complaints;
    std::unique_ptr<StaffService> m_staff; // also the call service's interpreter desk
};

} // namespace lumora
