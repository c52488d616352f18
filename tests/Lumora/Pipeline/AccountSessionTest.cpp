// What an account's session owns and starts. The per-user store: it opens that account's file
// only, closes as the session ends, and the signed-out session after it does not open the file
// again while the ended account is still the current one; a file found damaged while the
// session ends starts no sync of that session, and the version its runs started from is
// forgotten. The messaging channel's sign-in: the session of the current account starts it.
#include "PipelineFixture.h"

#include "KVMessageReadManager.h"
#include "KVUserStore.h"

#include <LumoraWire.h>
#include <TestSupport.h>
#include <platform/UserDefaults.h>

#include <QFile>

using testsupport::waitUntil;

namespace {

KVMessageItemPtr receivedText(qint64 chatId, const QString &guid, qint64 msgid)
{
    auto m = std::make_shared<KVMessageItem>();
    m->msgType = KVMessageTypeText;
    m->chatId = chatId;
    m->fromId = 10000;
    m->guid = guid;
    m->msgid = msgid;
    m->content = guid;
    m->status = KVMessageStatusSuccess;
    m->msgTime = 1700000000 + msgid;
    return m;
}

class AccountSessionTest : public PipelineTest {};

} // namespace

TEST_F(AccountSessionTest, TheStoreOpensForItsSessionsAccountAndClosesWithIt)
{
    KVAccountSession::replaceCurrent(uid);
    std::weak_ptr<KVDBConnection> held;
    {
        const auto opened = KVDatabaseManager::userDatabaseForTransactionUse();
        ASSERT_TRUE(opened);
        EXPECT_EQ(KVDatabaseManager::currentUserStore().get(), &KVAccountSession::current().store());
        EXPECT_EQ(KVAccountSession::current().store().connection(), opened);
        held = opened;
    }
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(receivedText(chatId, QStringLiteral("kept"), 5)));

    // The session ends while the account is still the current one (as at a sign-out, before the
    // account is dropped): its connection is closed and held by nothing, and nothing opens the
    // account's file again meanwhile.
    KVAccountSession::replaceCurrent(0);
    ASSERT_EQ(KVAccountManager::currentUid(), uid);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(KVDatabaseManager::userDatabaseForTransactionUse(), nullptr);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("kept")), nullptr);

    // The account's next session opens its file again, with what was stored; a session made for
    // an account that is not the current one opens no file.
    KVAccountSession::replaceCurrent(uid);
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("kept")), nullptr);
    KVAccountSession::replaceCurrent(uid + 100000);
    EXPECT_EQ(KVDatabaseManager::userDatabaseForTransactionUse(), nullptr);

    // A store that ended serves nothing, whatever is handed to it.
    KVUserStore ended(uid);
    ended.end();
    EXPECT_TRUE(ended.hasEnded());
    EXPECT_EQ(ended.connection(), nullptr);
}

TEST_F(AccountSessionTest, AFileFoundDamagedWhileTheSessionEndsStartsNoSyncOfIt)
{
    testsupport::ManualClock clock; // the read marks' timer does not run
    KVAccountSession::replaceCurrent(uid);
    const QString path = KVDatabaseManager::sharedManager().userDatabasePath();
    ASSERT_TRUE(KVDatabaseManager::userDatabaseForTransactionUse());
    KVDatabaseManager::closeUserTableDatabase();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    const QString key = KVMessagePreloadManager::syncVersionKey(uid);
    platform::UserDefaults::standard().setValue(key, QStringLiteral("99"));
    // A read mark not yet sent: the session's end writes it, and so opens the store first.
    KVMessageReadManager::shared().insertRecordForRead(receivedText(chatId, QStringLiteral("read"), 7));
    const int runsBefore = KVMessagePreloadManager::shared().finishedRunCount();
    const qsizetype syncsBefore = requests(QLatin1String(lumora::wire::method::kMessageSync)).size();

    KVAccountSession::replaceCurrent(0);
    EXPECT_TRUE(platform::UserDefaults::standard().value(key).toString().isEmpty())
        << "the emptied store's version is forgotten, so the account's next run pulls everything";
    EXPECT_EQ(KVDatabaseManager::userDatabaseForTransactionUse(), nullptr);
    // Whatever the ended session could have queued has run by now.
    testsupport::drainEvents();
    clock.advance(60);
    testsupport::drainEvents();
    EXPECT_EQ(requests(QLatin1String(lumora::wire::method::kMessageSync)).size(), syncsBefore);
    EXPECT_EQ(KVMessagePreloadManager::shared().finishedRunCount(), runsBefore);

    // The account's next session finds the empty store that took the damaged file's place.
    KVAccountSession::replaceCurrent(uid);
    const auto reopened = KVDatabaseManager::userDatabaseForTransactionUse();
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->replacedDamagedFile());
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("read")), nullptr);
}

TEST_F(AccountSessionTest, TheCurrentAccountsSessionSignsTheMessagingChannelIn)
{
    signedIn = true; // the fixture signs the channel out at its end
    // A session made for an account that is not the current one signs nothing in.
    KVAccountSession::replaceCurrent(uid + 100000);
    testsupport::drainEvents();
    EXPECT_FALSE(KVIMClientManager::shared().wantsSignedIn());

    // The current account's session: its sign-in waits for the main loop, then goes out once
    // and the pipeline runs for the account.
    KVAccountSession::replaceCurrent(uid);
    EXPECT_FALSE(KVIMClientManager::shared().wantsSignedIn());
    ASSERT_TRUE(waitUntil([&] {
        return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    EXPECT_EQ(KVIMClientManager::shared().signedInUid(), uid);
    int logins = 0;
    for (const auto &login : server->loginLog())
        logins += login.uid == uid ? 1 : 0;
    EXPECT_EQ(logins, 1);
    const auto pushed = service.serviceSend(uid, text(QStringLiteral("after the session's sign-in")));
    EXPECT_TRUE(waitUntil([&] { return KVMessageDBHelper::containsMessageWithGuid(pushed.guid); }));
}

// A session's parser, sync and read marks are made with the links handed over before it: what
// its parser announces reaches the centre handed over, not the process's.
TEST_F(AccountSessionTest, ASessionsPipelineTakesTheLinksHandedOverBeforeItIsMade)
{
    platform::NotificationCenter handedCenter;
    // The session is ended (and its queued announcements delivered) before the centre goes.
    struct EndSessionFirst {
        ~EndSessionFirst()
        {
            KVAccountSession::setPipelineLinks(testPipelineLinks());
            KVAccountSession::replaceCurrent(0);
            testsupport::drainEvents();
        }
    } endSessionFirst;
    QStringList toHanded;
    QStringList toProcess;
    QObject observer;
    handedCenter.addObserver(
        KVMessageCenterDidReceivedMessageNoti,
        [&toHanded](const platform::Notification &n) { toHanded.append(n.object.value<KVMessageItemPtr>()->guid); },
        &observer);
    collectAnnouncedGuids(toProcess, &observer);
    const KVMessagePipelineLinks process = testPipelineLinks();
    KVAccountSession::setPipelineLinks(
        KVMessagePipelineLinks{process.requests, handedCenter, process.defaults, process.application, process.strings});

    signedIn = true; // the fixture signs the channel out at its end
    KVAccountSession::replaceCurrent(uid);
    ASSERT_TRUE(waitUntil([&] {
        return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    const auto pushed = service.serviceSend(uid, text(QStringLiteral("announced to the handed centre")));
    ASSERT_TRUE(waitUntil([&] { return toHanded.contains(pushed.guid); }));
    testsupport::drainEvents();
    EXPECT_EQ(toHanded, QStringList{pushed.guid});
    EXPECT_TRUE(toProcess.isEmpty());
}

namespace {

// The services of a layer above the session, recording when they go, whether the account's
// store was still open then and whether they were still the session's while they went.
struct Recorder final : KVAccountSession::Services {
    Recorder(KVAccountSession &session, std::vector<QString> *gone) : session(session), gone(gone) {}
    ~Recorder() override
    {
        const bool storeOpen = KVDatabaseManager::userDatabaseForTransactionUse() != nullptr;
        gone->push_back(QStringLiteral("services") + (storeOpen ? "+store" : "-store") +
                        (session.services() == this ? "+attached" : "-attached"));
    }
    KVAccountSession &session;
    std::vector<QString> *gone;
};

} // namespace

TEST_F(AccountSessionTest, TheServicesAboveGoWithTheirSessionWhileTheStoreIsOpen)
{
    std::vector<QString> gone;
    KVAccountSession::replaceCurrent(uid);
    KVAccountSession &session = KVAccountSession::current();
    EXPECT_EQ(session.services(), nullptr);
    auto recorder = std::make_unique<Recorder>(session, &gone);
    Recorder *attached = recorder.get();
    session.attachServices(std::move(recorder));
    EXPECT_EQ(session.services(), attached);
    EXPECT_TRUE(gone.empty());

    // The next account's session has none; the ended one's went while the ended account's store
    // still served them, still reachable from their session.
    KVAccountSession::replaceCurrent(uid + 1);
    EXPECT_EQ((std::vector<QString>{"services+store+attached"}), gone);
    EXPECT_EQ(KVAccountSession::current().services(), nullptr);
}
