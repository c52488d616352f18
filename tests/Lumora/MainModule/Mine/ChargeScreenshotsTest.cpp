// Pictures of the top-up screens for checking by eye (written when LUMORA_SCREENSHOTS names a
// folder): recharge empty, with a tile, typed, with the keyboard up; the wallet's sheet; done;
// records with rows, empty and failed. Each also checks what the screen shows.
#include "KVApp.h"
#include "MineFixture.h"

#include "Charge/KVChargeAmountController.h"
#include "Charge/KVChargeDoneController.h"
#include "Charge/KVChargeRecordCell.h"
#include "Charge/KVChargeRecordController.h"
#include "Charge/KVPayManager.h"
#include "KVGradientButton.h"
#include "KVPlaceholderView.h"
#include "YFPlaceholderContainer.h"

#include <LocalWallet.h>
#include <SqliteServiceStores.h>

#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>

using namespace platform;

namespace {

// The fixture opens the top-up screens in the test window and brings them into one state after
// another by taps, notifications or stored rows. Before a picture is taken the pending events are
// drained, so that layout has settled. The payment manager is shared by the whole process, so it
// is reset before the base tear-down and no completion is left pending for a later test.
class ChargeScreenshots : public MineFixture {
protected:
    void TearDown() override
    {
        KVPayManager::sharedPayManager().reset();
        MineFixture::TearDown();
    }
    KVChargeAmountController *openCharge()
    {
        // The screen gets its links from the running app, so taps in these tests take the same
        // paths as in use.
        auto *charge = new KVChargeAmountController(KVApp::shared().screenLinks(), KVApp::shared().chargeLinks());
        nav = showPushed(charge);
        testsupport::drainEvents();
        return charge;
    }
    static void tapTile(KVChargeAmountController *charge, int index)
    {
        // The tap goes to the cell itself, so the index must belong to a tile that is laid out at
        // the moment.
        testsupport::tap(charge->mCollectionView()->cellForItemAtIndexPath(IndexPath{0, index}));
    }
    NavigationController *nav = nullptr;
};

TEST_F(ChargeScreenshots, RechargeEmptyTileTypedAndKeyboardUp)
{
    KVChargeAmountController *charge = openCharge();
    // The amount field takes the focus when the screen opens; giving it up lets the first picture
    // show the screen at rest.
    charge->amountTextField()->resignFirstResponder();
    testsupport::drainEvents();
    EXPECT_FALSE(charge->applyBtn()->isEnabled());
    EXPECT_EQ(charge->applyBtn()->currentTitle(), QStringLiteral("立即充值"));
    EXPECT_FALSE(testsupport::screenshot(&window, "charge-empty").isNull());

    // The tiles start 100, 200, 300, so index 2 puts 300 in the field.
    tapTile(charge, 2);
    testsupport::drainEvents();
    EXPECT_EQ(charge->amountTextField()->text(), QStringLiteral("300"));
    EXPECT_FALSE(testsupport::screenshot(&window, "charge-tile").isNull());

    // The text is set in code, so the change handler is called by hand as well; the button's state
    // is worked out there.
    charge->amountTextField()->setText(QStringLiteral("66.6"));
    charge->kv_textFieldTextChange(charge->amountTextField());
    EXPECT_TRUE(charge->applyBtn()->isEnabled());
    EXPECT_FALSE(testsupport::screenshot(&window, "charge-typed").isNull());

    // In the 375 by 812 window a keyboard of 291 has its top at 812 - 291 = 521. Only the
    // notification is posted, so the picture shows the room left for the keyboard and not a
    // keyboard.
    const double keyboard = 291;
    NotificationCenter::defaultCenter().post(KeyboardWillShowNotification, {},
                                             {{KeyboardFrameEndUserInfoKey, QRectF(0, 812 - keyboard, 375, keyboard)}});
    testsupport::drainEvents();
    // The button's lower edge stays 12 above the keyboard, a gap of 291 + 12 = 303 from the bottom
    // of the view.
    EXPECT_DOUBLE_EQ(charge->view()->height() - charge->applyBtn()->frame().bottom(), keyboard + 12);
    EXPECT_FALSE(testsupport::screenshot(&window, "charge-keyboard").isNull());
}

TEST_F(ChargeScreenshots, WalletSheetAndDone)
{
    KVChargeAmountController *charge = openCharge();
    // Without a script the wallet puts up its sheet and waits for confirmSheet(). The reset has to
    // come before the tap that starts the payment.
    payment::LocalWallet::shared().reset(); // the sheet decides
    tapTile(charge, 0);
    testsupport::tap(charge->applyBtn());
    // The sheet follows the server's order reply, so it is not there yet when the tap returns.
    ASSERT_TRUE(testsupport::waitUntil([] { return payment::LocalWallet::shared().sheet() != nullptr; }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_EQ(labelText(payment::LocalWallet::shared().sheet(), "walletAmount"), QStringLiteral("¥100"));
    EXPECT_FALSE(testsupport::screenshot(&window, "wallet-sheet").isNull());
    payment::LocalWallet::shared().confirmSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVChargeDoneController *>(nav->topViewController()); },
                                       kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_EQ(labelText(nav->topViewController()->view(), "chargeDoneLabel"), QStringLiteral("充值成功"));
    EXPECT_FALSE(testsupport::screenshot(&window, "charge-done").isNull());
}

TEST_F(ChargeScreenshots, RecordsRowsEmptyAndError)
{
    // A hidden or absent placeholder gives a null string, which equals none of the expected
    // titles, so a wait on the title goes on until the state is really shown.
    auto placeholderTitle = [](KVChargeRecordController *records) {
        YFPlaceholderContainer *container = yf_placeholderContainer(records->view());
        auto *view = container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
        return view ? view->titleLabel()->text() : QString();
    };
    // The empty list is pictured first, before the store receives its rows.
    auto *empty = new KVChargeRecordController(KVApp::shared().screenLinks());
    nav = showPushed(empty);
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholderTitle(empty) == QStringLiteral("暂无数据"); }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_FALSE(testsupport::screenshot(&window, "records-empty").isNull());

    lumora::SqlitePayStore store(methods.database());
    // The amounts are in cents: 10000 is 100 yuan and 1250 is 12.50.
    const qint64 amounts[] = {10000, 5000, 2000, 30000, 1250};
    for (int i = 0; i < 5; ++i) {
        // The records lie a day (86400 seconds) apart, so their dates differ in the picture and
        // the last one stored, of 1250 cents, is the newest.
        lumora::RechargeRecord r{0, uid, QStringLiteral("S%1").arg(i), amounts[i], QStringLiteral("2"), 1765700000 + i * 86400};
        ASSERT_TRUE(store.addRecharge(r));
    }
    auto *rows = new KVChargeRecordController(KVApp::shared().screenLinks());
    nav = showPushed(rows);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows->dataList().size() == 5; }, kMineWaitMs));
    // The payment type's icon comes from the server's HTTP side.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The icon arrives after the rows, in a load of its own. Waiting for the first row's
            // picture keeps the screenshot from being taken before it.
            auto *cell = qobject_cast<KVChargeRecordCell *>(rows->listTableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
            return cell && !cell->iconView()->image().isNull();
        },
        kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_FALSE(testsupport::screenshot(&window, "records-rows").isNull());

    // The failing handler is registered only after the filled list has been pictured, and a fresh
    // screen then meets it on its very first load.
    server->registerMethod(lumora::wire::method::kUserRechargeList,
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::error(1500, "服务器繁忙，请稍后重试"); });
    auto *failed = new KVChargeRecordController(KVApp::shared().screenLinks());
    nav = showPushed(failed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholderTitle(failed) == QStringLiteral("服务器繁忙，请稍后重试"); },
                                       kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_FALSE(testsupport::screenshot(&window, "records-error").isNull());
}

} // namespace
