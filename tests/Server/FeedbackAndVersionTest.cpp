/*
 * Calls the server's methods through a test client and then looks inside the services behind them,
 * so that both the reply a client sees and the state the server keeps are checked. The feedback
 * and message tests send accepted and refused input to one running server and use the stored
 * records to prove that a refusal left nothing behind. The version test asks, hands the service an
 * offer read from a config file, and asks again. The config test needs no server: it writes small
 * JSON files and checks the values, defaults and refusals that come from loading them.
 */
#include "MethodsTest.h"

#include <FeedbackService.h>
#include <MessageService.h>
#include <LumoraWire.h>
#include <VersionService.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

namespace method = lumora::wire::method;

using FeedbackServiceTest = MethodsTest;
using VersionServiceTest = MethodsTest;

// Runs one table of submissions against a single server, so the stored list grows from case to
// case and the order of the table matters to the counts.
TEST_F(FeedbackServiceTest, FeedbackIsCheckedAndStoredWithItsPictures)
{
    const auto user = signInNewUser();
    // A second account, there only to own a picture that the signed-in user may not attach.
    const auto other = methods.users().createUser(QStringLiteral("13900000001"), QStringLiteral("CN"),
                                                  lumora::ServerTexts::Language::Chinese);
    // Eleven pictures: the first ten make the largest accepted list, and all of them together are
    // one too many.
    QStringList pictures;
    for (int i = 0; i < 11; ++i)
        pictures.append(uploadPicture(user.uid, QString::number(i)));
    const QString theirs = uploadPicture(other->uid);
    // 2000 characters of three UTF-8 bytes each. The note is accepted at 6000 bytes and refused
    // with one more letter, so the limit counts characters, not bytes.
    const QString note2000(2000, QChar(0x597D));

    struct Case {
        const char *name;
        QJsonObject body;
        qint64 code;
        QStringList stored; // the pictures stored when accepted
    };
    // Each refused body breaks one rule and is otherwise valid. An empty "pic" means no pictures,
    // but an empty part within a list is refused: "a,,b" has one in the middle and "a," has one at
    // the end.
    const QList<Case> cases = {
        {"text only", {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("note"), QStringLiteral("很好用")}}, 0, {}},
        {"empty pictures", {{QStringLiteral("type"), QStringLiteral("4")}, {QStringLiteral("note"), QStringLiteral("a")},
                            {QStringLiteral("pic"), QString()}}, 0, {}},
        {"ten pictures", {{QStringLiteral("type"), QStringLiteral("2")}, {QStringLiteral("note"), note2000},
                          {QStringLiteral("pic"), pictures.mid(0, 10).join(QLatin1Char(','))}}, 0, pictures.mid(0, 10)},
        {"eleven pictures", {{QStringLiteral("type"), QStringLiteral("2")}, {QStringLiteral("note"), QStringLiteral("a")},
                             {QStringLiteral("pic"), pictures.join(QLatin1Char(','))}}, 1001, {}},
        {"another user's picture", {{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("note"), QStringLiteral("a")},
                                    {QStringLiteral("pic"), theirs}}, 1001, {}},
        {"an empty address among them", {{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("note"), QStringLiteral("a")},
                                         {QStringLiteral("pic"), pictures.first() + QStringLiteral(",,") + pictures.last()}}, 1001, {}},
        {"a trailing comma", {{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("note"), QStringLiteral("a")},
                              {QStringLiteral("pic"), pictures.first() + QLatin1Char(',')}}, 1001, {}},
        {"a note too long", {{QStringLiteral("type"), QStringLiteral("3")}, {QStringLiteral("note"), note2000 + QLatin1Char('a')}}, 1001, {}},
        {"no note", {{QStringLiteral("type"), QStringLiteral("3")}, {QStringLiteral("note"), QString()}}, 1001, {}},
        {"type 5", {{QStringLiteral("type"), QStringLiteral("5")}, {QStringLiteral("note"), QStringLiteral("a")}}, 1001, {}},
        {"no type", {{QStringLiteral("note"), QStringLiteral("a")}}, 1001, {}},
    };
    // Feedbacks accepted so far. It reaches 3 after the first three cases and must stay there
    // through the eight refused ones.
    int storedCount = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = client.call(QLatin1String(method::kAddFeedback), c.body);
        EXPECT_EQ(MethodClient::codeOf(reply), c.code) << qPrintable(MethodClient::msgOf(reply));
        const auto stored = methods.feedback().feedbacks();
        if (c.code != 0) {
            // A refusal must leave the list as it was, not merely answer with a code.
            EXPECT_EQ(stored.size(), storedCount);
            continue;
        }
        // Fatal on purpose: last() below needs a non-empty list, and the new entry must be the one
        // just added.
        ASSERT_EQ(stored.size(), ++storedCount);
        const auto &f = stored.last();
        EXPECT_EQ(MethodClient::dataOf(reply).value(QStringLiteral("feedback_id")).toInteger(), f.id);
        EXPECT_EQ(f.uid, user.uid);
        // The type travels as a string and is stored as a number, so "4" must come back as 4.
        EXPECT_EQ(f.type, c.body.value(QStringLiteral("type")).toString().toInt());
        EXPECT_EQ(f.note, c.body.value(QStringLiteral("note")).toString());
        EXPECT_EQ(f.pictures, c.stored);
    }
    client.signOut();
    // The same body was accepted as the first case, so only the missing session can explain this
    // code.
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kAddFeedback), cases.first().body)), 100010);
}

TEST_F(VersionServiceTest, NoUpdateByDefaultAndTheConfigsOfferOtherwise)
{
    // No session is needed.
    const QJsonObject none = client.call(QLatin1String(method::kGetVersion));
    ASSERT_EQ(MethodClient::codeOf(none), 0);
    // The default of -1 makes a missing or non-numeric field fail here; a plain toInt() would turn
    // it into the expected 0.
    EXPECT_EQ(MethodClient::dataOf(none).value(QStringLiteral("is_renewal")).toInt(-1), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": {"is_renewal": 2, "version": "2.0.0", "content": "修复若干问题", "url": "https://example.com/app"}})");
    // Closing flushes the buffered bytes; fromFile opens the path by itself and could otherwise
    // read an empty file.
    file.close();
    QString error;
    const auto config = lumora::ServerConfig::fromFile(path, &error);
    ASSERT_TRUE(config) << qPrintable(error);
    // The server is already answering, so the offer goes straight to its service and the next call
    // must show it without a restart.
    methods.version().setOffer(config->version);
    const QJsonObject data = MethodClient::dataOf(client.call(QLatin1String(method::kGetVersion)));
    EXPECT_EQ(data.value(QStringLiteral("is_renewal")).toInt(), 2);
    EXPECT_EQ(data.value(QStringLiteral("version")).toString(), QStringLiteral("2.0.0"));
    EXPECT_EQ(data.value(QStringLiteral("content")).toString(), QStringLiteral("修复若干问题"));
    EXPECT_EQ(data.value(QStringLiteral("url")).toString(), QStringLiteral("https://example.com/app"));
}

using MessageLimitsTest = MethodsTest;

// As deployed, with the config's default limits: the app's largest messages go through, and one
// far above them is refused with its code and never stored.
TEST_F(MessageLimitsTest, TheServersSendMethodRefusesAMessageAboveTheConfiguredSize)
{
    signInNewUser();
    const lumora::MessageLimits limits = server->config().messages;
    // The message is JSON carried as a string inside the outer parameters. The padding needs no
    // escaping, so the inner text is always 25 bytes longer than it: 2000 gives 2025.
    auto send = [&](const QString &guid, int padding) {
        const QJsonObject content{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), QString(padding, QLatin1Char('x'))}};
        return MethodClient::codeOf(client.call(QStringLiteral("customer.visitor.msg.send"),
                                                {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
                                                 {QStringLiteral("pro_msg_id"), guid}}));
    };
    EXPECT_EQ(send(QStringLiteral("small"), 2000), 0);
    // The padding alone equals the limit, so the JSON around it takes the message over.
    EXPECT_EQ(send(QStringLiteral("huge"), int(limits.maxMessageBytes)), lumora::wire::reply::kMessageTooLarge);
    // Finding the small message shows that the lookup works, which gives the absence of the huge
    // one its meaning.
    EXPECT_TRUE(methods.messages().messageWithGuid(QStringLiteral("small")));
    EXPECT_FALSE(methods.messages().messageWithGuid(QStringLiteral("huge")));
}

TEST(ServerConfigTest, MethodSettingsAndTheirRanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.json"));
    // Every load rewrites the same path, so relative paths in the settings have one known base
    // folder. The check inside is EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    auto load = [&](const QByteArray &json, QString *error) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        return lumora::ServerConfig::fromFile(path, error);
    };
    QString error;
    // An empty object is a valid config: every member may be left out and takes its default.
    const auto defaults = load("{}", &error);
    ASSERT_TRUE(defaults) << qPrintable(error);
    EXPECT_EQ(defaults->version.isRenewal, 0);
    EXPECT_TRUE(defaults->smsFixedCode.isEmpty());
    EXPECT_EQ(defaults->calls.pricePerMinuteCents, 300);

    EXPECT_EQ(defaults->messages.maxMessageBytes, 64 * 1024);
    const auto limited = load(R"({"messages": {"maxMessageBytes": 2048, "bytesPerWindow": 100000, "windowSeconds": 600}})", &error);
    ASSERT_TRUE(limited) << qPrintable(error);
    EXPECT_EQ(limited->messages.maxMessageBytes, 2048);
    EXPECT_EQ(limited->messages.bytesPerWindow, 100000);
    EXPECT_EQ(limited->messages.windowSeconds, 600);
    // Zero is out of range, and does not mean "no limit".
    EXPECT_FALSE(load(R"({"messages": {"maxMessageBytes": 0}})", &error));

    const auto set = load(R"({"sms": {"fixedCode": "0042"}, "calls": {"pricePerMinute": "2.5", "lowBalanceMinutes": 3,
                              "warningMinutes": 2, "usedUpGraceSeconds": 1.5},
                              "demo": {"enabled": true, "replySeconds": 5, "sessionFile": "s/demo.json",
                                       "interpreterAnswerSeconds": 0.5}, "staff": {"keyFile": "k/staff.key"}})",
                          &error);
    ASSERT_TRUE(set) << qPrintable(error);
    // The code is text, so its leading zeros survive; as a number it would be 42.
    EXPECT_EQ(set->smsFixedCode, QStringLiteral("0042"));
    // The price is written as a decimal string and kept in whole cents: "2.5" becomes 250.
    EXPECT_EQ(set->calls.pricePerMinuteCents, 250);
    EXPECT_EQ(set->calls.lowBalanceMinutes, 3);
    EXPECT_EQ(set->calls.warningMinutes, 2);
    EXPECT_EQ(set->calls.usedUpGraceSeconds, 1.5);
    // A relative key path is resolved against the folder of the config file, not the working
    // directory.
    EXPECT_EQ(set->staffKeyFile, dir.filePath(QStringLiteral("k/staff.key")));
    // Left out, the path stays empty and does not turn into the config's folder.
    EXPECT_TRUE(defaults->staffKeyFile.isEmpty());
    // The demo's member is the demo program's: the server takes the file with it, even one the
    // demo would refuse.
    EXPECT_TRUE(load(R"({"demo": {"phone": "12345"}})", &error)) << qPrintable(error);

    // Each value stands alone in its file, so it alone causes the refusal: a code of five digits
    // or with a letter, a price of zero or with a fraction of a cent (3.005 would be 300.5 cents),
    // and negative times.
    for (const char *bad : {R"({"sms": {"fixedCode": "12345"}})", R"({"sms": {"fixedCode": "12a4"}})",
                            R"({"calls": {"pricePerMinute": "0"}})", R"({"calls": {"pricePerMinute": "3.005"}})",
                            R"({"calls": {"lowBalanceMinutes": -1}})", R"({"calls": {"warningMinutes": -1}})",
                            R"({"calls": {"usedUpGraceSeconds": -2}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(load(bad, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
