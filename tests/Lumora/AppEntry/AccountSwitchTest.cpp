// One process, two accounts: the first signs out (by the user, or forced out by the server)
// while work of its own is still under way, the second signs in. Nothing of the first is
// reachable afterwards, and the second works end to end against the in-process server.
#include "ShellFixture.h"
#include "../Pipeline/StepWhileNoRequestWaits.h"

#include "KVAppComposition.h"
#include "KVChatCache.h"
#include "KVLoginAccountController.h"
#include "KVMessageReadManager.h"
#include "KVUdpConfig.h"
#include "QNSendMessageManager.h"

#include <ConfigApi.h>
#include <LumoraWire.h>
#include <TestSupport.h>

#include <platform/Clock.h>


using testsupport::waitUntil;

namespace {

bool signInScreenShown()
{
    auto *nav = qobject_cast<platform::NavigationController *>(
        KVControllerPushHelper::currentRootViewCtl()->presentedViewController());
    return nav && qobject_cast<KVLoginAccountController *>(nav->topViewController());
}

KVMessageItemPtr outgoingText(qint64 chatId, const QString &guid, const QString &body)
{
    auto m = std::make_shared<KVMessageItem>();
    m->msgType = KVMessageTypeText;
    m->chatId = chatId;
    m->guid = guid;
    m->isMyMsg = true;
    m->content = body;
    m->status = KVMessageStatusQueued;
    m->msgTime = qint64(platform::Clock::now());
    return m;
}

} // namespace

TEST_F(ShellTest, AfterAnAccountEndsNothingOfItRunsAndTheNextAccountWorksEndToEnd)
{
    struct Road {
        const char *name;
        std::function<void()> signOut;
    };
    const QList<Road> roads{
        {"the user's own sign-out", [] { KVIMClientManager::shared().logout(); }},
        {"forced out by the server", [this] { server->forceState(uid, lumora::LumoraServer::ForcedState::Kick); }},
        // The messaging channel is still signed in when the request channel learns of the end.
        {"a request refused for the ended session",
         [this] {
             server->registerMethod("t.forced", [](const lumora::ServerRequest &) {
                 return lumora::ServerReply::error(100010, "forced");
             });
             KVUdpNetwork::shared().reqWithInterface("t.forced", {}, nullptr);
         }},
    };
    KVAppComposition::install();
    for (const Road &road : roads) {
      SCOPED_TRACE(road.name);
      {
        const qint32 first = uid;
        ASSERT_TRUE(launchSignedIn());
        testsupport::ManualClock clock;

        // The first account holds a message in its store, the screens' cache and a read mark
        // waiting for its timer, and a sync run whose reply the server holds back.
        NotificationLog receivedByFirst({KVMessageCenterDidReceivedMessageNoti});
        const auto pushed = service.serviceSend(first, text(QStringLiteral("for the first account")));
        ASSERT_TRUE(waitUntil([&] { return receivedByFirst.all().size() == 1; }));
        const KVMessageItemPtr received = KVMessageDBHelper::selectMessageWithGuid(pushed.guid);
        EXPECT_EQ(KVChatCache::shared().contentCacheWithMessage(received, 0), QStringLiteral("for the first account"));
        ASSERT_GT(KVChatCache::shared().msgContentCache().count(), 0);
        KVMessageReadManager::shared().insertRecordForRead(received);
        const std::weak_ptr<KVDBConnection> firstStore = KVDatabaseManager::userDatabaseForTransactionUse();
        ASSERT_FALSE(firstStore.expired());

        service.addHistory(first, false, text(QStringLiteral("held in the late page")), 1765000000, false);
        server->holdReplies(true);
        KVMessagePreloadManager::shared().syncChatlist();
        ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() >= 1; }));
        server->holdReplies(false);

        road.signOut();
        ASSERT_TRUE(waitUntil([] { return signInScreenShown(); }));
        ASSERT_EQ(KVAccountManager::currentUid(), 0);
        // Counted from the end on: a road that signs out through a reply leaves the account
        // alive until that reply is read, and an earlier run may finish meanwhile.
        const int runsBefore = KVMessagePreloadManager::shared().finishedRunCount();
        NotificationLog announced({KVMessageCenterSyncChatlistDataFinishNoti, KVMessageCenterDidReceivedMessageNoti});

        // Its late reply comes back, then every timer it could have set is due.
        server->releaseHeldReplies();
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();
        clock.advance(60);
        testsupport::drainEvents();

        EXPECT_TRUE(firstStore.expired()) << "the first account's store is closed and held by nothing";
        // The messaging channel's sign-out reaches the server in its own time.
        EXPECT_TRUE(waitUntil([&] { return !server->isSignedIn(first); })) << "the messaging channel is still in";
        EXPECT_TRUE(ConfigApi::settings().cookie.isEmpty()) << "the request channel forgot the session";
        EXPECT_EQ(KVChatCache::shared().msgContentCache().count(), 0) << "its messages left the screens' cache";
        EXPECT_FALSE(testsupport::chatReadMsgids(server->requestLog()).contains(pushed.msgid)) << "the read mark's timer ran for a gone account";
        for (const auto &seen : announced.all())
            ADD_FAILURE() << qPrintable(seen.name) << " announced for the first account after its sign-out";
        EXPECT_EQ(KVMessagePreloadManager::shared().finishedRunCount(), runsBefore);

        // The second account signs in as the sign-in screen signs one in.
        const qint32 second = nextUid();
        const QString secondSession = server->createSession(second);
        userInfo.set(lumora::ServerReply::ok(userProfile(second, QStringLiteral("小红"))));
        service.addHistory(second, false, text(QStringLiteral("history of the second")), 1765000100, false);
        KVAccountManager::exitAccount();
        KVAccountManager::setupAccountInfo(
            QJsonObject{{"user_id", second}, {"session_id", secondSession}, {"nickname", "小红"}});
        platform::NotificationCenter::defaultCenter().post(KVUserDidLoginSuccessNotification);
        ASSERT_TRUE(waitUntil([&] {
            stepWhileNoRequestWaits(clock, 0.05);
            return server->isSignedIn(second) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
        }));
        EXPECT_GT(KVMessagePreloadManager::shared().finishedRunCount(), runsBefore) << "the second account synced";
        EXPECT_NE(KVDatabaseManager::userDatabaseForTransactionUse(), nullptr);
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(pushed.guid), nullptr) << "the first account's message";
        const qint64 secondChat = lumora::MessageService::chatIdForVisitor(second);
        bool synced = false;
        for (const auto &m : serviceChat.tables.messages())
            if (m.toUid == second && m.chatId == secondChat)
                synced = synced || KVMessageDBHelper::selectMessageWithGuid(m.guid) != nullptr;
        EXPECT_TRUE(synced) << "the second account's history came with its sync";

        // It receives a pushed message and sends one that the server takes as its own.
        const auto toSecond = service.serviceSend(second, text(QStringLiteral("for the second account")));
        ASSERT_TRUE(waitUntil([&] {
            stepWhileNoRequestWaits(clock, 0.05); // the parser's pause between two messages
            return KVMessageDBHelper::selectMessageWithGuid(toSecond.guid) != nullptr;
        }));
        const auto outgoing = outgoingText(secondChat, QStringLiteral("second-out-%1").arg(second), QStringLiteral("hello"));
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(outgoing));
        QNSendMessageManager::shared().sendMessage(outgoing, 1);
        ASSERT_TRUE(waitUntil([&] {
            const auto stored = KVMessageDBHelper::selectMessageWithGuid(outgoing->guid);
            return stored && stored->status == KVMessageStatusSuccess;
        }));
        const auto taken = service.messageWithGuid(outgoing->guid);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->fromUid, second);
        EXPECT_EQ(taken->chatId, secondChat);

        // Nothing the first account asked for went out under the second's session.
        for (const auto &r : server->requestLog())
            if (r.uid == second) {
                EXPECT_NE(r.method, QLatin1String(lumora::wire::method::kMessageRead)) << "a read receipt of the first account";
            }

        KVIMClientManager::shared().logout();
        ASSERT_TRUE(waitUntil([&] { return !server->isSignedIn(second); }));
      }
      // The fixture's next case starts anew, on the real clock.
      TearDown();
      SetUp();
    }
}
