/*
 * Tests of top-up payments, run against an in-process server from the new order to the credited
 * balance. The client asks for a signed order string, which is posted to the gateway over HTTP; a
 * signed notification to the notify address then settles the order, and the outcome is read back
 * through the order query, the recharge list and the balance. Some tests post notifications
 * themselves or write records straight to the store, to reach states the normal path does not
 * produce. Amounts travel as yuan text and are compared as cents, so "12.50" is 1250. Tests that
 * order through the client have to sign a user in first.
 */
#include "AsyncCaller.h"
#include "MethodsTest.h"

#include <DemoSeed.h>
#include <LumoraWire.h>
#include <Money.h>
#include <PayGateway.h>
#include <PayService.h>
#include <PaySigning.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <platform/Clock.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;
namespace pay = lumora::wire::pay;
using lumora::PayGateway;
using lumora::PayService;
using lumora::PaySigning;

// Calls made through the client act for the user signed in last, so a test that signs in a second
// user loses the first one's view of orders and recharges. balance() takes a uid and reads the
// user service directly, and so still works for either of them.
class PayServiceTest : public MethodsTest {
protected:
    // Amount and pay type are JSON values rather than strings, so that a test can also send a
    // number or a null. The whole envelope is returned unchecked, which lets refusals be examined
    // as well.
    QJsonObject createOrder(const QJsonValue &amount, const QJsonValue &payType = QStringLiteral("2"),
                            const QString &language = QStringLiteral("0"))
    {
        return client.call(QLatin1String(method::kCreateAppPayOrder), {{QStringLiteral("amount"), amount},
                                                                        {QStringLiteral("pay_type"), payType},
                                                                        {QStringLiteral("app_localized"), language}});
    }
    // A new order's string; empty when refused.
    QString orderString(const QString &amount)
    {
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void. A
        // refusal is recorded with the server's message and the test goes on with an empty string.
        const QJsonObject envelope = createOrder(amount);
        EXPECT_EQ(MethodClient::codeOf(envelope), 0) << qPrintable(MethodClient::msgOf(envelope));
        return MethodClient::dataOf(envelope).value(QStringLiteral("orderStr")).toString();
    }
    // Splits the string without checking its signature, so it suits reading an order number but
    // proves nothing about the origin.
    static QMap<QString, QString> fieldsOf(const QString &orderString)
    {
        // Name and value part at the first '=' only: "a=b=c" gives "a" and "b=c", which keeps a
        // value that contains '=' whole. Percent decoding comes after the split, so an encoded '&'
        // or '=' cannot break a pair apart. Of a repeated name the last value stays.
        QMap<QString, QString> fields;
        for (const QString &pair : orderString.split(QLatin1Char('&')))
            fields.insert(pair.section(QLatin1Char('='), 0, 0),
                          QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8()));
        return fields;
    }
    // The wallet paying at the gateway: status and answer.
    std::pair<int, QJsonObject> payAtGateway(const QString &orderString)
    {
        const HttpAnswer a = httpPost(server->httpBase() + QLatin1String(pay::kGatewayPath),
                                      QJsonDocument(QJsonObject{{QStringLiteral("orderStr"), orderString}}).toJson(),
                                      "application/json");
        // A body that is not a JSON object becomes an empty object here, so lookups in it give
        // empty strings instead of failing.
        return {a.status, QJsonDocument::fromJson(a.body).object()};
    }
    // The verdict is in the body, "success" or "failure"; the status is expected to be 200 for
    // both, so refused notifications can go through this helper too.
    QByteArray postNotification(const QByteArray &body)
    {
        const HttpAnswer a = httpPost(server->httpBase() + QLatin1String(pay::kNotifyPath), body,
                                      "application/x-www-form-urlencoded");
        EXPECT_EQ(a.status, 200);
        return a.body;
    }
    // Asks as the signed-in user, so the order must be that user's own: somebody else's is
    // answered with an error code, which fails the expectation below.
    QString tradeState(const QString &orderString)
    {
        const QJsonObject envelope =
            client.call(QLatin1String(method::kQueryAppPayOrder), {{QStringLiteral("orderStr"), orderString}});
        EXPECT_EQ(MethodClient::codeOf(envelope), 0) << qPrintable(MethodClient::msgOf(envelope));
        return MethodClient::dataOf(envelope).value(QStringLiteral("trade_state")).toString();
    }
    // Without the code argument a refused call looks just like an empty page; pass it where the
    // two must be told apart.
    QJsonArray rechargePage(const QJsonValue &current, const QJsonValue &rowCount, qint64 *code = nullptr,
                            const QString &language = QStringLiteral("0"))
    {
        const QJsonObject envelope = client.call(QLatin1String(method::kUserRechargeList),
                                                 {{QStringLiteral("current"), current},
                                                  {QStringLiteral("rowCount"), rowCount},
                                                  {QStringLiteral("app_localized"), language}});
        if (code)
            *code = MethodClient::codeOf(envelope);
        return MethodClient::dataOf(envelope).value(QStringLiteral("list")).toArray();
    }
    // In cents. The lookup is dereferenced unchecked, so the uid has to be that of an existing
    // user.
    qint64 balance(qint64 uid) { return methods.users().user(uid)->balanceCents; }
};

// Runs one table of amounts and pay types through order creation. An accepted row is followed into
// the signed string and the stored order, a refused one must carry a message.
TEST_F(PayServiceTest, OrdersTakePositiveAmountsOfAtMostTwoDecimalsUpToTheMaximum)
{
    const auto user = signInNewUser();
    struct Case {
        QJsonValue amount;
        QJsonValue payType;
        qint64 code;
        qint64 cents; // of the stored order
    };
    // The limits are tested from both sides: "0.01" is 1 cent and accepted while "0.005" has a
    // third decimal and is refused; "50000" is 5000000 cents and accepted while "50000.01" is
    // refused. Amount and pay type may each be a JSON number or a string, but null, empty text and
    // trailing letters are refused.
    const QList<Case> cases = {
        {QStringLiteral("100"), QStringLiteral("2"), 0, 10000},
        {QStringLiteral("0.01"), QStringLiteral("2"), 0, 1},
        {QStringLiteral("12.5"), QStringLiteral("2"), 0, 1250},
        {QStringLiteral("50000"), QStringLiteral("2"), 0, 5000000},
        {88, QStringLiteral("2"), 0, 8800},
        {QStringLiteral("100"), 2, 0, 10000},
        {QStringLiteral("0"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("0.00"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("0.005"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("-5"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("12.345"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("12abc"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("abc"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral(""), QStringLiteral("2"), reply::kBadParameter, 0},
        {QJsonValue(), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("50000.01"), QStringLiteral("2"), reply::kBadParameter, 0},
        {QStringLiteral("100"), QStringLiteral("1"), reply::kBadParameter, 0},
        {QStringLiteral("100"), QJsonValue(), reply::kBadParameter, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject{{"amount", c.amount}, {"pay_type", c.payType}}).toJson().constData());
        const QJsonObject envelope = createOrder(c.amount, c.payType);
        // ASSERT, because the checks after it read the order from the envelope and mean nothing
        // when the code is wrong.
        ASSERT_EQ(MethodClient::codeOf(envelope), c.code) << qPrintable(MethodClient::msgOf(envelope));
        if (c.code != 0) {
            EXPECT_FALSE(MethodClient::msgOf(envelope).isEmpty());
            continue;
        }
        const QString text = MethodClient::dataOf(envelope).value(QStringLiteral("orderStr")).toString();
        // Signed by this server's merchant key, and naming the stored order's amount and the
        // notify address.
        const auto fields = PaySigning::verify(text.toUtf8(), methods.pay().merchantPublicKey());
        ASSERT_TRUE(fields);
        // The order is looked up by the number inside the verified string, which ties what the
        // wallet will pay to what the server stored.
        const auto order = methods.pay().order(fields->value(QLatin1String(pay::kOrderNo)));
        ASSERT_TRUE(order);
        EXPECT_EQ(order->uid, user.uid);
        EXPECT_EQ(order->amountCents, c.cents);
        EXPECT_FALSE(order->paid);
        // The string carries the amount formatted from the stored cents, not the text that was
        // sent: the "12.5" row is compared with the format of 1250.
        EXPECT_EQ(fields->value(QLatin1String(pay::kAmount)), lumora::money::format(c.cents));
        EXPECT_EQ(fields->value(QLatin1String(pay::kNotifyUrl)), server->httpBase() + QLatin1String(pay::kNotifyPath));
        EXPECT_EQ(MethodClient::dataOf(envelope).value(QStringLiteral("order_no")).toString(), order->orderNo);
        // Another key does not verify it.
        EXPECT_FALSE(PaySigning::verify(text.toUtf8(), methods.pay().servicePublicKey()));
    }
    // Each tap is a new order.
    EXPECT_NE(fieldsOf(orderString(QStringLiteral("100"))).value(QLatin1String(pay::kOrderNo)),
              fieldsOf(orderString(QStringLiteral("100"))).value(QLatin1String(pay::kOrderNo)));
    // Refusals are in the caller's language, with the maximum named.
    EXPECT_EQ(MethodClient::msgOf(createOrder(QStringLiteral("60000"), QStringLiteral("2"), QStringLiteral("1"))),
              QStringLiteral("A top-up cannot be more than 50000 yuan"));
    // Language "0" answers in Chinese and "1" in English; this amount is refused as unreadable,
    // the one before as too large, and each has its own text.
    EXPECT_EQ(MethodClient::msgOf(createOrder(QStringLiteral("x"), QStringLiteral("2"), QStringLiteral("0"))),
              QStringLiteral("请输入正确的充值金额"));
    // Neither the accepted orders nor the refused ones have moved any money: ordering alone
    // credits nothing.
    EXPECT_EQ(balance(user.uid), 0);
}

// Follows one order from unpaid to paid, then tries to settle it a second time by both routes,
// through the gateway and at the notify address.
TEST_F(PayServiceTest, APaymentAtTheGatewaySettlesTheOrderOnceForItsOwnAmount)
{
    const auto user = signInNewUser();
    const QString order = orderString(QStringLiteral("12.50"));
    EXPECT_EQ(tradeState(order), QLatin1String(pay::kStateUnpaid));

    const auto [status, answer] = payAtGateway(order);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer.value(QStringLiteral("code")).toString(), QLatin1String(pay::kGatewayOk));
    EXPECT_EQ(answer.value(QStringLiteral("trade_state")).toString(), QLatin1String(pay::kStatePaid));
    // Read without waiting, so the credit has to be in place by the time the gateway has answered.
    EXPECT_EQ(balance(user.uid), 1250);
    EXPECT_EQ(tradeState(order), QLatin1String(pay::kStatePaid));
    const QJsonArray list = rechargePage(QStringLiteral("1"), QStringLiteral("20"));
    // Settling also writes the recharge record, and the count is asserted because the next line
    // reads the first entry.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0)[QStringLiteral("amount")].toString(), QStringLiteral("12.50"));

    // Paying it again is refused at the gateway; its notification sent again settles nothing.
    const auto [againStatus, again] = payAtGateway(order);
    EXPECT_EQ(againStatus, 400);
    EXPECT_EQ(again.value(QStringLiteral("code")).toString(), QLatin1String(pay::kGatewayRefused));
    const QString orderNo = fieldsOf(order).value(QLatin1String(pay::kOrderNo));
    // Posted directly to the notify address, since the gateway has just refused the order and
    // would not send it. The reply is still "success", so the unchanged balance and the single
    // recharge record are what show that nothing was credited twice.
    EXPECT_EQ(postNotification(methods.payGateway()->notification(orderNo, QStringLiteral("12.50"))), "success");
    EXPECT_EQ(balance(user.uid), 1250);
    EXPECT_EQ(rechargePage(QStringLiteral("1"), QStringLiteral("20")).size(), 1);
}

// Sends notifications that each fail for a different reason, then the good one for the same order,
// which must still credit the full amount.
TEST_F(PayServiceTest, OnlyAVerifiedNotificationOfTheOrdersAmountCredits)
{
    const auto user = signInNewUser();
    const QString order = orderString(QStringLiteral("30"));
    const QString orderNo = fieldsOf(order).value(QLatin1String(pay::kOrderNo));
    const QByteArray good = methods.payGateway()->notification(orderNo, QStringLiteral("30"));
    // The amount changes from 30 to 3000 while the signature stays as it was made for 30, so the
    // two no longer match.
    QByteArray tampered = good;
    tampered.replace("total_amount=30", "total_amount=3000");
    PaySigning::KeyPair forger;
    {
        QString error;
        // The file does not exist yet in the server's folder, so a fresh key pair is made,
        // unrelated to the server's own.
        const auto keys = PaySigning::loadOrCreate(server.folder() + QStringLiteral("/forger.key"), &error);
        ASSERT_TRUE(keys) << qPrintable(error);
        forger = *keys;
    }
    // Order number, amount and status are those of a real success, so the refusal has to come from
    // the signature check and not from the contents.
    const QByteArray forged = PaySigning::sign({{QLatin1String(pay::kOrderNo), orderNo},
                                                {QLatin1String(pay::kAmount), QStringLiteral("30")},
                                                {QLatin1String(pay::kTradeStatus), QLatin1String(pay::kTradeSuccess)}},
                                               forger.secretKey);
    struct Case {
        const char *what;
        QByteArray body;
    };
    // The rows for another amount, an unknown order and TRADE_CLOSED carry valid signatures, so
    // they get past the signature check and test the checks on the contents. The unsigned row is
    // the good body cut off just before "&sign=".
    const QList<Case> refused = {
        {"tampered after signing", tampered},
        {"signed by another key", forged},
        {"signed, for another amount", methods.payGateway()->notification(orderNo, QStringLiteral("31"))},
        {"signed, for an unknown order", methods.payGateway()->notification(QStringLiteral("LM1"), QStringLiteral("30"))},
        {"signed, reporting no success",
         PaySigning::sign({{QLatin1String(pay::kOrderNo), orderNo},
                           {QLatin1String(pay::kAmount), QStringLiteral("30")},
                           {QLatin1String(pay::kTradeStatus), QStringLiteral("TRADE_CLOSED")}},
                          methods.pay().serviceKeys().secretKey)},
        {"unsigned", good.left(good.indexOf("&sign="))},
        {"empty", QByteArray()},
    };
    // One order serves the whole table, so each refusal must leave it unpaid and the balance at 0,
    // or the rows after it would start from a wrong state.
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(postNotification(c.body), "failure");
        EXPECT_EQ(balance(user.uid), 0);
        EXPECT_EQ(tradeState(order), QLatin1String(pay::kStateUnpaid));
    }
    // The refusals before have not used the order up: its proper notification still credits 30
    // yuan, 3000 cents.
    EXPECT_EQ(postNotification(good), "success");
    EXPECT_EQ(postNotification(good), "success"); // a repeat is acknowledged and changes nothing
    EXPECT_EQ(balance(user.uid), 3000);
    EXPECT_EQ(rechargePage(QStringLiteral("1"), QStringLiteral("20")).size(), 1);
    EXPECT_EQ(tradeState(order), QLatin1String(pay::kStatePaid));
}

// Holds the first storage run of one name where it is made, on that thread, until opened (or a
// generous bound passes, so that a failing test never leaves a thread held for ever).
class HeldRun {
public:
    // Keeps the pointer, not a copy, so the text must outlive this object; the tests pass string
    // literals.
    explicit HeldRun(const char *what) : m_what(what) {}
    // The database's run observer: any thread.
    void reached(const char *what)
    {
        // Compares the text, not the pointers, as the database's name for the run and the test's
        // literal are separate strings. Runs of other names pass without taking the lock.
        if (std::strcmp(what, m_what) != 0)
            return;
        std::unique_lock lock(m_mutex);
        if (m_reached)
            return; // the first only
        // Set before the wait, which releases the mutex while it sleeps; that is how held() can
        // see the thread standing here.
        m_reached = true;
        // The predicate makes an early open() count, as the wait then returns at once, and sends a
        // spurious wakeup back to sleep.
        m_cv.wait_for(lock, std::chrono::minutes(2), [this] { return m_open; });
        // Set after a timeout as well as after open(), so held() turns false whichever way the
        // thread goes on.
        m_left = true;
    }
    // Reached and not gone on.
    bool held()
    {
        std::lock_guard lock(m_mutex);
        // Stays true for a moment after open(), until the held thread has woken and taken the
        // mutex again.
        return m_reached && !m_left;
    }
    // May be called more than once: the test opens the hold in the normal course and its scope
    // guard opens it again at the end.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    // Set once in the constructor and constant after that, so reached() may read it without the
    // mutex.
    const char *const m_what;
    // Guards the three flags below, which are written on the held thread and on the test's thread.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_reached = false;
    bool m_left = false;
    bool m_open = false;
};

// The thread that streams the files never waits on the store: a payment held at its storage
// step (the gateway reading the order, the payment service's notification settling it) leaves a
// file of the same server to be downloaded whole meanwhile, and settles once it goes on.
TEST_F(PayServiceTest, FilesStreamWhileAPaymentWaitsOnTheStore)
{
    const auto user = signInNewUser();
    // 65536 records of 16 bytes make 1 MiB. The numbers start over after 9973 records, 159568
    // bytes, so a block shifted by less than that does not match and shows up in the comparison.
    QByteArray file;
    for (int i = 0; i < 64 * 1024; ++i)
        file.append(QByteArray::number(i % 9973).rightJustified(16, '.'));
    const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.bin");
    ASSERT_TRUE(server->addServerFile(name, file));

    struct Case {
        const char *what;
        const char *storageStep; // the run held
        bool atGateway;          // else notified by the payment service
    };
    // The step names must match the texts the database hands to its run observer; with a name that
    // never comes up nothing is held and the wait below fails.
    const Case cases[] = {
        {"paid at the gateway", "read a pay order", true},
        {"notified by the payment service", "settle a pay order", false},
    };
    // Grows by 100 cents a case, as both cases top up the same user by 1 yuan.
    qint64 credited = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the observer is installed, so the storage runs of creating the order cannot
        // be the ones held.
        const QString order = orderString(QStringLiteral("1"));
        const QString orderNo = fieldsOf(order).value(QLatin1String(pay::kOrderNo));
        HeldRun hold(c.storageStep);
        // The observer refers to hold, which lives for one case only, so it must be taken off
        // before hold is destroyed. The guard below is declared after hold and therefore runs
        // first.
        server->database().setRunObserver([&hold](const char *what) { hold.reached(what); });
        // However the case ends, the held thread goes on before the observer and the hold go.
        const auto letGo = qScopeGuard([&] {
            hold.open();
            server->database().setRunObserver({});
        });

        // Posted asynchronously: httpPost() returns the finished answer, which cannot come while
        // the storage step is held.
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server->httpBase() + QLatin1String(c.atGateway ? pay::kGatewayPath : pay::kNotifyPath)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          c.atGateway ? QByteArrayLiteral("application/json") : QByteArrayLiteral("application/x-www-form-urlencoded"));
        // The manager owns the reply, so it needs no delete here and must not be used once the
        // manager is gone.
        QNetworkReply *payment = manager.post(
            request, c.atGateway ? QJsonDocument(QJsonObject{{QStringLiteral("orderStr"), order}}).toJson()
                                 : methods.payGateway()->notification(orderNo, QStringLiteral("1")));
        // The download may start only when the payment really stands at the store; otherwise it
        // could finish before the payment got there and prove nothing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return hold.held(); }));

        const HttpAnswer download = httpGet(server->fileUrl(name));
        EXPECT_EQ(download.status, 200);
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes rather than a
        // megabyte of contents.
        EXPECT_TRUE(download.body == file) << download.body.size() << " bytes of " << file.size();
        // Downloaded while the payment still waited at the store.
        EXPECT_TRUE(hold.held());
        EXPECT_FALSE(payment->isFinished());
        EXPECT_EQ(balance(user.uid), credited);

        hold.open();
        ASSERT_TRUE(testsupport::waitUntil([&] { return payment->isFinished(); }));
        EXPECT_EQ(payment->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QByteArray answer = payment->readAll();
        // The two addresses answer differently: the gateway with a JSON object for the wallet, the
        // notify address with a plain word.
        if (c.atGateway)
            EXPECT_EQ(QJsonDocument::fromJson(answer).object().value(QStringLiteral("trade_state")).toString(),
                      QLatin1String(pay::kStatePaid));
        else
            EXPECT_EQ(answer, "success");
        credited += 100;
        EXPECT_EQ(balance(user.uid), credited);
        EXPECT_EQ(tradeState(order), QLatin1String(pay::kStatePaid));
    }
}

// Sets one gateway fault per case, pays 10 yuan, and checks the balance and order state twice:
// right after the payment and after held notices have been released.
TEST_F(PayServiceTest, GatewayFaultsNeverCreditTwiceOrWrongly)
{
    const auto user = signInNewUser();
    struct Case {
        testsupport::PayFault fault;
        // What the gateway tells the wallet, which is not what the order query says: a payment
        // whose notice did not settle is pending here and still unpaid there.
        const char *state;   // answered to the wallet
        qint64 credited;     // after the payment
        qint64 afterRelease; // after releaseHeldPayNotices()
    };
    // Repeat must credit 1000 once, not 2000. Hold credits nothing until the release and then the
    // full 1000, while Tamper and WrongAmount credit nothing at either point.
    const QList<Case> cases = {
        {testsupport::PayFault::None, pay::kStatePaid, 1000, 1000},
        {testsupport::PayFault::Repeat, pay::kStatePaid, 1000, 1000},
        {testsupport::PayFault::Hold, pay::kStatePending, 0, 1000},
        {testsupport::PayFault::Tamper, pay::kStatePending, 0, 0},
        {testsupport::PayFault::WrongAmount, pay::kStatePending, 0, 0},
    };
    // The balance carries over from case to case, so each one is measured as the difference from
    // this starting value.
    qint64 before = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fault));
        // Set before the payment, since it is the payment that makes the gateway send its notice.
        server->setPayFault(c.fault);
        const QString order = orderString(QStringLiteral("10"));
        const auto [status, answer] = payAtGateway(order);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(answer.value(QStringLiteral("trade_state")).toString(), QLatin1String(c.state));
        EXPECT_EQ(balance(user.uid) - before, c.credited);
        EXPECT_EQ(tradeState(order), QLatin1String(c.credited ? pay::kStatePaid : pay::kStateUnpaid));
        // Cleared before the release, so the held notice goes out with no fault set.
        server->setPayFault(testsupport::PayFault::None);
        // Returns how many notices were released: one after Hold and none after the other faults,
        // Tamper and WrongAmount included.
        EXPECT_EQ(server->releaseHeldPayNotices(), c.fault == testsupport::PayFault::Hold ? 1 : 0);
        EXPECT_EQ(server->heldPayNoticeCount(), 0);
        EXPECT_EQ(balance(user.uid) - before, c.afterRelease);
        EXPECT_EQ(tradeState(order), QLatin1String(c.afterRelease ? pay::kStatePaid : pay::kStateUnpaid));
        before = balance(user.uid);
    }
    // One record each from None, Repeat and Hold; the two faults that credit nothing leave no
    // record either.
    EXPECT_EQ(rechargePage(QStringLiteral("1"), QStringLiteral("20")).size(), 3);
}

// Posts altered, unsigned and meaningless order strings to the gateway; each must be refused with
// a message, and the real order must stay unpaid.
TEST_F(PayServiceTest, TheGatewayRefusesOrdersThatAreNotTheServersAsSigned)
{
    signInNewUser();
    const QString order = orderString(QStringLiteral("10"));
    QString raised = order;
    // The amount in the text goes from 10 to 1 while the signature made for 10 is kept.
    raised.replace(QStringLiteral("total_amount=10"), QStringLiteral("total_amount=1"));
    const QString unsigned_ = order.left(order.indexOf(QStringLiteral("&sign=")));
    struct Case {
        const char *what;
        QString orderString;
    };
    // The garbage row has the shape of an order string, a number and a signature, so it is not
    // refused merely for missing fields of those names.
    for (const Case &c : QList<Case>{{"changed amount", raised}, {"unsigned", unsigned_}, {"empty", QString()},
                                      {"garbage", QStringLiteral("out_trade_no=LM1&sign=AAAA")}}) {
        SCOPED_TRACE(c.what);
        const auto [status, answer] = payAtGateway(c.orderString);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer.value(QStringLiteral("code")).toString(), QLatin1String(pay::kGatewayRefused));
        EXPECT_FALSE(answer.value(QStringLiteral("msg")).toString().isEmpty());
    }
    EXPECT_EQ(tradeState(order), QLatin1String(pay::kStateUnpaid));
    // A GET is no payment.
    EXPECT_EQ(httpGet(server->httpBase() + QLatin1String(pay::kGatewayPath)).status, 405);
    EXPECT_EQ(httpGet(server->httpBase() + QLatin1String(pay::kNotifyPath)).status, 405);
}

// An account's unpaid orders are bounded (20 made within a day): orders asked for together from
// several connections stop at the bound, the next is refused with the reason, another account is
// not held up, paying one makes room, and orders older than a day no longer count.
TEST_F(PayServiceTest, UnpaidOrdersOfAnAccountAreBounded)
{
    const auto user = signInNewUser();
    // 30 orders are asked for against a bound of 20, so 20 must be made and 10 refused.
    constexpr int kConnections = 3, kEach = 10;
    std::vector<std::unique_ptr<AsyncCaller>> connections;
    for (int i = 0; i < kConnections; ++i)
        connections.push_back(std::make_unique<AsyncCaller>());
    // The outer loop runs over the rounds, not the connections, so the requests of the three
    // connections are interleaved instead of one connection using up the bound first.
    for (int n = 0; n < kEach; ++n)
        for (auto &c : connections)
            c->send(n + 1, QLatin1String(method::kCreateAppPayOrder),
                    {{QStringLiteral("amount"), QStringLiteral("1")}, {QStringLiteral("pay_type"), QStringLiteral("2")}});
    // Waits for the answers on every connection before counting. Which requests are refused is not
    // fixed, so only the totals are checked below.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (auto &c : connections)
            if (c->replies().size() < kEach)
                return false;
        return true;
    }));
    QStringList made;
    int refused = 0;
    for (auto &c : connections)
        for (const auto &r : c->replies()) {
            const QJsonObject envelope = QJsonDocument::fromJson(r.second.toUtf8()).object();
            if (MethodClient::codeOf(envelope) == 0) {
                made.append(MethodClient::dataOf(envelope).value(QStringLiteral("orderStr")).toString());
            } else {
                EXPECT_EQ(MethodClient::codeOf(envelope), reply::kTooFrequent);
                EXPECT_EQ(MethodClient::msgOf(envelope), QStringLiteral("未支付的订单过多，请稍后再试"));
                ++refused;
            }
        }
    // Exactly 20, neither more nor fewer: counting and adding must act as one step, or orders
    // arriving together could each see room for one more.
    EXPECT_EQ(made.size(), 20);
    EXPECT_EQ(refused, kConnections * kEach - 20);
    EXPECT_EQ(MethodClient::codeOf(createOrder(QStringLiteral("1"))), reply::kTooFrequent);
    EXPECT_EQ(MethodClient::msgOf(createOrder(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"))),
              QStringLiteral("Too many unpaid orders. Please try again later"));
    // The order itself says why there is none.
    const auto refusedOrder = methods.pay().createOrder(user.uid, 100);
    // The result converts to false when there is no order, and its outcome gives the reason that
    // the client sees as an error code.
    EXPECT_FALSE(refusedOrder);
    EXPECT_EQ(refusedOrder.outcome, PayService::NewOrder::Outcome::TooManyUnpaid);
    EXPECT_TRUE(refusedOrder.orderNo.isEmpty());

    // Another account orders as before.
    const auto other = methods.users().createUser(QStringLiteral("13900000005"), QStringLiteral("CN"),
                                                  lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(other);
    // This leaves the other account with one recent unpaid order, which counts towards its bound
    // in the last check.
    ASSERT_TRUE(methods.pay().createOrder(other->uid, 100));

    // A paid order is no longer unpaid: one more may be made, and then none again.
    ASSERT_EQ(payAtGateway(made.first()).first, 200);
    // The payment brings the unpaid orders from 20 to 19, so this one fills the bound again and
    // the next is refused.
    EXPECT_FALSE(orderString(QStringLiteral("1")).isEmpty());
    EXPECT_EQ(MethodClient::codeOf(createOrder(QStringLiteral("1"))), reply::kTooFrequent);

    // Orders of more than a day ago are not counted.
    lumora::SqlitePayStore store(methods.database());
    const qint64 now = qint64(platform::Clock::now());
    lumora::PayOrderRecord old;
    old.uid = other->uid;
    old.amountCents = 100;
    old.payType = QStringLiteral("2");
    // Two days back, well outside the day that counts. The records go straight into the store
    // because their creation time has to lie in the past.
    old.created = now - 2 * 24 * 3600;
    for (int i = 0; i < 25; ++i) {
        old.orderNo = QStringLiteral("OLD%1").arg(i);
        // The 1000 passed here lets the store take all 25 records, more than the 20 that the
        // service allows.
        ASSERT_EQ(store.addOrder(old, 1000, 0), lumora::PayStore::OrderAdded::Added);
    }
    // With 25 old orders and one recent one, this would be refused if the old ones counted.
    EXPECT_TRUE(methods.pay().createOrder(other->uid, 100));
}

// Two users share one client in turn; the second must get nothing of the first one's order or
// recharge.
TEST_F(PayServiceTest, UsersSeeOnlyTheirOwnOrdersAndRecharges)
{
    const auto first = signInNewUser(QStringLiteral("13900000001"));
    const QString firstOrder = orderString(QStringLiteral("20"));
    payAtGateway(firstOrder);
    // From here on the client speaks for the second user, so the calls below ask about the first
    // user's order as a stranger.
    const auto second = signInNewUser(QStringLiteral("13900000002"));
    const QJsonObject foreign =
        client.call(QLatin1String(method::kQueryAppPayOrder), {{QStringLiteral("orderStr"), firstOrder}});
    // A genuine order of somebody else gets the same code as the made-up string below, so the
    // answer does not reveal that the order exists.
    EXPECT_EQ(MethodClient::codeOf(foreign), reply::kNotFound);
    const QJsonObject forged =
        client.call(QLatin1String(method::kQueryAppPayOrder), {{QStringLiteral("orderStr"), QStringLiteral("x=1")}});
    EXPECT_EQ(MethodClient::codeOf(forged), reply::kNotFound);
    EXPECT_TRUE(rechargePage(QStringLiteral("1"), QStringLiteral("20")).isEmpty());
    EXPECT_EQ(balance(first.uid), 2000);
    EXPECT_EQ(balance(second.uid), 0);
}

// Writes 45 recharges directly to the store and checks which record ids each page returns, and in
// which order.
TEST_F(PayServiceTest, RechargeListPagesNewestFirstAsTheCallList)
{
    const auto user = signInNewUser();
    lumora::SqlitePayStore store(methods.database());
    QList<qint64> newestFirst;
    // Each record is an hour later and 1 yuan larger than the one before, from 1 to 45 yuan.
    // Prepending the ids gives the expected order, newest first.
    for (int i = 0; i < 45; ++i) {
        lumora::RechargeRecord r;
        r.uid = user.uid;
        r.orderNo = QStringLiteral("O%1").arg(i);
        r.amountCents = 100 * (i + 1);
        r.payType = QStringLiteral("2");
        r.createTime = 1700000000 + i * 3600;
        newestFirst.prepend(store.addRecharge(r)->recordId);
    }
    lumora::RechargeRecord foreign;
    // Belongs to another uid and is newer than the rest, so it would head the first page if the
    // list were not limited to the user.
    foreign.uid = user.uid + 1;
    foreign.orderNo = QStringLiteral("F");
    foreign.createTime = 1800000000;
    store.addRecharge(foreign);

    struct Case {
        QJsonValue current;
        QJsonValue rowCount;
        qint64 code;
        QList<qint64> ids;
    };
    // At 20 a page the 45 records fall into 20, 20 and 5, and page 4 is an empty list with code 0,
    // not an error. Page 2 at 7 a page, sent as numbers, holds the records at positions 7 to 13. A
    // row count of 500 is accepted, while 0 is refused.
    const QList<Case> cases = {
        {QStringLiteral("1"), QStringLiteral("20"), 0, newestFirst.mid(0, 20)},
        {QStringLiteral("2"), QStringLiteral("20"), 0, newestFirst.mid(20, 20)},
        {QStringLiteral("3"), QStringLiteral("20"), 0, newestFirst.mid(40)},
        {QStringLiteral("4"), QStringLiteral("20"), 0, {}},
        {2, 7, 0, newestFirst.mid(7, 7)},
        {QStringLiteral("1"), QStringLiteral("500"), 0, newestFirst}, // at most 50 a page
        {QStringLiteral("0"), QStringLiteral("20"), reply::kBadParameter, {}},
        {QStringLiteral("1"), QStringLiteral("0"), reply::kBadParameter, {}},
        {QStringLiteral("x"), QStringLiteral("20"), reply::kBadParameter, {}},
        {QJsonValue(), QStringLiteral("20"), reply::kBadParameter, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject{{"current", c.current}, {"rowCount", c.rowCount}}).toJson().constData());
        // Starts at a value no case expects, so a code that was never filled in cannot pass for
        // success.
        qint64 code = -1;
        const QJsonArray list = rechargePage(c.current, c.rowCount, &code);
        EXPECT_EQ(code, c.code);
        QList<qint64> ids;
        for (const QJsonValue &v : list)
            ids.append(v[QStringLiteral("record_id")].toString().toLongLong());
        // Compares whole lists, so a wrong order fails just as a missing or additional record
        // does.
        EXPECT_EQ(ids, c.ids);
    }
    // The fields, with the payment type named in the caller's language and an icon served here.
    const QJsonObject newest = rechargePage(QStringLiteral("1"), QStringLiteral("1"), nullptr, QStringLiteral("1")).at(0).toObject();
    // The newest record is the last one written, 100 * 45 = 4500 cents. A whole number of yuan is
    // shown without decimals, whereas 1250 cents reads "12.50" in the gateway test.
    EXPECT_EQ(newest.value(QStringLiteral("amount")).toString(), QStringLiteral("45"));
    EXPECT_EQ(newest.value(QStringLiteral("pay_type")).toString(), QStringLiteral("2"));
    EXPECT_EQ(newest.value(QStringLiteral("pay_type_str")).toString(), QStringLiteral("Alipay"));
    EXPECT_EQ(rechargePage(QStringLiteral("1"), QStringLiteral("1")).at(0)[QStringLiteral("pay_type_str")].toString(),
              QStringLiteral("支付宝"));
    // The time is text in the clock's time zone, so the expected value is formatted with that zone
    // and not with the machine's.
    EXPECT_EQ(newest.value(QStringLiteral("create_time")).toString(),
              QDateTime::fromSecsSinceEpoch(1700000000 + 44 * 3600, platform::Clock::timeZone())
                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The field holds a full address that can be fetched as it stands.
    const HttpAnswer icon = httpGet(newest.value(QStringLiteral("recharge_icon")).toString());
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.contentType, "image/png");
}

// Checks the key files on disk, then starts further payment services beside the running one: one
// on the same files, one on a damaged file.
TEST_F(PayServiceTest, KeysAreMadeOnceOwnerOnlyAndKeptAcrossRestarts)
{
    const lumora::ServerConfig &config = server->config();
    for (const QString &path : {config.pay.merchantKeyFile, config.pay.serviceKeyFile}) {
        SCOPED_TRACE(qPrintable(path));
        const QFileInfo info(path);
        ASSERT_TRUE(info.exists());
        // Masks out the read and write bits of group and others; an empty result means that none
        // of them is set.
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                        | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    }
    EXPECT_NE(methods.pay().merchantPublicKey(), methods.pay().servicePublicKey());
    // A second service on the same files (a restart) signs with the same keys: an order string
    // made before still verifies.
    const auto signedIn = signInNewUser();
    const QString order = orderString(QStringLiteral("5"));
    const QByteArray merchant = methods.pay().merchantPublicKey();
    lumora::SqlitePayStore store(methods.database());
    // Shares the store and the key files with the first service, so it can both verify that one's
    // order string and find the order.
    PayService again(server.server(), store, config.pay);
    EXPECT_TRUE(again.hasKeys());
    EXPECT_EQ(again.merchantPublicKey(), merchant);
    EXPECT_TRUE(again.orderOf(order.toUtf8()));
    // A key file that holds no key turns top-up off rather than making a new key over it.
    const QString broken = server.folder() + QStringLiteral("/broken.key");
    {
        // The inner scope closes the file, which writes its contents out before the service below
        // reads it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("short");
    }
    lumora::PaySettings settings = config.pay;
    // Only the merchant key file is replaced and the service key file stays good, so one unusable
    // file is enough to turn top-up off.
    settings.merchantKeyFile = broken;
    PayService off(server.server(), store, settings);
    EXPECT_FALSE(off.hasKeys());
    const auto none = off.createOrder(signedIn.uid, 100);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.outcome, PayService::NewOrder::Outcome::TopUpOff);
    const auto made = again.createOrder(signedIn.uid, 100);
    // The service on the good files still takes orders, so the refusal belongs to the settings of
    // the other one and not to the shared store.
    EXPECT_EQ(made.outcome, PayService::NewOrder::Outcome::Created);
    EXPECT_TRUE(again.orderOf(made.orderString));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The damaged file keeps its contents, so neither starting the service nor asking it for an
    // order has written to it.
    EXPECT_EQ(f.readAll(), "short");
}

// First credits a user without an order, then settles an order whose user does not exist and
// checks that no part of the settlement remains.
TEST_F(PayServiceTest, CreditStandsAloneAndSettlementIsAllOrNothing)
{
    const auto user = signInNewUser();
    EXPECT_TRUE(methods.pay().credit(user.uid, 750));
    EXPECT_EQ(balance(user.uid), 750);
    // An unknown user is reported as false rather than passed over; the test has made one user, so
    // uid + 999 belongs to nobody.
    EXPECT_FALSE(methods.pay().credit(user.uid + 999, 750));
    // An order whose user is gone: nothing of the settlement stays.
    lumora::SqlitePayStore store(methods.database());
    lumora::PayOrderRecord orphan;
    orphan.orderNo = QStringLiteral("ORPHAN");
    orphan.uid = user.uid + 999;
    orphan.amountCents = 100;
    orphan.payType = QStringLiteral("2");
    // The store accepts an order without checking that its user exists, which is what makes the
    // failing settlement below possible.
    ASSERT_EQ(store.addOrder(orphan, 20, 0), lumora::PayStore::OrderAdded::Added);
    // The amount equals the order's 100 cents, so the failure comes from the missing user and not
    // from a mismatch.
    EXPECT_EQ(store.settle(QStringLiteral("ORPHAN"), 100, 1), lumora::PayStore::Settled::Failed);
    // The paid mark and the recharge record must both be absent: were either kept, the order would
    // look settled though nobody was credited.
    EXPECT_FALSE(store.order(QStringLiteral("ORPHAN"))->paid);
    EXPECT_TRUE(store.recharges(orphan.uid, 10, 0)->isEmpty());
}

} // namespace

namespace {

// Uses no fixture, because it needs to create and drop the server methods itself while the server
// keeps running.
TEST(PayDemo, TheDemoUserGetsItsPastRechargesOnceAcrossSeeds)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    qint64 demoUid = 0;
    // The methods and the seed are made anew in each round, but the server with its data stays, so
    // the second round seeds over what the first one left.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        lumora::ServerMethods methods(server.server()); // starts at once: the server runs
        lumora::DemoSeed demo(server.server(), methods, lumora::DemoSettings());
        ASSERT_TRUE(demo.seed());
        demoUid = demo.demoUid();
        ASSERT_GT(demoUid, 0);
        lumora::SqlitePayStore store(methods.database());
        const auto recharges = store.recharges(demoUid, 50, 0);
        ASSERT_TRUE(recharges);
        // Three in both rounds; six in the second would mean that seeding had added them again.
        ASSERT_EQ(recharges->size(), 3);
        // The store returns the newest record first.
        EXPECT_GT(recharges->first().createTime, recharges->last().createTime);
        // Past recharges only: the demo balance is the demo data's own.
        EXPECT_EQ(methods.users().user(demoUid)->balanceCents, 2550);
    }
}

} // namespace

namespace {

// The stand-in that settles orders without money is served where the config enables the demo
// wallet (scripts/run, the tests) and nowhere else: without it an order stays unpaid whatever is
// posted there, and the config's default leaves it off.
TEST(PayDemoWallet, TheSettlingStandInIsServedOnlyWhereTheConfigEnablesIt)
{
    struct Case {
        const char *name;
        QByteArray configPay; // the config file's "pay" member; empty: none
        bool served;
    };
    const QList<Case> cases = {
        {"by default", {}, false},
        {"turned off", R"({"demoWallet": false})", false},
        {"turned on", R"({"demoWallet": true})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("server.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Port 0 lets the system pick a free port. The "pay" member is left out altogether in the
        // default case, so that the built-in value is what gets tested.
        file.write("{\"host\": \"127.0.0.1\", \"port\": 0, \"httpHost\": \"127.0.0.1\", \"httpPort\": 0"
                   + (c.configPay.isEmpty() ? QByteArray() : ", \"pay\": " + c.configPay) + "}");
        file.close();
        QString error;
        const auto read = lumora::ServerConfig::fromFile(file.fileName(), &error);
        ASSERT_TRUE(read) << qPrintable(error);
        EXPECT_EQ(read->pay.demoWallet, c.served);

        // Only the pay settings come from the file that was read; the rest of the configuration
        // stays the test server's own.
        testsupport::TestServer server([&](lumora::ServerConfig &config) { config.pay = read->pay; });
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        lumora::ServerMethods methods(server.server());
        // Without the demo wallet the pointer is null, so code that calls the gateway directly, as
        // the fixture's tests do, depends on a configuration that turns it on.
        EXPECT_EQ(methods.payGateway() != nullptr, c.served);
        const auto user = methods.users().createUser(QStringLiteral("13912345678"), QStringLiteral("CN"),
                                                     lumora::ServerTexts::Language::Chinese);
        ASSERT_TRUE(user);
        // Orders can be made in all three cases, as the setting governs the gateway and not the
        // payment service.
        const auto order = methods.pay().createOrder(user->uid, 1000);
        ASSERT_TRUE(order);
        const auto answer = MethodsTest::httpPost(
            server->httpBase() + QLatin1String(pay::kGatewayPath),
            QJsonDocument(QJsonObject{{QStringLiteral("orderStr"), QString::fromUtf8(order.orderString)}}).toJson(),
            "application/json");
        // When the wallet is off the address does not exist, hence 404 and not the 400 that the
        // gateway gives for an order it refuses.
        EXPECT_EQ(answer.status, c.served ? 200 : 404);
        EXPECT_EQ(methods.pay().order(order.orderNo)->paid, c.served);
        // 1000 cents where the gateway is served; elsewhere the same post leaves the balance at 0
        // and the order unpaid.
        EXPECT_EQ(methods.users().user(user->uid)->balanceCents, c.served ? 1000 : 0);
    }
}

} // namespace
