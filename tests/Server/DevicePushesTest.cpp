// The server as the machine's push service: a device signs in on its own connection, the
// messaging sign-in ties its token to an account, and a notification for the account reaches
// that device only while the session lives; payloads are checked and capped.
#include <DevicePushes.h>
#include <IMClient.h>
#include <LumoraWire.h>
#include <NotificationPayloads.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>

using lumora::DevicePushes;
using testsupport::waitUntil;

namespace {

// A device's push engine, reduced to its connection.
class Device : public IMClientDelegate {
public:
    explicit Device(const QString &identifier, int language = 0)
    {
        client.setDelegate(this);
        client.login(QString::fromUtf8(QJsonDocument(QJsonObject{{lumora::wire::devicepush::kSignInKey, identifier},
                                                                  {lumora::wire::devicepush::kLanguageKey, language}})
                                           .toJson(QJsonDocument::Compact)));
    }
    void onNetStat(quint64 s) override { state = s; }
    void onMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        received << QJsonDocument::fromJson(text.toUtf8()).object();
    }
    void onOtherLogin(const QString &) override {}
    QList<QJsonObject> messages()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    std::atomic<quint64> state{IMClient::Connecting};
    IMClient client;

private:
    std::mutex mutex;
    QList<QJsonObject> received;
};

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

TEST(DevicePushes, ASignInWithoutAnIdentifierIsRefused)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    for (const QString identifier : {QString(), QString(200, QLatin1Char('x'))}) {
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
