// QtKeychain comes in a module loaded only to ask a secret service: a process with no session
// bus (the default "auto" choice then keeps secrets in the file) never loads it.
#include <platform/Keychain.h>

#include <ProcessMemory.h>

#include <gtest/gtest.h>

#include <QFile>

namespace {

bool keychainMapped() { return testsupport::libraryMapped("libqt6keychain"); }

} // namespace

TEST(KeychainModule, NotLoadedWithoutASessionBus)
{
    // Nothing in this binary loads it in the process (the secret-service test asks one in a
    // process of its own), so it is not there before either.
    EXPECT_FALSE(keychainMapped()) << "at start";
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray choice = qgetenv("LUMORA_KEYCHAIN");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("LUMORA_KEYCHAIN", "auto");
    platform::Keychain &keychain = platform::Keychain::shared();
    keychain.reload();
    EXPECT_EQ(keychain.store(), platform::Keychain::Store::File);
    EXPECT_TRUE(keychain.setSecret(QStringLiteral("svc"), QStringLiteral("acct"), "s3cret"));
    EXPECT_EQ(keychain.secret(QStringLiteral("svc"), QStringLiteral("acct")), QByteArray("s3cret"));
    EXPECT_FALSE(keychainMapped()) << "after the store was used";
    if (!bus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv("LUMORA_KEYCHAIN", choice);
    keychain.reload();
}
