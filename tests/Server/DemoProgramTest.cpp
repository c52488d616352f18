// lumora-demo itself, beside an in-process server as scripts/run starts it beside lumora-server:
// its customer service and interpreters' desk sign in with the staff key and answer over the
// network, as processes of their own.
#include "MethodClient.h"

#include <CallService.h>
#include <ChildProcess.h>
#include <DemoCustomerService.h>
#include <IMClient.h>
#include <LoginService.h>
#include <LumoraWire.h>
#include <MessageService.h>
#include <ServerMethods.h>
#include <StoredChat.h>
#include <TestServer.h>
#include <TestSupport.h>
#include <UserService.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <mutex>

namespace {

namespace method = lumora::wire::method;
using testsupport::waitUntil;

// The staff key's text, which withKey writes to a file. The server and the started program are
// both given that file's path, so they read the same key.
constexpr char kProgramStaffKey[] = "the-demo-program-test-staff-key";

// Collects what one messaging channel delivers to one user. Its callbacks write under the mutex
// and the getters read under it, so a test can poll from its own thread while messages come in.
struct Chat : IMClientDelegate {
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        // A latch: once SignedIn was seen, later states do not clear it. It tells that a sign-in
        // happened, not that the channel is still signed in.
        signedIn = signedIn || state == IMClient::SignedIn;
    }
    void onMessage(const QString &text) override
    {
        // The envelope is parsed before the lock is taken, since only shared fields need it. The
        // chat message is JSON text inside the envelope's content string, hence the second parse
        // below; envelopes of other codes are dropped.
        const QJsonObject e = QJsonDocument::fromJson(text.toUtf8()).object();
        std::lock_guard lock(mutex);
        if (e.value(QStringLiteral("code")).toInteger() == lumora::wire::push::kChat)
            chats.append(QJsonDocument::fromJson(e.value(QStringLiteral("content")).toString().toUtf8()).object());
    }
    void onOtherLogin(const QString &) override {}
    QList<QJsonObject> received()
    {
        std::lock_guard lock(mutex);
        // A copy made under the lock, so the caller can walk it while further messages are
        // appended.
        return chats;
    }
    QStringList texts()
    {
        // Takes no lock of its own: received() takes it, and std::mutex must not be locked twice
        // by one thread. A message with no content, such as a voice, would give an empty string
        // here.
        QStringList t;
        for (const QJsonObject &c : received())
            t.append(c.value(QStringLiteral("content")).toString());
        return t;
    }
    bool isSignedIn()
    {
        std::lock_guard lock(mutex);
        return signedIn;
    }
    // Guards the two fields below.
    std::mutex mutex;
    bool signedIn = false;
    QList<QJsonObject> chats;
};

// Keeps the server in the test's process and runs the demo's roles as child processes. SetUp
// writes the config file those processes read, startRole starts one and waits for its sign-in
// line, and ask and storedFromService give the tests what to expect and what was kept.
class DemoProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on against a
        // server that did not start.
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server.configureClients();
        // The server's config as lumora-demo reads it: where the server is, its public key, the
        // staff key, and the demo's delays.
        QFile config(server.folder() + QStringLiteral("/demo.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // Host, ports and key files come from the running server, so the child processes reach
        // this very instance. The delays are a fraction of a second, far below the 20 seconds the
        // tests wait for an answer.
        const QJsonObject o{{QStringLiteral("host"), server->host()},
                            {QStringLiteral("port"), server->port()},
                            {QStringLiteral("httpPort"), server->httpPort()},
                            {QStringLiteral("publicKeyFile"), server->config().publicKeyFile},
                            {QStringLiteral("staff"), QJsonObject{{QStringLiteral("keyFile"), server->config().staffKeyFile}}},
                            {QStringLiteral("demo"),
                             QJsonObject{{QStringLiteral("replySeconds"), 0.2}, {QStringLiteral("interpreterAnswerSeconds"), 0.5}}}};
        config.write(QJsonDocument(o).toJson());
        // Only the path is kept. The file object closes when SetUp returns, which writes out what
        // it buffered before a test hands the path to a process.
        configPath = config.fileName();
    }
    // Starts one role; true once it said it signed in.
    bool startRole(testsupport::ChildProcess &process, const char *role, const char *says)
    {
        // The program is looked for beside the test's own executable. Its error output is merged
        // into the normal one, so the sign-in line is found on either.
        if (!process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-demo"),
                           {QLatin1String(role), configPath}, QProcessEnvironment::systemEnvironment(),
                           testsupport::ChildProcess::Output::MergeStderr)) {
            ADD_FAILURE() << process.errorString().toStdString();
            return false;
        }
        QByteArray output;
        // Ends early when the process exits, so a program that fails at once does not cost the
        // full 30 seconds. The second contains() then tells a sign-in from an exit.
        const bool signedIn = waitUntil(
            [&] {
                // Appended, not replaced: the line looked for may arrive in pieces over several
                // polls.
                output += process.readAllOutput();
                return output.contains(says) || !process.isRunning();
            },
            30000) && output.contains(says);
        // On failure, shows all the program wrote, which is the only trace of why it did not sign
        // in.
        EXPECT_TRUE(signedIn) << output.toStdString();
        return signedIn;
    }

    // Given to the TestServer below to adjust its config. It returns void because ASSERT_TRUE can
    // only be used in a function that does.
    static void withKey(lumora::ServerConfig &config)
    {
        // The key lies in the database's folder, and SetUp passes the same path on to the started
        // program.
        config.staffKeyFile = QFileInfo(config.databasePath).absolutePath() + QStringLiteral("/staff.key");
        QFile file(config.staffKeyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kProgramStaffKey);
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // Signs the user in on the messaging channel as the app does.
    static void signIn(IMClient &channel, Chat &chat, qint64 uid, const QString &session)
    {
        // The delegate is set before login, so that no state or message that follows the login is
        // missed.
        channel.setDelegate(&chat);
        channel.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid},
                                                                  {QStringLiteral("token"), session},
                                                                  {QStringLiteral("deviceid"), QStringLiteral("device-a")}})
                                            .toJson()));
    }
    // Sends a text as the user; the customer service's answer to it.
    QString ask(const QString &words, const QString &guid)
    {
        const QJsonObject text{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), words}};
        EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendMessage),
                                                   {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(text).toJson())},
                                                    {QStringLiteral("pro_msg_id"), guid}})),
                  0);
        // This is the expected answer, worked out from the same JSON that was sent, not one
        // received. The caller still has to wait until it shows up in its chat.
        return lumora::DemoCustomerService::answerFor(text);
    }
    // The messages the service wrote to the user, as stored.
    QStringList storedFromService(qint64 uid)
    {
        // Reads the database and not the channel, so it also finds a message that was stored but
        // never reached the user's client.
        QStringList texts;
        for (const lumora::ChatMessageRecord &m : testsupport::StoredChat(server->database()).messages()) {
            if (m.fromUid == lumora::wire::staff::kServiceUid && m.toUid == uid)
                texts.append(m.content.value(QStringLiteral("content")).toString());
        }
        return texts;
    }

    // The order of these members matters: methods is built from the server, so the server must be
    // constructed before it and destroyed after it.
    testsupport::TestServer server{withKey};
    lumora::ServerMethods methods{server.server()};
    MethodClient client;
    QString configPath;
};

TEST_F(DemoProgramTest, TheServiceAnswersAChatAndTheDeskAnswersACall)
{
    testsupport::ChildProcess service;
    testsupport::ChildProcess desk;
    ASSERT_TRUE(startRole(service, "--service", "signed in as the customer service"));
    ASSERT_TRUE(startRole(desk, "--desk", "signed in as the interpreters' desk"));

    // The account is made directly in the user service, without the code by SMS. signInAs then
    // gives the session that both the method calls and the messaging channel use.
    const auto user = methods.users().createUser(QStringLiteral("13912345678"), QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(user);
    const QString session = client.signInAs(server.server(), user->uid);
    Chat chat;
    IMClient channel;
    channel.setDelegate(&chat);
    channel.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), user->uid},
                                                              {QStringLiteral("token"), session},
                                                              {QStringLiteral("deviceid"), QStringLiteral("device-a")}})
                                        .toJson()));
    // The question is sent only once the channel is signed in, so the answer has a client to be
    // pushed to.
    ASSERT_TRUE(waitUntil([&] { return chat.isSignedIn(); }));

    const QJsonObject question{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), QStringLiteral("你好")}};
    ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendMessage),
                                               {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(question).toJson())},
                                                {QStringLiteral("pro_msg_id"), QStringLiteral("program-guid-1")}})),
              0);
    // A new user: the service's greeting comes too, before or after the answer.
    ASSERT_TRUE(waitUntil([&] { return chat.texts().contains(lumora::DemoCustomerService::answerFor(question)); }, 20000))
        << "the customer service did not answer";

    // A call rings at the desk, which answers it by joining the room.
    ASSERT_TRUE(methods.users().setBalance(user->uid, 100000));
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("王雅琳")));
    const QJsonObject data = MethodClient::dataOf(client.call(QLatin1String(method::kCallInterpreter),
                                                              {{QStringLiteral("from"), QStringLiteral("CN")},
                                                               {QStringLiteral("to"), QStringLiteral("TH")},
                                                               {QStringLiteral("keep_call"), QStringLiteral("1")}}));
    // With -1 as the default, a reply that lacks error_type fails here instead of passing as 0.
    ASSERT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), 0);
    // The record's id comes as text and is needed as a number to look up the running call.
    const qint64 recordId = data.value(QStringLiteral("record_id")).toString().toLongLong();
    ASSERT_TRUE(waitUntil(
        [&] {
            // A call that is not found counts as not answered yet, so the wait goes on instead of
            // reading an empty result.
            const auto call = methods.calls().runningCall(recordId);
            return call && call->answered;
        },
        20000))
        << "the desk did not answer";
    // It rang before it was answered: the caller hears both once its client is in the room.
    EXPECT_EQ(methods.calls().runningCall(recordId)->heldPushes, 2);
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendRequestVideo),
                                               {{QStringLiteral("record_id"), QString::number(recordId)},
                                                {QStringLiteral("handletype"), QStringLiteral("3")}})),
              0);
    // Both processes must outlive their work: one that answered and then crashed would have passed
    // the checks above.
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(desk.isRunning());
}

} // namespace

namespace {

// Follows one new user through three sign-ins, the last after the service was restarted, and then
// a second user who already has a message from the service. The greeting must be stored once for
// the first user and never reach the second.
TEST_F(DemoProgramTest, TheServiceGreetsANewUserOnceAcrossSignInsAndItsOwnRestart)
{
    const QString greeting = lumora::DemoCustomerService::greeting().value(QStringLiteral("content")).toString();
    testsupport::ChildProcess service;
    ASSERT_TRUE(startRole(service, "--service", "signed in as the customer service"));

    // A number's first sign-in, as the app signs in: the code, the account, the messaging channel.
    methods.login().setFixedCode(QStringLiteral("1234"));
    // The code was fixed above, so the login below can give it without reading any SMS.
    ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSmsCode),
                                               {{QStringLiteral("phone"), QStringLiteral("13911112222")},
                                                {QStringLiteral("country"), QStringLiteral("CN")}})),
              0);
    const QJsonObject account = MethodClient::dataOf(client.call(QLatin1String(method::kMobileLogin),
                                                                 {{QStringLiteral("phone"), QStringLiteral("13911112222")},
                                                                  {QStringLiteral("verification_code"), QStringLiteral("1234")}}));
    const qint64 uid = account.value(QStringLiteral("user_id")).toInteger();
    const QString session = account.value(QStringLiteral("session_id")).toString();
    ASSERT_GT(uid, 0);
    ASSERT_FALSE(session.isEmpty());
    client.useSession(uid, session);
    {
        // Declared before the channel, so it is destroyed after it: the channel is given a bare
        // pointer to this object.
        Chat chat;
        IMClient channel;
        signIn(channel, chat, uid, session);
        ASSERT_TRUE(waitUntil([&] { return chat.texts().contains(greeting); }, 20000)) << "no greeting came";
        // The whole list is compared, so a greeting sent twice or any other message beside it
        // fails.
        EXPECT_EQ(chat.texts(), QStringList{greeting});
        // Pushed as the service's message, so the device's notification leads to the conversations.
        EXPECT_EQ(storedFromService(uid), QStringList{greeting});
        channel.logout();
        // Waits until the server has dropped the user, so that the next login is a new sign-in and
        // does not overlap this one.
        ASSERT_TRUE(waitUntil([&] { return !server->isSignedIn(uid); }));
    }

    // Signed in again, and again after the service's restart: once the answer to a new message is
    // in, no second greeting came, nor is one stored.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after the service's restart" : "signed in again");
        if (restart) {
            service.kill();
            ASSERT_TRUE(service.waitForFinished(10000));
            // The killed process could not sign out. The server must first stop counting the
            // service as signed in, or the new process would start beside the old sign-in.
            ASSERT_TRUE(waitUntil([&] { return !server->isSignedIn(lumora::wire::staff::kServiceUid); }, 30000));
            ASSERT_TRUE(startRole(service, "--service", "signed in as the customer service"));
        }
        // A new Chat for each pass. Both passes send the same words and expect the same answer, so
        // an answer kept from the first would end the second wait at once.
        Chat chat;
        IMClient channel;
        signIn(channel, chat, uid, session);
        ASSERT_TRUE(waitUntil([&] { return chat.isSignedIn(); }));
        const QString answer = ask(QStringLiteral("你好"), restart ? QStringLiteral("greeted-2") : QStringLiteral("greeted-1"));
        ASSERT_TRUE(waitUntil([&] { return chat.texts().contains(answer); }, 20000)) << "the customer service did not answer";
        EXPECT_FALSE(chat.texts().contains(greeting));
        // Exactly one is stored, the one from the first sign-in: 0 would mean it was lost, 2 that
        // the service greeted again.
        EXPECT_EQ(storedFromService(uid).count(greeting), 1);
        channel.logout();
        ASSERT_TRUE(waitUntil([&] { return !server->isSignedIn(uid); }));
    }

    // A user the service already wrote to is no new user: no greeting at its sign-in.
    const auto known = methods.users().createUser(QStringLiteral("13933334444"), QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(known);
    // Written before the user's first sign-in, so the service already has a message to this user
    // when the sign-in comes. A msgid other than 0 shows that the message was made.
    ASSERT_NE(methods.messages().serviceSend(known->uid, QJsonObject{{QStringLiteral("type"), QStringLiteral("0")},
                                                                    {QStringLiteral("content"), QStringLiteral("早上好")}})
                  .msgid,
              0);
    const QString knownSession = client.signInAs(server.server(), known->uid);
    Chat chat;
    IMClient channel;
    signIn(channel, chat, known->uid, knownSession);
    ASSERT_TRUE(waitUntil([&] { return chat.isSignedIn(); }));
    const QString answer = ask(QStringLiteral("谢谢"), QStringLiteral("known-1"));
    ASSERT_TRUE(waitUntil([&] { return chat.texts().contains(answer); }, 20000));
    EXPECT_FALSE(chat.texts().contains(greeting));
    EXPECT_TRUE(service.isRunning());
}

} // namespace
