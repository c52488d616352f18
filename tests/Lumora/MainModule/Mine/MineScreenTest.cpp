// The mine tab against the in-process server: balance texts, row codes to screens, card masks
// of reused cells, the refresh on each appearance, the fee explanation, the language switch.
#include "KVApp.h"
#include "MineFixture.h"
#include "TemporaryDesktop.h"
#include "KVAppComposition.h"

#include <platform/ui/AlertController.h>
#include <platform/ui/Window.h>

#include "About/KVAboutController.h"
#include "Charge/KVChargeAmountController.h"
#include "Charge/KVChargeRecordController.h"
#include "Complaint/KVComplaintListController.h"
#include "KVLanguageTagView.h"
#include "KVMineAmountCell.h"
#include "KVMineCell.h"
#include "KVMineController.h"
#include "KVMineHeadView.h"
#include "Privacy/KVPrivacyPolicyController.h"
#include "UserInfo/KVUserInfoSetController.h"

#include <platform/Device.h>
#include <platform/NotificationCenter.h>

using namespace platform;

namespace {

// Each test starts with the mine screen at the root of a navigation controller and its first
// refresh answered and drawn. The helpers fetch cells from the table anew on each call, because a
// redraw may hand the same cell object to another row.
class MineScreen : public MineFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because setServerProfile needs the signed-in uid and its
        // stored user. The profile is then on the server before the screen is shown, so that the
        // first refresh already brings 1250 cents, shown as 12.5 yuan.
        MineFixture::SetUp();
        setServerProfile(QStringLiteral("小红"), 2, 1250);
        mine = new KVMineController(KVAppComposition::screenLinks(), KVApp::shared().chargeLinks());
        nav = show(mine);
        // A name on show does not by itself prove that the refresh is over, so settle() follows
        // and waits until no request is pending.
        ASSERT_TRUE(testsupport::waitUntil([&] { return nameShown() == QStringLiteral("小红"); }, kMineWaitMs));
        settle();
    }

    QString nameShown() const { return mine->headerView()->nameLabel()->text(); }
    KVMineAmountCell *amountCell() const
    {
        // The cast gives null while the table has no cell at this place, so waits test the result
        // before they read a label from it.
        return qobject_cast<KVMineAmountCell *>(mine->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    }
    // Takes a place, not a menu code. Section 1 holds codes 4, 5, 6 and section 2 holds 1, 2, 3,
    // so rowCell(2, 2) is the row of code 3.
    KVMineCell *rowCell(qint64 section, qint64 row) const
    {
        return qobject_cast<KVMineCell *>(mine->tableView()->cellForRowAtIndexPath(IndexPath{section, row}));
    }
    // The showing in SetUp has already sent a request, so tests note this count first and compare
    // against before + 1 or before + 2 rather than a fixed number.
    int userInfoRequests() { return bodiesOf(lumora::wire::method::kGetUserInfo).size(); }
    // The refresh of the last appearance has redrawn the rows (cells taken before it may be reused).
    void settle()
    {
        // No pending request means the reply has come in; the drain after it lets queued redraw
        // work run before a test takes a cell.
        ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
        testsupport::drainEvents();
    }
    // Back to the mine screen, whose appearance refreshes once: the reply has been drawn before
    // the next tap (a redraw between press and release would take the row from under the finger).
    void popToMine()
    {
        // Counted before the pop, because the pop itself makes the screen appear and ask the
        // server.
        const int before = userInfoRequests();
        nav->popViewControllerAnimated(false);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                // All three parts are needed. Right after the pop nothing may be pending simply
                // because the request has not gone out yet; the count proves that it did, and that
                // it went out exactly once.
                return nav->viewControllers().size() == 1 && userInfoRequests() == before + 1 &&
                       KVUdpNetwork::shared().pendingCount() == 0;
            },
            kMineWaitMs));
        testsupport::drainEvents();
    }

    KVMineController *mine = nullptr;
    NavigationController *nav = nullptr;
};

// Checks the formatting on its own first, then the same path through server, account and cell:
// 1250 cents come out as 12.5 in the card's title.
TEST_F(MineScreen, BalanceTextFollowsTheAccountsBalanceString)
{
    // Trailing zeros are dropped (12.50 gives 12.5), and a balance that is empty or not a number
    // reads as 0 rather than as a blank.
    struct Case {
        QString balance;
        QString shown;
    } cases[] = {{"12", "12"}, {"12.5", "12.5"}, {"12.34", "12.34"}, {"", "0"}, {"abc", "0"}, {"12.50", "12.5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.balance.toStdString());
        EXPECT_EQ(KVMineAmountCell::balanceText(c.balance), c.shown);
    }
    // The server holds 12.50 yuan: the card reads it after the refresh of the appearance.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return amountCell() && amountCell()->titleLabel()->text() == QStringLiteral("余额：12.5元"); }, kMineWaitMs));
    EXPECT_EQ(amountCell()->chargeBtn()->currentTitle(), QStringLiteral("充值"));
}

TEST_F(MineScreen, LayoutRowsAndTheirScreens)
{
    // Each inner list is one section of the table. The place in the lists decides where a row
    // stands, while the code decides its title and screen, so codes 4 to 6 stand above 1 to 3.
    EXPECT_EQ(mine->dataList(), (QList<QStringList>{{"0"}, {"4", "5", "6"}, {"1", "2", "3"}}));
    // An empty title marks the balance card, which is not a KVMineCell and so skips the title
    // check. Rows {1, 1} and {2, 2} are left out because they open an alert and a call instead of
    // pushing a screen; the next test taps them.
    struct Case {
        IndexPath path;
        QString title;
        std::function<bool(ViewController *)> opened;
    } cases[] = {
        {{0, 0}, {}, [](ViewController *c) { return qobject_cast<KVChargeAmountController *>(c) != nullptr; }},
        {{1, 0}, "充值明细", [](ViewController *c) { return qobject_cast<KVChargeRecordController *>(c) != nullptr; }},
        {{1, 2}, "投诉明细", [](ViewController *c) { return qobject_cast<KVComplaintListController *>(c) != nullptr; }},
        {{2, 0}, "关于我们", [](ViewController *c) { return qobject_cast<KVAboutController *>(c) != nullptr; }},
        {{2, 1}, "隐私政策", [](ViewController *c) { return qobject_cast<KVPrivacyPolicyController *>(c) != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Fetched inside the loop, since the refresh in popToMine redraws the table and a cell
        // kept from the pass before could stand for another row.
        TableViewCell *cell = mine->tableView()->cellForRowAtIndexPath(c.path);
        ASSERT_NE(cell, nullptr);
        if (!c.title.isEmpty()) {
            // The static cast holds only because each case with a title lies in section 1 or 2,
            // where the rows are KVMineCells.
            EXPECT_EQ(static_cast<KVMineCell *>(cell)->titleLabel()->text(), c.title);
        }
        testsupport::tap(cell, QPointF(30, 30));
        ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
        EXPECT_TRUE(c.opened(nav->topViewController()));
        // Going back to one controller matters for the next pass too: its wait for two would
        // otherwise be met before its tap had opened anything.
        popToMine();
    }
    // The balance card's own button opens recharge too.
    testsupport::tap(amountCell()->chargeBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    EXPECT_NE(qobject_cast<KVChargeAmountController *>(nav->topViewController()), nullptr);
    popToMine();

    // The header opens personal information.
    testsupport::tap(mine->headerView()->tapView());
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    // The screen stays pushed here, as nothing after this needs the mine screen back on top.
    EXPECT_NE(qobject_cast<KVUserInfoSetController *>(nav->topViewController()), nullptr);
}

TEST_F(MineScreen, ContactDialsTheServiceNumberAndTheFeeRowShowsTheServersText)
{
    // The handler set by the fixture accepts every URL, so this first tap only leaves its URL in
    // openedURLs and no prompt has to be answered.
    testsupport::tap(rowCell(2, 2), QPointF(30, 30));
    ASSERT_FALSE(Application::shared().openedURLs().isEmpty());
    EXPECT_EQ(Application::shared().openedURLs().last().toString(), "telprompt:" + mine->customerServiceTel());
    // On the desktop the number is offered as the phone offers it, before any call, and the
    // call goes to the desktop's telephone application.
    Application::shared().setOpenURLHandler({});
    // Lives to the end of the test, so the desktop entry and its tel handler are in place for both
    // the tap and the launch that is waited for.
    testsupport::TemporaryDesktop desktop;
    desktop.addApplication(QStringLiteral("org.example.Phone.desktop"), QStringLiteral("%u"), {QStringLiteral("tel")});
    desktop.registerHandler(QStringLiteral("tel"), QStringLiteral("org.example.Phone.desktop"));
    testsupport::tap(rowCell(2, 2), QPointF(30, 30));
    // The prompt is presented over whatever is already up, so the loop follows the chain of
    // presented controllers from the root to the last one.
    platform::ViewController *top = platform::Window::keyWindow()->rootViewController();
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    auto *prompt = qobject_cast<platform::AlertController *>(top);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title(), "呼叫 " + mine->customerServiceTel() + "?");
    ASSERT_EQ(prompt->actions().size(), 2);
    // The second of the two actions places the call; nothing is launched before it is tapped.
    prompt->tapAction(prompt->actions()[1]);
    // The scheme changes on the way: the app opens telprompt: with the number, and the telephone
    // application receives tel: with the same number.
    EXPECT_EQ(desktop.waitForLaunch(QStringLiteral("org.example.Phone.desktop")),
              QStringList{"tel:" + mine->customerServiceTel()});
    testsupport::drainEvents();
    // Puts the accepting handler back, so that a URL opened in the rest of the test stays away
    // from the desktop.
    Application::shared().setOpenURLHandler([](const QUrl &) { return true; });

    testsupport::tap(rowCell(1, 1), QPointF(30, 30));
    // feeAlert() is null until the alert is up, hence the null test ahead of isVisible().
    ASSERT_TRUE(testsupport::waitUntil([&] { return mine->feeAlert() && mine->feeAlert()->isVisible(); }, kMineWaitMs));
    const QString fee = KVAccountManager::currentAccount()->feeDescription;
    // Guards the search below: with an empty text, a blank label in the alert would count as a
    // match.
    ASSERT_FALSE(fee.isEmpty());
    // Looks through all labels of the alert, so the check does not depend on where in its view the
    // text stands.
    bool shown = false;
    for (Label *label : mine->feeAlert()->view()->findChildren<Label *>())
        shown = shown || label->text() == fee;
    EXPECT_TRUE(shown);
    Button *done = buttonTitled(mine->feeAlert()->view(), QStringLiteral("我知道了"));
    ASSERT_NE(done, nullptr);
    testsupport::tap(done);
    // Both must hold: the screen has let go of its alert, and nothing is left presented over the
    // window.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !mine->feeAlert() && !presented(); }, kMineWaitMs));
}

TEST_F(MineScreen, CardCornersFollowTheRowsPlaceAlsoInReusedCells)
{
    // Codes 1 and 4 open their sections and 3 and 6 close them. The order takes the one cell from
    // Top to None and on to Bottom, so a mask left over from the place before would show up.
    struct Case {
        qint64 code;
        KVMineRowCorners corners;
    } cases[] = {{1, KVMineRowCorners::Top}, {4, KVMineRowCorners::Top}, {2, KVMineRowCorners::None},
                 {5, KVMineRowCorners::None}, {3, KVMineRowCorners::Bottom}, {6, KVMineRowCorners::Bottom}};
    // One cell goes through every place in turn, as reuse does: a middle row drops the mask.
    KVMineCell cell;
    cell.resize(335, 66);
    // The mask is checked against the screen's width less 40 and not against the cell's own: a
    // screen 375 wide gives 335, with 334 as the last column.
    const double w = Device::current().screen().size.width() - 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        cell.configCell(c.code, KVLocalizedHelper::shared());
        EXPECT_EQ(cell.corners(), c.corners);
        const QRegion mask = cell.mask();
        // In Qt an empty region means that no mask is set, so the widget is drawn whole. The pixel
        // checks below would all fail on it, hence the continue.
        if (c.corners == KVMineRowCorners::None) {
            EXPECT_TRUE(mask.isEmpty());
            continue;
        }
        // One flag serves both shapes. For Top, pixel (0, 0) must be out of the mask and (0, 65)
        // in it; for Bottom it is the other way round. Row 65 is the last of the 66.
        const bool top = c.corners == KVMineRowCorners::Top;
        // A rounded corner leaves its very corner pixel out; a square one keeps it.
        EXPECT_EQ(mask.contains(QPoint(0, 0)), !top);
        EXPECT_EQ(mask.contains(QPoint(int(w) - 1, 0)), !top);
        EXPECT_EQ(mask.contains(QPoint(0, 65)), top);
        EXPECT_EQ(mask.contains(QPoint(int(w) - 1, 65)), top);
        EXPECT_TRUE(mask.contains(QPoint(int(w) / 2, 33)));
    }
    // A code without a menu row leaves the cell as it was.
    cell.configCell(3, KVLocalizedHelper::shared());
    // Code 3 just before gives the cell a known state, Bottom corners and the contact title, which
    // code 9 must not touch.
    cell.configCell(9, KVLocalizedHelper::shared());
    EXPECT_EQ(cell.corners(), KVMineRowCorners::Bottom);
    EXPECT_EQ(cell.titleLabel()->text(), QStringLiteral("联系我们"));

    // On screen the cards' edge rows are masked and the middle ones are not.
    EXPECT_EQ(amountCell()->mask().contains(QPoint(0, 0)), false);
    EXPECT_EQ(rowCell(1, 0)->corners(), KVMineRowCorners::Top);
    EXPECT_EQ(rowCell(1, 1)->corners(), KVMineRowCorners::None);
    EXPECT_EQ(rowCell(2, 2)->corners(), KVMineRowCorners::Bottom);
}

TEST_F(MineScreen, EveryAppearanceRefreshesFromTheServer)
{
    // Taken before the push, so that the checks below can tell a refresh on leaving from one on
    // coming back.
    const int before = userInfoRequests();
    // 99900 cents are whole yuan, so the card must read 999 with no decimals. Only the server
    // knows this balance until the next refresh.
    setServerProfile(QStringLiteral("小红"), 2, 99900);
    nav->pushViewController(new KVChargeAmountController(KVApp::shared().screenLinks(), KVApp::shared().chargeLinks()),
                            false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    // Covering the mine screen asks for nothing; the request belongs to the appearance after the
    // pop.
    EXPECT_EQ(userInfoRequests(), before);
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return amountCell() && amountCell()->titleLabel()->text() == "余额：999元"; }, kMineWaitMs));
    EXPECT_EQ(userInfoRequests(), before + 1);

    // A failed refresh still redraws from the account the manager holds.
    server->registerMethod(lumora::wire::method::kGetUserInfo,
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::error(1001, "busy"); });
    // Changes a copy and hands that to the manager, leaving the account object that others may
    // hold as it was. The server still has the old nickname, so the new one can reach the header
    // only from the manager's account.
    auto account = std::make_shared<KVAccount>(*KVAccountManager::currentAccount());
    account->nickname = QStringLiteral("本地");
    KVAccountManager::sharedManager().setAccount(account);
    nav->pushViewController(new KVChargeAmountController(KVApp::shared().screenLinks(), KVApp::shared().chargeLinks()),
                            false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(testsupport::waitUntil([&] { return nameShown() == QStringLiteral("本地"); }, kMineWaitMs));
    // The refused request counts as well: one for the first return and one for this.
    EXPECT_TRUE(testsupport::waitUntil([&] { return userInfoRequests() == before + 2; }, kMineWaitMs));
}

TEST_F(MineScreen, LanguageSwitchRedrawsAtOnceWithOneNotificationAndLaterRequestsCarryIt)
{
    KVLanguageTagView *tags = mine->languageTagView();
    EXPECT_TRUE(tags->chinaBtn()->isSelected());
    int notifications = 0;
    // Declared after the counter that the observer captures by reference, so it is destroyed
    // before the counter.
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(KVLocalizedChangedNotification), [&](const Notification &) { ++notifications; }, &owner);

    // The selected language again does nothing.
    testsupport::tap(tags->chinaBtn());
    EXPECT_EQ(notifications, 0);

    const int before = userInfoRequests();
    testsupport::tap(tags->englishBtn());
    // Read right after the tap with no wait in between: the notification and the redraw checked
    // below have to happen within the tap itself.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(tags->englishBtn()->isSelected());
    EXPECT_FALSE(tags->chinaBtn()->isSelected());
    EXPECT_EQ(rowCell(1, 0)->titleLabel()->text(), QStringLiteral("Payment records"));
    EXPECT_EQ(amountCell()->chargeBtn()->currentTitle(), KVLocalizedString("充值"));
    EXPECT_EQ(amountCell()->titleLabel()->text(), QStringLiteral("Balance: 12.5 CNY"));
    // The refresh that follows carries the new language.
    ASSERT_TRUE(testsupport::waitUntil([&] { return userInfoRequests() == before + 1; }, kMineWaitMs));
    // The language travels as a string in the request body: "1" after the switch to English, "2"
    // after the one to Thai.
    EXPECT_EQ(bodiesOf(lumora::wire::method::kGetUserInfo).last().value("app_localized").toString(), QStringLiteral("1"));

    testsupport::tap(tags->thaiBtn());
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(rowCell(2, 2)->titleLabel()->text(), KVLocalizedString("联系我们"));
    // The line above would also hold if the lookup gave back its Chinese key, so this one makes
    // sure that the text really changed.
    EXPECT_NE(rowCell(2, 2)->titleLabel()->text(), QStringLiteral("联系我们"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return userInfoRequests() == before + 2; }, kMineWaitMs));
    EXPECT_EQ(bodiesOf(lumora::wire::method::kGetUserInfo).last().value("app_localized").toString(), QStringLiteral("2"));
    // Back to the language that was selected when the test began.
    testsupport::tap(tags->chinaBtn());
}

TEST_F(MineScreen, TheSwitchHidesOnceTheContentMovesUp)
{
    TableView *table = mine->tableView();
    // The resting offset is read from the table instead of taken as 0, and the other positions are
    // measured from it.
    const double rest = table->contentOffset().y();
    // An offset 20 beyond rest means the content has moved up, and the switch hides. At rest, or
    // 30 below it as when the list is pulled down, it stays visible.
    table->setContentOffset(QPointF(0, rest + 20));
    EXPECT_FALSE(mine->languageTagView()->isVisible());
    table->setContentOffset(QPointF(0, rest));
    EXPECT_TRUE(mine->languageTagView()->isVisible());
    table->setContentOffset(QPointF(0, rest - 30));
    EXPECT_TRUE(mine->languageTagView()->isVisible());
}

} // namespace

// The screen pushed over another one (not a tab's root) shows the account and pops again.
TEST_F(MineScreen, PushedOverAnotherScreenItShowsAndPops)
{
    auto *second = new KVMineController(KVAppComposition::screenLinks(), KVApp::shared().chargeLinks());
    nav->pushViewController(second, false);
    // Until its view is loaded the pushed screen may have no header, so each part of the condition
    // guards the next.
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->isViewLoaded() && second->headerView() &&
                                                    second->headerView()->nameLabel()->text() == QStringLiteral("小红"); },
                                       kMineWaitMs));
    settle();
    EXPECT_TRUE(second->view()->isVisible());
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }, kMineWaitMs));
    // The pop makes the first screen appear again and refresh, so its name is read only once that
    // reply has been drawn.
    settle();
    EXPECT_EQ(nameShown(), QStringLiteral("小红"));

    // Popped (and gone) before its refresh is answered: the answer finds no screen.
    auto *third = new KVMineController(KVAppComposition::screenLinks(), KVApp::shared().chargeLinks());
    nav->pushViewController(third, false);
    // Popped directly after the push, with no event loop run in between, so a reply can only
    // arrive once the screen has left the stack.
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
    // Waits until nothing is pending any more. Getting past this point with one controller left is
    // the result being tested.
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1);
}
