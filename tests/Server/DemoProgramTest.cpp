// lumora-demo itself, beside an in-process server as scripts/run starts it beside lumora-server:
// its customer service and interpreters' desk sign in with the staff key and answer over the
// network, as processes of their own.
#include "MethodClient.h"

#include <CallService.h>
#include <ChildProcess.h>
#include <DemoCustomerService.h>
#include <IMClient.h>
#include <LumoraWire.h>
#include <MessageService.h>
#include <ServerMethods.h>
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

constexpr char kProgramStaffKey[] = "the-demo-program-test-staff-key";

struct Chat : IMClientDelegate {
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        signedIn = signedIn || state == IMClient::SignedIn;
    }
    void onMessage(const QString &text) override
    {
        const QJsonObject e = QJsonDocument::fromJson(text.toUtf8()).object();
        std::lock_guard lock(mutex);
        if (e.value(QStringLiteral("code")).toInteger() == lumora::wire::push::kChat)
            chats.append(QJsonDocument::fromJson(e.value(QStringLiteral("content")).toString().toUtf8()).object());
    }
    void onOtherLogin(const QString &) override {}
    QList<QJsonObject> received()
    {
        std::lock_guard lock(mutex);
        return chats;
    }
    bool isSignedIn()
    {
        std::lock_guard lock(mutex);
        return signedIn;
    }
    std::mutex mutex;
    bool signedIn = false;
    QList<QJsonObject> chats;
};

class DemoProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server.configureClients();
        // The server's config as lumora-demo reads it: where the server is, its public key, the
        // staff key, and the demo's delays.
        QFile config(server.folder() + QStringLiteral("/demo.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        const QJsonObject o{{QStringLiteral("host"), server->host()},
                            {QStringLiteral("port"), server->port()},
                            {QStringLiteral("httpPort"), server->httpPort()},
                            {QStringLiteral("publicKeyFile"), server->config().publicKeyFile},
                            {QStringLiteral("staff"), QJsonObject{{QStringLiteral("keyFile"), server->config().staffKeyFile}}},
                            {QStringLiteral("demo"),
                             QJsonObject{{QStringLiteral("replySeconds"), 0.2}, {QStringLiteral("interpreterAnswerSeconds"), 0.5}}}};
        config.write(QJsonDocument(o).toJson());
        configPath = config.fileName();
    }
    // Starts one role; true once it said it signed in.
    bool startRole(testsupport::ChildProcess &process, const char *role, const char *says)
    {
        if (!process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-demo"),
                           {QLatin1String(role), configPath}, QProcessEnvironment::systemEnvironment(),
                           testsupport::ChildProcess::Output::MergeStderr)) {
            ADD_FAILURE() << process.errorString().toStdString();
            return false;
        }
        QByteArray output;
        const bool signedIn = waitUntil(
            [&] {
                output += process.readAllOutput();
                return output.contains(says) || !process.isRunning();
            },
            30000) && output.contains(says);
        EXPECT_TRUE(signedIn) << output.toStdString();
        return signedIn;
    }

    static void withKey(lumora::ServerConfig &config)
    {
        config.staffKeyFile = QFileInfo(config.databasePath).absolutePath() + QStringLiteral("/staff.key");
        QFile file(config.staffKeyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kProgramStaffKey);
    }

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
    ASSERT_TRUE(waitUntil([&] { return chat.isSignedIn(); }));

    const QJsonObject question{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), QStringLiteral("你好")}};
    ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendMessage),
                                               {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(question).toJson())},
                                                {QStringLiteral("pro_msg_id"), QStringLiteral("program-guid-1")}})),
              0);
    ASSERT_TRUE(waitUntil([&] { return !chat.received().isEmpty(); }, 20000)) << "the customer service did not answer";
    EXPECT_EQ(chat.received().first().value(QStringLiteral("content")).toString(), lumora::DemoCustomerService::answerFor(question));

    // A call rings at the desk, which answers it by joining the room.
    ASSERT_TRUE(methods.users().setBalance(user->uid, 100000));
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("王雅琳")));
    const QJsonObject data = MethodClient::dataOf(client.call(QLatin1String(method::kCallInterpreter),
                                                              {{QStringLiteral("from"), QStringLiteral("CN")},
                                                               {QStringLiteral("to"), QStringLiteral("TH")},
                                                               {QStringLiteral("keep_call"), QStringLiteral("1")}}));
    ASSERT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), 0);
    const qint64 recordId = data.value(QStringLiteral("record_id")).toString().toLongLong();
    ASSERT_TRUE(waitUntil(
        [&] {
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
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(desk.isRunning());
}

} // namespace
