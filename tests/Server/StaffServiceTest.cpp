// The staff's way in: the sign-in with the staff key, the service's messages to a visitor, and
// the interpreters' desk hearing calls and reporting on them, as lumora-demo uses them.
#include "MethodClient.h"

#include <CallService.h>
#include <IMClient.h>
#include <LumoraWire.h>
#include <MessageService.h>
#include <ServerConfig.h>
#include <ServerMethods.h>
#include <StaffService.h>
#include <TestServer.h>
#include <TestSupport.h>
#include <UserService.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonDocument>

#include <atomic>
#include <mutex>

namespace {

namespace staff = lumora::wire::staff;
namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;
using testsupport::waitUntil;

// Twenty-six characters, written to the key file by withKey() with a line end after it, while the
// sign-ins send it bare. The wrong keys in the tests are built from it: one differs in the case of
// its last letter, another stops after "a-staff-key".
constexpr char kStaffKey[] = "a-staff-key-of-some-length";

// What one messaging channel hears, as envelopes with their content parsed.
struct StaffChannel : IMClientDelegate {
    // The flag is sticky: once SignedIn was heard, a later state does not clear it. open() polls
    // now and then, so a state that came and went between two polls still counts.
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        signedIn = signedIn || state == IMClient::SignedIn;
    }
    // Text that is not a JSON object parses to an empty object and is appended all the same. It
    // then shows in all(), while contents() reads its missing code as 0 and passes it over for any
    // other code.
    void onMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        envelopes.append(QJsonDocument::fromJson(text.toUtf8()).object());
    }
    void onOtherLogin(const QString &) override {}
    // The content of an envelope is itself JSON kept as a string, so it is parsed a second time
    // here. The order of arrival is kept: first() on the result is the oldest push of that code
    // and last() the newest.
    QList<QJsonObject> contents(qint64 code)
    {
        std::lock_guard lock(mutex);
        QList<QJsonObject> out;
        for (const QJsonObject &e : envelopes)
            if (e.value(QStringLiteral("code")).toInteger() == code)
                out.append(QJsonDocument::fromJson(e.value(QStringLiteral("content")).toString().toUtf8()).object());
        return out;
    }
    // The envelopes as they came, content still unparsed. Fields that stand beside the content,
    // such as guid and msgid, are reached this way and not through contents(). The copy is made
    // under the lock, so the caller may walk it while more arrive.
    QList<QJsonObject> all()
    {
        std::lock_guard lock(mutex);
        return envelopes;
    }
    // Signs in with the session the request client uses now.
    bool open(lumora::LumoraServer &server, qint64 uid, const QString &session)
    {
        // Set before the login, so that the signed-in state, which open() waits for, cannot be
        // reported before anyone listens.
        client.setDelegate(this);
        client.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid},
                                                                 {QStringLiteral("token"), session},
                                                                 {QStringLiteral("deviceid"), QStringLiteral("staff-test")}})
                                           .toJson()));
        // Both ends have to agree: the client has heard that it is signed in, and the server lists
        // the uid as signed in. A test that makes the server push right after open() relies on the
        // second half. False when the wait runs out.
        return waitUntil([&] {
            std::lock_guard lock(mutex);
            return signedIn && server.isSignedIn(uid);
        });
    }
    // Guards signedIn and envelopes, which the callbacks write while the test polls them.
    std::mutex mutex;
    bool signedIn = false;
    QList<QJsonObject> envelopes;
    // Declared last so that it is destroyed first: its callbacks use the mutex and the list above,
    // which have to outlive it.
    IMClient client;
};

class StaffServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps gtest from running the test body, so the tests of this
        // fixture may take the server as started.
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server.configureClients();
    }
    // Handed to the TestServer's constructor, which calls it with a config whose databasePath is
    // already set; the key file goes into the same folder as the database. Static, because it is
    // used while the fixture's members are still being built.
    static void withKey(lumora::ServerConfig &config)
    {
        config.staffKeyFile = QFileInfo(config.databasePath).absolutePath() + QStringLiteral("/staff.key");
        QFile file(config.staffKeyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The line end is part of the check: sign-ins send the key without it and have to succeed,
        // so the server may not count it as part of the key.
        file.write(QByteArray(kStaffKey) + "\n");
        // Without the narrowing, the file could be readable by group or others under the usual
        // umask, and such a key file leaves the server with no key. The file is closed, and its
        // text flushed, as this function returns.
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    QJsonObject login(const QString &role, const QString &key)
    {
        // Signed out first, so that the request does not go out under the session of whoever the
        // client was before. The answer is returned whole and its session is not taken up: a
        // caller that wants to go on as the role has to call useSession(), as signInAs() does.
        client.signOut();
        return client.call(QLatin1String(staff::kLogin), {{QStringLiteral("role"), role}, {QStringLiteral("key"), key}});
    }
    // Signs the request client in as the role; its session.
    QString signInAs(const char *role)
    {
        // Nothing is checked here. When the answer carries no uid or session they read as 0 and an
        // empty string, and the failure shows at the caller's next request.
        const QJsonObject data = MethodClient::dataOf(login(QLatin1String(role), QLatin1String(kStaffKey)));
        const QString session = data.value(QStringLiteral("session_id")).toString();
        client.useSession(data.value(QStringLiteral("uid")).toInteger(), session);
        return session;
    }

    // A new visitor, signed in on the request client and on the channel; none when that failed.
    std::optional<lumora::UserService::User> openVisitor(StaffChannel &channel)
    {
        // The phone number is fixed, so this serves for one visitor per test; a test that needs a
        // second one creates it itself under another number.
        const auto visitor = methods.users().createUser(QStringLiteral("13912345678"), QStringLiteral("CN"),
                                                        lumora::ServerTexts::Language::Chinese);
        // The order inside the condition matters: the visitor is looked into only once it is known
        // to exist, and the request client signs in before the channel does, since the channel
        // uses the session that sign-in returns. Afterwards the request client is still the
        // visitor.
        if (!visitor || !channel.open(server.server(), visitor->uid, client.signInAs(server.server(), visitor->uid)))
            return std::nullopt;
        return visitor;
    }

    // Built first and destroyed last, because methods holds on to the server inside it. The key
    // file is written during this construction, before methods exists.
    testsupport::TestServer server{withKey};
    lumora::ServerMethods methods{server.server()};
    MethodClient client;
};

TEST_F(StaffServiceTest, TheKeySignsInTheServiceAndTheDeskAndNothingElse)
{
    // A known role with a wrong key gets kCodeInvalid, an unknown role gets kBadParameter even
    // with the right key. The near misses show that the key is compared whole and by case. A
    // refused sign-in is expected to carry no uid, which reads as 0.
    struct Case {
        const char *role;
        const char *key;
        qint64 code;
        qint64 uid;
    } cases[] = {
        {"service", kStaffKey, reply::kOk, staff::kServiceUid},
        {"desk", kStaffKey, reply::kOk, staff::kDeskUid},
        {"service", "a-staff-key-of-some-lengtH", reply::kCodeInvalid, 0},
        {"desk", "a-staff-key", reply::kCodeInvalid, 0},
        {"service", "", reply::kBadParameter, 0},
        {"visitor", kStaffKey, reply::kBadParameter, 0},
        {"", kStaffKey, reply::kBadParameter, 0},
    };
    // Past the wait a wrong key brings on the address's next try.
    testsupport::ManualClock clock;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.role) + " / " + c.key);
        // Even if all seven cases counted as wrong keys in a row, waits doubling from 1 s would
        // reach 64 s, so 600 s lies past them whatever the order of the cases.
        clock.advance(600);
        const QJsonObject answer = login(QLatin1String(c.role), QLatin1String(c.key));
        ASSERT_EQ(MethodClient::codeOf(answer), c.code) << MethodClient::msgOf(answer).toStdString();
        const QJsonObject data = MethodClient::dataOf(answer);
        EXPECT_EQ(data.value(QStringLiteral("uid")).toInteger(), c.uid);
        if (c.code == reply::kOk) {
            EXPECT_EQ(data.value(QStringLiteral("http_base")).toString(), server->httpBase());
            // The session is one of the server's own: the messaging channel takes it.
            StaffChannel channel;
            // open() takes the session the request client is using, so the client moves to it
            // first. The channel lives for this one case: the messaging framework signs in one
            // identity per process, and the service has to be gone before the desk comes.
            client.useSession(c.uid, data.value(QStringLiteral("session_id")).toString());
            EXPECT_TRUE(channel.open(server.server(), c.uid, data.value(QStringLiteral("session_id")).toString()));
        }
    }
}

TEST(StaffServiceWithoutKey, NoKeyFileOrAShortKeySignsNobodyIn)
{
    // Two ways to have no usable key: no staffKeyFile set at all, and a file with the right
    // permissions whose key is nine characters long. In the second it is the length alone that is
    // refused.
    for (const QByteArray &kept : {QByteArray(), QByteArray("short-key")}) {
        SCOPED_TRACE(kept.toStdString());
        // A failed ASSERT in here leaves the lambda and not the test; the server still starts, but
        // the test is marked as failed.
        testsupport::TestServer server([&kept](lumora::ServerConfig &config) {
            if (kept.isEmpty())
                return;
            config.staffKeyFile = QFileInfo(config.databasePath).absolutePath() + QStringLiteral("/staff.key");
            QFile file(config.staffKeyFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kept);
            ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        });
        ASSERT_TRUE(server.isStarted());
        server.configureClients();
        lumora::ServerMethods methods(server.server());
        // The server is up all the same: a missing or short key turns off the staff's sign-in and
        // nothing else that this test can see.
        EXPECT_FALSE(methods.staff().hasKey());
        MethodClient client;
        testsupport::ManualClock clock;
        // Besides the usual key, the very text the file holds is tried, so a short key is shown
        // not to work even for one who knows it. With no file, any other text serves.
        for (const QByteArray &key : {QByteArray(kStaffKey), kept.isEmpty() ? QByteArray("x") : kept}) {
            clock.advance(600); // past the wait a wrong key brings on
            EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(staff::kLogin), {{QStringLiteral("role"), QStringLiteral("service")},
                                                                                     {QStringLiteral("key"), QString::fromLatin1(key)}})),
                      reply::kCodeInvalid);
        }
    }
}

TEST_F(StaffServiceTest, OnlyTheServiceWritesToAVisitorAsTheService)
{
    StaffChannel channel;
    // openVisitor() leaves the request client signed in as the visitor, which is what makes the
    // first refused send below the visitor's own.
    const auto visitor = openVisitor(channel);
    ASSERT_TRUE(visitor);
    // Content travels as a JSON text inside the parameter, not as nested fields. The non-ASCII
    // words let the last check of this test see that the text comes through unchanged.
    const QString content = QStringLiteral(R"({"type":"0","content":"您好"})");
    // A visitor may not write as the service.
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(staff::kServiceSend),
                                               {{QStringLiteral("to"), QString::number(visitor->uid)}, {QStringLiteral("content"), content}})),
              reply::kNotFound);
    // Nor may the desk.
    signInAs(staff::kRoleDesk);
    // The desk is staff too, signed in with the same key, yet it gets the answer a visitor gets:
    // kNotFound, as if there were no such method for it.
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(staff::kServiceSend),
                                               {{QStringLiteral("to"), QString::number(visitor->uid)}, {QStringLiteral("content"), content}})),
              reply::kNotFound);

    // This changes the request client's session and leaves the channel alone, so from here on the
    // test sends as the service and listens as the visitor.
    signInAs(staff::kRoleService);
    // Each row is wrong in one field and right in the other: first recipients that are missing,
    // zero or the service itself, then content that is no JSON and content that is JSON but has no
    // type.
    struct Bad {
        QString to;
        QString content;
    } bad[] = {{QString(), content},
               {QStringLiteral("0"), content},
               {QString::number(staff::kServiceUid), content},
               {QString::number(visitor->uid), QStringLiteral("not json")},
               {QString::number(visitor->uid), QStringLiteral(R"({"content":"no type"})")}};
    for (const Bad &b : bad) {
        SCOPED_TRACE((b.to + QLatin1Char(' ') + b.content).toStdString());
        EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(staff::kServiceSend),
                                                   {{QStringLiteral("to"), b.to}, {QStringLiteral("content"), b.content}})),
                  reply::kBadParameter);
    }
    const QJsonObject sent = client.call(QLatin1String(staff::kServiceSend),
                                         {{QStringLiteral("to"), QString::number(visitor->uid)}, {QStringLiteral("content"), content}});
    ASSERT_EQ(MethodClient::codeOf(sent), reply::kOk);
    // The visitor hears it as the service's message, and only it: the refused ones stored nothing.
    ASSERT_TRUE(waitUntil([&] { return channel.contents(lumora::wire::push::kChat).size() == 1; }));
    // The wait above has seen a chat push, so the list is not empty. The envelope is taken whole
    // because the sender and the message id stand outside the content.
    const QJsonObject pushed = channel.all().last();
    EXPECT_EQ(pushed.value(QStringLiteral("guid")).toInteger(), staff::kServiceUid);
    // The id the service was answered with and the id the visitor hears are one and the same, so
    // both sides can speak of the message by it.
    EXPECT_EQ(pushed.value(QStringLiteral("msgid")).toInteger(), MethodClient::dataOf(sent).value(QStringLiteral("msgid")).toInteger());
    EXPECT_EQ(channel.contents(lumora::wire::push::kChat).first().value(QStringLiteral("content")).toString(), QStringLiteral("您好"));
}

TEST_F(StaffServiceTest, TheDeskHearsCallsWhileSignedInAndItsReportsReachTheCall)
{
    const auto caller = methods.users().createUser(QStringLiteral("13912345678"), QStringLiteral("CN"),
                                                   lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(caller);
    // The balance and an interpreter are in place before the first call, since call() expects a
    // call to be granted.
    ASSERT_TRUE(methods.users().setBalance(caller->uid, 100000));
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("王雅琳")));
    // Kept for the whole test: the one request client goes back and forth between caller and desk,
    // and call() and hangUp() put this session back themselves.
    const QString callerSession = server->createSession(caller->uid);
    auto call = [&] {
        client.useSession(caller->uid, callerSession);
        const QJsonObject data = MethodClient::dataOf(client.call(QLatin1String(method::kCallInterpreter),
                                                                  {{QStringLiteral("from"), QStringLiteral("CN")},
                                                                   {QStringLiteral("to"), QStringLiteral("TH")},
                                                                   {QStringLiteral("keep_call"), QStringLiteral("1")}}));
        // The default of -1 matters: an answer without error_type would otherwise read as 0, which
        // is the value for a granted call.
        EXPECT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), 0);
        return data;
    };
    // Leaves the request client signed in as the caller. Whoever reports as the desk afterwards
    // has to take the desk's session up again first.
    auto hangUp = [&](qint64 recordId) {
        client.useSession(caller->uid, callerSession);
        EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendRequestVideo),
                                                   {{QStringLiteral("record_id"), QString::number(recordId)},
                                                    {QStringLiteral("handletype"), QStringLiteral("3")}})),
                  reply::kOk);
    };
    // A call while no desk is signed in rings nowhere, and nothing of it waits for the desk.
    hangUp(call().value(QStringLiteral("record_id")).toString().toLongLong());

    // The desk comes in only after the first call has ended. Had that call's events been kept for
    // it, events().first() below would carry the first call's record_id and not recordId.
    const QString deskSession = signInAs(staff::kRoleDesk);
    StaffChannel desk;
    ASSERT_TRUE(desk.open(server.server(), staff::kDeskUid, deskSession));
    const QJsonObject granted = call();
    const qint64 recordId = granted.value(QStringLiteral("record_id")).toString().toLongLong();
    // Read anew from the channel at each use, so its size may grow between two uses; that is why
    // the test waits for a size before it looks at first() or last().
    auto events = [&] { return desk.contents(lumora::wire::push::kRefresh); };
    ASSERT_TRUE(waitUntil([&] { return !events().isEmpty(); }));
    const QJsonObject ring = events().first();
    EXPECT_EQ(ring.value(QStringLiteral("type")).toString(), QString::number(lumora::wire::refresh::kDeskEvent));
    EXPECT_EQ(ring.value(QStringLiteral("event")).toString(), QLatin1String(staff::kEventRing));
    EXPECT_EQ(ring.value(QStringLiteral("record_id")).toString().toLongLong(), recordId);
    // The desk is told the same room that the caller was granted, so the two can meet in it.
    EXPECT_EQ(ring.value(QStringLiteral("room")).toString(), granted.value(QStringLiteral("room_id")).toString());
    EXPECT_EQ(ring.value(QStringLiteral("caller_uid")).toString(), QString::number(caller->uid));
    EXPECT_EQ(ring.value(QStringLiteral("interpreter_id")).toString().toLongLong(), methods.calls().interpreters().first().id);
    EXPECT_FALSE(ring.value(QStringLiteral("service")).toString().isEmpty());

    // Only the desk reports, on a running call, with a state it knows.
    auto report = [&](qint64 record, const QString &state) {
        // Reports under whatever session the request client has at the moment: who reports is
        // decided by the useSession() before it.
        return MethodClient::codeOf(client.call(QLatin1String(staff::kDeskReport),
                                                {{QStringLiteral("record_id"), QString::number(record)}, {QStringLiteral("state"), state}}));
    };
    client.useSession(caller->uid, callerSession);
    // The caller is refused even on its own running call, and with a state that is valid, so the
    // refusal comes from who is asking.
    EXPECT_EQ(report(recordId, QLatin1String(staff::kRinging)), reply::kNotFound);
    client.useSession(staff::kDeskUid, deskSession);
    // Three different refusals are kept apart: a state the desk does not know on a running call is
    // a bad parameter, while a known state on an id that no call has is not found.
    EXPECT_EQ(report(recordId, QStringLiteral("answered")), reply::kBadParameter);
    EXPECT_EQ(report(recordId + 1000, QLatin1String(staff::kRinging)), reply::kNotFound);
    // None of the three refused reports left a push behind. The count goes to 1 with the accepted
    // one, so the two checks together tie the held push to that report. The result of
    // runningCall() is read directly, which relies on the call not having ended yet.
    EXPECT_EQ(methods.calls().runningCall(recordId)->heldPushes, 0);
    EXPECT_EQ(report(recordId, QLatin1String(staff::kRinging)), reply::kOk);
    // The caller hears it rang once its client is in the room: held till then.
    EXPECT_EQ(methods.calls().runningCall(recordId)->heldPushes, 1);

    hangUp(recordId);
    // Two events in all: the ring and the end. The accepted report sends the desk nothing of its
    // own, or the count would pass 2.
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
    EXPECT_EQ(events().last().value(QStringLiteral("event")).toString(), QLatin1String(staff::kEventEnded));
    EXPECT_EQ(events().last().value(QStringLiteral("record_id")).toString().toLongLong(), recordId);
    // hangUp() left the client as the caller, who would get kNotFound anyway. With the desk's
    // session back, the same code can only mean that the call is over.
    client.useSession(staff::kDeskUid, deskSession);
    EXPECT_EQ(report(recordId, QLatin1String(staff::kRinging)), reply::kNotFound);
}

} // namespace

// The service's greeting, sent again under its id (a retry, a service restarted before it heard
// the answer), is kept and pushed once. (That the service hears of a new visitor's sign-in, and
// only until it wrote to them, is DemoProgramTest's: the messaging framework signs one identity
// in per process, here the visitor's.)
TEST_F(StaffServiceTest, TheServiceKeepsAMessageOncePerId)
{
    StaffChannel channel;
    const auto visitor = openVisitor(channel);
    ASSERT_TRUE(visitor);
    // Compared with a full optional, so that an empty one, which is neither yes nor no, does not
    // pass for "not written yet".
    EXPECT_EQ(methods.messages().hasWrittenTo(visitor->uid), std::optional<bool>(false));
    signInAs(staff::kRoleService);

    const QString content = QStringLiteral(R"({"type":"0","content":"欢迎"})");
    QList<qint64> msgids;
    // The same request twice, id and content alike. The second is answered kOk as well, with the
    // msgid of the first, so a sender that retries need not tell the two cases apart.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject sent = client.call(QLatin1String(staff::kServiceSend), {{QStringLiteral("to"), QString::number(visitor->uid)},
                                                                                  {QStringLiteral("content"), content},
                                                                                  {QStringLiteral("pro_msg_id"), QStringLiteral("greeting-1")}});
        ASSERT_EQ(MethodClient::codeOf(sent), reply::kOk);
        msgids.append(MethodClient::dataOf(sent).value(QStringLiteral("msgid")).toInteger());
    }
    EXPECT_EQ(msgids[0], msgids[1]);
    EXPECT_EQ(methods.messages().hasWrittenTo(visitor->uid), std::optional<bool>(true));
    // Another message after it: the visitor hears the greeting once, then this one.
    ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(staff::kServiceSend),
                                               {{QStringLiteral("to"), QString::number(visitor->uid)},
                                                {QStringLiteral("content"), QStringLiteral(R"({"type":"0","content":"再见"})")}})),
              reply::kOk);
    // Had the repeat been pushed too, the visitor would have heard greeting, greeting, farewell:
    // at a size of 2 last() would still be the greeting, and the check on it would fail.
    ASSERT_TRUE(waitUntil([&] { return channel.contents(lumora::wire::push::kChat).size() == 2; }));
    EXPECT_EQ(channel.contents(lumora::wire::push::kChat).first().value(QStringLiteral("content")).toString(), QStringLiteral("欢迎"));
    EXPECT_EQ(channel.contents(lumora::wire::push::kChat).last().value(QStringLiteral("content")).toString(), QStringLiteral("再见"));
    // The same id to another visitor is that visitor's own message.
    const auto other = methods.users().createUser(QStringLiteral("13912345679"), QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(other);
    const QJsonObject toOther = client.call(QLatin1String(staff::kServiceSend), {{QStringLiteral("to"), QString::number(other->uid)},
                                                                                 {QStringLiteral("content"), content},
                                                                                 {QStringLiteral("pro_msg_id"), QStringLiteral("greeting-1")}});
    ASSERT_EQ(MethodClient::codeOf(toOther), reply::kOk);
    EXPECT_NE(MethodClient::dataOf(toOther).value(QStringLiteral("msgid")).toInteger(), msgids[0]);
    // An id too long to be one of the service's: refused.
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(staff::kServiceSend), {{QStringLiteral("to"), QString::number(visitor->uid)},
                                                                                    {QStringLiteral("content"), content},
                                                                                    {QStringLiteral("pro_msg_id"), QString(129, QLatin1Char('g'))}})),
              reply::kBadParameter);
}

namespace {

// The staff service's log lines, from any thread.
struct StaffLog {
    StaffLog()
    {
        // Set before the handler goes in: the handler is a plain function pointer without captures
        // and finds its object through self(), possibly at once and from another thread.
        self() = this;
        // Takes the place of the former handler and does not pass anything on: while a StaffLog
        // lives, lines of other categories are dropped.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (QLatin1String(context.category) != QLatin1String("lumora.server.staff"))
                return;
            std::lock_guard lock(self()->mutex);
            self()->lines.append(text);
        });
    }
    ~StaffLog()
    {
        // The reverse of the constructor's order. With self() cleared first, a line logged in
        // between would reach the handler with no object behind it.
        qInstallMessageHandler(previous);
        self() = nullptr;
    }
    QStringList all()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    // One pointer for the process, so there can be one StaffLog at a time; a second would take
    // over the first one's lines and clear the pointer when it goes.
    static StaffLog *&self()
    {
        static StaffLog *log = nullptr;
        return log;
    }
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    QStringList lines;
};

} // namespace

TEST_F(StaffServiceTest, WrongKeysAreSlowedPerAddressAndLoggedOnceAMinute)
{
    // Time moves only by the advance calls below, so the many tries in a row fall on one instant
    // and the waits can be tested to the millisecond.
    testsupport::ManualClock clock;
    StaffLog log;
    const QString wrong = QStringLiteral("a-staff-key-of-some-lengtH");
    // Each try is a fresh sign-in without a session, so what ties the tries together is the
    // address, here the same for all of them.
    auto codeOf = [&](const QString &key) { return MethodClient::codeOf(login(QStringLiteral("service"), key)); };

    // A wrong key: the address's next key, even the right one, is not looked at for a second.
    EXPECT_EQ(codeOf(wrong), reply::kCodeInvalid);
    // Asked for the desk, although the wrong key was given for the service: the wait belongs to
    // the address, not to the role.
    const QJsonObject early = login(QStringLiteral("desk"), QLatin1String(kStaffKey));
    EXPECT_EQ(MethodClient::codeOf(early), reply::kTooFrequent);
    EXPECT_TRUE(MethodClient::msgOf(early).contains(QStringLiteral("频繁"))) << qPrintable(MethodClient::msgOf(early));
    clock.advanceMs(1000);
    EXPECT_EQ(codeOf(QLatin1String(kStaffKey)), reply::kOk);
    // The right key starts over; each wrong key in a row doubles the wait: 1, 2, 4, 8 s.
    qint64 waitMs = 1000;
    // The waits are 1000, 2000, 4000 and 8000 ms, 15 s together. With the second before the loop
    // the clock has moved 16 s by its end, so all refusals fall within one minute of the first, as
    // the log check needs.
    for (int i = 0; i < 4; ++i, waitMs *= 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codeOf(wrong), reply::kCodeInvalid);
        // Tries made during the wait are refused without making it longer; otherwise the exact
        // limits checked next would not hold.
        for (int j = 0; j < 20; ++j)
            EXPECT_EQ(codeOf(wrong), reply::kTooFrequent);
        // One millisecond short of the wait even the right key is refused, and that try does not
        // restart the wait either; one millisecond later the next key is looked at.
        clock.advanceMs(waitMs - 1);
        EXPECT_EQ(codeOf(QLatin1String(kStaffKey)), reply::kTooFrequent);
        clock.advanceMs(1);
    }
    EXPECT_EQ(codeOf(QLatin1String(kStaffKey)), reply::kOk);

    // 90 refusals within the minute, one line; the next minute's first refusal tells of the 89 after it.
    ASSERT_EQ(log.all().size(), 1) << qPrintable(log.all().join(QLatin1Char('\n')));
    // The count: two refusals before the loop and 22 in each of its four turns (one wrong key, 20
    // tries, one early right key) make 90. The first is logged and the other 89 are counted
    // silently, those refused as too frequent included.
    EXPECT_TRUE(log.all().first().contains(QStringLiteral("from 127.0.0.1 was refused: wrong key"))) << qPrintable(log.all().first());
    clock.advance(60);
    // The right key at the end of the loop cleared the row of wrong ones, so this key is looked at
    // straight away and refused as wrong, not as too frequent.
    EXPECT_EQ(codeOf(wrong), reply::kCodeInvalid);
    ASSERT_EQ(log.all().size(), 2);
    EXPECT_TRUE(log.all().last().contains(QStringLiteral("(89 more refused"))) << qPrintable(log.all().last());
}

TEST(StaffServiceKeyFile, AKeyFileOthersMayReadIsRefusedAtStartWithItsPath)
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("staff.key"));
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kStaffKey);
    file.close();
    QFile config(dir.filePath(QStringLiteral("server.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The path is relative, while the error is later searched for the full path: the name has to
    // be resolved against the folder of the config file, not the working directory.
    config.write(R"({"staff": {"keyFile": "staff.key"}})");
    config.close();
    // The same file with the same key in every turn; the permissions alone decide. Reading by the
    // group is refused just as reading by others is.
    for (const auto &[permissions, usable] :
         {std::pair{QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther, false},
          std::pair{QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup, false},
          std::pair{QFileDevice::ReadOwner | QFileDevice::WriteOwner, true}}) {
        SCOPED_TRACE(int(permissions));
        ASSERT_TRUE(QFile::setPermissions(keyFile, permissions));
        // The program does not start on it, and says which file.
        QString error;
        const auto loaded = lumora::ServerConfig::fromFile(config.fileName(), &error);
        EXPECT_EQ(loaded.has_value(), usable);
        if (!usable) {
            EXPECT_TRUE(error.contains(keyFile)) << qPrintable(error);
        }
        // A server given it in-process signs no staff in with it.
        testsupport::TestServer server([&](lumora::ServerConfig &c) { c.staffKeyFile = keyFile; });
        ASSERT_TRUE(server.isStarted());
        lumora::ServerMethods methods(server.server());
        EXPECT_EQ(methods.staff().hasKey(), usable);
    }
}
