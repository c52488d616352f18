// Top-up against the in-process server: the payment manager's results and confirmations, the
// recharge screen (tiles, typed amounts, keyboard, order replies, each road of the wallet's
// result, the done screen pushed or presented) and the recharge records over the paged list.
#include "KVApp.h"
#include "MineFixture.h"
#include "KVAppComposition.h"

#include "Charge/KVChargeAmountController.h"
#include "Charge/KVChargeAmountItemCell.h"
#include "Charge/KVChargeDoneController.h"
#include "Charge/KVChargeRecordCell.h"
#include "Charge/KVChargeRecordController.h"
#include "Charge/KVPayManager.h"
#include "KVBoundedRequest.h"
#include "KVGradientButton.h"
#include "KVKeyboardManager.h"
#include "KVLoggerManager.h"
#include "KVMineAmountCell.h"
#include "KVMineController.h"
#include "KVPagedList.h"
#include "KVPlaceholderView.h"
#include "YFPlaceholderContainer.h"

#include <AlipaySDK.h>
#include <LocalWallet.h>
#include <Money.h>
#include <PayGateway.h>
#include <PayService.h>
#include <ServerPictures.h>
#include <ConfigApi.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <WXApi.h>

#include <platform/ui/Keyboard.h>
#include <platform/Paths.h>
#include <platform/ui/RefreshControl.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

using namespace platform;
using payment::LocalWallet;
namespace pay = lumora::wire::pay;

namespace {

struct Outcome {
    int calls = 0;
    bool success = false;
    QString message = QStringLiteral("<none>");
};

// The fixture drives one payment manager, shared by the whole process, from two sides: directly,
// by handing it results, and through the recharge screen with a scripted wallet. Money is checked
// in the server's own data, the balance and the recharge records, and not by what a screen says.
// The manager is reset both before and after a test, since a handler left pending would otherwise
// answer in the next one.
class ChargeTest : public MineFixture {
protected:
    void SetUp() override
    {
        MineFixture::SetUp();
        KVPayManager::sharedPayManager().reset();
        // The wallet comes back through the app's scheme as the app delegate hands it on.
        platform::Application::shared().setReceivedURLHandler([](const QUrl &url) {
            // Only the payment scheme with the host "safepay" reaches the manager; the scheme is
            // compared without case, as URL schemes have none. Other URLs are reported as handled
            // and go nowhere.
            if (url.scheme().compare(KVAppSettings::shared().paymentURLScheme(), Qt::CaseInsensitive) == 0
                && url.host() == QLatin1String("safepay"))
                KVPayManager::sharedPayManager().processPaymentResultURL(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The URL handler goes first, so a wallet result arriving during the rest of the tear-down
        // no longer reaches the manager.
        platform::Application::shared().setReceivedURLHandler({});
        KVPayManager::sharedPayManager().reset();
        MineFixture::TearDown();
    }

    std::shared_ptr<Outcome> expectCompletion()
    {
        // The test and the handler share ownership of the outcome, so a handler that runs late
        // still writes to live memory. Setting a handler replaces the one before it.
        auto outcome = std::make_shared<Outcome>();
        KVPayManager::sharedPayManager().setPayCompletionHandler([outcome](bool success, const QString &message) {
            ++outcome->calls;
            outcome->success = success;
            outcome->message = message;
        });
        return outcome;
    }
    // Makes the order directly in the service, without a screen or a request, and returns the
    // order string a wallet would be given.
    QString newOrder(qint64 cents) { return QString::fromLatin1(methods.pay().createOrder(uid, cents).orderString); }
    QString orderNo(const QString &order)
    {
        // The order string has the form of a URL query; the number is read from it with
        // percent-encoding undone.
        return QUrlQuery(order).queryItemValue(QLatin1String(pay::kOrderNo), QUrl::FullyDecoded);
    }
    void settleOrder(const QString &order, const QString &amount)
    {
        // Settles the order the way a payment does, by a notification from the gateway. The amount
        // is text in yuan, so an order of 3000 cents needs "30".
        ASSERT_EQ(methods.pay().notify(methods.payGateway()->notification(orderNo(order), amount)),
                  lumora::PayService::Notified::Settled);
    }
    qint64 balanceCents() { return serverUser().balanceCents; }
    qint64 rechargeCount()
    {
        lumora::SqlitePayStore store(methods.database());
        // The limit of 1000 is far above what these tests store, so the size of this one page is
        // the total.
        return store.recharges(uid, 1000, 0)->size();
    }

    // The recharge screen pushed over the mine tab.
    KVChargeAmountController *openCharge()
    {
        // The mine screen is kept as the root, so a finished top-up has somewhere to return to and
        // its balance row can be read afterwards.
        mine = new KVMineController(KVAppComposition::screenLinks(), KVApp::shared().chargeLinks());
        nav = new KVNavigationController(mine); // as the mine tab holds it
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        testsupport::drainEvents();
        auto *charge = new KVChargeAmountController(KVApp::shared().screenLinks(), KVApp::shared().chargeLinks());
        nav->pushViewController(charge, false);
        testsupport::drainEvents();
        // Requests made on opening are waited out here, so that later checks do not run into them.
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
        return charge;
    }
    static void tapTile(KVChargeAmountController *charge, int index)
    {
        CollectionViewCell *cell = charge->mCollectionView()->cellForItemAtIndexPath(IndexPath{0, index});
        // A fatal assertion leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_NE(cell, nullptr);
        testsupport::tap(cell);
    }
    static void typeAmount(KVChargeAmountController *charge, const QString &text)
    {
        // Key events must go to the widget that really takes them, which is the field's focus
        // proxy if it has one. Going through the keys also runs the field's entry filter, which
        // setText does not.
        charge->amountTextField()->textField()->becomeFirstResponder();
        testsupport::typeText(charge->amountTextField()->textField()->focusProxy()
                                  ? charge->amountTextField()->textField()->focusProxy()
                                  : charge->amountTextField()->textField(),
                              text);
    }
    QString errorShown(KVChargeAmountController *charge) { return hudText(charge->view()); }

    KVMineController *mine = nullptr;
    NavigationController *nav = nullptr;
};

TEST_F(ChargeTest, ResultsMapToOneCompletionAndARepeatIsDropped)
{
    struct Case {
        QVariantMap result;
        bool success;
        QString message;
    };
    // A memo that is not empty is shown as it stands, except on success, where the message is
    // empty. A missing and an empty memo both fall back to the text for the status: 6001 alone
    // gives "已取消", 4000 with "" gives "订单支付失败". An unknown status, one that is no number and an
    // empty result share the general text.
    const QList<Case> cases = {
        {{{"resultStatus", "9000"}, {"memo", "ignored"}}, true, ""},
        {{{"resultStatus", "6001"}, {"memo", "用户中途取消"}}, false, "用户中途取消"},
        {{{"resultStatus", "6001"}}, false, "已取消"},
        {{{"resultStatus", "4000"}, {"memo", ""}}, false, "订单支付失败"},
        {{{"resultStatus", "6002"}}, false, "网络异常，请稍后重试"},
        {{{"resultStatus", "1234"}}, false, "支付失败"},
        {{{"resultStatus", "abc"}}, false, "支付失败"},
        {{}, false, "支付失败"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject::fromVariantMap(c.result)).toJson().constData());
        auto outcome = expectCompletion();
        // A reference is set only so that its removal can be seen: completing has to clear both
        // the reference and the handler.
        KVPayManager::sharedPayManager().setQuarroOrderId(QStringLiteral("ref"));
        KVPayManager::sharedPayManager().aliPayCallback(c.result);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_EQ(outcome->success, c.success);
        EXPECT_EQ(outcome->message, c.message);
        // QString treats null and empty as equal in a comparison, so the check above cannot tell
        // them apart. A result from the wallet gives an empty message, while a posted confirmation
        // gives a null one.
        EXPECT_FALSE(outcome->message.isNull());
        EXPECT_TRUE(KVPayManager::sharedPayManager().quarroOrderId().isEmpty());
        EXPECT_FALSE(KVPayManager::sharedPayManager().payCompletionHandler());
        // The same result again (the second road) finds nothing pending.
        KVPayManager::sharedPayManager().aliPayCallback(c.result);
        EXPECT_EQ(outcome->calls, 1);
    }
    // A replaced completion is never called.
    auto first = expectCompletion();
    auto second = expectCompletion();
    KVPayManager::sharedPayManager().aliPayCallback({{"resultStatus", "9000"}});
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(second->calls, 1);
}

TEST_F(ChargeTest, UnsettledResultsAreConfirmedWithTheServerUnderTheBoundedWait)
{
    const QString unpaid = newOrder(5000);
    const QString paid = newOrder(3000);
    settleOrder(paid, QStringLiteral("30"));
    // This order belongs to another user id, so the server must not confirm it to the signed-in
    // one.
    const QString foreign = QString::fromLatin1(methods.pay().createOrder(uid + 1, 100).orderString);
    struct Case {
        const char *what;
        QString reference;
        const char *status;
        bool success;
    };
    // The statuses 8000 and 6004 leave open whether money moved, so the server's answer decides
    // and not the status: the same 8000 ends as success for the paid order and as unconfirmed for
    // the unpaid one. Without a reference there is no order to confirm, and that ends as
    // unconfirmed too.
    const QList<Case> cases = {
        {"8000, paid", paid, "8000", true},
        {"6004, paid", paid, "6004", true},
        {"8000, unpaid", unpaid, "8000", false},
        {"6004, someone else's order", foreign, "6004", false},
        {"8000, no reference", QString(), "8000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = expectCompletion();
        KVPayManager::sharedPayManager().setQuarroOrderId(c.reference);
        KVPayManager::sharedPayManager().aliPayCallback({{"resultStatus", c.status}});
        // Nothing has completed when the callback returns; the completion comes with the server's
        // reply.
        EXPECT_EQ(outcome->calls, 0);
        EXPECT_TRUE(KVPayManager::sharedPayManager().isConfirming());
        // A second delivery meanwhile is dropped: the payment has its one completion coming.
        KVPayManager::sharedPayManager().aliPayCallback({{"resultStatus", "9000"}});
        EXPECT_EQ(outcome->calls, 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->calls == 1; }, kMineWaitMs));
        EXPECT_EQ(outcome->success, c.success);
        EXPECT_EQ(outcome->message, c.success ? QString("") : QString("支付结果确认中，请稍后查看余额"));
    }
    // A withheld confirmation ends with the request's time-out, on the clock, as unconfirmed.
    server->answer(lumora::wire::method::kQueryAppPayOrder, testsupport::WireReply::none());
    // The manual clock is in place before the callback, so the confirmation's time-out falls due
    // only when the test moves time.
    testsupport::ManualClock clock;
    auto outcome = expectCompletion();
    KVPayManager::sharedPayManager().setQuarroOrderId(paid);
    KVPayManager::sharedPayManager().aliPayCallback({{"resultStatus", "8000"}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bodiesOf(lumora::wire::method::kQueryAppPayOrder).isEmpty(); }, kMineWaitMs));
    // One millisecond short of the time-out nothing may happen, and the next one must end the
    // wait. The order is in fact paid, but with no reply the app can only call it unconfirmed.
    clock.advanceMs(ConfigApi::settings().requestTimeoutMs - 1);
    testsupport::drainEvents();
    EXPECT_EQ(outcome->calls, 0);
    clock.advanceMs(1);
    testsupport::drainEvents();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->message, QStringLiteral("支付结果确认中，请稍后查看余额"));
}

TEST_F(ChargeTest, PostedConfirmationsAndWeChatResponsesCompleteOnlyTheirPayment)
{
    struct Case {
        const char *what;
        QVariant object;
        bool completes;
    };
    // To complete the payment, the posted object has to be a dictionary whose "payOrder" equals
    // the pending reference. An empty value does not count as a match, nor does the bare reference
    // outside a dictionary.
    const QList<Case> cases = {
        {"the pending reference", QVariantMap{{"payOrder", "ref-1"}}, true},
        {"another reference", QVariantMap{{"payOrder", "ref-2"}}, false},
        {"an empty one", QVariantMap{{"payOrder", ""}}, false},
        {"no dictionary", QStringLiteral("ref-1"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = expectCompletion();
        KVPayManager::sharedPayManager().setQuarroOrderId(QStringLiteral("ref-1"));
        NotificationCenter::defaultCenter().post(KVMessageCenterDidPayOrderFinishNotification, c.object);
        // The handler runs within post(), so the count can be read at once without a wait.
        EXPECT_EQ(outcome->calls, c.completes ? 1 : 0);
        if (c.completes) {
            EXPECT_TRUE(outcome->success);
            EXPECT_TRUE(outcome->message.isNull()); // no message at all
            EXPECT_TRUE(KVPayManager::sharedPayManager().quarroOrderId().isEmpty());
        }
        // In the cases that do not match, the handler is still pending; it is dropped here by
        // hand.
        KVPayManager::sharedPayManager().setPayCompletionHandler(nullptr);
    }

    // WeChat: only pay responses reach the mapping; 0 is success.
    payment::WXBaseResp other;
    other.errCode = 0;
    auto outcome = expectCompletion();
    KVPayManager::sharedPayManager().onResp(other);
    EXPECT_EQ(outcome->calls, 0);
    payment::WXPayResp failed;
    failed.errCode = -2;
    KVPayManager::sharedPayManager().onResp(failed);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->message, QStringLiteral("支付失败"));
    outcome = expectCompletion();
    // The code is left at its default, which has to count as success.
    payment::WXPayResp ok;
    // Starting a WeChat payment stores the reference and sends the request but leaves the handler
    // set above in place. The parameters arrive as text; the timestamp goes out as an unsigned
    // number.
    KVPayManager::sharedPayManager().wxPayWithWxParamer({{"partnerid", "p1"}, {"timestamp", "1700000000"}}, QStringLiteral("w"));
    EXPECT_EQ(KVPayManager::sharedPayManager().quarroOrderId(), QStringLiteral("w"));
    ASSERT_FALSE(payment::WXApi::sentRequests().isEmpty());
    EXPECT_EQ(payment::WXApi::sentRequests().last().partnerId, QStringLiteral("p1"));
    EXPECT_EQ(payment::WXApi::sentRequests().last().timeStamp, 1700000000u);
    KVPayManager::sharedPayManager().onResp(ok);
    EXPECT_TRUE(outcome->success);
    // Registered once, with the settings file's values.
    ASSERT_FALSE(payment::WXApi::registrations().isEmpty());
    EXPECT_EQ(payment::WXApi::registrations().first().appId, QStringLiteral("wxe1c9075f2d6a3b8c"));
    EXPECT_EQ(payment::WXApi::registrations().first().universalLink, QStringLiteral("https://lumora.example/agent/"));
}

TEST_F(ChargeTest, TilesTypedAmountsAndTheButtonFollowTheRules)
{
    KVChargeAmountController *charge = openCharge();
    EXPECT_EQ(charge->title(), QStringLiteral("费用充值"));
    // The widths fit three tiles with 20 at either side and 15 between them: (375 - 40 - 30) / 3 =
    // 101.67 and (414 - 40 - 30) / 3 = 114.67, with the fraction dropped so that the row cannot
    // become too wide.
    EXPECT_EQ(KVChargeAmountController::itemWidth(375), 101);
    EXPECT_EQ(KVChargeAmountController::itemWidth(414), 114);
    QStringList prices;
    for (const KVChargeAmountItemPtr &item : charge->chargeDataList())
        prices << item->price;
    EXPECT_EQ(prices, QStringList({"100", "200", "300", "500", "800", "1000"}));
    // Two tiles a column: 100 over 200, 300 beside 100.
    CollectionView *tiles = charge->mCollectionView();
    // Tiles fill a column before starting the next. The second one sits at 66 + 15 = 81 from the
    // top, and the third starts a new column at 20 + 101 + 15 = 136.
    EXPECT_EQ(tiles->frameForItemAtIndexPath({0, 0}), QRectF(20, 0, 101, 66));
    EXPECT_EQ(tiles->frameForItemAtIndexPath({0, 1}), QRectF(20, 81, 101, 66));
    EXPECT_EQ(tiles->frameForItemAtIndexPath({0, 2}).left(), 136);
    EXPECT_FALSE(charge->applyBtn()->isEnabled());
    EXPECT_TRUE(charge->amountTextField()->isFirstResponder()); // the keyboard comes up at once

    tapTile(charge, 1);
    EXPECT_EQ(charge->amountTextField()->text(), QStringLiteral("200"));
    EXPECT_TRUE(charge->applyBtn()->isEnabled());
    EXPECT_TRUE(charge->chargeDataList().at(1)->selected);
    // A second tap must not work as a toggle, or the field would hold 200 with no tile marked.
    tapTile(charge, 1); // again: stays selected
    EXPECT_TRUE(charge->chargeDataList().at(1)->selected);
    EXPECT_TRUE(charge->applyBtn()->isEnabled());

    // Typing clears the tile even when the text still equals its price; entry type 3 keeps
    // digits and one point only.
    charge->amountTextField()->setText(QString());
    // The "a" and the second point are refused as they are typed: 2, 0, point, 0, 5 remain, which
    // is 20.05.
    typeAmount(charge, QStringLiteral("2a0.0.5"));
    EXPECT_EQ(charge->amountTextField()->text(), QStringLiteral("20.05"));
    for (const KVChargeAmountItemPtr &item : charge->chargeDataList()) {
        EXPECT_FALSE(item->selected);
    }
    EXPECT_TRUE(charge->applyBtn()->isEnabled());

    struct Case {
        QString text;
        bool enabled;
    };
    // An amount has to be above 0.005, so 0.005 itself leaves the button off and 0.006 turns it
    // on. Text set in code passes by the entry filter, which is how letters get in: "12abc" counts
    // by its leading number, "abc" has none, and ".5" is read as a half.
    for (const Case &c : QList<Case>{{"0.005", false}, {"0.006", true}, {"abc", false}, {"12abc", true}, {"", false},
                                     {"0", false}, {".5", true}}) {
        SCOPED_TRACE(qPrintable(c.text));
        // Setting the text is followed by a direct call of the change handler, where the button's
        // state is decided.
        charge->amountTextField()->setText(c.text);
        charge->kv_textFieldTextChange(charge->amountTextField());
        EXPECT_EQ(charge->applyBtn()->isEnabled(), c.enabled);
    }
    // A tile tap after typing replaces the text.
    tapTile(charge, 5);
    EXPECT_EQ(charge->amountTextField()->text(), QStringLiteral("1000"));
}

TEST_F(ChargeTest, TheButtonRidesAboveTheKeyboardAndComesBack)
{
    KVChargeAmountController *charge = openCharge();
    const double h = charge->view()->height();
    // Measures from the bottom of the view to the button's lower edge. The height is read once,
    // before any notification, so the gap shows the movement of the button alone.
    auto bottomGap = [&] { return h - charge->applyBtn()->frame().bottom(); };
    // This frame reaches from 500 to 812, the bottom of the screen, so the button has to clear a
    // height of 312 and keep its margin of 12.
    NotificationCenter::defaultCenter().post(KeyboardWillShowNotification, {},
                                             {{KeyboardFrameEndUserInfoKey, QRectF(0, 500, 375, 312)}});
    EXPECT_DOUBLE_EQ(bottomGap(), 312 + 12);
    EXPECT_EQ(charge->applyBtn()->frame().left(), 20);
    EXPECT_EQ(charge->applyBtn()->frame().height(), 48);
    // The frame of a hidden keyboard lies below the screen but still has a height of 312. The
    // button's way back therefore cannot depend on that height.
    NotificationCenter::defaultCenter().post(KeyboardWillHideNotification, {},
                                             {{KeyboardFrameEndUserInfoKey, QRectF(0, 812, 375, 312)}});
    EXPECT_DOUBLE_EQ(bottomGap(), 46); // the default device has a home indicator
    // The manager is shared by the whole app, so the distance of 60 may apply only while this
    // screen is showing.
    EXPECT_EQ(KVKeyboardManager::sharedManager().keyboardDistanceFromTextField(), 60);
    // Gone from the screen (the done screen pushed, say): no tracking, the distance back to 30.
    nav->pushViewController(new ViewController, false);
    testsupport::drainEvents();
    EXPECT_FALSE(charge->isKeyboardTrackingInstalled());
    EXPECT_EQ(KVKeyboardManager::sharedManager().keyboardDistanceFromTextField(), 30);
    // Coming back shows the same controller again, so the tracking has to be installed on
    // appearing and not just once on loading.
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_TRUE(charge->isKeyboardTrackingInstalled());
}

TEST_F(ChargeTest, PayingByTileOrTypedAmountShowsDoneAndTheMineTabTheNewBalance)
{
    struct Case {
        const char *what;
        std::function<void(KVChargeAmountController *)> choose;
        qint64 cents;
        QString balanceText;
    };
    // The cases build on each other, as the same user pays twice: the first text is 1000 + 100 =
    // 1100 and the second 1100 + 12.5 = 1112.5. Changing their order or an amount changes the
    // balance texts.
    const QList<Case> cases = {
        {"tile", [](KVChargeAmountController *c) { tapTile(c, 0); }, 10000, "余额：1100元"},
        {"typed", [](KVChargeAmountController *c) { typeAmount(c, QStringLiteral("12.5")); }, 1250, "余额：1112.5元"},
    };
    // The app's log as the payments complete.
    std::ostringstream captured;
    KVLoggerManager logger(platform::Paths::caches() + "/TestLogs", std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Balance and record count are compared by difference, since the second case starts from
        // what the first one left.
        const qint64 before = balanceCents();
        const qint64 recordsBefore = rechargeCount();
        // With a default script the wallet pays without its sheet, so the tap on the button is the
        // only action needed.
        LocalWallet::shared().setScript(LocalWallet::Script{});
        KVChargeAmountController *charge = openCharge();
        c.choose(charge);
        testsupport::tap(charge->applyBtn());
        ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVChargeDoneController *>(nav->topViewController()); },
                                           kMineWaitMs));
        auto *done = qobject_cast<KVChargeDoneController *>(nav->topViewController());
        testsupport::drainEvents();
        EXPECT_EQ(labelText(done->view(), "chargeDoneLabel"), QStringLiteral("充值成功"));
        EXPECT_EQ(balanceCents() - before, c.cents);
        EXPECT_EQ(rechargeCount() - recordsBefore, 1);
        // The completion is logged with the order's number, never its signed string.
        logger.flush();
        // The order is made within the screen, so its number is taken from the newest stored
        // record, asked for with a limit of 1. The captured log grows over both cases, and
        // searching for this number keeps the first case's line from satisfying the second.
        const QString orderNumber = lumora::SqlitePayStore(methods.database()).recharges(uid, 1, 0)->first().orderNo;
        const std::string log = captured.str();
        EXPECT_NE(log.find(("支付宝支付完成 >>> " + orderNumber).toStdString()), std::string::npos) << log;
        EXPECT_EQ(log.find("sign="), std::string::npos) << log;
        EXPECT_EQ(log.find("total_amount"), std::string::npos) << log;
        // The amount went as shown, with the wallet's pay type.
        const QJsonObject sent = bodiesOf(lumora::wire::method::kCreateAppPayOrder).last();
        EXPECT_EQ(sent.value("pay_type").toString(), QStringLiteral("2"));
        // The amount is compared in cents, so the test does not depend on how many decimals the
        // text has.
        EXPECT_EQ(lumora::money::parse(sent.value("amount").toString()), c.cents);
        // "完成" returns to the mine tab, which reads the new balance from the server.
        testsupport::tap(done->doneButton());
        ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == mine; }, kMineWaitMs));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                // The row is fetched anew on every pass, since its text changes only after the
                // server's reply and the table may replace the cell then.
                auto *cell = qobject_cast<KVMineAmountCell *>(mine->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
                return cell && cell->titleLabel()->text() == c.balanceText;
            },
            kMineWaitMs));
    }
    // The newest record is first in the records.
    auto *records = new KVChargeRecordController(KVApp::shared().screenLinks());
    nav->pushViewController(records, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 2; }, kMineWaitMs));
    // The typed 12.5 comes back with two decimals.
    EXPECT_EQ(records->dataList().first()->amount, QStringLiteral("12.50"));
}

TEST_F(ChargeTest, EveryRoadCompletesThePaymentOnceAndNeitherLeavesTheScreenAsItWas)
{
    struct Case {
        LocalWallet::Road road;
        bool done;
    };
    // The wallet can hand back its result by the SDK's completion, by a URL to the app, by both or
    // by neither. With both, the second delivery has to find nothing pending.
    for (const Case &c : QList<Case>{{LocalWallet::Road::Completion, true}, {LocalWallet::Road::Url, true},
                                     {LocalWallet::Road::Both, true}, {LocalWallet::Road::Neither, false}}) {
        SCOPED_TRACE(int(c.road));
        const qint64 before = balanceCents();
        // No fixed answer and no memo are given, so the wallet really pays; the road is all that
        // differs between the cases.
        LocalWallet::shared().setScript(LocalWallet::Script{std::nullopt, QString(), c.road, 0});
        // The SDK's list of processed URLs goes on growing through the cases, so its size is
        // compared by difference.
        const qsizetype urlsBefore = payment::AlipaySDK::defaultService().processedOrderURLs().size();
        KVChargeAmountController *charge = openCharge();
        tapTile(charge, 0);
        testsupport::tap(charge->applyBtn());
        // The wallet's own record is the sign that holds for all four cases, as with neither road
        // the app hears nothing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return LocalWallet::shared().payments().size() >= 1; }, kMineWaitMs));
        if (c.done) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVChargeDoneController *>(nav->topViewController()); },
                                               kMineWaitMs));
        }
        testsupport::drainEvents();
        // The order is paid once whatever the road.
        EXPECT_EQ(balanceCents() - before, 10000);
        // A result acted on twice would push a second done screen and make the stack 4 deep.
        EXPECT_EQ(nav->viewControllers().size(), c.done ? 3 : 2); // mine, recharge and one done screen at most
        EXPECT_EQ(payment::AlipaySDK::defaultService().processedOrderURLs().size() - urlsBefore,
                  (c.road == LocalWallet::Road::Url || c.road == LocalWallet::Road::Both) ? 1 : 0);
        if (!c.done) {
            EXPECT_TRUE(errorShown(charge).isEmpty());
            EXPECT_TRUE(KVPayManager::sharedPayManager().payCompletionHandler()); // no time-out
        }
        LocalWallet::shared().reset();
        // With neither road the handler is still waiting at this point, so it is cleared by hand
        // before the next case.
        KVPayManager::sharedPayManager().setPayCompletionHandler(nullptr);
    }
}

TEST_F(ChargeTest, CancelFailuresAndUnconfirmedPaymentsNeverReadAsSuccess)
{
    struct Case {
        const char *what;
        std::optional<int> answer;
        QString memo;
        testsupport::PayFault fault;
        QString shown;
    };
    // With a status given, the wallet answers with it and no money moves. With none, it does pay,
    // but the server gets a notification that was altered or names the wrong amount and does not
    // accept it. The order then stays unpaid, and asking the server ends in the unconfirmed text.
    const QList<Case> cases = {
        {"cancelled", pay::kResultCancelled, "", testsupport::PayFault::None, "已取消"},
        {"cancelled with a memo", pay::kResultCancelled, "您已取消支付", testsupport::PayFault::None, "您已取消支付"},
        {"refused", pay::kResultRefused, "", testsupport::PayFault::None, "订单支付失败"},
        {"unreachable", pay::kResultUnreachable, "", testsupport::PayFault::None, "网络异常，请稍后重试"},
        {"other", 5000, "", testsupport::PayFault::None, "支付失败"},
        {"tampered notification", std::nullopt, "", testsupport::PayFault::Tamper, "支付结果确认中，请稍后查看余额"},
        {"wrong amount notification", std::nullopt, "", testsupport::PayFault::WrongAmount, "支付结果确认中，请稍后查看余额"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = balanceCents();
        // The fault has to be set before the payment, since it acts on the notification that the
        // payment sends.
        server->setPayFault(c.fault);
        LocalWallet::shared().setScript(LocalWallet::Script{c.answer, c.memo, LocalWallet::Road::Completion, 0});
        // A new screen is opened for each case, so an error text from the one before cannot
        // satisfy the wait.
        KVChargeAmountController *charge = openCharge();
        tapTile(charge, 2);
        testsupport::tap(charge->applyBtn());
        ASSERT_TRUE(testsupport::waitUntil([&] { return errorShown(charge) == c.shown; }, kMineWaitMs)) << qPrintable(errorShown(charge));
        // After a failure the user stays on the recharge screen with the amount still filled in,
        // ready for another try, and the balance has not moved.
        EXPECT_EQ(nav->topViewController(), charge);
        EXPECT_EQ(balanceCents(), before);
        EXPECT_EQ(charge->amountTextField()->text(), QStringLiteral("300"));
        server->setPayFault(testsupport::PayFault::None);
    }
    // Taken over all the cases together, no recharge record was written either.
    EXPECT_EQ(rechargeCount(), 0);
}

TEST_F(ChargeTest, AnUnsettledPaymentWithTheNotificationHeldIsCreditedOnRelease)
{
    // The server keeps back the notification, so the wallet's payment is done while the order
    // still counts as unpaid.
    server->setPayFault(testsupport::PayFault::Hold);
    LocalWallet::shared().setScript(LocalWallet::Script{});
    const qint64 before = balanceCents();
    KVChargeAmountController *charge = openCharge();
    tapTile(charge, 0);
    testsupport::tap(charge->applyBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return errorShown(charge) == QStringLiteral("支付结果确认中，请稍后查看余额"); },
                                       kMineWaitMs));
    EXPECT_EQ(LocalWallet::shared().payments().first().resultStatus, pay::kResultUnsettled);
    // An unsettled result leads to a single question to the server; the app does not go on asking.
    EXPECT_EQ(bodiesOf(lumora::wire::method::kQueryAppPayOrder).size(), 1);
    EXPECT_EQ(nav->topViewController(), charge);
    EXPECT_EQ(balanceCents(), before);
    // The return value is the number of notifications delivered. The second release has nothing
    // left to deliver, so the payment is credited once.
    EXPECT_EQ(server->releaseHeldPayNotices(), 1);
    EXPECT_EQ(balanceCents() - before, 10000);
    EXPECT_EQ(server->releaseHeldPayNotices(), 0);
    EXPECT_EQ(rechargeCount(), 1);
}

TEST_F(ChargeTest, RefusedEmptyAndWithheldOrderRepliesShowTheirTextAndKeepTheScreen)
{
    KVChargeAmountController *charge = openCharge();
    // Refused by the server: its message, nothing else changes; a new order per tap.
    typeAmount(charge, QStringLiteral("60000"));
    testsupport::tap(charge->applyBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return errorShown(charge) == QStringLiteral("单笔充值金额不能超过50000元"); },
                                       kMineWaitMs));
    EXPECT_TRUE(charge->applyBtn()->isEnabled());
    EXPECT_EQ(charge->amountTextField()->text(), QStringLiteral("60000"));

    // A successful reply without an order in it has no message to show, so the screen uses a text
    // of its own and does not go on to the wallet.
    server->registerMethod(lumora::wire::method::kCreateAppPayOrder,
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::ok(QJsonObject{}); });
    testsupport::tap(charge->applyBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return errorShown(charge) == QStringLiteral("获取订单失败"); }, kMineWaitMs));
    // The refused and the empty reply were one request each; a tap asks again and does not reuse
    // an earlier answer.
    EXPECT_EQ(bodiesOf(lumora::wire::method::kCreateAppPayOrder).size(), 2);

    server->answer(lumora::wire::method::kCreateAppPayOrder, testsupport::WireReply::none());
    // The clock is set up before the tap, so the request's bounded wait is measured on it and ends
    // when the test moves the time.
    testsupport::ManualClock clock;
    testsupport::tap(charge->applyBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return bodiesOf(lumora::wire::method::kCreateAppPayOrder).size() == 3; },
                                       kMineWaitMs));
    clock.advanceMs(KVBoundedRequest::boundMs());
    testsupport::drainEvents();
    EXPECT_EQ(errorShown(charge), KVBoundedRequest::kTimeoutMessage);
    // None of the three replies contained a usable order, so the wallet must not have been opened.
    EXPECT_TRUE(LocalWallet::shared().payments().isEmpty());
    EXPECT_EQ(nav->topViewController(), charge);
}

TEST_F(ChargeTest, PresentedFromACallBackClosesItAndDoneClosesBoth)
{
    // A plain root without a navigation controller makes the recharge screen a presented one, as
    // opposed to the pushed one in the other tests.
    auto *root = new ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    struct Case {
        bool pay;
    };
    for (const Case &c : QList<Case>{{false}, {true}}) {
        SCOPED_TRACE(c.pay);
        auto *charge = new KVChargeAmountController(KVApp::shared().screenLinks(), KVApp::shared().chargeLinks());
        // The recharge screen is the first in its own navigation controller, so there is nothing
        // to pop to: going back has to dismiss the whole stack.
        root->presentViewController(new KVNavigationController(charge), false);
        testsupport::drainEvents();
        ASSERT_NE(root->presentedViewController(), nullptr);
        if (!c.pay) {
            charge->navGoBack();
        } else {
            LocalWallet::shared().setScript(LocalWallet::Script{});
            tapTile(charge, 0);
            testsupport::tap(charge->applyBtn());
            KVChargeDoneController *done = nullptr;
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    // The pointer is set inside the condition, so it is valid once the wait has
                    // succeeded.
                    done = qobject_cast<KVChargeDoneController *>(charge->navigationController()->topViewController());
                    return done != nullptr;
                },
                kMineWaitMs));
            testsupport::drainEvents();
            testsupport::tap(done->doneButton());
        }
        // Both ways must end with nothing presented. The second case also depends on it, as it
        // presents from the same root.
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->presentedViewController() == nullptr; }, kMineWaitMs));
    }
}

// The records screen with the recharges stored as given.
class ChargeRecords : public ChargeTest {
protected:
    void addRecharges(int count, qint64 firstTime = 1700000000)
    {
        // The rows go straight into the store, with no order or payment behind them, so the
        // balance is not touched.
        lumora::SqlitePayStore store(methods.database());
        for (int i = 0; i < count; ++i) {
            lumora::RechargeRecord r;
            r.uid = uid;
            // The number joins the start time and the index, as in R1700000000-0, so it is unique
            // within one call and between calls with different start times.
            r.orderNo = QStringLiteral("R%1-%2").arg(firstTime).arg(i);
            // Amounts rise with the time, from 1 yuan for the oldest to count yuan for the newest.
            // The first row's amount therefore shows that the list is sorted newest first.
            r.amountCents = 100 * (i + 1);
            r.payType = QStringLiteral("2");
            r.createTime = firstTime + i;
            ASSERT_TRUE(store.addRecharge(r));
        }
    }
    KVChargeRecordController *openRecords()
    {
        auto *records = new KVChargeRecordController(KVApp::shared().screenLinks());
        nav = showPushed(records);
        return records;
    }
    KVPlaceholderView *placeholder(KVChargeRecordController *records) const
    {
        // Gives null when there is no container or it is hidden, so a null result means that the
        // rows are uncovered.
        YFPlaceholderContainer *container = yf_placeholderContainer(records->view());
        return container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
    }
    // After a successful load this is the number of the page to ask for next, so it reads 2 once
    // page 1 is in.
    QString current(KVChargeRecordController *records) const { return records->mParamers().value("current").toString(); }
    // Counts all list requests the server has received in this test, whether it answered them or
    // not.
    int listRequests() { return bodiesOf(lumora::wire::method::kUserRechargeList).size(); }
    // The real methods again over a test's own. They stay until the fixture goes, after its
    // tear-down has waited out the requests still on their way: a screen may ask once more (a
    // preload) after the test's last check, and its handler must not meet a service gone.
    void restorePayMethods()
    {
        // The service is built on the store, so the store has to exist first.
        restoredStore = std::make_unique<lumora::SqlitePayStore>(methods.database());
        restored = std::make_unique<lumora::PayService>(server.server(), *restoredStore, server->config().pay);
    }

    // Declared before the service, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<lumora::SqlitePayStore> restoredStore;
    std::unique_ptr<lumora::PayService> restored;
};

TEST_F(ChargeRecords, PagesOfTwentyWithFooterRefreshAndTheRowsFields)
{
    addRecharges(25);
    KVChargeRecordController *records = openRecords();
    EXPECT_EQ(records->title(), QStringLiteral("充值明细"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 20; }, kMineWaitMs));
    // Page 1 was full, so the next page to ask for is 2 and the footer stays.
    EXPECT_EQ(current(records), QStringLiteral("2"));
    EXPECT_EQ(records->mParamers().value("rowCount").toString(), QStringLiteral("20"));
    EXPECT_TRUE(records->paging()->hasLoadMoreFooter());
    EXPECT_EQ(placeholder(records), nullptr);

    // The row: title, amount with "元", time as sent, 85 high.
    auto *cell = qobject_cast<KVChargeRecordCell *>(records->listTableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("支付宝"));
    // The newest of the 25 rows was stored with 100 * 25 = 2500 cents, shown without decimals.
    EXPECT_EQ(cell->amountLabel()->text(), QStringLiteral("25元"));
    EXPECT_EQ(cell->dateLabel()->text(), records->dataList().first()->create_time);
    EXPECT_EQ(cell->height(), 85);

    records->listTableView()->refreshFooter()->beginRefreshing();
    // The second page brings the 5 remaining rows; being shorter than 20, it ends the list and
    // takes the footer away.
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 25; }, kMineWaitMs));
    EXPECT_FALSE(records->paging()->hasLoadMoreFooter());
    const QJsonObject second = bodiesOf(lumora::wire::method::kUserRechargeList).last();
    EXPECT_EQ(second.value("current").toString(), QStringLiteral("2"));

    // Pull to refresh: page 1 again, the rows replaced.
    records->listTableView()->refreshHeader()->beginRefreshing();
    // The rows fall from 25 to 20 only if the reply replaces them; adding page 1 to the old rows
    // would give 45.
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 20 && KVUdpNetwork::shared().pendingCount() == 0; },
                                       kMineWaitMs));
    EXPECT_EQ(bodiesOf(lumora::wire::method::kUserRechargeList).last().value("current").toString(), QStringLiteral("1"));
    EXPECT_EQ(current(records), QStringLiteral("2"));
}

TEST_F(ChargeRecords, EmptyAndFailedPagesShowTheirStatesAndAFailedNextPageIsAskedAgain)
{
    // Empty: "暂无数据", no footer.
    KVChargeRecordController *records = openRecords();
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder(records) != nullptr; }, kMineWaitMs));
    EXPECT_EQ(placeholder(records)->type(), KVPlaceholderViewTypeNoData);
    EXPECT_EQ(placeholder(records)->titleLabel()->text(), QStringLiteral("暂无数据"));
    EXPECT_FALSE(records->paging()->hasLoadMoreFooter());

    // A filled list whose refresh fails: the error state with the server's message over it.
    addRecharges(20);
    records->refreshData();
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 20; }, kMineWaitMs));
    EXPECT_EQ(placeholder(records), nullptr);
    // Replaced only after the good page has loaded, so the failures meet a list that already has
    // rows.
    server->registerMethod(lumora::wire::method::kUserRechargeList,
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::error(1500, "服务器繁忙"); });
    // A failed next page changes nothing and keeps "current".
    records->listTableView()->refreshFooter()->beginRefreshing();
    // The three requests are the opening, the refresh and the footer's. A failed page leaves the
    // rows as they were, so the count and an idle network are what show that it has ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == 3 && KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
    testsupport::drainEvents();
    // The number moves on only with a successful page, so another pull at the footer asks for page
    // 2 again and skips nothing.
    EXPECT_EQ(current(records), QStringLiteral("2"));
    EXPECT_EQ(records->dataList().size(), 20);
    EXPECT_EQ(placeholder(records), nullptr);
    EXPECT_FALSE(records->listTableView()->refreshFooter()->isRefreshing());

    // The same failure on page 1 is treated differently: it covers the list with the error state.
    records->listTableView()->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder(records) != nullptr; }, kMineWaitMs));
    EXPECT_EQ(placeholder(records)->type(), KVPlaceholderViewTypeNoNetwork);
    EXPECT_EQ(placeholder(records)->titleLabel()->text(), QStringLiteral("服务器繁忙"));
    EXPECT_EQ(records->dataList().size(), 20); // the rows stay beneath it

    // Its button loads page 1 again.
    restorePayMethods();
    testsupport::tap(placeholder(records)->expandBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder(records) == nullptr; }, kMineWaitMs));
    EXPECT_EQ(records->dataList().size(), 20);
}

TEST_F(ChargeRecords, StaleRepliesChangeNothingAndOnePreloadIsInFlight)
{
    // Pages of 20, 20 and 5: there is a next page for the early load to ask for.
    addRecharges(45);
    KVChargeRecordController *records = openRecords();
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 20; }, kMineWaitMs));
    // Replies withheld from now on: an early load, then a second one while it is out.
    server->answer(lumora::wire::method::kUserRechargeList, testsupport::WireReply::none());
    // With manual time, the withheld requests stay open until the test moves the clock past their
    // bound.
    testsupport::ManualClock clock;
    // Called directly in place of scrolling towards the end of the list.
    records->didMatchPreLoadingState();
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == 2; }, kMineWaitMs));
    EXPECT_TRUE(isScrollPreloading(records));
    // Both the second early load and the footer's pull come while page 2 is already being asked
    // for, so neither may send a request; the total at the end of the test shows it.
    records->didMatchPreLoadingState();
    records->listTableView()->refreshFooter()->beginRefreshing();
    testsupport::drainEvents();
    EXPECT_TRUE(records->paging()->isRequestInFlight());
    // A refresh starts a new generation; the early load's end changes nothing.
    records->listTableView()->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == 3; }, kMineWaitMs));
    // Time stands still until this step, so one advance by the bound ends both the early load and
    // the refresh.
    clock.advanceMs(KVBoundedRequest::boundMs());
    testsupport::drainEvents();
    // Neither ending touches the rows: the early load belongs to an older generation, and the
    // failed refresh only covers the list.
    EXPECT_EQ(records->dataList().size(), 20);
    EXPECT_FALSE(isScrollPreloading(records));
    // Both ended after the bounded wait: the refresh's as a failure of page 1.
    ASSERT_NE(placeholder(records), nullptr);
    EXPECT_EQ(placeholder(records)->titleLabel()->text(), KVBoundedRequest::kTimeoutMessage);
    EXPECT_FALSE(records->paging()->isRequestInFlight());
    EXPECT_FALSE(records->listTableView()->refreshHeader()->isRefreshing());
    // One request for the opening, one early load and one refresh make 3.
    EXPECT_EQ(listRequests(), 3); // no second early load went out
}

TEST_F(ChargeRecords, AnOverfullPageCountsAsFullAndAnEmptyNextPageEndsTheList)
{
    // Pages as a server might send them: 25 for page 1 (one without an icon), none after it.
    const QString icon = server->fileUrl(lumora::ServerPictures::publish(server.server(), QStringLiteral("icon/wallet")));
    server->registerMethod(lumora::wire::method::kUserRechargeList, [icon](const lumora::ServerRequest &r) {
        // Page 1 gets 25 rows and any later page an empty list. The first row has an empty icon
        // URL, and its amount is 0 + 1 = 1.
        QJsonArray list;
        if (r.body.value("current").toString() == QLatin1String("1"))
            for (int i = 0; i < 25; ++i)
                list.append(QJsonObject{{"record_id", QString::number(i)}, {"amount", QString::number(i + 1)},
                                        {"pay_type", "2"}, {"pay_type_str", "支付宝"}, {"create_time", "2026-12-01 10:00"},
                                        {"recharge_icon", i == 0 ? QString() : icon}});
        return lumora::ServerReply::ok(QJsonObject{{"list", list}});
    });
    KVChargeRecordController *records = openRecords();
    ASSERT_TRUE(testsupport::waitUntil([&] { return records->dataList().size() == 25; }, kMineWaitMs));
    // A page is full with 20 rows or more. A test for exactly 20 would take 25 for a last page and
    // drop the footer.
    EXPECT_TRUE(records->paging()->hasLoadMoreFooter());
    EXPECT_EQ(current(records), QStringLiteral("2"));
    // The row without an icon shows none; the others load theirs.
    auto *bare = qobject_cast<KVChargeRecordCell *>(records->listTableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    auto *withIcon = qobject_cast<KVChargeRecordCell *>(records->listTableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_TRUE(bare && withIcon);
    // Once the neighbour's picture has arrived, the empty icon in the first row is no longer just
    // a matter of waiting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !withIcon->iconView()->image().isNull(); }, kMineWaitMs));
    EXPECT_TRUE(bare->iconView()->image().isNull());
    EXPECT_EQ(bare->titleLabel()->text(), QStringLiteral("支付宝"));
    EXPECT_EQ(bare->amountLabel()->text(), QStringLiteral("1元"));
    EXPECT_EQ(bare->dateLabel()->text(), QStringLiteral("2026-12-01 10:00"));

    records->listTableView()->refreshFooter()->beginRefreshing();
    // An empty page adds no rows, so the wait goes by the second request and an idle network.
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == 2 && KVUdpNetwork::shared().pendingCount() == 0; },
                                       kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_FALSE(records->paging()->hasLoadMoreFooter());
    EXPECT_EQ(records->dataList().size(), 25);
    // The empty state is for a list without rows; an empty next page only takes the footer away
    // and leaves the 25 rows in view.
    EXPECT_EQ(placeholder(records), nullptr);
}

} // namespace
