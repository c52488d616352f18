// The account manager against the in-process server: restore, sign-in store, refresh with the
// customer-service contact and its welcome message, late replies, and what is logged.
#include "KVAppComposition.h"
#include "KVAccountDBHelper.h"
#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVChatListDBHelper.h"
#include "KVContactListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVLocalizedHelper.h"
#include "KVLoggerManager.h"
#include "KVMessageDBHelper.h"
#include "KVMessagePipeline.h"
#include "KVUdpConfig.h"
#include "KVUdpNetwork.h"

#include <CrashReporter.h>
#include <NotificationLog.h>
#include <TestServer.h>
#include <ConfigApi.h>
#include <TestSupport.h>

#include <platform/Keychain.h>
#include <platform/Paths.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <SQLiteCpp/Database.h>

#include <QJsonArray>

#include <mutex>
#include <sstream>

namespace {

// Sessions are filed under this service name with the uid as decimal text for the account, so uid
// 31 is looked up as "31".
const QString kSessionService = QStringLiteral("com.corvan.account.sessionId");

// The server's answer to "translate.User.User.getUserInfo", changed by the tests.
class UserInfoScript {
public:
    // Runs on the test's thread while a server worker may be in reply(), hence the lock on both
    // sides.
    void set(const lumora::ServerReply &reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
    }
    // Returns a copy made under the lock, so the caller can use the reply after a later set() has
    // replaced it.
    lumora::ServerReply reply() const
    {
        std::lock_guard lock(m_mutex);
        return m_reply;
    }

private:
    mutable std::mutex m_mutex;
    // A test that refreshes without scripting a reply gets an error, not an empty success.
    lumora::ServerReply m_reply = lumora::ServerReply::error(500, QStringLiteral("not scripted"));
};

// Differs from what signedIn() stores in nickname and avatar, so a test can tell which source a
// value came from. It has no session_id. An undefined seller leaves the sellerInfo key out
// altogether, whereas a JSON null would be inserted.
QJsonObject profile(qint32 uid, const QJsonValue &seller = QJsonValue::Undefined)
{
    QJsonObject data{{"user_id", uid},
                     {"sex", "2"},
                     {"nickname", "服务器上的名字"},
                     {"phone", "13900000000"},
                     {"profile_photo", "https://server/avatar.png"},
                     {"balance", "88.00"},
                     {"fee_description", "每分钟2元"}};
    if (!seller.isUndefined())
        data.insert("sellerInfo", seller);
    return data;
}

// The value types are mixed on purpose of the check: show_money_type is the text "3" and
// is_recharge the number 1, yet the account must hold 3 and true. The service id is text, so a
// case can also pass one that is not a number.
QJsonObject serviceBlock(const QString &serviceId, const QString &serviceGid = "1000555")
{
    return {{"seller_id", "s9"}, {"seller_name", "店"}, {"show_money_type", "3"}, {"is_recharge", 1},
            {"is_narf", true},   {"service_name", "客服小王"}, {"service_phone", "4008000000"},
            {"service_img", "https://server/service.png"}, {"service_id", serviceId}, {"service_gid", serviceGid}};
}

class AccountManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The managers are shared by the whole process, so a test starts by dropping what an
        // earlier one may have left in them.
        reset();
        crashreport::CrashReporter::shared().reset();
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        // The settings must be on disk before the reload below, or requests would not be directed
        // by this server's settings.
        ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
        KVAppSettings::shared().reload();
        KVAppComposition::installMessagePipeline(); // the refresh's request on the request channel
        // The handler asks userInfo at each call, so a later userInfo.set() takes effect without
        // registering the method again.
        server->registerMethod("translate.User.User.getUserInfo",
                               [this](const lumora::ServerRequest &) { return userInfo.reply(); });
    }
    void TearDown() override
    {
        // A request still pending here could deliver its reply into the next test, after the
        // managers have been reset.
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 20000)); // past the request time-out
        // signedIn() sets this uid and cookie, and reset() does not touch them.
        KVUdpConfig::setupUid(0);
        KVUdpConfig::setupCookie(QString());
        reset();
        crashreport::CrashReporter::shared().reset();
    }
    // Lets go of the held account and closes the databases. Clearing the held account is not a
    // sign-out: the stored row and the keychain entry stay, and the restore tests use just that
    // call to imitate a restart.
    static void reset()
    {
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        KVDatabaseManager::sharedManager().setCommonDatabase(nullptr);
    }

    // An account stored and held as after a sign-in, with a live session on the server.
    KVAccountPtr signedIn(qint32 uid)
    {
        // The session has to exist on the server, because the cookie set below carries it with the
        // requests.
        const QString session = server->createSession(uid);
        KVAccountManager::setupAccountInfo(QJsonObject{{"user_id", uid},
                                                       {"session_id", session},
                                                       {"nickname", "登录时的名字"},
                                                       {"profile_photo", "https://signin/avatar.png"}});
        KVUdpConfig::setupUid(quint64(uid));
        KVUdpConfig::setupCookie("session_id=" + session);
        return KVAccountManager::currentAccount();
    }

    // Runs a refresh to its end; answers its completion's value.
    std::optional<bool> refresh()
    {
        // Stays empty if the completion does not come within five seconds. Comparing with
        // std::optional<bool>(false) therefore tells a refusal from no answer at all.
        std::optional<bool> result;
        KVAccountManager::reqCurrentUserInfoComplicationBlock([&](bool ok) { result = ok; });
        testsupport::waitUntil([&] { return result.has_value(); }, 5000);
        return result;
    }

    // Counts over the server's whole log, so a test with earlier refreshes must compare with a
    // count taken before.
    int userInfoRequests()
    {
        int n = 0;
        for (const auto &r : server->requestLog())
            n += r.method == "translate.User.User.getUserInfo";
        return n;
    }

    // Before the server: its workers run the handler that reads it until the server goes.
    UserInfoScript userInfo;
    testsupport::TestServer server;
};

} // namespace

TEST_F(AccountManagerTest, SignInStoresTheWholeAccountWithItsSessionInTheKeychainOnly)
{
    // With time held by this clock the sign-in time can be compared exactly. It is kept in whole
    // seconds: 1765000000999 ms would give 1765000000.
    testsupport::ManualClock clock;
    // The uid comes as text and the balance as a number; the account turns them round, into 7 and
    // "12.5".
    KVAccountManager::setupAccountInfo(QJsonObject{{"user_id", "7"},
                                                   {"session_id", "sess-7-secret"},
                                                   {"sex", 1},
                                                   {"nickname", "小七"},
                                                   {"phone", "13800000007"},
                                                   {"profile_photo", "https://a/7.png"},
                                                   {"balance", 12.5},
                                                   {"fee_description", "每分钟1元"},
                                                   {"sellerInfo", serviceBlock("10000")}});
    const KVAccountPtr account = KVAccountManager::currentAccount();
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->uid, 7);
    EXPECT_EQ(account->isLogin, 1);
    EXPECT_EQ(account->loginTime, clock.nowMs() / 1000);
    EXPECT_EQ(account->gender, KVAccountGenderMale);
    EXPECT_EQ(account->balance, "12.5");
    ASSERT_NE(KVAccountManager::currentAccountSeller(), nullptr);
    const KVAccountSellerItem &seller = *KVAccountManager::currentAccountSeller();
    EXPECT_EQ(seller.sellerId, "s9");
    EXPECT_EQ(seller.showMoneyType, 3);
    EXPECT_TRUE(seller.isRecharge);
    EXPECT_TRUE(seller.isOpenNarfo);
    EXPECT_EQ(seller.servicePhone, "4008000000");
    EXPECT_EQ(seller.serviceGid, "1000555");
    EXPECT_EQ(crashreport::CrashReporter::shared().userIdentifier(), "7");

    // As after a restart: the row comes back signed in, the session from the keychain.
    KVAccountManager::sharedManager().setAccount(nullptr);
    ASSERT_TRUE(KVAccountManager::configLoginAccount());
    const KVAccountPtr restored = KVAccountManager::currentAccount();
    EXPECT_EQ(restored->uid, 7);
    EXPECT_EQ(restored->sessionId, "sess-7-secret");
    EXPECT_EQ(restored->nickname, "小七");
    EXPECT_EQ(KVAccountManager::currentAccountSeller(), nullptr) << "the seller block waits for the first refresh";
    // Read past the account helper, because a restored account already has its session filled in
    // and would hide what the column holds.
    SQLite::Database raw(QFile::encodeName(platform::Paths::documents() + "/CommonDB").toStdString());
    EXPECT_EQ(raw.execAndGet("SELECT sessionId FROM AccountTable WHERE uid = 7").getString(), "");
    EXPECT_EQ(*platform::Keychain::shared().secret(kSessionService, "7"), "sess-7-secret");
}

TEST_F(AccountManagerTest, UnreadableSignInDataLeavesNoAccountAndLogsNoneOfItsValues)
{
    std::ostringstream captured;
    // The sink keeps a reference to the stream, so the stream is declared first and outlives the
    // logger.
    KVLoggerManager logger(platform::Paths::caches() + "/TestLogs",
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    // None of the three is a JSON object. The text and the array carry a marker that the log is
    // searched for afterwards.
    for (const QJsonValue &data : {QJsonValue("user_id=5;session_id=leaked-session"),
                                   QJsonValue(QJsonArray{"leaked-session"}), QJsonValue(QJsonValue::Null)}) {
        SCOPED_TRACE(data.type());
        KVAccountManager::setupAccountInfo(data);
        EXPECT_EQ(KVAccountManager::currentAccount(), nullptr);
        EXPECT_EQ(crashreport::CrashReporter::shared().userIdentifier(), "0");
    }
    // Lines still buffered would be missing from the captured text, and the search for the marker
    // would then prove nothing.
    logger.flush();
    const std::string log = captured.str();
    // Finding the error line shows that logging reached the stream, which gives the marker's
    // absence below its meaning.
    EXPECT_NE(log.find("登录成功解析用户信息错误"), std::string::npos) << log;
    EXPECT_EQ(log.find("leaked-session"), std::string::npos) << log;
    EXPECT_EQ(KVAccountDBHelper::selectLastLoginAccount(), nullptr) << "no row written";
}

TEST_F(AccountManagerTest, RestoreIgnoresSignedOutRows)
{
    signedIn(31);
    // Unlike setAccount(nullptr), this ends the stored sign-in too: the row no longer restores and
    // the keychain entry is gone.
    KVAccountManager::exitAccount();
    EXPECT_FALSE(KVAccountManager::configLoginAccount());
    EXPECT_EQ(KVAccountManager::currentAccount(), nullptr);
    EXPECT_FALSE(platform::Keychain::shared().secret(kSessionService, "31").has_value());
}

TEST_F(AccountManagerTest, TheFirstRefreshInstallsTheServiceContactAndOneWelcomeMessage)
{
    const qint32 uid = 41;
    // Taken before the refresh, since the reply has no session_id and the old one must be carried
    // over to the refreshed account.
    const QString session = signedIn(uid)->sessionId;
    userInfo.set(lumora::ServerReply::ok(profile(uid, serviceBlock("10000"))));
    testsupport::NotificationLog log({KVUserProfileDidChangedNotification});

    ASSERT_EQ(refresh(), std::optional<bool>(true));
    const KVAccountPtr account = KVAccountManager::currentAccount();
    EXPECT_EQ(account->sessionId, session) << "the reply carries no session id";
    EXPECT_EQ(account->nickname, "服务器上的名字");
    EXPECT_EQ(account->avatarUrl, "https://server/avatar.png");
    EXPECT_EQ(KVAccountManager::currentAccountSeller()->serviceUid, "10000");
    ASSERT_EQ(log.named(KVUserProfileDidChangedNotification).size(), 1);
    EXPECT_TRUE(log.all().first().onMain);

    // The row takes the profile but keeps its avatar, session, sign-in time and flag.
    KVAccountManager::sharedManager().setAccount(nullptr);
    ASSERT_TRUE(KVAccountManager::configLoginAccount());
    const KVAccountPtr row = KVAccountManager::currentAccount();
    EXPECT_EQ(row->nickname, "服务器上的名字");
    EXPECT_EQ(row->gender, KVAccountGenderFemale);
    EXPECT_EQ(row->phone, "13900000000");
    EXPECT_EQ(row->balance, "88.00");
    EXPECT_EQ(row->feeDescription, "每分钟2元");
    // The held account showed the server's avatar above, so the two copies differ here until
    // something else writes the row.
    EXPECT_EQ(row->avatarUrl, "https://signin/avatar.png");
    EXPECT_EQ(row->sessionId, session);
    EXPECT_EQ(row->isLogin, 1);

    // The group id comes from service_gid and the contact id from service_id, here 1000555 and
    // 10000.
    const KVContactItemPtr contact = KVContactListDBHelper::selectContactWithGroupId(1000555, 10000);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->nickname(), "客服小王");
    EXPECT_EQ(contact->phone, "4008000000");
    EXPECT_EQ(contact->avatarUrl, "https://server/service.png");
    // The welcome message has a fixed guid, so it can be looked up without knowing when or by
    // which refresh it was added.
    const KVMessageItemPtr welcome = KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid);
    ASSERT_NE(welcome, nullptr);
    // Chat and sender are both the group id 1000555; the service id 10000 appears in neither.
    EXPECT_EQ(welcome->chatId, 1000555);
    EXPECT_EQ(welcome->fromId, 1000555);
    EXPECT_FALSE(welcome->isMyMsg);
    EXPECT_EQ(welcome->status, KVMessageStatusSuccess);
    EXPECT_EQ(welcome->content, "您好，欢迎使用维朗，我是您的专属客服，在使用过程中如有什么问题可随时与我进行沟通！");
    const KVChatListItemPtr conversation = KVChatListDBHelper::selectChatListItemWithContactId(1000555);
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->unReadCount, 1);
    EXPECT_EQ(conversation->content, welcome->content);
    EXPECT_EQ(conversation->nickname, "客服小王");

    // A second refresh finds the contact: no second welcome, no unread raised.
    ASSERT_EQ(refresh(), std::optional<bool>(true));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(1000555)->unReadCount, 1);
    EXPECT_EQ(log.named(KVUserProfileDidChangedNotification).size(), 2);
}

TEST_F(AccountManagerTest, RefreshesWithoutAServiceIdOrWithANonNumericOne)
{
    struct Case {
        const char *name;
        QJsonValue seller;
        bool contact;
        // Unread count after two refreshes, with -1 standing for no conversation row at all.
        int unreadAfterTwo;
    };
    const Case cases[] = {
        {"no seller block", QJsonValue::Undefined, false, -1},
        {"seller block without service_id", QJsonObject{{"seller_id", "s1"}}, false, -1},
        // Kept as it stands: a contact id of 0 is never "found", so each refresh adds the welcome
        // message again and raises the unread count.
        {"non-numeric service_id", serviceBlock("kefu"), true, 2},
    };
    // Each case signs in under a uid of its own, 51, 52 and 53, so the contact and unread count of
    // one are not taken for those of another.
    qint32 uid = 50;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedIn(++uid);
        userInfo.set(lumora::ServerReply::ok(profile(uid, c.seller)));
        ASSERT_EQ(refresh(), std::optional<bool>(true));
        ASSERT_EQ(refresh(), std::optional<bool>(true));
        // The text "kefu" gives the contact id 0, so the lookup uses 0 where a numeric service id
        // would be used as it is.
        EXPECT_EQ(KVContactListDBHelper::selectContactWithGroupId(1000555, 0) != nullptr, c.contact);
        const KVChatListItemPtr row = KVChatListDBHelper::selectChatListItemWithContactId(1000555);
        EXPECT_EQ(row ? row->unReadCount : -1, c.unreadAfterTwo);
        KVAccountManager::exitAccount();
    }
}

TEST_F(AccountManagerTest, ALateReplyForAnotherAccountChangesNothing)
{
    signedIn(61);
    userInfo.set(lumora::ServerReply::ok(profile(61, serviceBlock("10000"))));
    testsupport::NotificationLog log({KVUserProfileDidChangedNotification});
    std::optional<bool> result;
    KVAccountManager::reqCurrentUserInfoComplicationBlock([&](bool ok) { result = ok; });
    // Before the reply can arrive (it comes through the main thread's loop), the user signs out
    // and another signs in.
    KVAccountManager::exitAccount();
    // The reply for 61 was right when it was asked for, so what must decide is the account held
    // when it arrives. This one is stored and set directly, with a nickname that a wrongly applied
    // profile would overwrite.
    auto other = std::make_shared<KVAccount>();
    other->uid = 62;
    other->nickname = "另一个人";
    other->isLogin = 1;
    KVAccountDBHelper::insertOrReplaceAccount(other);
    KVAccountManager::sharedManager().setAccount(other);

    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    // The caller still gets its answer, but as a refusal, so nobody is left waiting after a change
    // of account.
    EXPECT_FALSE(*result);
    // Compares pointers: the very same object must still be held, not one rebuilt with equal
    // values.
    EXPECT_EQ(KVAccountManager::currentAccount(), other);
    EXPECT_EQ(other->nickname, "另一个人");
    EXPECT_TRUE(log.all().isEmpty());
    EXPECT_EQ(KVContactListDBHelper::selectContactWithGroupId(1000555, 10000), nullptr);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid), nullptr);
    SQLite::Database raw(QFile::encodeName(platform::Paths::documents() + "/CommonDB").toStdString());
    // The row of 61 outlives its sign-out, and it too must have stayed untouched by the late
    // profile.
    EXPECT_EQ(raw.execAndGet("SELECT nickname FROM AccountTable WHERE uid = 61").getString(), "登录时的名字");
}

TEST_F(AccountManagerTest, FailedOrForeignRepliesLeaveEverythingAsItWas)
{
    const KVAccountPtr held = signedIn(71);
    struct Case {
        const char *name;
        testsupport::WireReply reply;
    };
    const Case cases[] = {
        {"server error", lumora::ServerReply::error(20001, "用户不存在")},
        {"data not an object", lumora::ServerReply::ok(QJsonValue("nothing"))},
        {"another user's profile", lumora::ServerReply::ok(profile(72, serviceBlock("10000")))},
        {"no reply", testsupport::WireReply::none()},
    };
    // The request's time-out runs on the clock: the reply that never comes ends the wait once the
    // clock is moved past it.
    const testsupport::ManualClock clock;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        userInfo.set(c.reply.envelope);
        // Set anew for each case, so the fault of one case does not carry over into the next.
        server->faults().setWireReply(QStringLiteral("translate.User.User.getUserInfo"), c.reply);
        if (c.reply.kind != testsupport::WireReply::Kind::None) {
            EXPECT_EQ(refresh(), std::optional<bool>(false));
        } else {
            // refresh() would not do here: it only waits, and the clock has to be moved while the
            // request is out. The count comes first because earlier cases have already logged
            // requests of this kind.
            const int asked = userInfoRequests();
            std::optional<bool> result;
            KVAccountManager::reqCurrentUserInfoComplicationBlock([&](bool ok) { result = ok; });
            // The request must have reached the server before the clock moves; otherwise the time
            // could pass before the time-out had begun to run.
            ASSERT_TRUE(testsupport::waitUntil([&] { return userInfoRequests() > asked; }));
            // Shows that the answer below comes from the time-out and not from an earlier failure.
            EXPECT_FALSE(result.has_value());
            clock.advanceMs(ConfigApi::settings().requestTimeoutMs);
            ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
            EXPECT_EQ(result, std::optional<bool>(false));
        }
        EXPECT_EQ(KVAccountManager::currentAccount(), held);
        EXPECT_EQ(held->nickname, "登录时的名字");
        EXPECT_EQ(KVContactListDBHelper::selectContactWithGroupId(1000555, 10000), nullptr);
    }
}

TEST_F(AccountManagerTest, WithoutAnAccountTheRefreshAnswersNoAtOnceAndSendsNothing)
{
    std::optional<bool> result;
    KVAccountManager::reqCurrentUserInfoComplicationBlock([&](bool ok) { result = ok; });
    // Checked with no wait in between, so the completion has to run inside the call itself.
    EXPECT_EQ(result, std::optional<bool>(false));
    KVAccountManager::reqCurrentUserInfoComplicationBlock(); // no completion: silent
    // Gives a request queued on the event loop the chance to go out, so that the zero below is not
    // merely too early.
    testsupport::drainEvents();
    EXPECT_EQ(userInfoRequests(), 0);
}
