/*
 * Follows complaints about finished calls from filing to refund or answer, through the app's
 * requests on one side and the complaint service on the other. The fixture signs in a user with
 * five finished calls spread over two interpreters, and the tests file complaints about them by
 * request. Refunds and answers are made directly on the service, by complaint id and not by record
 * id, and then read back through the list request and the user's balance. A call takes one
 * complaint, so the order in which calls are used up within a test matters.
 */
#include "MethodsTest.h"

#include <DemoPastRecords.h>

#include <CallService.h>
#include <ComplaintService.h>
#include <LumoraWire.h>
#include <ServerMethods.h>

#include <QJsonArray>
#include <QJsonObject>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;
namespace complaint = lumora::wire::complaint;
using lumora::CallService;
using lumora::ComplaintService;

// Keeps the ids of the calls made in SetUp, so that the tests can name a call by interpreter and
// age instead of by number.
class ComplaintServiceTest : public MethodsTest {
protected:
    // Two interpreters; finished calls of the user with each (newest first per interpreter).
    void SetUp() override
    {
        // The base setup has to run first, because signing in and adding interpreters use what it
        // prepares.
        MethodsTest::SetUp();
        user = signInNewUser();
        first = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
        second = methods.calls().addInterpreter(QStringLiteral("李明轩"))->id;
        // Even i goes to the first interpreter and odd i to the second, an hour apart. Prepending
        // gives firstCalls the calls i = 4, 2, 0 and secondCalls i = 3, 1. The newest calls
        // overall are therefore firstCalls[0], secondCalls[0] and firstCalls[1], an order the demo
        // test relies on.
        for (int i = 0; i < 5; ++i) {
            CallService::CallRecord r;
            r.uid = user.uid;
            r.interpreterId = i % 2 == 0 ? first : second;
            r.createTime = 1700000000 + i * 3600;
            r.durationSeconds = 125;
            r.chargeCents = 900;
            const qint64 id = methods.calls().addRecord(r)->recordId;
            (r.interpreterId == first ? firstCalls : secondCalls).prepend(id);
        }
    }
    // Entries in extra are inserted last and replace a default of the same key. The page size of
    // 20 is more than the calls made here, so page 1 holds everything that matches.
    QJsonObject callPage(const QJsonObject &extra, const QString &current = QStringLiteral("1"))
    {
        QJsonObject body{{QStringLiteral("current"), current}, {QStringLiteral("rowCount"), QStringLiteral("20")}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return client.call(QLatin1String(method::kGetCallRecordList), body);
    }
    // Both values are raw JSON so that a case can send null or a number where text is expected.
    // The language decides the wording of the remark and of refusals: "1" is English and "2" Thai.
    QJsonObject file(const QJsonValue &recordId, const QJsonValue &content, const QString &language = QStringLiteral("0"))
    {
        return client.call(QLatin1String(method::kUserCreateComplaint), {{QStringLiteral("record_id"), recordId},
                                                                           {QStringLiteral("content"), content},
                                                                           {QStringLiteral("app_localized"), language}});
    }
    QJsonObject complaintPage(const QJsonValue &current, const QJsonValue &rowCount)
    {
        return client.call(QLatin1String(method::kUserComplaintCallRecordList),
                           {{QStringLiteral("current"), current}, {QStringLiteral("rowCount"), rowCount}});
    }
    // Gives an empty list for a refused request too, so a check of the ids says little unless the
    // code is checked beside it.
    static QList<qint64> recordIds(const QJsonObject &envelope)
    {
        QList<qint64> ids;
        for (const QJsonValue &v : MethodClient::dataOf(envelope).value(QStringLiteral("list")).toArray())
            ids.append(v.toObject().value(QStringLiteral("record_id")).toString().toLongLong());
        return ids;
    }
    // Reads the stored balance afresh on each call, in cents, so values taken before and after a
    // step can be compared.
    qint64 balance() { return methods.users().user(user.uid)->balanceCents; }

    lumora::UserService::User user;
    qint64 first = 0;
    qint64 second = 0;
    // Newest first, so at(0) is the interpreter's latest call.
    QList<qint64> firstCalls;
    QList<qint64> secondCalls;
};

TEST_F(ComplaintServiceTest, CallListNarrowsToOneInterpreterAndToCallsWithoutAComplaint)
{
    // The middle one of the first interpreter's three calls gets the complaint, so the filtered
    // list must skip over it and keep at(0) and at(2) in order.
    ASSERT_EQ(MethodClient::codeOf(file(QString::number(firstCalls.at(1)), QStringLiteral("差"))), 0);
    struct Case {
        const char *what;
        QJsonObject extra;
        qint64 code;
        QList<qint64> ids;
    };
    // is_complaint narrows the list when it is "1"; "0" leaves it whole. An interpreter without
    // calls gives an empty success, while "abc" and "0" are refused. The expected ids for the
    // empty filter come from an unfiltered request made while this table is built.
    const QList<Case> cases = {
        {"one interpreter", {{"interpreter_id", QString::number(first)}}, 0, firstCalls},
        {"the other", {{"interpreter_id", QString::number(second)}}, 0, secondCalls},
        {"as a number", {{"interpreter_id", second}}, 0, secondCalls},
        {"without a complaint",
         {{"interpreter_id", QString::number(first)}, {"is_complaint", "1"}},
         0,
         {firstCalls.at(0), firstCalls.at(2)}},
        {"any other is_complaint lists all", {{"interpreter_id", QString::number(first)}, {"is_complaint", "0"}}, 0, firstCalls},
        {"nobody's calls", {{"interpreter_id", "99999"}}, 0, {}},
        {"an empty id is no filter", {{"interpreter_id", ""}}, 0, recordIds(callPage({}))},
        {"not a number", {{"interpreter_id", "abc"}}, reply::kBadParameter, {}},
        {"zero", {{"interpreter_id", "0"}}, reply::kBadParameter, {}},
    };
    for (const Case &c : cases) {
        const QJsonObject envelope = callPage(c.extra);
        EXPECT_EQ(MethodClient::codeOf(envelope), c.code) << c.what;
        EXPECT_EQ(recordIds(envelope), c.ids) << c.what;
    }
    // Makes sure the unfiltered list really holds all five calls; otherwise the row for the empty
    // id could pass by comparing two empty lists.
    EXPECT_EQ(recordIds(callPage({})).size(), 5);
    // The filter holds on later pages too.
    EXPECT_TRUE(recordIds(callPage({{"interpreter_id", QString::number(first)}, {"is_complaint", "1"}}, QStringLiteral("2")))
                    .isEmpty());
}

TEST_F(ComplaintServiceTest, AComplaintIsFiledOnceAboutAFinishedCallOfTheCaller)
{
    // Has no duration, so it counts as still running, although it belongs to the caller and names
    // a valid interpreter.
    CallService::CallRecord running;
    running.uid = user.uid;
    running.interpreterId = first;
    running.createTime = 1800000000;
    const qint64 runningId = methods.calls().addRecord(running)->recordId;
    // A finished call that differs from a valid one in its owner, so the refusal can be put down
    // to the uid.
    CallService::CallRecord foreign;
    foreign.uid = user.uid + 1;
    foreign.interpreterId = first;
    foreign.createTime = 1700000000;
    foreign.durationSeconds = 30;
    const qint64 foreignId = methods.calls().addRecord(foreign)->recordId;

    const QString ok = QString::number(firstCalls.at(0));
    // Exactly kContentMax UTF-16 units, the longest content that is accepted.
    const QString atLimit(complaint::kContentMax, QChar(u'好'));
    // A pair of surrogates is two UTF-16 units.
    const QString overByASurrogate = QString(complaint::kContentMax - 1, QChar(u'好')) + QString::fromUtf8("😀");
    struct Case {
        const char *what;
        QJsonValue recordId;
        QJsonValue content;
        qint64 code;
    };
    // The order matters. The rows on `ok` that are refused come first and must leave the call
    // free, the row at the limit then uses it up, and the next one is refused as a second
    // complaint. Someone else's call gets the same code as an unknown one, while the caller's own
    // running call is a bad parameter.
    const QList<Case> cases = {
        {"no record", QJsonValue(), QStringLiteral("a"), reply::kBadParameter},
        {"not a number", QStringLiteral("x"), QStringLiteral("a"), reply::kBadParameter},
        {"unknown call", QStringLiteral("987654"), QStringLiteral("a"), reply::kNotFound},
        {"someone else's call", QString::number(foreignId), QStringLiteral("a"), reply::kNotFound},
        {"a running call", QString::number(runningId), QStringLiteral("a"), reply::kBadParameter},
        {"no content", ok, QJsonValue(), reply::kBadParameter},
        {"empty content", ok, QString(), reply::kBadParameter},
        {"content not text", ok, 12, reply::kBadParameter},
        {"over the limit", ok, overByASurrogate, reply::kBadParameter},
        {"at the limit", ok, atLimit, 0},
        {"a second complaint", ok, QStringLiteral("again"), reply::kBadParameter},
        {"white space only is a reason", QString::number(firstCalls.at(1)), QStringLiteral("  \n "), 0},
    };
    for (const Case &c : cases) {
        const QJsonObject envelope = file(c.recordId, c.content);
        EXPECT_EQ(MethodClient::codeOf(envelope), c.code) << c.what << " " << qPrintable(MethodClient::msgOf(envelope));
        // A success has to bring a remark to show the user, and a refusal a message; neither may
        // be empty.
        if (c.code == 0) {
            EXPECT_FALSE(MethodClient::dataOf(envelope).value(QStringLiteral("remark")).toString().isEmpty()) << c.what;
        }
        else {
            EXPECT_FALSE(MethodClient::msgOf(envelope).isEmpty()) << c.what;
        }
    }
    const auto stored = methods.complaints().complaintOfCall(firstCalls.at(0));
    ASSERT_TRUE(stored);
    // Still the first text: the refused second complaint must not overwrite it.
    EXPECT_EQ(stored->content, atLimit);
    EXPECT_EQ(stored->state, complaint::kPending);
    EXPECT_EQ(stored->uid, user.uid);
    // White space is kept as it was sent, not trimmed.
    EXPECT_EQ(methods.complaints().complaintOfCall(firstCalls.at(1))->content, QStringLiteral("  \n "));
    // A refused filing must store nothing, so neither of these calls has a complaint.
    EXPECT_FALSE(methods.complaints().complaintOfCall(foreignId));
    EXPECT_FALSE(methods.complaints().complaintOfCall(runningId));

    // Refusals and the remark come in the caller's language.
    const QJsonObject english = file(ok, QStringLiteral("again"), QStringLiteral("1"));
    EXPECT_EQ(MethodClient::msgOf(english), QStringLiteral("A complaint about this call was filed already"));
    // Needs a call without a complaint, since the remark comes with a successful filing. The Thai
    // text looked for means "3 working days".
    const QJsonObject thai = file(QString::number(secondCalls.at(0)), QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_TRUE(MethodClient::dataOf(thai).value(QStringLiteral("remark")).toString().contains(QStringLiteral("3 วันทำการ")));
}

TEST_F(ComplaintServiceTest, ListShowsEachStateAndARefundIsCreditedOnce)
{
    // The filing order sets the list order checked below. By age of call it would be the reverse,
    // because firstCalls[0] is the newest call yet its complaint is the oldest.
    for (const qint64 id : {firstCalls.at(0), secondCalls.at(0), firstCalls.at(1)}) {
        ASSERT_EQ(MethodClient::codeOf(file(QString::number(id), QStringLiteral("原因%1").arg(id))), 0);
    }
    const qint64 refunded = methods.complaints().complaintOfCall(firstCalls.at(0))->complaintId;
    const qint64 answered = methods.complaints().complaintOfCall(secondCalls.at(0))->complaintId;
    // Taken after filing, so the differences below come from refunds alone.
    const qint64 before = balance();

    // The rate is a percentage, and 0 and 101 lie just outside 1 to 100. A blank answer is refused
    // as well, although white space is accepted as the content of a complaint. None of these
    // attempts may move money or settle the complaint, as the same ids are used again below.
    EXPECT_EQ(methods.complaints().refund(refunded, 0), ComplaintService::Resolution::Refused);
    EXPECT_EQ(methods.complaints().refund(refunded, 101), ComplaintService::Resolution::Refused);
    EXPECT_EQ(methods.complaints().answer(answered, QStringLiteral("  ")), ComplaintService::Resolution::Refused);
    EXPECT_EQ(methods.complaints().refund(424242, 50), ComplaintService::Resolution::NoComplaint);
    EXPECT_EQ(balance(), before);

    // The call cost 900 cents, and 900 * 33 / 100 = 297.
    EXPECT_EQ(methods.complaints().refund(refunded, 33), ComplaintService::Resolution::Done);
    EXPECT_EQ(balance(), before + 297); // 33 % of 9.00, rounded down to the fen
    // A refund is final: neither another rate nor an answer can replace it, so the money is
    // credited once.
    EXPECT_EQ(methods.complaints().refund(refunded, 50), ComplaintService::Resolution::AlreadyRefunded);
    EXPECT_EQ(methods.complaints().answer(refunded, QStringLiteral("late")), ComplaintService::Resolution::AlreadyRefunded);
    EXPECT_EQ(balance(), before + 297);
    // An answer settles the complaint with a text and no money, hence the unchanged balance in the
    // next check.
    EXPECT_EQ(methods.complaints().answer(answered, QStringLiteral("已处理")), ComplaintService::Resolution::Done);
    EXPECT_EQ(balance(), before + 297);

    const QJsonObject envelope = complaintPage(QStringLiteral("1"), QStringLiteral("20"));
    ASSERT_EQ(MethodClient::codeOf(envelope), 0) << qPrintable(MethodClient::msgOf(envelope));
    const QJsonArray list = MethodClient::dataOf(envelope).value(QStringLiteral("list")).toArray();
    ASSERT_EQ(list.size(), 3);
    // Filed at the same second: newest first by id.
    const QJsonObject pending = list.at(0).toObject();
    const QJsonObject note = list.at(1).toObject();
    const QJsonObject refund = list.at(2).toObject();
    // The complaint filed last comes first. State "0" is pending, "3" answered and "2" refunded,
    // and a pending one shows no refund amount.
    EXPECT_EQ(pending.value(QStringLiteral("record_id")).toString(), QString::number(firstCalls.at(1)));
    EXPECT_EQ(pending.value(QStringLiteral("complaint_state")).toString(), QStringLiteral("0"));
    EXPECT_EQ(pending.value(QStringLiteral("user_rate_money")).toString(), QString());
    EXPECT_EQ(note.value(QStringLiteral("complaint_state")).toString(), QStringLiteral("3"));
    EXPECT_EQ(note.value(QStringLiteral("deal_note")).toString(), QStringLiteral("已处理"));
    EXPECT_EQ(note.value(QStringLiteral("nickname")).toString(), QStringLiteral("李明轩"));
    EXPECT_EQ(note.value(QStringLiteral("interpreter_id")).toString(), QString::number(second));
    EXPECT_EQ(refund.value(QStringLiteral("complaint_state")).toString(), QStringLiteral("2"));
    EXPECT_EQ(refund.value(QStringLiteral("user_rate")).toString(), QStringLiteral("33"));
    // The 297 cents credited above, written as text with two decimals.
    EXPECT_EQ(refund.value(QStringLiteral("user_rate_money")).toString(), QStringLiteral("2.97"));
    EXPECT_EQ(refund.value(QStringLiteral("content")).toString(), QStringLiteral("原因%1").arg(firstCalls.at(0)));
    EXPECT_EQ(refund.value(QStringLiteral("user_id")).toString(), QString::number(user.uid));
    // create_time is when the call was made, and u_time is the time held by the complaint itself.
    EXPECT_EQ(refund.value(QStringLiteral("create_time")).toString(),
              QString::number(methods.calls().record(firstCalls.at(0))->createTime));
    EXPECT_EQ(refund.value(QStringLiteral("u_time")).toString(),
              QString::number(methods.complaints().complaint(refunded)->time));
    EXPECT_EQ(refund.value(QStringLiteral("duration")).toString(), QStringLiteral("2分5秒"));

    // Paged and checked as the call list.
    struct Case {
        QJsonValue current;
        QJsonValue rowCount;
        qint64 code;
        QList<qint64> ids;
    };
    // Three ids, so with two rows a page the second page holds one and the third is an empty
    // success. The whole list taken above serves as the reference for each page.
    const QList<qint64> all = recordIds(envelope);
    const QList<Case> cases = {
        {QStringLiteral("1"), QStringLiteral("2"), 0, all.mid(0, 2)},
        {QStringLiteral("2"), QStringLiteral("2"), 0, all.mid(2)},
        {QStringLiteral("3"), QStringLiteral("2"), 0, {}},
        {QStringLiteral("0"), QStringLiteral("2"), reply::kBadParameter, {}},
        {QStringLiteral("1"), QStringLiteral("x"), reply::kBadParameter, {}},
        {QJsonValue(), QStringLiteral("2"), reply::kBadParameter, {}},
    };
    for (const Case &c : cases) {
        const QJsonObject e = complaintPage(c.current, c.rowCount);
        EXPECT_EQ(MethodClient::codeOf(e), c.code) << c.current.toString().toStdString();
        EXPECT_EQ(recordIds(e), c.ids) << c.current.toString().toStdString();
    }
}

TEST_F(ComplaintServiceTest, DemoComplaintsCoverEachStateAboutOlderCalls)
{
    // Five calls are too few: the newest ones stay free.
    EXPECT_FALSE(lumora::addDemoComplaints(methods, user.uid));
    // The failed attempt must file nothing at all, not just some of the complaints.
    EXPECT_TRUE(recordIds(complaintPage(QStringLiteral("1"), QStringLiteral("20"))).isEmpty());
    // These three calls are older than the five from SetUp, which brings the total to eight and
    // keeps the SetUp calls the newest.
    for (int i = 0; i < 3; ++i) {
        CallService::CallRecord r;
        r.uid = user.uid;
        r.interpreterId = first;
        r.createTime = 1600000000 + i;
        r.durationSeconds = 60;
        r.chargeCents = 300;
        methods.calls().addRecord(r);
    }
    const qint64 before = balance();
    ASSERT_TRUE(lumora::addDemoComplaints(methods, user.uid));
    const QJsonArray list =
        MethodClient::dataOf(complaintPage(QStringLiteral("1"), QStringLiteral("20"))).value(QStringLiteral("list")).toArray();
    QStringList states;
    for (const QJsonValue &v : list) {
        states.append(v.toObject().value(QStringLiteral("complaint_state")).toString());
        EXPECT_FALSE(v.toObject().value(QStringLiteral("content")).toString().isEmpty());
    }
    // One complaint in each state, in list order: refunded, answered, pending.
    EXPECT_EQ(states, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("0")}));
    // Past data: the refund is recorded without touching the balance.
    EXPECT_EQ(balance(), before);
    // Half of the 300 cents charged for a call of the kind added above.
    EXPECT_EQ(list.at(0).toObject().value(QStringLiteral("user_rate_money")).toString(), QStringLiteral("1.50"));
    // The three newest calls are still free for a complaint of the user's own.
    EXPECT_EQ(recordIds(callPage({{"is_complaint", "1"}})).mid(0, 3),
              (QList<qint64>{firstCalls.at(0), secondCalls.at(0), firstCalls.at(1)}));
}

} // namespace
