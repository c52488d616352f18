// The server as the machine's push service: a device signs in on its own connection, the
// messaging sign-in ties its token to an account, and a notification for the account reaches
// that device only while the session lives; payloads are checked and capped.
#include <DevicePushes.h>
#include <IMClient.h>
#include <LumoraWire.h>
#include <NotificationPayloads.h>
#include <ServerDatabase.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <latch>
#include <mutex>
#include <thread>

using lumora::DevicePushes;
using testsupport::waitUntil;

namespace {

QString deviceSignIn(const QString &identifier, int language = 0)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{lumora::wire::devicepush::kSignInKey, identifier},
                                                       {lumora::wire::devicepush::kLanguageKey, language}})
                                 .toJson(QJsonDocument::Compact));
}

// A device's push engine, reduced to its connection.
class Device : public IMClientDelegate {
public:
    Device() { client.setDelegate(this); }
    explicit Device(const QString &identifier, int language = 0)
    {
        client.setDelegate(this);
        client.login(deviceSignIn(identifier, language));
    }
    void onNetStat(quint64 s) override { state = s; }
    void onMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        received << QJsonDocument::fromJson(text.toUtf8()).object();
        texts << text;
    }
    void onOtherLogin(const QString &) override {}
    QList<QJsonObject> messages()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    QStringList textsSeen()
    {
        std::lock_guard lock(mutex);
        return texts;
    }
    std::atomic<quint64> state{IMClient::Connecting};

private:
    std::mutex mutex;
    QList<QJsonObject> received;
    QStringList texts;

public:
    // Last: its thread reports into the members above until it has gone.
    IMClient client;
};

QString bodyOf(const QJsonObject &payload)
{
    return payload.value("aps").toObject().value("alert").toObject().value("body").toString();
}

QJsonObject tokenBody(const QString &identifier)
{
    return QJsonObject{
        {"push", QJsonObject{{"type", "apns"}, {"token", QString::fromLatin1(DevicePushes::tokenForIdentifier(identifier).toHex())}}}};
}

QJsonObject textContent(const QString &text) { return QJsonObject{{"type", "0"}, {"content", text}}; }

} // namespace

TEST(DevicePushes, TheDeviceTiedToALiveSessionGetsTheNotificationInItsLanguageAndNoOtherDoes)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    DevicePushes &pushes = server.server().devicePushes();
    const qint64 uid = 4242;
    const QString session = server->createSession(uid);
    Device mine(QStringLiteral("device-mine"), 1);
    Device other(QStringLiteral("device-other"));
    ASSERT_TRUE(waitUntil([&] { return mine.state == IMClient::SignedIn && other.state == IMClient::SignedIn; }));
    EXPECT_FALSE(pushes.hasConnectedDevice(uid));
    auto chat = [](int language) { return lumora::NotificationPayloads::chat(textContent("您好"), language); };
    EXPECT_FALSE(pushes.notify(uid, chat)) << "no device tied to the account yet";

    pushes.bindFromMessagingSignIn(uid, session, tokenBody("device-mine"));
    EXPECT_TRUE(pushes.hasConnectedDevice(uid));
    ASSERT_TRUE(pushes.notify(uid, chat));
    ASSERT_TRUE(waitUntil([&] { return mine.messages().size() == 1; }));
    const QJsonObject aps = mine.messages()[0].value("aps").toObject();
    EXPECT_EQ(aps.value("alert").toObject().value("title").toString(), QStringLiteral("Customer service"));
    EXPECT_EQ(aps.value("alert").toObject().value("body").toString(), QStringLiteral("您好"));
    EXPECT_EQ(QJsonDocument::fromJson(aps.value("kvPush").toObject().value("pushUrl").toString().toUtf8()).object(),
              (QJsonObject{{"page", lumora::wire::devicepush::kConversationListPage}}));
    ASSERT_EQ(pushes.sent().size(), 1);
    EXPECT_EQ(pushes.sent()[0].token, QString::fromLatin1(DevicePushes::tokenForIdentifier("device-mine").toHex()));

    // The account signs in on the other device: the first one is tied to nobody.
    pushes.bindFromMessagingSignIn(uid, session, tokenBody("device-other"));
    ASSERT_TRUE(pushes.notify(uid, chat));
    ASSERT_TRUE(waitUntil([&] { return other.messages().size() == 1; }));
    EXPECT_EQ(other.messages()[0].value("aps").toObject().value("alert").toObject().value("title").toString(),
              QStringLiteral("客服"));

    // Cases where nothing may be sent (decided within notify, so the sent list tells).
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the session ended", [&] { server->endSession(uid, session); }},
        {"signed out of the messaging channel", [&] {
             pushes.bindFromMessagingSignIn(uid, server->createSession(uid), tokenBody("device-other"));
             pushes.unbindUser(uid);
         }},
        {"a token that is no device's", [&] {
             pushes.bindFromMessagingSignIn(uid, server->createSession(uid), QJsonObject{{"push", QJsonObject{{"token", "00ff"}}}});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const qsizetype before = pushes.sent().size();
        EXPECT_FALSE(pushes.notify(uid, chat));
        EXPECT_EQ(pushes.sent().size(), before);
    }
    EXPECT_EQ(mine.messages().size(), 1);
}

TEST(DevicePushes, ANotificationForADeviceAwayWaitsForItsNextSignIn)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    DevicePushes &pushes = server.server().devicePushes();
    const qint64 uid = 4343;
    pushes.bindFromMessagingSignIn(uid, server->createSession(uid), tokenBody("device-away"));
    for (int i = 0; i < lumora::wire::devicepush::kMaxWaitingPerDevice + 2; ++i)
        ASSERT_TRUE(pushes.notify(uid, [i](int language) {
            return lumora::NotificationPayloads::chat(textContent(QString::number(i)), language);
        }));
    Device device(QStringLiteral("device-away"));
    const int kept = lumora::wire::devicepush::kMaxWaitingPerDevice;
    ASSERT_TRUE(waitUntil([&] { return device.messages().size() == kept; }));
    // The newest are kept, in order.
    EXPECT_EQ(device.messages().first().value("aps").toObject().value("alert").toObject().value("body").toString(),
              QString::number(2));
    EXPECT_EQ(device.messages().last().value("aps").toObject().value("alert").toObject().value("body").toString(),
              QString::number(kept + 1));
}

// A notification is a row of the outbox until the device acknowledges it: one stored while the
// device was away reaches it once after the server stopped and started again on the same store
// (which the ties between devices and users do not outlive), one acknowledged never comes again,
// and the numbers go on rising, so an engine that took numbers before a restart takes those
// after it.
TEST(DevicePushes, ANotificationOutlivesARestartAndReachesTheDeviceOnce)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    quint16 port = 0; // the first server's, for the later ones: the engine comes back to it
    const auto onTheStore = [&](lumora::ServerConfig &config) {
        config.databasePath = store.filePath("server.sqlite");
        config.publicKeyFile = store.filePath("server.pub");
        config.secretKeyFile = store.filePath("server.key");
        config.port = port;
    };
    const qint64 uid = 4848;
    const QString identifier = QStringLiteral("device-restart");
    const QByteArray token = DevicePushes::tokenForIdentifier(identifier);
    const auto chat = [](const QString &text) {
        return [text](int language) { return lumora::NotificationPayloads::chat(textContent(text), language); };
    };
    auto server = std::make_unique<testsupport::TestServer>(onTheStore);
    ASSERT_TRUE(server->isStarted());
    port = server->server().port();
    const QString session = server->server().createSession(uid);
    const auto nothingWaiting = [&] {
        return waitUntil([&] { return lumora::ServerDatabase(server->server().database()).pendingDevicePushes(token).isEmpty(); });
    };
    {
        Device before(identifier);
        ASSERT_TRUE(waitUntil([&] { return before.state == IMClient::SignedIn; }));
        server->server().devicePushes().bindFromMessagingSignIn(uid, session, tokenBody(identifier));
        ASSERT_TRUE(server->server().devicePushes().notify(uid, chat("one")));
        ASSERT_TRUE(waitUntil([&] { return before.messages().size() == 1; }));
        ASSERT_TRUE(nothingWaiting()); // acknowledged
    }
    // Away now: the next one waits for it, and the server stops before it comes back.
    ASSERT_TRUE(waitUntil([&] { return !server->server().devicePushes().hasConnectedDevice(uid); }));
    ASSERT_TRUE(server->server().devicePushes().notify(uid, chat("two")));
    server.reset();

    server = std::make_unique<testsupport::TestServer>(onTheStore);
    ASSERT_TRUE(server->isStarted()) << qPrintable(server->server().error());
    Device after(identifier);
    ASSERT_TRUE(waitUntil([&] { return after.messages().size() == 1; }));
    // The account's sign-in ties the device again (its own waiting rows stay); the next one
    // follows, and once it is in, nothing else was coming before it.
    server->server().devicePushes().bindFromMessagingSignIn(uid, session, tokenBody(identifier));
    ASSERT_TRUE(server->server().devicePushes().notify(uid, chat("three")));
    ASSERT_TRUE(waitUntil([&] { return after.messages().size() >= 2 && bodyOf(after.messages().last()) == "three"; }));
    ASSERT_TRUE(nothingWaiting());

    // Another restart with the same engine, which signs in again with the last number it took.
    server.reset();
    server = std::make_unique<testsupport::TestServer>(onTheStore);
    ASSERT_TRUE(server->isStarted()) << qPrintable(server->server().error());
    after.client.login(deviceSignIn(identifier));
    server->server().devicePushes().bindFromMessagingSignIn(uid, session, tokenBody(identifier));
    ASSERT_TRUE(server->server().devicePushes().notify(uid, chat("four")));
    ASSERT_TRUE(waitUntil([&] { return !after.messages().isEmpty() && bodyOf(after.messages().last()) == "four"; }));
    QStringList bodies;
    for (const QJsonObject &payload : after.messages())
        bodies << bodyOf(payload);
    EXPECT_EQ(bodies, (QStringList{"two", "three", "four"}));
}

// What waits for a device is the account's it was tied to: when another account signs in on the
// device, or the account signs out, the device never gets it (nor after a restart: the rows go).
TEST(DevicePushes, WhatWaitsForADeviceGoesWhenItsAccountLetsGoOfIt)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    DevicePushes &pushes = server.server().devicePushes();
    const qint64 owner = 4950;
    const qint64 next = 4951; // the account that signs in on the device afterwards
    const auto chat = [](const QString &text) {
        return [text](int language) { return lumora::NotificationPayloads::chat(textContent(text), language); };
    };
    struct Case {
        const char *name;
        std::function<void()> letGo;
    };
    const QString identifier = QStringLiteral("device-handed-on");
    const QByteArray token = DevicePushes::tokenForIdentifier(identifier);
    const Case cases[] = {
        {"another account signs in on it", [&] { pushes.bindFromMessagingSignIn(next, server->createSession(next), tokenBody(identifier)); }},
        {"the account signs out", [&] { pushes.unbindUser(owner); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pushes.bindFromMessagingSignIn(owner, server->createSession(owner), tokenBody(identifier));
        ASSERT_TRUE(pushes.notify(owner, chat("for the owner")));
        c.letGo();
        EXPECT_TRUE(lumora::ServerDatabase(server->database()).pendingDevicePushes(token).isEmpty());
        // The device comes back tied to the next account; once what comes for it is in, nothing
        // else was coming before it.
        pushes.bindFromMessagingSignIn(next, server->createSession(next), tokenBody(identifier));
        Device device(identifier);
        ASSERT_TRUE(pushes.notify(next, chat("for the next")));
        ASSERT_TRUE(waitUntil([&] { return !device.messages().isEmpty() && bodyOf(device.messages().last()) == "for the next"; }));
        EXPECT_EQ(device.messages().size(), 1);
        pushes.unbindUser(next);
    }
}

TEST(DevicePushes, ASignInWithoutAnIdentifierIsRefused)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    for (const QString &identifier : {QString(), QString(200, QLatin1Char('x'))}) {
        SCOPED_TRACE(identifier.size());
        Device device(identifier);
        ASSERT_TRUE(waitUntil([&] { return device.state == IMClient::ForcedOut; }));
    }
}

TEST(DevicePushes, PayloadsAreCheckedAndCutToTheLimits)
{
    const QString longBody(3000, QChar(0x4e2d)); // three bytes each in UTF-8
    struct Case {
        const char *name;
        QJsonObject payload;
        bool valid;
    };
    auto aps = [](QJsonObject a) { return QJsonObject{{"aps", a}}; };
    const Case cases[] = {
        {"text alert", aps({{"alert", "hi"}}), true},
        {"title and body", aps({{"alert", QJsonObject{{"title", "t"}, {"body", "b"}}}, {"badge", 3}, {"sound", "default"}}), true},
        {"a long body", aps({{"alert", QJsonObject{{"title", "t"}, {"body", longBody}}}}), true},
        {"no aps", QJsonObject{{"alert", "hi"}}, false},
        {"aps not an object", QJsonObject{{"aps", "hi"}}, false},
        {"alert a number", aps({{"alert", 5}}), false},
        {"title not text", aps({{"alert", QJsonObject{{"title", 1}}}}), false},
        {"negative badge", aps({{"alert", "x"}, {"badge", -1}}), false},
        {"fractional badge", aps({{"alert", "x"}, {"badge", 1.5}}), false},
        {"sound not text", aps({{"alert", "x"}, {"sound", true}}), false},
        {"route not text", aps({{"alert", "x"}, {"kvPush", QJsonObject{{"pushUrl", QJsonObject()}}}}), false},
        {"a huge extra key", QJsonObject{{"aps", QJsonObject{{"alert", "x"}}}, {"extra", QString(5000, 'a')}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = DevicePushes::validatedPayload(c.payload);
        ASSERT_EQ(bytes.has_value(), c.valid);
        if (!bytes)
            continue;
        EXPECT_LE(bytes->size(), lumora::wire::devicepush::kMaxPayloadBytes);
        const QJsonObject alert = QJsonDocument::fromJson(*bytes).object().value("aps").toObject().value("alert").toObject();
        EXPECT_LE(alert.value("title").toString().size(), lumora::wire::devicepush::kMaxTitleChars);
        EXPECT_LE(alert.value("body").toString().size(), lumora::wire::devicepush::kMaxBodyChars);
        EXPECT_FALSE(alert.value("body").toString().isEmpty());
    }
}

TEST(DevicePushes, NoticesOpenTheirOwnRouteWhenTheAppKnowsItAndTheConversationsOtherwise)
{
    struct Case {
        const char *name;
        QJsonObject link;
        QJsonObject route;
    };
    const QJsonObject conversations{{"page", lumora::wire::devicepush::kConversationListPage}};
    const Case cases[] = {
        {"web page", QJsonObject{{"page", "tkm://webview"}, {"key1", "http://h/p"}}, QJsonObject{{"page", "tkm://webview"}, {"key1", "http://h/p"}}},
        {"balance", QJsonObject{{"page", "tkm://recommend/list"}}, QJsonObject{{"page", "tkm://recommend/list"}}},
        {"a class name", QJsonObject{{"page", "SomeScreen"}}, conversations},
        {"no link", QJsonObject(), conversations},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject content{{"title", "充值成功"}, {"msg_type_name", "订单通知"}};
        if (!c.link.isEmpty())
            content.insert("link_data", c.link);
        const QJsonObject aps = lumora::NotificationPayloads::notice(content, 0).value("aps").toObject();
        EXPECT_EQ(aps.value("alert").toObject().value("title").toString(), QStringLiteral("订单通知"));
        EXPECT_EQ(aps.value("alert").toObject().value("body").toString(), QStringLiteral("充值成功"));
        EXPECT_EQ(QJsonDocument::fromJson(aps.value("kvPush").toObject().value("pushUrl").toString().toUtf8()).object(), c.route);
    }
}

// A text from a message or a notice reaches the banner without the characters that would make it
// read as another text or break its line: controls (NUL among them), direction overrides and
// isolates, invisible marks. Line breaks part words with a space; an emoji's joiner stays; a
// text of nothing else falls back to the kind of message.
TEST(DevicePushes, NotificationTextsDropControlAndDirectionCharacters)
{
    struct Case {
        const char *name;
        QString given;
        QString shown;
    };
    const Case cases[] = {
        {"NUL and other controls", QStringLiteral("您") + QChar(0) + QStringLiteral("好\u0007\u001B[31m"), QStringLiteral("您好[31m")},
        {"a right-to-left override", QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {"isolates and invisible marks", QStringLiteral("\u2066a\u2069\u200Eb\u200Bc\uFEFF"), QStringLiteral("abc")},
        {"line breaks", QStringLiteral("第一行\n第二行\r\n第三行\u2028end"), QStringLiteral("第一行 第二行  第三行 end")},
        {"an emoji's joiner", QStringLiteral("\U0001F468\u200D\U0001F469"), QStringLiteral("\U0001F468\u200D\U0001F469")},
        {"nothing shown", QStringLiteral("\u202E") + QChar(0), QStringLiteral("[新消息]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject chat = lumora::NotificationPayloads::chat(textContent(c.given), 0);
        EXPECT_EQ(bodyOf(chat), c.shown);
        const QJsonObject notice =
            lumora::NotificationPayloads::notice(QJsonObject{{"title", c.given}, {"msg_type_name", QStringLiteral("订单\u202E通知")}}, 0);
        EXPECT_EQ(bodyOf(notice), c.shown);
        EXPECT_EQ(notice.value("aps").toObject().value("alert").toObject().value("title").toString(), QStringLiteral("订单通知"));
    }
}

TEST(DevicePushes, SixThreadsNotifyingAtOnceLoseNoNumber)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    DevicePushes &pushes = server.server().devicePushes();
    const qint64 uid = 4646;
    Device device(QStringLiteral("device-busy"));
    ASSERT_TRUE(waitUntil([&] { return device.state == IMClient::SignedIn; }));
    pushes.bindFromMessagingSignIn(uid, server->createSession(uid), tokenBody("device-busy"));
    ASSERT_TRUE(pushes.hasConnectedDevice(uid));

    constexpr int kThreads = 6;
    constexpr int kEach = 40;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i)
                pushes.notify(uid, [t, i](int language) {
                    return lumora::NotificationPayloads::chat(textContent(QStringLiteral("%1-%2").arg(t).arg(i)), language);
                });
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // The last number of all: once it is in, every one before it was taken or skipped.
    ASSERT_TRUE(pushes.notify(uid, [](int language) { return lumora::NotificationPayloads::chat(textContent("last"), language); }));
    ASSERT_TRUE(waitUntil([&] { return !device.messages().isEmpty() && bodyOf(device.messages().last()) == "last"; }));

    QSet<QString> arrived;
    for (const QJsonObject &payload : device.messages())
        arrived.insert(bodyOf(payload));
    EXPECT_EQ(device.messages().size(), kThreads * kEach + 1);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(arrived.contains(QStringLiteral("%1-%2").arg(t).arg(i))) << t << "-" << i;
}

TEST(DevicePushes, AConnectionBelongsToItsLastSignInOnly)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    DevicePushes &pushes = server.server().devicePushes();
    const qint64 owner = 4747; // the account the device is tied to
    auto chat = [](int language) { return lumora::NotificationPayloads::chat(textContent("for the device"), language); };
    const QString forUser = QStringLiteral("{\"for\":\"the user\"}");
    auto isForDevice = [](const QString &text) {
        return bodyOf(QJsonDocument::fromJson(text.toUtf8()).object()) == QLatin1String("for the device");
    };

    struct Case {
        const char *name;
        bool deviceFirst;
        qint64 user; // the account that signs in on the same connection
    };
    for (const Case c : {Case{"a device, then a user", true, 4748}, Case{"a user, then a device", false, 4749}}) {
        SCOPED_TRACE(c.name);
        const QString identifier = QStringLiteral("device-switch-%1").arg(c.user);
        const QString deviceBody = QString::fromUtf8(
            QJsonDocument(QJsonObject{{lumora::wire::devicepush::kSignInKey, identifier}}).toJson(QJsonDocument::Compact));
        const QString userBody = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"uid", c.user}, {"token", server->createSession(c.user)}, {"deviceid", "desk"}})
                .toJson(QJsonDocument::Compact));
        pushes.bindFromMessagingSignIn(owner, server->createSession(owner), tokenBody(identifier));
        Device connection;
        connection.client.login(c.deviceFirst ? deviceBody : userBody);
        ASSERT_TRUE(waitUntil([&] { return c.deviceFirst ? pushes.hasConnectedDevice(owner) : server->isSignedIn(c.user); }));
        // The other sign-in on the same connection.
        connection.client.login(c.deviceFirst ? userBody : deviceBody);
        ASSERT_TRUE(waitUntil([&] { return c.deviceFirst ? server->isSignedIn(c.user) : pushes.hasConnectedDevice(owner); }));
        EXPECT_EQ(pushes.hasConnectedDevice(owner), !c.deviceFirst);
        EXPECT_EQ(server->isSignedIn(c.user), c.deviceFirst);

        // What is the first sign-in's goes out first (kept for its next sign-in); the arrival of
        // the last one's shows that it has all come.
        const qsizetype before = connection.textsSeen().size();
        if (c.deviceFirst) {
            ASSERT_TRUE(pushes.notify(owner, chat));
            server->pushText(c.user, forUser);
            ASSERT_TRUE(waitUntil([&] { return connection.textsSeen().contains(forUser); }));
        } else {
            server->pushText(c.user, forUser);
            ASSERT_TRUE(pushes.notify(owner, chat));
            ASSERT_TRUE(waitUntil([&] {
                const QStringList seen = connection.textsSeen();
                return std::any_of(seen.cbegin(), seen.cend(), isForDevice);
            }));
        }
        const QStringList seen = connection.textsSeen().mid(before);
        EXPECT_EQ(seen.size(), 1) << seen.join(" | ").toStdString();
        pushes.unbindUser(owner);
    }
}
