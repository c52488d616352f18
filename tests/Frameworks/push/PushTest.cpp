// The push framework's local engine: token, authorisation, registration, delivery and taps.
#include <LocalPushEngine.h>
#include <RemoteNotifications.h>
#include <UserNotificationCenter.h>

#include <TestSupport.h>

#include <platform/Application.h>

#include <gtest/gtest.h>

using namespace push;

namespace {

class Registration : public RemoteNotificationsDelegate {
public:
    QList<QByteArray> tokens;
    QStringList errors;
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token) override { tokens << token; }
    void didFailToRegisterForRemoteNotificationsWithError(const QString &error) override { errors << error; }
};

class Centre : public UserNotificationCenterDelegate {
public:
    unsigned answer = PresentationOptionAlert;
    QList<Notification> shown;
    QList<NotificationResponse> opened;
    void willPresentNotification(UserNotificationCenter *, const Notification &n, std::function<void(unsigned)> done) override
    {
        shown << n;
        done(answer);
    }
    void didReceiveNotificationResponse(UserNotificationCenter *, const NotificationResponse &r, std::function<void()> done) override
    {
        opened << r;
        done();
    }
};

class PushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalPushEngine::shared().reset();
        RemoteNotifications::shared().reset();
        RemoteNotifications::shared().setDelegate(&registration);
        UserNotificationCenter::current().setDelegate(&centre);
    }
    void TearDown() override
    {
        RemoteNotifications::shared().setDelegate(nullptr);
        UserNotificationCenter::current().setDelegate(nullptr);
        LocalPushEngine::shared().reset();
    }
    Registration registration;
    Centre centre;
};

Notification remote(const QString &route)
{
    Notification n;
    n.identifier = "n1";
    n.userInfo = {{"aps", QJsonObject{{"alert", "hello"}, {"kvPush", QJsonObject{{"pushUrl", route}}}}}};
    return n;
}

} // namespace

TEST_F(PushTest, TheTokenIsDerivedFromTheDeviceIdentifierAndStable)
{
    LocalPushEngine::shared().configure("0f8fad5b-d9cb-469f-a165-70867728950e", true);
    RemoteNotifications::shared().registerForRemoteNotifications();
    RemoteNotifications::shared().registerForRemoteNotifications();
    ASSERT_TRUE(testsupport::waitUntil([&] { return registration.tokens.size() == 2; }));
    EXPECT_EQ(registration.tokens[0].size(), 32);
    EXPECT_EQ(registration.tokens[0], registration.tokens[1]);
    EXPECT_EQ(registration.tokens[0], LocalPushEngine::deviceTokenForIdentifier("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_NE(registration.tokens[0], LocalPushEngine::deviceTokenForIdentifier("another device"));
    EXPECT_TRUE(RemoteNotifications::shared().isRegisteredForRemoteNotifications());
}

TEST_F(PushTest, RegistrationWithoutADeviceIdentifierFails)
{
    RemoteNotifications::shared().registerForRemoteNotifications();
    ASSERT_TRUE(testsupport::waitUntil([&] { return registration.errors.size() == 1; }));
    EXPECT_TRUE(registration.tokens.isEmpty());
    EXPECT_FALSE(RemoteNotifications::shared().isRegisteredForRemoteNotifications());
}

TEST_F(PushTest, AuthorisationIsAnsweredLaterFromTheSetting)
{
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        LocalPushEngine::shared().configure("device", granted);
        std::optional<bool> answer;
        UserNotificationCenter::current().requestAuthorizationWithOptions(15, [&](bool g, const QString &) { answer = g; });
        EXPECT_FALSE(answer.has_value()) << "the answer comes later, as on the phone";
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, granted);
        EXPECT_EQ(UserNotificationCenter::current().requestedOptions(), 15u);
    }
}

TEST_F(PushTest, ForegroundDeliveryAsksTheDelegateAndBackgroundDeliveryDoesNot)
{
    auto &app = platform::Application::shared();
    app.becomeActive();
    centre.answer = PresentationOptionAlert | PresentationOptionSound | PresentationOptionBadge;
    LocalPushEngine::shared().deliver(remote("{\"page\":\"tkm://index\"}"));
    ASSERT_EQ(centre.shown.size(), 1);
    EXPECT_EQ(centre.shown[0].userInfo, remote("{\"page\":\"tkm://index\"}").userInfo);

    app.enterBackground();
    LocalPushEngine::shared().deliver(remote("{}"));
    EXPECT_EQ(centre.shown.size(), 1) << "in the background the system shows it by itself";

    const auto presentations = LocalPushEngine::shared().presentations();
    ASSERT_EQ(presentations.size(), 2);
    EXPECT_TRUE(presentations[0].answered);
    EXPECT_EQ(presentations[0].options, 7u);
    EXPECT_EQ(presentations[1].options, 7u);
}

TEST_F(PushTest, OpeningANotificationReachesTheDelegateWithItsPayload)
{
    EXPECT_TRUE(LocalPushEngine::shared().open(remote("{\"page\":\"tkm://webview\"}")));
    ASSERT_EQ(centre.opened.size(), 1);
    EXPECT_EQ(centre.opened[0].notification.userInfo.value("aps").toObject().value("kvPush").toObject().value("pushUrl"),
              "{\"page\":\"tkm://webview\"}");
    UserNotificationCenter::current().setDelegate(nullptr);
    EXPECT_FALSE(LocalPushEngine::shared().open(remote("{}")));
}
