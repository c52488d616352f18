// A push the store refuses is pulled again by the sync of the account it came for, even when the
// pass that refused it ends (after its pause) with that account signed out and another signed in.
#include "PipelineFixture.h"

#include <platform/UserDefaults.h>

using testsupport::waitUntil;

namespace {

QJsonObject chatEnvelope(qint64 chatId, const QString &guid, qint64 msgid, qint64 version, const QString &body)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), body}};
    return {{QStringLiteral("code"), 5},         {QStringLiteral("gid"), chatId},
            {QStringLiteral("guid"), 10000},     {QStringLiteral("promsgid"), guid},
            {QStringLiteral("msgid"), msgid},    {QStringLiteral("time"), 1700000000 + msgid},
            {QStringLiteral("version"), version}, {QStringLiteral("content"), compactJson(content)}};
}

QString storedVersion(qint32 uid)
{
    return platform::UserDefaults::standard().value(KVMessagePreloadManager::syncVersionKey(uid)).toString();
}

} // namespace

class ResyncAccountTest : public PipelineTest {};

TEST_F(ResyncAccountTest, ARefusedPushGoesToTheNextRunOfItsOwnAccountAfterASwitchDuringThePause)
{
    testsupport::ManualClock clock;
    auto &parser = KVMessageParserManager::shared();
    const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON MessageTable WHEN NEW.content = 'lost' "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    parser.updateParserState(1);
    parser.receivedOnlineMessage(compactJson(chatEnvelope(chatId, QStringLiteral("guid-lost"), 5, 77, QStringLiteral("lost"))));
    // Refused and acknowledged: the pass pauses after it, its resync not asked for yet.
    ASSERT_TRUE(waitUntil([&] { return parser.isPausing(); }));
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("guid-lost")));
    EXPECT_TRUE(storedVersion(uid).isEmpty());

    // The account signs out and another signs in, whose runs have reached version 500.
    parser.updateParserState(0);
    KVAccountManager::sharedManager().setAccount(nullptr);
    KVDatabaseManager::closeUserTableDatabase();
    const qint32 other = nextUid();
    signInLocally(other);
    platform::UserDefaults::standard().setValue(KVMessagePreloadManager::syncVersionKey(other), QStringLiteral("500"));
    parser.updateParserState(1);

    clock.advance(parser.parserInterval()); // the pass ends after its pause
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(storedVersion(uid), QStringLiteral("76")) << "the refused push's account pulls it again at its next run";
    EXPECT_EQ(storedVersion(other), QStringLiteral("500")) << "another account's runs start where they were";
    EXPECT_FALSE(KVMessagePreloadManager::shared().isSyncChatlist()) << "no run of the account signed in now";
}
