/*
 * Builds the app's services on one server and hands them their stores, their parts of the config
 * and the services they depend on. The constructor follows those dependencies, and start then
 * publishes the server's own pictures, which needs open storage.
 */
#include "ServerMethods.h"

#include "CallService.h"
#include "ComplaintService.h"
#include "FeedbackService.h"
#include "FileVariantService.h"
#include "LogPullService.h"
#include "LoginService.h"
#include "MessageService.h"
#include "PayGateway.h"
#include "PayService.h"
#include "SendLimits.h"
#include "ServerPictures.h"
#include "ServiceDatabase.h"
#include "StaffService.h"
#include "StaticMapService.h"
#include "MapPlaceService.h"
#include "UserService.h"
#include "VersionService.h"
#include "VirtualPhoneService.h"
#include "WebPagesService.h"

namespace lumora {

ServerMethods::ServerMethods(LumoraServer &server)
    : m_server(server), m_stores(server.storage().makeServiceStores())
{
    const ServerConfig &config = server.config();
    m_messages = std::make_unique<MessageService>(server, kServiceUid, m_stores.messages.get());
    m_sendLimits = std::make_unique<SendLimits>(config.messages);
    // The gate keeps a bare pointer to the limits. That holds because m_sendLimits is declared
    // before m_messages and so is destroyed after it.
    m_messages->setSendGate([limits = m_sendLimits.get()](const ServerRequest &r) { return limits->check(r); });
    m_logPulls = std::make_unique<LogPullService>(server);
    m_users = std::make_unique<UserService>(server, *m_stores.users, kServiceUid);
    // From here on some services take references to earlier ones: sign-in needs the users, the
    // virtual phone the calls, complaints both calls and pay. Moving a line above one it
    // dereferences would use a null pointer.
    m_login = std::make_unique<LoginService>(server, *m_stores.signIn, *m_users, config.smsFixedCode, config.signInCodes);
    m_version = std::make_unique<VersionService>(server, config.version);
    m_calls = std::make_unique<CallService>(server, *m_stores.calls, *m_users, config.calls);
    m_virtualPhone = std::make_unique<VirtualPhoneService>(server, *m_calls, kServiceUid);
    m_feedback = std::make_unique<FeedbackService>(server, *m_stores.feedback);
    m_webPages = std::make_unique<WebPagesService>(server);
    m_staticMap = std::make_unique<StaticMapService>(server, config.staticMap);
    m_mapPlaces = std::make_unique<MapPlaceService>(server, config.staticMap, config.mapPlaces);
    m_fileVariants = std::make_unique<FileVariantService>(server);
    m_pay = std::make_unique<PayService>(server, *m_stores.pay, config.pay);
    // The stand-in settles orders nobody paid: only where the config asks for the demo wallet.
    if (config.pay.demoWallet)
        m_payGateway = std::make_unique<PayGateway>(server, *m_pay);
    m_complaints = std::make_unique<ComplaintService>(server, *m_stores.complaints, *m_calls, *m_pay);
    m_staff = std::make_unique<StaffService>(server, *m_messages, *m_calls, config.staffKeyFile);
    if (server.isRunning())
        start();
}

// Defaulted here because the header only forward-declares the services, and unique_ptr needs the
// complete types to delete them.
ServerMethods::~ServerMethods() = default;


bool ServerMethods::start()
{
    if (!m_server.storage().isOpen())
        return false;
    // publish leaves a picture that is already stored alone, so a second start draws nothing anew.
    for (const char *key : {"service", "brand"})
        ServerPictures::publish(m_server, QString::fromLatin1(key));
    return true;
}

} // namespace lumora
