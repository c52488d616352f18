// The push framework's local engine: token, authorisation, registration, delivery and taps.
#include <LocalPushEngine.h>
#include <RemoteNotifications.h>
#include <RemotePushConnection.h>
#include <UserNotificationCenter.h>

#include <DevicePushes.h>
#include <LumoraWire.h>
#include <ShownNotifications.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <chrono>
#include <memory>
#include <thread>

using namespace push;

namespace {

// Tests of the local push engine through the interfaces an app uses: two recording delegates take
// the tokens, errors, notifications and taps, and the tests compare what they wrote down. The
// engine and both centres are process-wide, so the fixture resets them and attaches its delegates
// before each test, then detaches them afterwards. Answers that come through the event loop are
// waited for, while deliver() and open() are checked as soon as they return. The last test adds a
// real server and connection, to look at the gap between receiving a payload and showing it.
class Registration : public RemoteNotificationsDelegate {
public:
    QList<QByteArray> tokens;
    QStringList errors;
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token) override { tokens << token; }
    void didFailToRegisterForRemoteNotificationsWithError(const QString &error) override { errors << error; }
};

class Centre : public UserNotificationCenterDelegate {
public:
    // What the delegate will answer for the next notification; a test sets it before delivering.
    unsigned answer = PresentationOptionAlert;
    QList<Notification> shown;
    QList<NotificationResponse> opened;
    void willPresentNotification(UserNotificationCenter *, const Notification &n, std::function<void(unsigned)> done) override
    {
        shown << n;
        // Answered inside the call, so a foreground delivery has its options without the event
        // loop turning.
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
        // Clears what an earlier test left, the device identifier included; the test of
        // registration without one relies on that.
        LocalPushEngine::shared().reset();
        RemoteNotifications::shared().reset();
        RemoteNotifications::shared().setDelegate(&registration);
        UserNotificationCenter::current().setDelegate(&centre);
    }
    void TearDown() override
    {
        // The delegates are members of the fixture and die with it, so the shared objects must let
        // go of them first.
        RemoteNotifications::shared().setDelegate(nullptr);
        UserNotificationCenter::current().setDelegate(nullptr);
        LocalPushEngine::shared().reset();
    }
    Registration registration;
    Centre centre;
};

// The app's choice, for the engine alone: in the window while in front, else the desktop.
NotificationPresenter &windowOrDesktop(const PresentationCircumstances &c)
{
    // Made at the first call and never deleted, so the references returned stay valid until the
    // process ends, whatever is destroyed at exit.
    static auto *const inWindow = new WindowNotificationPresenter;
    static auto *const onDesktop = new DesktopNotificationPresenter;
    static auto *const none = new NoNotificationPresenter;
    // Permission is looked at before the place: a notification that is not allowed goes nowhere,
    // in front or not.
    if (!c.allowed)
        return *none;
    // The cast gives both branches a common type; two different presenter classes have none by
    // themselves.
    return c.inFront ? static_cast<NotificationPresenter &>(*inWindow) : *onDesktop;
}

Notification remote(const QString &route)
{
    Notification n;
    n.identifier = "n1";
    // The route is JSON text stored as a string inside the payload, not as a nested object, so
    // readers get back the same characters.
    n.userInfo = {{"aps", QJsonObject{{"alert", "hello"}, {"kvPush", QJsonObject{{"pushUrl", route}}}}}};
    return n;
}

} // namespace

TEST_F(PushTest, TheTokenIsDerivedFromTheDeviceIdentifierAndStable)
{
    LocalPushEngine::shared().configure("0f8fad5b-d9cb-469f-a165-70867728950e", true);
    RemoteNotifications::shared().registerForRemoteNotifications();
    RemoteNotifications::shared().registerForRemoteNotifications();
    // Registering twice answers twice, and that gives two tokens to compare.
    ASSERT_TRUE(testsupport::waitUntil([&] { return registration.tokens.size() == 2; }));
    EXPECT_EQ(registration.tokens[0].size(), 32);
    EXPECT_EQ(registration.tokens[0], registration.tokens[1]);
    // The expected value comes from the same derivation, called directly. The size and the second
    // identifier below keep a constant or empty token from passing.
    EXPECT_EQ(registration.tokens[0], LocalPushEngine::deviceTokenForIdentifier("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_NE(registration.tokens[0], LocalPushEngine::deviceTokenForIdentifier("another device"));
    EXPECT_TRUE(RemoteNotifications::shared().isRegisteredForRemoteNotifications());
}

TEST_F(PushTest, RegistrationWithoutADeviceIdentifierFails)
{
    // No configure() comes before this, so the engine has no identifier to make a token from.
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
        // Keeps "not answered yet" apart from "answered no", which a plain bool could not.
        std::optional<bool> answer;
        UserNotificationCenter::current().requestAuthorizationWithOptions(15, [&](bool g, const QString &) { answer = g; });
        EXPECT_FALSE(answer.has_value()) << "the answer comes later, as on the phone";
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, granted);
        // 15 is the set of options asked for, kept as it was given whether or not permission was
        // granted.
        EXPECT_EQ(UserNotificationCenter::current().requestedOptions(), 15u);
    }
}

TEST_F(PushTest, ForegroundDeliveryAsksTheDelegateAndBackgroundDeliveryDoesNot)
{
    testsupport::ShownNotifications presentations(&windowOrDesktop);
    auto &app = platform::Application::shared();
    app.becomeActive();
    // The three flags together make the 7 that is checked at the end.
    centre.answer = PresentationOptionAlert | PresentationOptionSound | PresentationOptionBadge;
    LocalPushEngine::shared().deliver(remote("{\"page\":\"tkm://index\"}"));
    ASSERT_EQ(centre.shown.size(), 1);
    EXPECT_EQ(centre.shown[0].userInfo, remote("{\"page\":\"tkm://index\"}").userInfo);

    app.enterBackground();
    LocalPushEngine::shared().deliver(remote("{}"));
    // The delegate would still answer if asked, so a count that stays at 1 shows it was not.
    EXPECT_EQ(centre.shown.size(), 1) << "in the background the system shows it by itself";

    ASSERT_EQ(presentations.size(), 2);
    EXPECT_TRUE(presentations.at(0).answered);
    EXPECT_EQ(presentations.at(0).options, 7u);
    // The same 7, but not from the delegate, which was not asked this time: a background
    // notification gets the full set by itself.
    EXPECT_EQ(presentations.at(1).options, 7u);
}

TEST_F(PushTest, OpeningANotificationReachesTheDelegateWithItsPayload)
{
    EXPECT_TRUE(LocalPushEngine::shared().open(remote("{\"page\":\"tkm://webview\"}")));
    ASSERT_EQ(centre.opened.size(), 1);
    EXPECT_EQ(centre.opened[0].notification.userInfo.value("aps").toObject().value("kvPush").toObject().value("pushUrl"),
              "{\"page\":\"tkm://webview\"}");
    UserNotificationCenter::current().setDelegate(nullptr);
    // With no delegate to take the tap, open() reports false instead of dropping it silently.
    EXPECT_FALSE(LocalPushEngine::shared().open(remote("{}")));
}

TEST_F(PushTest, AQuestionWhoseWindowGoesAwayUnansweredAnswersNoAndIsAskedAgain)
{
    struct Case {
        const char *name;
        bool appWindowGoes; // else the question's own window is closed
    };
    for (const Case c : {Case{"the app's window goes", true}, Case{"the question's window is closed", false}}) {
        SCOPED_TRACE(c.name);
        // An answer remembered from the round before would settle the request without a question.
        platform::UserDefaults::standard().remove(LocalPushEngine::kAuthorizationDefaultsKey);
        LocalPushEngine &engine = LocalPushEngine::shared();
        // No fixed answer is configured, so the user has to be asked; true or false here would
        // answer by itself.
        engine.configure("device", std::nullopt);
        auto host = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(host.get());
        host->makeKeyAndVisible();
        QList<bool> answers;
        // Two requests while one question stands: both wait on the same alert, and both must hear
        // when it goes.
        for (int i = 0; i < 2; ++i)
            UserNotificationCenter::current().requestAuthorizationWithOptions(7, [&](bool g, const QString &) { answers << g; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return engine.authorizationAlert() != nullptr; }));

        if (c.appWindowGoes) {
            // The shared pointer is cleared before the window is destroyed, so nothing can reach a
            // dead window through it.
            platform::Window::setAppDelegateWindow(nullptr);
            host.reset();
        } else {
            // The question lives in a layer under the app's window, which is why it goes along
            // when that window is destroyed.
            auto *layer = host->findChild<QWidget *>(QStringLiteral("notificationPermissionWindow"));
            ASSERT_NE(layer, nullptr);
            layer->close();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return answers.size() == 2; })) << "the waiters are answered";
        EXPECT_EQ(answers, (QList<bool>{false, false}));
        EXPECT_EQ(engine.authorizationAlert(), nullptr);
        // The waiters heard "no", but that must not be stored, or the user would never be asked
        // again.
        EXPECT_FALSE(platform::UserDefaults::standard().value(LocalPushEngine::kAuthorizationDefaultsKey).isValid())
            << "nothing was decided";
        EXPECT_EQ(engine.authorizationStatus(), LocalPushEngine::Authorization::NotDetermined);

        // The next request asks again, and its answer is the one remembered.
        if (!host) {
            // Needed just after the first case, which destroyed its window; in the second the
            // window still stands and takes the new question.
            host = std::make_unique<platform::Window>();
            platform::Window::setAppDelegateWindow(host.get());
            host->makeKeyAndVisible();
        }
        std::optional<bool> again;
        UserNotificationCenter::current().requestAuthorizationWithOptions(7, [&](bool g, const QString &) { again = g; });
        platform::AlertController *alert = nullptr;
        // The alert is fetched inside the condition, so the pointer used below is the one that
        // ended the wait.
        ASSERT_TRUE(testsupport::waitUntil([&] { return (alert = engine.authorizationAlert()) != nullptr; }));
        ASSERT_EQ(alert->actions().size(), 2);
        ASSERT_TRUE(alert->tapAction(alert->actions().last())); // allow
        ASSERT_TRUE(testsupport::waitUntil([&] { return again.has_value(); }));
        EXPECT_TRUE(*again);
        EXPECT_EQ(engine.authorizationStatus(), LocalPushEngine::Authorization::Authorized);
        platform::Window::setAppDelegateWindow(nullptr);
        host.reset();
        // Lets deletions and callbacks still queued by this round run before the next one starts.
        testsupport::drainEvents();
    }
}

TEST_F(PushTest, APayloadStillOnItsWayWhenTheConnectionStopsIsNotShown)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    lumora::DevicePushes &pushes = server.server().devicePushes();
    const qint64 uid = 5151;
    const QString session = server->createSession(uid);
    platform::Application::shared().becomeActive();
    LocalPushEngine::shared().configure("device", true);
    testsupport::ShownNotifications presentations(&windowOrDesktop);

    struct Case {
        const char *name;
        bool stopped;
    };
    for (const Case c : {Case{"running", false}, Case{"stopped", true}}) {
        SCOPED_TRACE(c.name);
        // Differs per case ("device-running", "device-stopped"), so each round binds a token of
        // its own.
        const QString identifier = QStringLiteral("device-%1").arg(c.name);
        pushes.bindFromMessagingSignIn(
            uid, session,
            QJsonObject{{"push", QJsonObject{{"token", QString::fromLatin1(lumora::DevicePushes::tokenForIdentifier(identifier).toHex())}}}});
        // The recorder lives through both rounds, so each round counts from where it began.
        const qsizetype before = presentations.size();
        RemotePushConnection connection;
        connection.start(QString::fromUtf8(QJsonDocument(QJsonObject{{lumora::wire::devicepush::kSignInKey, identifier}})
                                               .toJson(QJsonDocument::Compact)),
                         lumora::wire::devicepush::kMaxPayloadBytes);
        // Both ends must be ready: the client has signed in, and the server lists the device as
        // connected. Otherwise notify() might find nobody to send to.
        ASSERT_TRUE(testsupport::waitUntil([&] { return connection.isSignedIn() && pushes.hasConnectedDevice(uid); }));
        ASSERT_TRUE(pushes.notify(uid, [](int) { return QJsonObject{{"aps", QJsonObject{{"alert", "hello"}}}}; }));
        // Taken by the transport and handed to the main thread, which has not run it yet (its
        // loop does not turn while this waits).
        for (int i = 0; i < 1500 && connection.payloadsTaken() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above sleeps instead of running the event loop, for at most 1500 times 10 ms,
        // or 15 seconds. Running the loop would show the payload before stop() is called.
        ASSERT_EQ(connection.payloadsTaken(), 1u);
        if (c.stopped)
            connection.stop();
        // The main queue runs in order: once this has run, the payload's turn has come and gone.
        bool marked = false;
        platform::mainQueue().async([&] { marked = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return marked; }));
        // The running case proves that the payload does arrive by this route; without it, the zero
        // of the stopped case would prove little.
        EXPECT_EQ(presentations.size(), before + (c.stopped ? 0 : 1));
    }
}
