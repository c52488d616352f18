/*
 * Keeps one shared pointer to the current account and moves it through launch restore, sign-in,
 * refresh and sign-out. Sign-in and restore publish the account before they start its session;
 * sign-out stops the session and closes the user's database before it drops the account. A refresh
 * reply passes through checks on the uid before it replaces the account. One mutex guards the
 * account pointer and the installed handlers, and handlers are copied under it and called after it
 * is released.
 */
#include "KVAccountManager.h"

#include "KVAccountDBHelper.h"
#include "KVChatListDBHelper.h"
#include "KVContactListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVFileManagerHelper.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"

#include <CrashReporter.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <algorithm>
#include <limits>

// Turns the uid 0 of "no account" into an empty optional, so that 0 is never handed out as a user.
std::optional<qint32> KVAccountManager::fileManagerCurrentUserUid()
{
    const qint32 uid = currentUid();
    return uid != 0 ? std::optional<qint32>(uid) : std::nullopt;
}

KVAccountPtr KVAccountManager::currentAccount() { return sharedManager().account(); }

qint32 KVAccountManager::currentUid()
{
    const KVAccountPtr account = currentAccount();
    return account ? account->uid : 0;
}

KVAccountSellerItemPtr KVAccountManager::currentAccountSeller()
{
    const KVAccountPtr account = currentAccount();
    return account ? account->sellerInfo : nullptr;
}

// Returns a counted copy, so a caller's account stays alive even if another thread replaces or
// drops the current one meanwhile. The mutex is not recursive: code that already holds it must not
// call this.
KVAccountPtr KVAccountManager::account() const
{
    std::lock_guard lock(m_mutex);
    return m_account;
}

void KVAccountManager::setAccount(const KVAccountPtr &account)
{
    std::lock_guard lock(m_mutex);
    m_account = account;
}

void KVAccountManager::setParserStopHandler(std::function<void()> handler)
{
    auto &manager = sharedManager();
    std::lock_guard lock(manager.m_mutex);
    manager.m_parserStop = std::move(handler);
}

void KVAccountManager::setSessionStartHandler(std::function<void(qint32 uid)> handler)
{
    auto &manager = sharedManager();
    std::lock_guard lock(manager.m_mutex);
    manager.m_sessionStart = std::move(handler);
}

// Expects the account to be the current one already, since the handler may ask for currentUid().
// Nothing happens for a null account, a uid of 0 or a handler not yet installed.
void KVAccountManager::startSessionOf(const KVAccountPtr &account)
{
    if (!account || account->uid == 0)
        return;
    std::function<void(qint32)> start;
    {
        // The inner scope ends the lock before the handler runs; a handler that calls
        // currentAccount() under the lock would deadlock.
        auto &manager = KVAccountManager::sharedManager();
        std::lock_guard lock(manager.m_mutex);
        start = manager.m_sessionStart;
    }
    if (start)
        start(account->uid);
}

void KVAccountManager::exitAccount()
{
    auto &manager = sharedManager();
    const KVAccountPtr account = manager.account();
    if (account && account->uid != 0) {
        // Has to be set before the row is written, or the stored account would still count as
        // signed in at the next launch.
        account->isLogin = 0;
        KVAccountDBHelper::insertOrReplaceAccount(account);
        KVAccountDBHelper::removeSessionId(account->uid);
    }
    std::function<void()> stop;
    {
        std::lock_guard lock(manager.m_mutex);
        stop = manager.m_parserStop;
    }
    // Runs while the account is still set and the user's database has not yet been closed here, so
    // the handler can use both while it stops.
    if (stop)
        stop();
    KVDatabaseManager::closeUserTableDatabase();
    manager.setAccount(nullptr);
}

bool KVAccountManager::configLoginAccount()
{
    const KVAccountPtr stored = KVAccountDBHelper::selectLoginAccount();
    if (!stored)
        return false;
    sharedManager().setAccount(stored);
    startSessionOf(stored);
    return true;
}

namespace {

// Names only the type of a value, so that log lines about a bad reply show none of its content.
const char *jsonKind(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a text";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: break;
    }
    return "missing";
}

// A service id as the contact table keeps it: the leading integer of the text, within 32 bits.
qint32 serviceIdValue(const QString &text)
{
    return qint32(std::clamp<qint64>(kvjson::integerValue(text), std::numeric_limits<qint32>::min(),
                                 std::numeric_limits<qint32>::max()));
}

// The welcome message in the customer-service conversation; its fixed guid keeps it single.
void addWelcomeMessage(const KVContactItem &contact)
{
    auto message = std::make_shared<KVMessageItem>();
    message->msgType = KVMessageTypeText;
    message->chatId = contact.groupId;
    message->fromId = contact.groupId;
    message->isMyMsg = false;
    message->viewed = false;
    message->isRead = false;
    message->status = KVMessageStatusSuccess;
    message->msgTime = qint64(platform::Clock::now());
    message->content = KVLocalizedHelper::shared().localizedStringForKey(
        QStringLiteral("您好，欢迎使用维朗，我是您的专属客服，在使用过程中如有什么问题可随时与我进行沟通！"));
    message->guid = KVAccountWelcomeMessageGuid;
    // Removing an earlier copy first means that a repeated install leaves one message, carrying
    // the new time.
    KVMessageDBHelper::deleteMessageWithGuid(message->guid);
    KVMessageDBHelper::insertMessage(message);
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(message, KVUnreadInsertTypeAdd, 0);
}

// The account's customer-service contact and its conversation row; the welcome message the
// first time the contact is stored.
void installCustomerService(const KVAccountSellerItem &seller)
{
    auto contact = std::make_shared<KVContactItem>();
    contact->groupId = serviceIdValue(seller.serviceGid);
    contact->contactId = serviceIdValue(seller.serviceUid);
    contact->phone = seller.servicePhone;
    contact->setNickname(seller.serviceName);
    contact->avatarUrl = seller.serviceLogo;
    // The lookup must come before the contact is stored; afterwards it would find the new contact
    // and the welcome message would not be added.
    const KVContactItemPtr found = KVContactListDBHelper::selectContactWithGroupId(contact->groupId, contact->contactId);
    const bool existed = found && found->contactId > 0;
    KVContactListDBHelper::insertOrReplaceContact(contact);
    auto row = std::make_shared<KVChatListItem>();
    row->groupId = contact->groupId;
    row->contactId = contact->contactId;
    row->nickname = contact->nickname();
    row->avatarUrl = contact->avatarUrl;
    KVChatListDBHelper::updateChatListInfo(row);
    if (!existed)
        addWelcomeMessage(*contact);
}

// Applies a refresh reply for the uid it was sent for; false when it no longer fits.
bool applyUserInfo(qint32 sentUid, const QJsonValue &data)
{
    // The account may change while the request is under way: a reply sent for uid 7 that arrives
    // once uid 9 is signed in is dropped, leaving the account of 9 untouched.
    const KVAccountPtr held = KVAccountManager::currentAccount();
    if (!held || held->uid != sentUid) {
        KVLogInfo(QStringLiteral("user info refresh for uid %1 arrived after the account changed; dropped").arg(sentUid));
        return false;
    }
    const KVAccountPtr fresh = KVAccount::modelWithJSON(data);
    // A reply without "user_id" parses to uid 0 and is dropped here too, as requests go out only
    // for a uid above 0.
    if (!fresh || fresh->uid != sentUid) {
        KVLogWarn(QStringLiteral("user info refresh for uid %1 answered %2 instead of that account; dropped")
                      .arg(sentUid)
                      .arg(QLatin1String(fresh ? "another uid" : jsonKind(data))));
        return false;
    }
    // Copied before the new object is published, or the current account would lose its session id.
    fresh->sessionId = held->sessionId; // the reply carries none
    KVAccountDBHelper::updateAccountProfile(fresh);
    KVAccountManager::sharedManager().setAccount(fresh);
    if (fresh->sellerInfo && !fresh->sellerInfo->serviceUid.isEmpty())
        installCustomerService(*fresh->sellerInfo);
    // Posted last, so observers that read the current account or the service contact find the new
    // data.
    platform::NotificationCenter::defaultCenter().post(KVUserProfileDidChangedNotification);
    return true;
}

} // namespace

void KVAccountManager::setupAccountInfo(const QJsonValue &data)
{
    if (const KVAccountPtr account = KVAccount::modelWithJSON(data))
        sharedManager().setAccount(account);
    else
        KVLogError(QStringLiteral("登录成功解析用户信息错误！=%1").arg(QLatin1String(jsonKind(data))));
    const KVAccountPtr current = currentAccount();
    if (current) {
        // Both fields overwrite what the reply held, and they are set before the row is written so
        // that configLoginAccount can find this account at the next launch.
        current->isLogin = 1;
        current->loginTime = qint64(platform::Clock::now());
        KVAccountDBHelper::insertOrReplaceAccount(current);
        startSessionOf(current);
    }
    crashreport::CrashReporter::shared().setUserIdentifier(QString::number(current ? current->uid : 0));
}

// The uid is captured when the request is sent and travels with the reply, which lets
// applyUserInfo notice a change of account. When nothing can be sent, the completion runs before
// this method returns.
void KVAccountManager::reqCurrentUserInfoComplicationBlock(std::function<void(bool)> completion)
{
    const qint32 uid = currentUid();
    if (uid <= 0) {
        if (completion)
            completion(false);
        return;
    }
    UserInfoRequest request;
    {
        auto &manager = sharedManager();
        std::lock_guard lock(manager.m_mutex);
        // Copied under the lock and called without it: a request that replies at once reaches
        // applyUserInfo, which takes the same mutex.
        request = manager.m_userInfoRequest;
    }
    if (!request) {
        if (completion)
            completion(false);
        return;
    }
    request([uid, completion](bool succeeded, const QJsonValue &data) {
        // A failed reply skips applyUserInfo, so its data is not looked at; the completion runs
        // after the new account is in place.
        const bool applied = succeeded && applyUserInfo(uid, data);
        if (completion)
            completion(applied);
    });
}

// Affects later refreshes only, as one already started works on its own copy.
void KVAccountManager::setUserInfoRequest(UserInfoRequest request)
{
    auto &manager = sharedManager();
    std::lock_guard lock(manager.m_mutex);
    manager.m_userInfoRequest = std::move(request);
}
