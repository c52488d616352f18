#include "TestSupport.h"

#include <platform/Device.h>
#include <platform/Keychain.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace platform;

namespace {
bool ownerOnly(const QString &path, bool isDir)
{
    const auto p = QFileInfo(path).permissions();
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    return !(p & others) && (p & QFile::ReadOwner) && (isDir == bool(p & QFile::ExeOwner));
}
} // namespace

TEST(Paths, LayOutTheSandboxUnderTheHomeOwnerOnly)
{
    const QString home = Paths::home();
    EXPECT_TRUE(home.startsWith(testsupport::testHome()));
    EXPECT_EQ(Paths::documents(), home + "/Documents");
    EXPECT_EQ(Paths::caches(), home + "/Library/Caches");
    EXPECT_EQ(Paths::applicationSupport(), home + "/Library/Application Support");
    EXPECT_EQ(Paths::tmp(), home + "/tmp");
    for (const QString &dir : {home, Paths::library(), Paths::caches(), Paths::privateFolder()}) {
        EXPECT_TRUE(QFileInfo(dir).isDir()) << qPrintable(dir);
        EXPECT_TRUE(ownerOnly(dir, true)) << qPrintable(dir);
    }
    // A file where a folder should be: no folder, and the answer says so.
    QFile blocker(home + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Paths::ensureFolder(home + "/blocked/inner"));
    EXPECT_FALSE(Paths::ensureFolder(home + "/blocked"));
}

TEST(UserDefaults, ValuesSurviveARestartAndRegisteredDefaultsAreFallbacksOnly)
{
    auto &d = UserDefaults::standard();
    d.registerDefaults({{"flag", true}, {"name", "fallback"}});
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.stringForKey("name"), "fallback");
    EXPECT_FALSE(d.contains("name"));

    d.setValue("name", "stored");
    d.setValue("count", qint64(42));
    d.setValue("ratio", 0.25);
    d.setValue("flag", false);
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(ownerOnly(d.filePath(), false));

    d.reload(); // as after a restart: registered defaults are gone, stored values are read back
    EXPECT_EQ(d.stringForKey("name"), "stored");
    EXPECT_EQ(d.integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.25);
    EXPECT_FALSE(d.boolForKey("flag"));
    d.remove("name");
    EXPECT_TRUE(d.stringForKey("name").isNull());
    EXPECT_FALSE(d.value("missing").isValid());
}

TEST(Keychain, SecretsSurviveARestartInAnOwnerOnlyFile)
{
    auto &k = Keychain::shared();
    EXPECT_FALSE(k.secret("svc", "acct").has_value());
    ASSERT_TRUE(k.setSecret("svc", "acct", QByteArray("s3cr\0et", 7)));
    ASSERT_TRUE(k.setSecret("svc", "other", "x"));
    k.reload();
    ASSERT_TRUE(k.secret("svc", "acct").has_value());
    EXPECT_EQ(*k.secret("svc", "acct"), QByteArray("s3cr\0et", 7));
    const QString file = Paths::privateFolder() + "/keychain.json";
    EXPECT_TRUE(ownerOnly(file, false));
    EXPECT_TRUE(k.remove("svc", "acct"));
    k.reload();
    EXPECT_FALSE(k.secret("svc", "acct").has_value());
    EXPECT_EQ(*k.secret("svc", "other"), "x");
}

TEST(Device, ValuesCanBeSetForATestAndResetToTheMachine)
{
    auto &device = Device::current();
    EXPECT_FALSE(device.model().isEmpty());
    EXPECT_FALSE(device.preferredLanguages().isEmpty());
    EXPECT_EQ(device.screen().size, QSizeF(375, 812));
    EXPECT_EQ(device.screen().statusBarHeight, 44);
    EXPECT_EQ(device.screen().homeIndicatorHeight, 34);

    device.setPreferredLanguages({"th-TH", "en-GB"});
    device.setModel("iPhone10,3");
    ScreenMetrics small;
    small.size = QSizeF(320, 568);
    small.statusBarHeight = 20;
    small.homeIndicatorHeight = 0;
    device.setScreen(small);
    EXPECT_EQ(device.preferredLanguages().first(), "th-TH");
    EXPECT_EQ(device.model(), "iPhone10,3");
    EXPECT_EQ(device.screen().size, QSizeF(320, 568));
    device.reset();
    EXPECT_NE(device.model(), "iPhone10,3");
}
