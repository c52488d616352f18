// The account table, the session id in the keychain, and sign-out.
#include "StoreTestSupport.h"

#include "KVAccountDBHelper.h"
#include "KVMessageDBHelper.h"

#include <platform/Keychain.h>

#include <platform/Clock.h>

namespace {

// Drives the account table, the keychain and the account manager together, and checks what a later
// start would restore. Rows are written through the helper, the manager is given the current
// account, and sign-out then acts on both. Two tests also open the database file directly, because
// the helper merges in the session id from the keychain and so cannot show what the file holds.
// The builder gives an account recognisable values derived from its uid, already flagged as signed
// in, so a stored row counts as a login without further steps.
KVAccountPtr account(qint32 uid, qint64 loginTime, const QString &session)
{
    auto a = std::make_shared<KVAccount>();
    a->uid = uid;
    a->sessionId = session;
    a->nickname = QStringLiteral("用户%1").arg(uid);
    a->phone = QStringLiteral("1380000%1").arg(uid);
    a->avatarUrl = QStringLiteral("https://a/%1").arg(uid);
    a->gender = KVAccountGenderFemale;
    a->balance = QStringLiteral("12.50");
    a->feeDescription = QStringLiteral("每分钟1元");
    a->loginTime = loginTime;
    a->isLogin = 1;
    a->sellerInfo = std::make_shared<KVAccountSellerItem>();
    return a;
}

} // namespace

// Uid 5 signs in and out, then uid 8 is stored as signed in. Sign-out clears the login flag but
// keeps the row, so the file ends with two accounts of which one can be restored.
TEST_F(StoreTest, SignInSignOutAndSignInAgainLeavesTwoRows)
{
    auto five = account(5, 100, QStringLiteral("secret-five"));
    ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(five));
    // Storing the row does not make the account current. The manager needs it before exitAccount,
    // which signs out the current account.
    KVAccountManager::sharedManager().setAccount(five);
    KVAccountManager::exitAccount();
    EXPECT_EQ(KVAccountManager::currentAccount(), nullptr);
    EXPECT_EQ(KVAccountDBHelper::selectLoginAccount(), nullptr);
    EXPECT_FALSE(platform::Keychain::shared().secret(QStringLiteral("com.corvan.account.sessionId"), QStringLiteral("5")))
        << "sign-out removes the session id";
    // The signed-out row must stay readable here, with isLogin at 0, even though
    // selectLoginAccount no longer returns it.
    const auto last = KVAccountDBHelper::selectLastLoginAccount();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->uid, 5);
    EXPECT_EQ(last->isLogin, 0);

    ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(account(8, 200, QStringLiteral("secret-eight"))));
    const auto restored = KVAccountDBHelper::selectLoginAccount();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->uid, 8);
    EXPECT_EQ(restored->sessionId, QStringLiteral("secret-eight")) << "restored from the keychain";
    EXPECT_EQ(restored->nickname, QStringLiteral("用户8"));
    EXPECT_EQ(restored->phone, QStringLiteral("13800008"));
    EXPECT_EQ(restored->avatarUrl, QStringLiteral("https://a/8"));
    EXPECT_EQ(restored->gender, KVAccountGenderFemale);
    EXPECT_EQ(restored->balance, QStringLiteral("12.50"));
    EXPECT_EQ(restored->feeDescription, QStringLiteral("每分钟1元"));
    EXPECT_EQ(restored->loginTime, 200);
    EXPECT_EQ(restored->isLogin, 1);
    // The builder sets sellerInfo, yet it comes back null: it is not restored with the row.
    EXPECT_EQ(restored->sellerInfo, nullptr);

    // The secret never reaches the file.
    auto raw = rawOpen(platform::Paths::documents() + QStringLiteral("/CommonDB"));
    EXPECT_EQ(raw->execAndGet("SELECT count(*) FROM AccountTable").getInt(), 2);
    EXPECT_EQ(raw->execAndGet("SELECT count(*) FROM AccountTable WHERE sessionId = ''").getInt(), 2);
}

// Both accounts are flagged as signed in. Uid 9 is inserted first and has the later loginTime, so
// neither fact can explain why 3 is restored; the last login, in contrast, goes by loginTime and
// gives 9.
TEST_F(StoreTest, LowestSignedInUidIsRestored)
{
    ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(account(9, 300, QStringLiteral("s9"))));
    ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(account(3, 100, QStringLiteral("s3"))));
    EXPECT_EQ(KVAccountDBHelper::selectLoginAccount()->uid, 3);
    EXPECT_EQ(KVAccountDBHelper::selectLastLoginAccount()->uid, 9);
}

TEST_F(StoreTest, AccountInfoUpdatesOnlyItsColumns)
{
    auto a = account(5, 100, QStringLiteral("s"));
    ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(a));
    a->avatarUrl = QStringLiteral("https://new");
    a->nickname = QStringLiteral("新名字");
    a->gender = KVAccountGender(3);
    // These three changes must not be stored: the update writes only the avatar, nickname and
    // gender.
    a->sessionId = QStringLiteral("other");
    a->isLogin = 0;
    a->loginTime = 999;
    ASSERT_TRUE(KVAccountDBHelper::updateAccountInfo(a));
    // Finding the row here already shows that isLogin stayed 1, since a signed-out row would give
    // null.
    const auto b = KVAccountDBHelper::selectLoginAccount();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->avatarUrl, QStringLiteral("https://new"));
    EXPECT_EQ(b->nickname, QStringLiteral("新名字"));
    EXPECT_EQ(b->gender, KVAccountGender(3));
    EXPECT_EQ(b->sessionId, QStringLiteral("s"));
    EXPECT_EQ(b->loginTime, 100);

    // No row has uid 77. The update still reports success, and the count of 1 below shows it did
    // not insert one.
    auto nobody = account(77, 1, QString());
    EXPECT_TRUE(KVAccountDBHelper::updateAccountInfo(nobody));
    auto raw = rawOpen(platform::Paths::documents() + QStringLiteral("/CommonDB"));
    EXPECT_EQ(raw->execAndGet("SELECT count(*) FROM AccountTable").getInt(), 1);
}

TEST_F(StoreTest, SignOutClosesThePerUserDatabaseAndStopsTheParser)
{
    auto a = account(5, 100, QStringLiteral("s"));
    ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(a));
    KVAccountManager::sharedManager().setAccount(a);
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("m"), 1, 1)));
    // The handle is taken before sign-out so that the test can see this same database being
    // closed.
    auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    int stops = 0;
    KVAccountManager::setParserStopHandler([&] { ++stops; });
    KVAccountManager::exitAccount();
    // The handler refers to the local counter, so it is cleared before the test returns; a later
    // sign-out could otherwise write to a variable that is gone.
    KVAccountManager::setParserStopHandler({});
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(db->isOpen());
    // With the user database closed, a write reports failure instead of reopening it.
    EXPECT_FALSE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("n"), 1, 1)));
    EXPECT_EQ(KVAccountDBHelper::selectLastLoginAccount()->isLogin, 0);
}
