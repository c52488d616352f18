/*
 * Checks how app type, environment, device and settings file turn into what the network channel
 * uses: the project and user agent in ConfigApi, the device identifier, and the host, port, key
 * and time-out. The objects involved are process-wide and no fixture resets them, so what one test
 * sets can still be there in the next. The tests therefore set the app type, device model or
 * settings file they rely on first, and the settings test puts the defaults back at its end.
 */
#include "KVAppSettings.h"
#include "KVKeyChain.h"
#include "KVLoginHelper.h"
#include "KVUdpConfig.h"

#include <ConfigApi.h>
#include <RTCSettings.h>
#include <TestSupport.h>

#include <platform/Device.h>
#include <platform/Keychain.h>
#include <platform/UserDefaults.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using testsupport::waitUntil;

namespace {

TEST(ChannelConfigTest, AppTypeAndEnvironmentReachTheFramework)
{
    // This model maps to "iPhone X", the device name that the user agents expected below contain.
    platform::Device::current().setModel(QStringLiteral("iPhone10,3"));
    struct Case {
        quint64 appType;
        quint64 environment;
        QString env;
        QString projectId;
        QString tag;
    };
    // Environment 1 gives "release", while 0 and 2 both give "test". App type 99 has no project,
    // so its id and tag are empty.
    const QList<Case> cases = {
        {10, 0, QStringLiteral("test"), QStringLiteral("44"), QStringLiteral("translate")},
        {10, 1, QStringLiteral("release"), QStringLiteral("44"), QStringLiteral("translate")},
        {10, 2, QStringLiteral("test"), QStringLiteral("44"), QStringLiteral("translate")},
        {99, 1, QStringLiteral("release"), QString(), QString()},
    };
    for (const Case &c : cases) {
        // Gives each row its own number in a failure message: 100, 101, 102 and 991.
        SCOPED_TRACE(c.appType * 10 + c.environment);
        // A marker that has to survive for app type 99: without a project id, configApp must leave
        // the framework's project as it was.
        ConfigApi::setProject(QStringLiteral("unset"));
        KVUdpConfig::configApp(c.appType, c.environment);
        const ConfigApi::Settings s = ConfigApi::settings();
        EXPECT_EQ(s.env, c.env);
        EXPECT_EQ(s.project, c.projectId.isEmpty() ? QStringLiteral("unset") : QStringLiteral("KV_DAVEZ"));
        EXPECT_EQ(KVUdpConfig::currentApp(), c.appType);
        EXPECT_EQ(KVUdpConfig::currentEnvironmentType(), c.environment);
        EXPECT_EQ(KVUdpConfig::currentAppProjectId(), c.projectId);
        EXPECT_EQ(KVUdpConfig::currentAppProjectTag(), c.tag);
        // Empty parts keep their slashes, so the positions stay fixed. App type 99 gives
        // "QuarroReqUAID///iPhone X//IOS/", then the version and "/0/"; the session and the uid
        // are empty as well, since nobody is signed in.
        EXPECT_EQ(s.userAgent, QStringLiteral("QuarroReqUAID/%1/%2/iPhone X//IOS/%3/0/").arg(c.tag, c.projectId, KVLoginHelper::currentVersion()));
    }
    // The last row left app type 99 in place, so a known one is set again before the agent with a
    // uid and session is built.
    KVUdpConfig::configApp(10, 0);
    EXPECT_EQ(KVLoginHelper::resetReqUseragentWithUid(3001, QStringLiteral("S")),
              QStringLiteral("QuarroReqUAID/translate/44/iPhone X/S/IOS/%1/0/3001").arg(KVLoginHelper::currentVersion()));
}

TEST(ChannelConfigTest, DeviceModelNames)
{
    // Several identifiers can share one name, as iPhone10,3 and iPhone10,6 do, and an identifier
    // outside the table comes back unchanged, as the last two rows show.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("i386"), QStringLiteral("iPhone Simulator")},
        {QStringLiteral("x86_64"), QStringLiteral("iPad Simulator")},
        {QStringLiteral("iPhone10,6"), QStringLiteral("iPhone X")},
        {QStringLiteral("iPhone8,4"), QStringLiteral("iPhone SE")},
        {QStringLiteral("iPad4,5"), QStringLiteral("iPad Mini")},
        {QStringLiteral("iPod5,1"), QStringLiteral("iPod Touch")},
        {QStringLiteral("iPhone15,2"), QStringLiteral("iPhone15,2")},
        {QStringLiteral("aarch64"), QStringLiteral("aarch64")},
    };
    for (const auto &[machine, name] : cases) {
        EXPECT_EQ(KVLoginHelper::deviceNameForMachine(machine), name) << qPrintable(machine);
    }
    // The platform reports the real machine; the table maps it.
    platform::Device::current().reset();
    // After the reset the model depends on the machine running the test, so the expected name is
    // worked out from it instead of being written down.
    EXPECT_EQ(KVLoginHelper::currentDeviceName(), KVLoginHelper::deviceNameForMachine(platform::Device::current().model()));
}

TEST(ChannelConfigTest, DeviceIdentifierIsKeptInTheKeychainAndHandedOutInLowerCase)
{
    const QString first = KVKeyChain::gen_uuid();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(first).hasMatch());
    // A second call has to return the same identifier, not make a new one.
    EXPECT_EQ(KVKeyChain::gen_uuid(), first);
    // Replaces the stored identifier with an upper-case one. Getting it back in lower case shows
    // both that gen_uuid() reads this keychain item and that it converts the letters on the way
    // out.
    platform::Keychain::shared().setSecret(KVAppSettings::shared().bundleIdentifier(), QStringLiteral("user"),
                                           "ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(KVKeyChain::gen_uuid(), QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789"));
}

TEST(ChannelConfigTest, WebUserAgentKeepsOnlyThePlatformPart)
{
    KVUdpConfig::configApp(10, 0);
    // This agent already ends in an old tail. Everything from "/QuarroUAID" on has to be cut,
    // leaving "Mozilla/5.0 Web" as the platform part.
    KVLoginHelper::setPlatformUserAgentProvider([] { return QStringLiteral("Mozilla/5.0 Web/QuarroUAID/old/tail"); });
    QString built;
    // The callback writes to a local variable by reference and runs after the call has returned,
    // so the test has to wait for it before going on.
    KVLoginHelper::resetUseragentWithUid(3001, QStringLiteral("SECRET-SESSION"), [&](const QString &ua) { built = ua; });
    EXPECT_TRUE(built.isEmpty()); // no platform part kept yet: it arrives later, on the main thread
    ASSERT_TRUE(waitUntil([&] { return !built.isEmpty(); }));
    const QString tail = QStringLiteral("/QuarroUAID/translate/44/%1/SECRET-SESSION/IOS/%2/0/3001")
                             .arg(KVLoginHelper::currentDeviceName(), KVLoginHelper::currentVersion());
    EXPECT_EQ(built, QStringLiteral("Mozilla/5.0 Web") + tail);
    auto &defaults = platform::UserDefaults::standard();
    // Two entries are kept apart: the bare platform part, from which later agents are built, and
    // the full agent with the session in it.
    EXPECT_EQ(defaults.stringForKey(kUserDefaultsKeyOfLoginUserAgentCache), QStringLiteral("Mozilla/5.0 Web"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("UserAgent")), built);
    // The session id never reaches the defaults file.
    ASSERT_TRUE(defaults.synchronize());
    // The file is read directly, after synchronize() has written it, because asking the defaults
    // object would also show values that it holds only in memory.
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("SECRET-SESSION"));

    // With the platform part kept: built at once, the tail replaced, not repeated.
    QString again;
    // No wait is needed here: with the platform part cached, the callback has run by the time the
    // call returns.
    KVLoginHelper::resetUseragentWithUid(7, QStringLiteral("S2"), [&](const QString &ua) { again = ua; });
    EXPECT_EQ(again.count(QStringLiteral("/QuarroUAID")), 1);
    EXPECT_TRUE(again.startsWith(QStringLiteral("Mozilla/5.0 Web/QuarroUAID/")));
    EXPECT_TRUE(again.endsWith(QStringLiteral("/S2/IOS/%1/0/7").arg(KVLoginHelper::currentVersion())));

    // The cached part and the provider both outlive the test, so they are cleared for whatever
    // runs next.
    KVLoginHelper::clearUseragentCache();
    EXPECT_FALSE(defaults.contains(kUserDefaultsKeyOfLoginUserAgentCache));
    KVLoginHelper::setPlatformUserAgentProvider({});
}

TEST(ChannelConfigTest, SettingsFileWithDefaults)
{
    KVAppSettings &settings = KVAppSettings::shared();
    // With no file to read, reload() has to fall back to the built-in defaults and drop anything
    // loaded earlier.
    QFile::remove(KVAppSettings::settingsPath());
    settings.reload();
    EXPECT_EQ(settings.environment(), 0);
    EXPECT_EQ(settings.serverHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.serverPort(), 7100);
    EXPECT_TRUE(settings.serverPublicKey().isEmpty());
    // The second argument is the fallback, returned because no file sets this time-out; the file
    // written below sets it to 250.
    EXPECT_EQ(settings.transportMs(QStringLiteral("requestTimeoutMs"), 15000), 15000);
    EXPECT_TRUE(settings.conferenceServer().isEmpty());

    // The file carries the key as base64 text, and serverPublicKey() has to return the 32 raw
    // bytes.
    const QByteArray key(32, '\x07');
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
    QFile file(KVAppSettings::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"environment": 1, "server": {"host": "127.0.0.2", "port": 9000, "publicKey": ")" + key.toBase64()
               + R"("}, "httpHosts": {"files": "http://127.0.0.2:9001"}, "transport": {"requestTimeoutMs": 250},
                  "keys": {"mapKey": "abc"}, "conference": {"server": "127.0.0.2:9002:AbC-d_e"}})");
    // Closing flushes the text to disk, which has to happen before reload() reads it.
    file.close();
    settings.reload();
    EXPECT_EQ(settings.environment(), 1);
    EXPECT_EQ(settings.serverHost(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(settings.serverPort(), 9000);
    EXPECT_EQ(settings.serverPublicKey(), key);
    EXPECT_EQ(settings.httpHost(QStringLiteral("files")), QStringLiteral("http://127.0.0.2:9001"));
    EXPECT_EQ(settings.key(QStringLiteral("mapKey")), QStringLiteral("abc"));
    // Passes the loaded values on; the checks after it read them from ConfigApi and RTCSettings,
    // not from the settings object.
    settings.applyToTransport();
    const ConfigApi::Settings s = ConfigApi::settings();
    EXPECT_EQ(s.host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(s.port, 9000);
    EXPECT_EQ(s.serverPublicKey, key);
    EXPECT_EQ(s.requestTimeoutMs, 250);
    EXPECT_EQ(RTCSettings::facetimeServer(), QStringLiteral("127.0.0.2:9002:AbC-d_e"));

    // LUMORA_SETTINGS names another file.
    const QString other = testsupport::testHome() + QStringLiteral("/other.json");
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write(R"({"server": {"port": 9100}})");
    o.close();
    // The variable has to be set before reload() for port 9100 to be picked up from the other
    // file.
    qputenv("LUMORA_SETTINGS", other.toLocal8Bit());
    settings.reload();
    EXPECT_EQ(settings.serverPort(), 9100);
    // The variable is removed first, so that the path and the reload below refer to the usual file
    // again. With that file deleted the reload restores the defaults, and the two resets do the
    // same for the values handed on earlier.
    qunsetenv("LUMORA_SETTINGS");
    QFile::remove(KVAppSettings::settingsPath());
    settings.reload();
    ConfigApi::resetTransportSettings();
    RTCSettings::reset();
}

} // namespace
