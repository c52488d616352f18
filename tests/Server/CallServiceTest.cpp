/*
 * Sends call requests as a signed-in app client and compares the answers with what the services
 * hold behind them: the paged list of finished calls, the verdict on a new call, a free call and
 * the intermediate phone number. The fixture's helpers build the requests, while the tests add
 * interpreters, records, settings and balances directly through methods. The case tables run
 * against one user and one service state, so whatever a row leaves behind, such as a running call,
 * is still there for the next row. Money is held in cents and durations in seconds; the answers
 * carry both as text.
 */
#include "MethodsTest.h"

#include <CallService.h>
#include <LumoraWire.h>
#include <ServerPictures.h>
#include <TestSupport.h>
#include <VirtualPhoneService.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;
using lumora::CallService;

// Adds request helpers and no setup of its own, so each test has to sign in a user and add the
// interpreters it needs before it calls them.
class CallServiceTest : public MethodsTest {
protected:
    // Takes raw JSON values rather than strings so that a case can send a number, an empty text or
    // a null for either paging parameter. Language "0" gives the Chinese texts and "1" the English
    // ones, as the duration checks show.
    QJsonObject page(const QJsonValue &current, const QJsonValue &rowCount, const QString &language = QStringLiteral("0"))
    {
        return client.call(QLatin1String(method::kGetCallRecordList), {{QStringLiteral("current"), current},
                                                                       {QStringLiteral("rowCount"), rowCount},
                                                                       {QStringLiteral("app_localized"), language}});
    }
    // The defaults ask for the CN to TH pair and name no interpreter, which leaves the choice to
    // the server.
    QJsonObject callInterpreter(const QString &keepCall, const QString &from = QStringLiteral("CN"),
                                const QString &to = QStringLiteral("TH"), const QString &interpreter = QString())
    {
        QJsonObject body{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}, {QStringLiteral("keep_call"), keepCall}};
        // A null string leaves the key out of the request altogether, while an empty but non-null
        // string would still be sent. The `{}` entries in the verdict table are null strings, so
        // those rows send no interpreter_id.
        if (!interpreter.isNull())
            body.insert(QStringLiteral("interpreter_id"), interpreter);
        return client.call(QLatin1String(method::kCallInterpreter), body);
    }
    // Reads the ids strictly as text: an id sent as a JSON number would turn into an empty string
    // and then 0, and the comparison would fail. An answer without a list gives an empty result,
    // which is why refused cases can expect `{}`.
    static QList<qint64> recordIds(const QJsonObject &envelope)
    {
        QList<qint64> ids;
        for (const QJsonValue &v : MethodClient::dataOf(envelope).value(QStringLiteral("list")).toArray())
            ids.append(v.toObject().value(QStringLiteral("record_id")).toString().toLongLong());
        return ids;
    }
};

TEST_F(CallServiceTest, RecordListPagesTheCallersFinishedCallsNewestFirst)
{
    const auto user = signInNewUser();
    const auto interpreter = methods.calls().addInterpreter(
        QStringLiteral("王雅琳"), lumora::ServerPictures::publish(server.server(), QStringLiteral("avatar/10")));
    ASSERT_TRUE(interpreter);
    // 45 finished calls a day apart, one still going, and a call of someone else.
    QList<qint64> newestFirst;
    // Each record is a day later than the one before, and prepending its id leaves newestFirst in
    // the order the list must have: index 0 is i = 44 and the last entry is i = 0.
    for (int i = 0; i < 45; ++i) {
        CallService::CallRecord r;
        r.uid = user.uid;
        r.interpreterId = interpreter->id;
        r.createTime = 1700000000 + i * 86400;
        r.durationSeconds = 750;
        r.chargeCents = 3750;
        newestFirst.prepend(methods.calls().addRecord(r)->recordId);
    }
    // No duration is set, which leaves the call unfinished. Both this record and the foreign one
    // are later than the 45 others, so if either leaked into the list it would head page 1 and
    // also raise the total.
    CallService::CallRecord going;
    going.uid = user.uid;
    going.createTime = 1800000000;
    methods.calls().addRecord(going);
    CallService::CallRecord foreign;
    foreign.uid = user.uid + 1;
    foreign.createTime = 1800000000;
    foreign.durationSeconds = 30;
    methods.calls().addRecord(foreign);

    struct Case {
        QJsonValue current;
        QJsonValue rowCount;
        qint64 code;
        QList<qint64> ids;
    };
    // With 45 records and 20 rows a page, page 2 holds indexes 20 to 39 and page 3 the last five.
    // A page past the end is an empty success, not an error, and 99999999999 checks that this also
    // holds for a page number beyond 32 bits. Zero, negative, fractional, non-numeric, empty and
    // null values are refused.
    const QList<Case> cases = {
        {QStringLiteral("1"), QStringLiteral("20"), 0, newestFirst.mid(0, 20)},
        {QStringLiteral("2"), QStringLiteral("20"), 0, newestFirst.mid(20, 20)},
        {QStringLiteral("3"), QStringLiteral("20"), 0, newestFirst.mid(40)},
        {QStringLiteral("4"), QStringLiteral("20"), 0, {}},
        {QStringLiteral("99999999999"), QStringLiteral("20"), 0, {}},
        {2, 10, 0, newestFirst.mid(10, 10)},
        {QStringLiteral("1"), QStringLiteral("500"), 0, newestFirst}, // capped at 50
        {QStringLiteral("0"), QStringLiteral("20"), 1001, {}},
        {QStringLiteral("-1"), QStringLiteral("20"), 1001, {}},
        {QStringLiteral("x"), QStringLiteral("20"), 1001, {}},
        {QStringLiteral("1.5"), QStringLiteral("20"), 1001, {}},
        {QStringLiteral("1"), QStringLiteral("0"), 1001, {}},
        {QStringLiteral("1"), QString(), 1001, {}},
        {QJsonValue(), QStringLiteral("20"), 1001, {}},
    };
    for (const Case &c : cases) {
        // Names the failing row by its two parameters, since the rows have no label of their own.
        SCOPED_TRACE(QJsonDocument(QJsonObject{{QStringLiteral("current"), c.current}, {QStringLiteral("rowCount"), c.rowCount}})
                         .toJson(QJsonDocument::Compact)
                         .constData());
        const QJsonObject reply = page(c.current, c.rowCount);
        EXPECT_EQ(MethodClient::codeOf(reply), c.code);
        EXPECT_EQ(recordIds(reply), c.ids);
        if (c.code == 0) {
            // The total counts all the caller's finished calls whatever the page, so it stays 45
            // even where the list comes back empty.
            EXPECT_EQ(MethodClient::dataOf(reply).value(QStringLiteral("total")).toInteger(), 45);
        }
    }

    // A record as the app's cells read it: every value text.
    const QJsonObject first = MethodClient::dataOf(page(QStringLiteral("1"), QStringLiteral("1")))
                                  .value(QStringLiteral("list")).toArray().first().toObject();
    // The first row is the record made with i = 44. Its 3750 cents must read "37.50", and its 750
    // seconds are 12 * 60 + 30, hence 12 minutes 30 seconds.
    EXPECT_EQ(first.value(QStringLiteral("record_id")).toString(), QString::number(newestFirst.first()));
    EXPECT_EQ(first.value(QStringLiteral("interpreter_id")).toString(), QString::number(interpreter->id));
    EXPECT_EQ(first.value(QStringLiteral("nickname")).toString(), QStringLiteral("王雅琳"));
    EXPECT_EQ(first.value(QStringLiteral("create_time")).toString(), QString::number(1700000000 + 44 * 86400));
    EXPECT_EQ(first.value(QStringLiteral("total_charge")).toString(), QStringLiteral("37.50"));
    EXPECT_EQ(first.value(QStringLiteral("duration")).toString(), QStringLiteral("12分30秒"));
    // The photo field has to be an address that can really be fetched, so the test downloads it
    // instead of comparing text.
    const auto picture = httpGet(first.value(QStringLiteral("profile_photo")).toString());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, QByteArray("image/png"));
    const QJsonObject english = MethodClient::dataOf(page(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")))
                                    .value(QStringLiteral("list")).toArray().first().toObject();
    EXPECT_EQ(english.value(QStringLiteral("duration")).toString(), QStringLiteral("12 min 30 s"));
}

// At 300 cents a minute and a low-balance limit of 10 minutes, the verdict depends on the whole
// minutes the balance pays for. None gives error_type 1, and keep_call does not change that. One
// to nine give the prompt, error_type 2, unless keep_call is "1". Ten or more are granted with
// error_type 0. A language pair that is not served gives error_type 3.
TEST_F(CallServiceTest, CallVerdictFollowsBalancePricePairAndKeepCall)
{
    const auto user = signInNewUser();
    const auto interpreter = methods.calls().addInterpreter(QStringLiteral("李明轩"));
    lumora::CallSettings settings;
    settings.pricePerMinuteCents = 300;
    settings.lowBalanceMinutes = 10;
    methods.calls().setSettings(settings);

    struct Case {
        const char *name;
        qint64 balanceCents;
        QString keepCall;
        QString from;
        QString interpreter;
        qint64 code;
        // Stays -1 in rows that expect a refusal code, because those leave the loop before the
        // verdict is looked at. The balance and minute texts below are compared for error_type 2
        // alone.
        int errorType;
        QString balance;
        QString minute;
    };
    const QString cn = QStringLiteral("CN");
    // For 2550 cents, 2550 / 300 is 8.5, so the prompt says "8" minutes and "25.50". Exactly 300
    // cents is one minute and reads "3", without decimals. 3000 cents is exactly ten minutes and
    // is no longer low.
    const QList<Case> cases = {
        {"no balance", 0, QStringLiteral("0"), cn, {}, 0, 1, {}, {}},
        {"no balance, calling anyway", 0, QStringLiteral("1"), cn, {}, 0, 1, {}, {}},
        {"in debt", -50, QStringLiteral("0"), cn, {}, 0, 1, {}, {}},
        {"eight minutes left", 2550, QStringLiteral("0"), cn, {}, 0, 2, QStringLiteral("25.50"), QStringLiteral("8")},
        // A call is granted only with its first minute paid for, asked again or not.
        {"a cent", 1, QStringLiteral("0"), cn, {}, 0, 1, {}, {}},
        {"under a minute left", 150, QStringLiteral("0"), cn, {}, 0, 1, {}, {}},
        {"under a minute, calling anyway", 299, QStringLiteral("1"), cn, {}, 0, 1, {}, {}},
        {"one minute left", 300, QStringLiteral("0"), cn, {}, 0, 2, QStringLiteral("3"), QStringLiteral("1")},
        {"one minute, calling anyway", 300, QStringLiteral("1"), cn, {}, 0, 0, {}, {}},
        {"eight minutes, calling anyway", 2550, QStringLiteral("1"), cn, {}, 0, 0, {}, {}},
        {"ten minutes left", 3000, QStringLiteral("0"), cn, {}, 0, 0, {}, {}},
        {"for one interpreter", 3000, QStringLiteral("0"), cn, QString::number(interpreter->id), 0, 0, {}, {}},
        {"another pair", 3000, QStringLiteral("0"), QStringLiteral("TH"), {}, 0, 3, {}, {}},
        {"no such interpreter", 3000, QStringLiteral("0"), cn, QStringLiteral("77"), reply::kNotFound, -1, {}, {}},
        {"keep_call neither 0 nor 1", 3000, QStringLiteral("2"), cn, {}, reply::kBadParameter, -1, {}, {}},
        {"no direction", 3000, QStringLiteral("0"), QString(), {}, reply::kBadParameter, -1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        methods.calls().setSettings(settings);
        // Set anew for each row, so the verdict does not depend on what earlier rows did to the
        // balance. A negative balance has to be accepted here for the debt case.
        ASSERT_TRUE(methods.users().setBalance(user.uid, c.balanceCents));
        const int recordsBefore = int(methods.calls().records(user.uid).size());
        const QJsonObject reply = callInterpreter(c.keepCall, c.from, QStringLiteral("TH"), c.interpreter);
        ASSERT_EQ(MethodClient::codeOf(reply), c.code) << qPrintable(MethodClient::msgOf(reply));
        if (c.code != 0)
            continue;
        const QJsonObject data = MethodClient::dataOf(reply);
        // The default of -1 keeps a missing error_type from passing as 0, which would read as a
        // granted call.
        EXPECT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), c.errorType);
        if (c.errorType == 1 || c.errorType == 3) {
            EXPECT_FALSE(MethodClient::msgOf(reply).isEmpty());
        }
        if (c.errorType == 2) {
            EXPECT_EQ(data.value(QStringLiteral("balance")).toString(), c.balance);
            EXPECT_EQ(data.value(QStringLiteral("minute")).toString(), c.minute);
        }
        const auto records = methods.calls().records(user.uid);
        if (c.errorType != 0) {
            // A verdict other than 0 must leave no trace: no record may be created for a call that
            // was not granted.
            EXPECT_EQ(records.size(), recordsBefore);
            continue;
        }
        // Granted: a started call with its room, the caller's service string for it, and the
        // interpreter (the only one, free again: the caller's previous call ended as this began).
        ASSERT_EQ(records.size(), recordsBefore + 1);
        // Records come newest first, so the call just granted is at the front.
        const CallService::CallRecord started = records.first();
        EXPECT_EQ(data.value(QStringLiteral("record_id")).toString(), QString::number(started.recordId));
        bool roomIsNumber = false;
        const qint64 room = data.value(QStringLiteral("room_id")).toString().toLongLong(&roomIsNumber);
        // The room travels as text but must be a positive number that fits a signed 32-bit
        // integer; the checks below narrow it to quint32 to look the room up.
        EXPECT_TRUE(roomIsNumber && room > 0 && room <= std::numeric_limits<qint32>::max());
        EXPECT_TRUE(data.value(QStringLiteral("service")).toString().startsWith(server->rooms().serviceAddress() + u':'));
        // A duration of -1 marks a call that has started and not ended.
        EXPECT_EQ(started.durationSeconds, -1);
        EXPECT_EQ(started.interpreterId, interpreter->id);
        const auto running = methods.calls().runningCall(started.recordId);
        ASSERT_TRUE(running);
        EXPECT_EQ(running->uid, user.uid);
        EXPECT_EQ(running->room, quint32(room));
        const auto roomState = server->rooms().room(quint32(room));
        ASSERT_TRUE(roomState);
        EXPECT_TRUE(roomState->ringing);
        EXPECT_FALSE(roomState->video);
        // Several rows are granted in turn for the same user, so a count of 1 shows that the
        // earlier call was ended and not left running beside the new one.
        EXPECT_EQ(methods.calls().runningCalls().size(), 1);
    }

    // A started call is listed once it ends, charged by the started minute.
    ASSERT_TRUE(methods.users().setBalance(user.uid, 3000));
    const QJsonObject granted = callInterpreter(QStringLiteral("0"));
    const qint64 recordId = MethodClient::dataOf(granted).value(QStringLiteral("record_id")).toString().toLongLong();
    const QList<qint64> before = recordIds(page(QStringLiteral("1"), QStringLiteral("20")));
    EXPECT_FALSE(before.contains(recordId));
    // 61 seconds reach into a second minute, so two minutes are charged: 2 * 300 = 600 cents, and
    // 3000 - 600 leaves 2400.
    const auto finished = methods.calls().finishCall(recordId, interpreter->id, 61);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->chargeCents, 600);
    EXPECT_EQ(methods.users().user(user.uid)->balanceCents, 2400);
    // The finished call goes to the front and the rest of the list keeps its order.
    EXPECT_EQ(recordIds(page(QStringLiteral("1"), QStringLiteral("20"))), QList<qint64>{recordId} + before);
    EXPECT_FALSE(methods.calls().finishCall(recordId, interpreter->id, 61)); // only once

    // Tests script the verdict.
    server->scriptCallVerdict([](const lumora::ServerRequest &) {
        // 7 is a value the table above never expects, so seeing it in the answer proves that the
        // scripted reply went through in place of a computed verdict.
        return lumora::ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), 7}}, QStringLiteral("scripted"));
    });
    const QJsonObject scripted = callInterpreter(QStringLiteral("0"));
    EXPECT_EQ(MethodClient::dataOf(scripted).value(QStringLiteral("error_type")).toInt(), 7);
    EXPECT_EQ(MethodClient::msgOf(scripted), QStringLiteral("scripted"));
}

// A free call (price 0): granted with any balance, never met by the low-balance prompt, and
// billed nothing.
TEST_F(CallServiceTest, AFreeCallIsGrantedWithAnyBalanceAndCostsNothing)
{
    testsupport::ManualClock clock;
    const auto user = signInNewUser();
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("李明轩")));
    lumora::CallSettings settings;
    // With a price of 0 there is no count of minutes left to work out, as balance / price would
    // divide by zero; the low-balance limit of 10 must therefore play no part.
    settings.pricePerMinuteCents = 0;
    settings.lowBalanceMinutes = 10;
    methods.calls().setSettings(settings);
    // At a price of 300 both of these balances were turned down with error_type 1, so here it is
    // the price alone that lets them through.
    for (const qint64 balance : {qint64(0), qint64(150)}) {
        SCOPED_TRACE(balance);
        ASSERT_TRUE(methods.users().setBalance(user.uid, balance));
        const QJsonObject reply = callInterpreter(QStringLiteral("0"));
        ASSERT_EQ(MethodClient::codeOf(reply), 0) << qPrintable(MethodClient::msgOf(reply));
        const QJsonObject data = MethodClient::dataOf(reply);
        ASSERT_EQ(data.value(QStringLiteral("error_type")).toInt(-1), 0);
        const qint64 recordId = data.value(QStringLiteral("record_id")).toString().toLongLong();
        ASSERT_TRUE(methods.calls().runningCall(recordId));
        // Ended by the caller: nothing charged.
        EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendRequestVideo),
                                                   {{QStringLiteral("record_id"), QString::number(recordId)},
                                                    {QStringLiteral("handletype"), QStringLiteral("3")}})),
                  0);
        const auto ended = methods.calls().record(recordId);
        ASSERT_TRUE(ended);
        // Zero or more shows the call has really ended, since a running one holds -1. The charge
        // of 0 is then a final amount.
        EXPECT_GE(ended->durationSeconds, 0);
        EXPECT_EQ(ended->chargeCents, 0);
        EXPECT_EQ(methods.users().user(user.uid)->balanceCents, balance);
    }
}

// The number belongs to the pair of caller and contact: asking again gives the same one. The
// service account and an interpreter are accepted as contacts, while another uid is answered as
// not found.
TEST_F(CallServiceTest, IntermediateNumbersOnlyForKnownContacts)
{
    const auto user = signInNewUser();
    const auto interpreter = methods.calls().addInterpreter(QStringLiteral("陈佳怡"));
    auto number = [&](const QJsonValue &contact) {
        return client.call(QLatin1String(method::kCallPhone), {{QStringLiteral("connect_uid"), contact}});
    };
    const QJsonObject service = number(QString::number(lumora::ServerMethods::kServiceUid));
    ASSERT_EQ(MethodClient::codeOf(service), 0);
    const QString middle = MethodClient::dataOf(service).value(QStringLiteral("middleNumber")).toString();
    // 170 followed by eight digits, eleven in all.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^170\\d{8}$")).match(middle).hasMatch()) << qPrintable(middle);
    EXPECT_EQ(MethodClient::dataOf(number(QString::number(lumora::ServerMethods::kServiceUid))).value(QStringLiteral("middleNumber")),
              middle);
    // The id goes out as a JSON number here and as text above; both forms must be accepted.
    const QJsonObject toInterpreter = number(interpreter->id);
    EXPECT_EQ(MethodClient::codeOf(toInterpreter), 0);
    EXPECT_EQ(MethodClient::dataOf(toInterpreter).value(QStringLiteral("middleNumber")).toString(),
              lumora::VirtualPhoneService::middleNumber(user.uid, interpreter->id));
    EXPECT_EQ(MethodClient::codeOf(number(QString::number(user.uid + 1))), reply::kNotFound);
    // A contact that is not a number, or is left out, is a bad parameter, unlike a well-formed uid
    // that is simply unknown.
    EXPECT_EQ(MethodClient::codeOf(number(QStringLiteral("someone"))), reply::kBadParameter);
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kCallPhone))), reply::kBadParameter);
}

} // namespace
