// The keychain on a real secret service: this test starts a session bus of its own with its own
// gnome-keyring-daemon (unlocked with a password, its files in a folder of the test), runs the
// part below inside it in a child process, and then searches every file the child and the
// daemon could have written for the secret in clear.
#include "ChildProcess.h"

#include <platform/Keychain.h>
#include <platform/Paths.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

using platform::Keychain;
using platform::Paths;

namespace {

constexpr int kDaemonDidNotStart = 77;

QString childHome() { return qEnvironmentVariable("LUMORA_KEYCHAIN_CHILD_HOME"); }
QByteArray childSecret() { return qgetenv("LUMORA_KEYCHAIN_CHILD_SECRET"); }

// Files under the folder whose bytes hold the needle.
QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << path;
    }
    return found;
}

} // namespace

TEST(KeychainSecretService, SecretsLandInTheSecretServiceAndNowhereOnDiskInClear)
{
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbusRunSession.isEmpty() || daemon.isEmpty())
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon (packages dbus, gnome-keyring)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.path() + "/home";
    const QString data = dir.path() + "/data";
    const QString runtime = dir.path() + "/runtime";
    ASSERT_TRUE(Paths::ensureFolder(home) && Paths::ensureFolder(data) && Paths::ensureFolder(runtime));
    // A secret of this run only, so no earlier file can hold it by chance.
    const QByteArray secret =
        "session-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "-in-the-keyring";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("LUMORA_KEYCHAIN", "auto");
    env.insert("LUMORA_KEYCHAIN_CHILD_HOME", home);
    env.insert("LUMORA_KEYCHAIN_CHILD_SECRET", QString::fromLatin1(secret));
    env.insert("KEYRING_PASSWORD", "a password of the test's keyring");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    testsupport::ChildProcess child;
    // The daemon unlocks (and creates) the login keyring with the password read from its input;
    // the test binary then runs the part below on that bus.
    const QString script = QStringLiteral(
        "printf %s \"$KEYRING_PASSWORD\" | \"$1\" --unlock --components=secrets >/dev/null 2>&1 || exit %1; "
        "exec \"$2\" --gtest_also_run_disabled_tests --gtest_filter=KeychainSecretService.DISABLED_InsideItsOwnSession")
                               .arg(kDaemonDidNotStart);
    ASSERT_TRUE(child.start(dbusRunSession, {"--", "sh", "-c", script, "sh", daemon, QCoreApplication::applicationFilePath()},
                            env, testsupport::ChildProcess::Output::MergeStderr))
        << qPrintable(child.errorString());
    ASSERT_TRUE(child.waitForFinished(180000)) << "the secret-service session did not end";
    const QString output = QString::fromLocal8Bit(child.readAllOutput());
    if (!child.crashed() && child.exitCode() == kDaemonDidNotStart)
        GTEST_SKIP() << "gnome-keyring-daemon could not start in its own session here:\n" << qPrintable(output);
    ASSERT_FALSE(child.crashed()) << qPrintable(output);
    ASSERT_EQ(child.exitCode(), 0) << qPrintable(output);
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << qPrintable(output);

    // The keyring holds the items (its files exist), yet no file of the app or of the keyring
    // holds the secret as it stands or as the file store's base64.
    EXPECT_TRUE(QFile::exists(data + "/keyrings/login.keyring"));
    for (const QByteArray &form : {secret, secret.toBase64()}) {
        EXPECT_EQ(filesHolding(dir.path(), form), QStringList()) << form.constData();
    }
    EXPECT_FALSE(QFile::exists(home + "/Library/Private/keychain.json"));
}

// Runs only in the child above, on its own bus with its own keyring.
TEST(KeychainSecretService, DISABLED_InsideItsOwnSession)
{
    ASSERT_FALSE(childHome().isEmpty());
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    Paths::setHome(childHome());
    auto &keychain = Keychain::shared();

    // A run without a secret service left an item in the owner-only file.
    qputenv("LUMORA_KEYCHAIN", "file");
    keychain.reload();
    ASSERT_EQ(keychain.store(), Keychain::Store::File);
    ASSERT_TRUE(keychain.setSecret("com.lumora.test", "device", "device-id-from-the-file"));
    const QString file = Paths::privateFolder() + "/keychain.json";
    ASSERT_TRUE(QFile::exists(file));

    // With the secret service answering, that item moves over and the file goes.
    qputenv("LUMORA_KEYCHAIN", "auto");
    keychain.reload();
    ASSERT_EQ(keychain.store(), Keychain::Store::SecretService);
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(keychain.secret("com.lumora.test", "device").has_value());
    EXPECT_EQ(*keychain.secret("com.lumora.test", "device"), "device-id-from-the-file");

    // A new secret is read back from the service itself (the reload forgets what was cached).
    ASSERT_TRUE(keychain.setSecret("com.lumora.test", "session", childSecret()));
    keychain.reload();
    ASSERT_TRUE(keychain.secret("com.lumora.test", "session").has_value());
    EXPECT_EQ(*keychain.secret("com.lumora.test", "session"), childSecret());
    EXPECT_FALSE(keychain.secret("com.lumora.test", "missing").has_value());

    // A removed item is gone from the service, not just from memory.
    EXPECT_TRUE(keychain.remove("com.lumora.test", "device"));
    keychain.reload();
    EXPECT_FALSE(keychain.secret("com.lumora.test", "device").has_value());
    EXPECT_EQ(*keychain.secret("com.lumora.test", "session"), childSecret());

    // Another installation (app home) does not see these items.
    Paths::setHome(childHome() + "-other");
    keychain.reload();
    EXPECT_FALSE(keychain.secret("com.lumora.test", "session").has_value());
    Paths::setHome(childHome());
}
