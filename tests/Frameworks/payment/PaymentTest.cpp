/*
 * Pays orders through the payment SDK and a shared local wallet against a test server, then checks
 * the status the completion gets, the URL handed back to the application and the credited balance.
 * The fixture creates a user and points the wallet at the server; a test scripts the wallet or
 * taps its sheet, pays a new order and lets the event loop run until the result arrives. Wallet,
 * SDK and application are process-wide, so their state is put back around each test. The last test
 * needs no fixture and checks what WXApi records.
 */
#include <AlipaySDK.h>
#include <LocalWallet.h>
#include <LumoraWire.h>
#include <Money.h>
#include <PayGateway.h>
#include <PayService.h>
#include <ServerMethods.h>
#include <TestServer.h>
#include <TestSupport.h>
#include <UserService.h>
#include <WXApi.h>

#include <platform/Application.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using payment::AlipaySDK;
using payment::LocalWallet;
namespace pay = lumora::wire::pay;

// Upper bound for each waitUntil here. The waits sit in ASSERT_TRUE, so running out ends the test
// before it reads a result that never came.
constexpr int kWaitMs = 30000;

// The wallet against an in-process server: a user, an order of it, and the gateway address.
class WalletTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once and gtest then skips the test body, so no test runs
    // without a server or a valid uid. TearDown still runs in that case.
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        const auto user = methods.users().createUser(QStringLiteral("13900000009"), QStringLiteral("CN"),
                                                     lumora::ServerTexts::Language::Chinese);
        ASSERT_TRUE(user);
        uid = user->uid;
        // The singletons outlive a test, so leftovers are dropped first and the gateway address is
        // set only afterwards.
        LocalWallet::shared().reset();
        AlipaySDK::defaultService().reset();
        LocalWallet::shared().setGatewayUrl(QUrl(server->httpBase() + QLatin1String(pay::kGatewayPath)));
        platform::Application::shared().setReceivedURLHandler([this](const QUrl &url) {
            handedBack.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The handler captures the fixture, and gtest destroys that object after each test. Left
        // in place, it would append to a handedBack that no longer exists.
        platform::Application::shared().setReceivedURLHandler({});
        LocalWallet::shared().reset();
        AlipaySDK::defaultService().reset();
    }

    // A new order of the user, as createAppPayOrder makes it.
    QString newOrder(const QString &amount)
    {
        const auto cents = lumora::money::parse(amount);
        EXPECT_TRUE(cents);
        // ASSERT can't be used in a function that returns a value, and EXPECT lets it run on. An
        // amount that doesn't parse therefore takes the empty NewOrder instead of dereferencing an
        // empty result.
        const auto order = cents ? methods.pay().createOrder(uid, *cents) : lumora::PayService::NewOrder{};
        EXPECT_TRUE(order);
        return QString::fromLatin1(order.orderString);
    }
    // In cents and read anew on each call, so a test can compare the values before and after a
    // payment. It relies on uid naming an existing user, which SetUp asserts.
    qint64 balance() { return methods.users().user(uid)->balanceCents; }

    // The count shows a missing or repeated completion, which the map alone would hide.
    struct Result {
        QVariantMap dic;
        int calls = 0;
    };
    // Pays through the SDK and records what the completion gets.
    std::shared_ptr<Result> payOrder(const QString &order)
    {
        // The completion holds its own reference, so the record stays valid even if a failed
        // ASSERT ends the test while a payment is still under way.
        auto result = std::make_shared<Result>();
        AlipaySDK::defaultService().payOrder(order, QStringLiteral("AlipayUrlScheme-Lumora"), [result](const QVariantMap &dic) {
            result->dic = dic;
            ++result->calls;
        });
        // Never inside the starting call.
        EXPECT_EQ(result->calls, 0);
        return result;
    }
    // Compares with the exact total since the last reset, not with one payment, so tests that loop
    // keep a running count.
    bool paymentFinished(int count) { return LocalWallet::shared().payments().size() == count; }

    // Must stay above methods, whose initializer uses it: members are built in declaration order
    // and destroyed in reverse.
    testsupport::TestServer server;
    lumora::ServerMethods methods{server.server()};
    qint64 uid = 0;
    QList<QUrl> handedBack;
};

// Status and money are checked apart because they can differ: the scripted 8000 row reports an
// unsettled result, yet the order of 20 still adds 2000 cents.
TEST_F(WalletTest, ScriptedAnswersSettleAtTheServiceOrNotAsTheyShould)
{
    struct Case {
        const char *what;
        // Empty leaves the outcome to the service; a value fixes the status the wallet reports.
        std::optional<int> answer;
        testsupport::PayFault fault;
        int status;       // what the completion gets
        qint64 credited;  // to the balance
    };
    const QList<Case> cases = {
        {"paid at the service", std::nullopt, testsupport::PayFault::None, pay::kResultPaid, 2000},
        {"notification held", std::nullopt, testsupport::PayFault::Hold, pay::kResultUnsettled, 0},
        {"tampered notification", std::nullopt, testsupport::PayFault::Tamper, pay::kResultUnsettled, 0},
        {"a scripted 9000 pays too", pay::kResultPaid, testsupport::PayFault::None, pay::kResultPaid, 2000},
        {"a scripted 8000 pays, answers unsettled", pay::kResultUnsettled, testsupport::PayFault::None,
         pay::kResultUnsettled, 2000},
        {"cancelled", pay::kResultCancelled, testsupport::PayFault::None, pay::kResultCancelled, 0},
        {"refused", pay::kResultRefused, testsupport::PayFault::None, pay::kResultRefused, 0},
        {"unreachable", pay::kResultUnreachable, testsupport::PayFault::None, pay::kResultUnreachable, 0},
    };
    int finished = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server->setPayFault(c.fault);
        LocalWallet::shared().setScript(LocalWallet::Script{c.answer, QStringLiteral("memo"), LocalWallet::Road::Completion, 0});
        // All rows share one user and credits add up, so only the difference belongs to this row.
        const qint64 before = balance();
        auto result = payOrder(newOrder(QStringLiteral("20")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return result->calls == 1; }, kWaitMs));
        EXPECT_EQ(result->dic.value(QStringLiteral("resultStatus")).toString(), QString::number(c.status));
        EXPECT_EQ(result->dic.value(QStringLiteral("memo")).toString(), QStringLiteral("memo"));
        EXPECT_EQ(balance() - before, c.credited);
        EXPECT_TRUE(paymentFinished(++finished));
        // Comes after the balance check, so a notice released here can't count towards this row.
        server->setPayFault(testsupport::PayFault::None);
        server->releaseHeldPayNotices();
    }
    // Every row used the Completion road, so no result may have come back as a URL as well.
    EXPECT_TRUE(handedBack.isEmpty());
}

TEST_F(WalletTest, AnOrderTheServiceRefusesOrCannotReachIsNotPaid)
{
    // A changed amount: refused by the service.
    QString order = newOrder(QStringLiteral("5"));
    // Changes the text only, while the service still knows the order at 5. The match is on a
    // prefix, so an amount written as 5.00 would become 1.00 just the same.
    order.replace(QStringLiteral("total_amount=5"), QStringLiteral("total_amount=1"));
    LocalWallet::shared().setScript(LocalWallet::Script{});
    auto refused = payOrder(order);
    ASSERT_TRUE(testsupport::waitUntil([&] { return refused->calls == 1; }, kWaitMs));
    EXPECT_EQ(refused->dic.value(QStringLiteral("resultStatus")).toString(), QString::number(pay::kResultRefused));

    // No service at the address: unreachable.
    LocalWallet::shared().setGatewayUrl(QUrl(QStringLiteral("http://127.0.0.1:1") + QLatin1String(pay::kGatewayPath)));
    // Creating the order still works, since newOrder asks the service object directly and doesn't
    // go through the wallet's gateway address.
    auto unreachable = payOrder(newOrder(QStringLiteral("5")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return unreachable->calls == 1; }, kWaitMs));
    EXPECT_EQ(unreachable->dic.value(QStringLiteral("resultStatus")).toString(), QString::number(pay::kResultUnreachable));
    EXPECT_EQ(balance(), 0);
}

TEST_F(WalletTest, ResultsTakeTheScriptedRoadAfterTheScriptedLatency)
{
    testsupport::ManualClock clock;
    struct Case {
        LocalWallet::Road road;
        int completions;
        int urls;
    };
    const QList<Case> cases = {
        {LocalWallet::Road::Completion, 1, 0},
        {LocalWallet::Road::Url, 0, 1},
        {LocalWallet::Road::Both, 1, 1},
        {LocalWallet::Road::Neither, 0, 0},
    };
    int finished = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.road));
        handedBack.clear();
        LocalWallet::shared().setScript(LocalWallet::Script{pay::kResultCancelled, QStringLiteral("用户取消"), c.road, 1500});
        auto result = payOrder(newOrder(QStringLiteral("1")));
        // The payment counts as finished before its result is delivered. Waiting for that point
        // first keeps the clock from being moved while the service is still answering.
        ASSERT_TRUE(testsupport::waitUntil([&] { return paymentFinished(finished + 1); }, kWaitMs));
        ++finished;
        // One millisecond short of the scripted 1500: nothing may arrive yet, and the single step
        // below completes the latency.
        clock.advanceMs(1499);
        testsupport::drainEvents();
        EXPECT_EQ(result->calls, 0);
        EXPECT_TRUE(handedBack.isEmpty());
        clock.advanceMs(1);
        testsupport::drainEvents();
        EXPECT_EQ(result->calls, c.completions);
        // Fatal on a mismatch, because first() below needs a non-empty list.
        ASSERT_EQ(handedBack.size(), c.urls);
        if (c.urls) {
            // The hand-back URL carries the same result, percent-encoded JSON under "safepay".
            const QUrl url = handedBack.first();
            // QUrl lowercases the scheme, so the mixed-case name given to payOrder comes back in
            // small letters.
            EXPECT_EQ(url.scheme(), QStringLiteral("alipayurlscheme-lumora"));
            EXPECT_EQ(url.host(), QStringLiteral("safepay"));
            const QVariantMap carried = AlipaySDK::resultOfURL(url);
            // Written as a literal, so the test also pins the number behind pay::kResultCancelled.
            EXPECT_EQ(carried.value(QStringLiteral("resultStatus")).toString(), QStringLiteral("6001"));
            EXPECT_EQ(carried.value(QStringLiteral("memo")).toString(), QStringLiteral("用户取消"));
        }
    }
}

TEST_F(WalletTest, HandBackURLsReachTheOrderProcessingLaterAndOnlyWithAResult)
{
    const QUrl paid = AlipaySDK::handBackURL(QStringLiteral("AlipayUrlScheme-Lumora"),
                                             {{QStringLiteral("resultStatus"), QStringLiteral("9000")},
                                              {QStringLiteral("memo"), QString()}});
    struct Case {
        const char *what;
        QUrl url;
        int orderResults;
    };
    const QList<Case> cases = {
        {"a payment's result", paid, 1},
        {"no query", QUrl(QStringLiteral("AlipayUrlScheme-Lumora://safepay/")), 0},
        {"not JSON", QUrl(QStringLiteral("AlipayUrlScheme-Lumora://safepay/?ResultStatus=9000")), 0},
        {"JSON without a status", QUrl(QStringLiteral("AlipayUrlScheme-Lumora://safepay/?%7B%22memo%22%3A%7B%7D%7D")), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The callbacks hold these by reference, so drainEvents has to deliver them before the
        // iteration ends.
        int orderResults = 0, authResults = 0;
        AlipaySDK::defaultService().processOrderWithPaymentResult(c.url, [&](const QVariantMap &) { ++orderResults; });
        // The same URL goes to the auth entry too, which must stay silent even for a valid payment
        // result.
        AlipaySDK::defaultService().processAuth_V2Result(c.url, [&](const QVariantMap &) { ++authResults; });
        EXPECT_EQ(orderResults, 0); // never inside the call
        testsupport::drainEvents();
        EXPECT_EQ(orderResults, c.orderResults);
        EXPECT_EQ(authResults, 0);
    }
    // URLs are recorded whether or not they yield a result, so all four rows count in both lists.
    EXPECT_EQ(AlipaySDK::defaultService().processedOrderURLs().size(), cases.size());
    EXPECT_EQ(AlipaySDK::defaultService().processedAuthURLs().size(), cases.size());
}

TEST_F(WalletTest, TheSheetShowsTheAmountAndPaysOrCancels)
{
    platform::Window window;
    window.setRootViewController(new platform::ViewController);
    window.makeKeyAndVisible();
    struct Case {
        const char *button;
        int status;
        qint64 credited;
    };
    int finished = 0;
    for (const Case &c : QList<Case>{{"walletCancel", pay::kResultCancelled, 0}, {"walletPay", pay::kResultPaid, 1250}}) {
        SCOPED_TRACE(c.button);
        const qint64 before = balance();
        auto result = payOrder(newOrder(QStringLiteral("12.50")));
        // No script is set here, so the wallet asks through its sheet, which appears only some
        // time after payOrder has returned.
        ASSERT_TRUE(testsupport::waitUntil([] { return LocalWallet::shared().sheet() != nullptr; }, kWaitMs));
        QWidget *sheet = LocalWallet::shared().sheet();
        EXPECT_EQ(sheet->findChild<platform::Label *>(QStringLiteral("walletAmount"))->text(), QStringLiteral("¥12.50"));
        EXPECT_EQ(sheet->geometry(), window.rect());
        testsupport::tap(sheet->findChild<platform::Button *>(QLatin1String(c.button)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return result->calls == 1; }, kWaitMs));
        // The sheet is gone once the completion has run, so the local pointer must not be used
        // from here on; the next row fetches a new one.
        EXPECT_EQ(LocalWallet::shared().sheet(), nullptr);
        EXPECT_EQ(result->dic.value(QStringLiteral("resultStatus")).toString(), QString::number(c.status));
        EXPECT_EQ(balance() - before, c.credited);
        EXPECT_TRUE(paymentFinished(++finished));
    }
}

TEST(WeChatSdk, RecordsRegistrationsAndPayRequestsOnly)
{
    // The records are static and shared by the whole process, so the counts of one below hold only
    // after a reset.
    payment::WXApi::reset();
    EXPECT_TRUE(payment::WXApi::registerApp(QStringLiteral("wx0"), QStringLiteral("https://example.test/agent/")));
    payment::WXPayReq req;
    req.partnerId = QStringLiteral("p");
    req.timeStamp = 42;
    bool completed = false;
    payment::WXApi::sendReq(req, [&](bool) { completed = true; });
    // The completion is queued, not called inside sendReq; it runs once the events are drained.
    EXPECT_FALSE(completed);
    testsupport::drainEvents();
    EXPECT_TRUE(completed);
    ASSERT_EQ(payment::WXApi::registrations().size(), 1);
    EXPECT_EQ(payment::WXApi::registrations().first().universalLink, QStringLiteral("https://example.test/agent/"));
    ASSERT_EQ(payment::WXApi::sentRequests().size(), 1);
    EXPECT_EQ(payment::WXApi::sentRequests().first().timeStamp, 42u);
    payment::WXApi::reset();
    EXPECT_TRUE(payment::WXApi::sentRequests().isEmpty());
}

} // namespace
