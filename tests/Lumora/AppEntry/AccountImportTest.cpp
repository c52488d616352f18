// lumora-demo-account's step: a session file written by the server becomes the signed-in
// account, the file goes, and the launched app signs it in.
#include "ShellFixture.h"

#include "KVAccountImport.h"

#include <TestSupport.h>

#include <platform/Paths.h>

#include <QFile>
#include <QSaveFile>

namespace {

// QSaveFile puts the content at the path only on commit, replacing a file already there. All cases
// share one path, so a test must import or be done with one file before writing the next.
QString writeFile(const QByteArray &content)
{
    const QString path = platform::Paths::tmp() + "/demo-session.json";
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.commit();
    return path;
}

} // namespace

TEST_F(ShellTest, ASessionFileBecomesTheSignedInAccountAndIsDeleted)
{
    // Someone else was signed in here before.
    const qint32 earlier = uid + 1000;
    KVAccountManager::setupAccountInfo(QJsonObject{{"user_id", earlier}, {"session_id", "earlier-session"}});
    // Only the held account is dropped. The earlier account's row and session stay stored, and the
    // import has to deal with them.
    KVAccountManager::sharedManager().setAccount(nullptr);

    const QString session = server->createSession(uid);
    QJsonObject account = userProfile(uid, "演示用户");
    // The import takes profile and session from one JSON object, and the session must be one the
    // server knows for the launch to succeed.
    account.insert("session_id", session);
    const QString path = writeFile(QJsonDocument(account).toJson());
    QString error;
    ASSERT_TRUE(KVAccountImport::importSignedInAccount(path, &error)) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(*platform::Keychain::shared().secret("com.corvan.account.sessionId", QString::number(uid)),
              session.toUtf8());
    EXPECT_FALSE(platform::Keychain::shared().secret("com.corvan.account.sessionId", QString::number(earlier)));
    // With the held account and the user database let go, the launch has nothing but the stored
    // row and the keychain to start from.
    KVAccountManager::sharedManager().setAccount(nullptr);
    KVDatabaseManager::closeUserTableDatabase();

    // The next launch restores it and the server accepts its session.
    launch();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->isSignedIn(uid); }));
    EXPECT_EQ(KVAccountManager::currentAccount()->uid, uid);
    // Restoring the right account is not enough; the earlier one must not have been tried on the
    // way.
    EXPECT_EQ(loginsOf(earlier), 0);
}

TEST_F(ShellTest, AnUnreadableSessionFileIsDeletedAndNamedWithoutItsContent)
{
    struct Case {
        const char *name;
        QByteArray content;
    };
    // The marker sits in the raw text, in the session and in the nickname, so an error message
    // quoting any of these is caught.
    const Case cases[] = {
        {"not JSON", "session_id=secret-in-the-file"},
        {"no user", R"({"session_id": "secret-in-the-file"})"},
        {"no session", R"({"user_id": 5, "nickname": "secret-in-the-file"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(c.content);
        QString error;
        EXPECT_FALSE(KVAccountImport::importSignedInAccount(path, &error));
        EXPECT_FALSE(QFile::exists(path)) << "the file goes whatever it held";
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains("secret-in-the-file")) << qPrintable(error);
        EXPECT_EQ(KVAccountDBHelper::selectLoginAccount(), nullptr);
        // Keeps an account held after one case from reaching the next.
        KVAccountManager::sharedManager().setAccount(nullptr);
    }
    QString error;
    EXPECT_FALSE(KVAccountImport::importSignedInAccount(platform::Paths::tmp() + "/missing.json", &error));
    EXPECT_TRUE(error.contains("is not a file"));
}
