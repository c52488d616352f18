// The mine tab inside the launched app: its balance, and a language switch that retitles the
// whole app at once and signs the user out through personal information.
#include "ShellFixture.h"

#include "KVHomePageController.h"
#include "KVLanguageTagView.h"
#include "KVMineAmountCell.h"
#include "KVMineCell.h"
#include "KVMineController.h"
#include "About/KVAboutController.h"
#include "KVAppSettings.h"
#include "KVWebViewController.h"
#include "UserInfo/KVUserInfoSetController.h"

#include <platform/Application.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/TabBar.h>

namespace {

// Real-socket round trips on a loaded machine: generous, never a timing claim.
constexpr int kLoadedBoundMs = 30000;

class MineTab : public ShellTest {
protected:
    // Launched signed in, on the mine tab once its appearance's refresh (the server's 25.50) has
    // been drawn: a redraw between press and release would take a row from under the finger.
    KVMineController *openMineTab()
    {
        if (!launchSignedIn())
            return nullptr;
        platform::TabBar *bar = tabBar()->tabBar();
        testsupport::tap(bar, bar->itemFrame(1).center());
        auto *mine = qobject_cast<KVMineController *>(tab(1)->topViewController());
        if (!mine)
            return nullptr;
        const bool drawn = testsupport::waitUntil(
            [&] { return amountText(mine) == QStringLiteral("余额：25.5元") && KVUdpNetwork::shared().pendingCount() == 0; },
            kLoadedBoundMs);
        testsupport::drainEvents();
        return drawn ? mine : nullptr;
    }
    static QString amountText(KVMineController *mine)
    {
        auto *cell = qobject_cast<KVMineAmountCell *>(mine->tableView()->cellForRowAtIndexPath(platform::IndexPath{0, 0}));
        return cell ? cell->titleLabel()->text() : QString();
    }
};

TEST_F(MineTab, MineTabShowsTheBalanceAndTheLanguageSwitchRetitlesTheApp)
{
    KVMineController *mine = openMineTab();
    ASSERT_NE(mine, nullptr);
    auto amount = [&] { return amountText(mine); };
    const QString homeTitle = tab(0)->tabBarItem()->title();
    EXPECT_EQ(homeTitle, KVLocalizedString("tab_index_home"));

    testsupport::tap(mine->languageTagView()->englishBtn());
    // At once, with no further turn of the event loop: tabs, the home page and the rows.
    EXPECT_EQ(tab(0)->tabBarItem()->title(), KVLocalizedString("tab_index_home"));
    EXPECT_NE(tab(0)->tabBarItem()->title(), homeTitle);
    EXPECT_EQ(tab(1)->tabBarItem()->title(), KVLocalizedString("tab_index_mine"));
    auto *home = qobject_cast<KVHomePageController *>(tab(0)->viewControllers().value(0));
    ASSERT_NE(home, nullptr);
    // The home page hides the bar and draws its own title.
    if (home->isViewLoaded() && home->navTitleLabel()) {
        EXPECT_EQ(home->navTitleLabel()->text(), KVLocalizedString("真人翻译"));
    }
    auto *row = qobject_cast<KVMineCell *>(mine->tableView()->cellForRowAtIndexPath(platform::IndexPath{1, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("Payment records"));
    EXPECT_EQ(amount(), QStringLiteral("Balance: 25.5 CNY"));
    testsupport::tap(mine->languageTagView()->chinaBtn());
    EXPECT_EQ(tab(0)->tabBarItem()->title(), homeTitle);
}

TEST_F(MineTab, TheLastRowScrollsClearOfTheTabBar)
{
    KVMineController *mine = openMineTab();
    ASSERT_NE(mine, nullptr);
    platform::TableView *table = mine->tableView();
    platform::TabBar *bar = tabBar()->tabBar();
    QWidget *window = delegate->window();
    // Scrolled to its end, the table shows all of "联系我们" above the tab bar.
    table->setContentOffset(table->maximumContentOffset());
    testsupport::drainEvents();
    const platform::IndexPath last{2, 2};
    auto *contact = qobject_cast<KVMineCell *>(table->cellForRowAtIndexPath(last));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->titleLabel()->text(), KVLocalizedString("联系我们"));
    const double rowBottom = contact->mapTo(window, QPoint(0, contact->height())).y();
    const double barTop = bar->mapTo(window, QPoint(0, 0)).y();
    EXPECT_LE(rowBottom, barTop);
    // Nothing of the table lies under the bar, whatever its offset.
    EXPECT_LE(table->mapTo(window, QPoint(0, table->height())).y(), barTop);
    EXPECT_TRUE(contact->isVisible());
    testsupport::screenshot(window, QStringLiteral("mine_tab_end"));
    // A finger on the row's lowest line reaches the row, not the bar: the service's number is
    // offered.
    QList<QUrl> opened;
    platform::Application::shared().setOpenURLHandler([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    testsupport::tap(contact, QPointF(contact->width() / 2, contact->height() - 2));
    platform::Application::shared().setOpenURLHandler({});
    EXPECT_EQ(opened, QList<QUrl>{QUrl("telprompt:" + mine->customerServiceTel())});
}

TEST_F(MineTab, SignOutFromPersonalInformationReturnsToTheHomeTab)
{
    KVMineController *mine = openMineTab();
    ASSERT_NE(mine, nullptr);
    testsupport::tap(mine->headerView()->tapView());
    ASSERT_TRUE(testsupport::waitUntil([&] { return tab(1)->viewControllers().size() == 2; }, kLoadedBoundMs));
    auto *info = qobject_cast<KVUserInfoSetController *>(tab(1)->topViewController());
    ASSERT_NE(info, nullptr);
    testsupport::tap(info->signOutButton());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !KVAccountManager::currentAccount() && !server->isSignedIn(uid); }, kLoadedBoundMs));
    EXPECT_TRUE(testsupport::waitUntil([&] { return tabBar()->selectedIndex() == 0; }, kLoadedBoundMs));
}

TEST_F(MineTab, AccountDeletionOpensTheConfiguredPageFromAbout)
{
    KVMineController *mine = openMineTab();
    ASSERT_NE(mine, nullptr);
    auto *aboutRow = qobject_cast<KVMineCell *>(mine->tableView()->cellForRowAtIndexPath(platform::IndexPath{2, 0}));
    ASSERT_NE(aboutRow, nullptr);
    EXPECT_EQ(aboutRow->titleLabel()->text(), QStringLiteral("关于我们"));
    testsupport::tap(aboutRow, QPointF(30, 30));
    ASSERT_TRUE(testsupport::waitUntil([&] { return tab(1)->viewControllers().size() == 2; }, kLoadedBoundMs));
    auto *about = qobject_cast<KVAboutController *>(tab(1)->topViewController());
    ASSERT_NE(about, nullptr);

    platform::TableViewCell *deletion = about->tableView()->cellForRowAtIndexPath(platform::IndexPath{0, 2});
    ASSERT_NE(deletion, nullptr);
    testsupport::tap(deletion);
    ASSERT_TRUE(testsupport::waitUntil([&] { return tab(1)->viewControllers().size() == 3; }, kLoadedBoundMs));
    auto *web = qobject_cast<KVWebViewController *>(tab(1)->topViewController());
    ASSERT_NE(web, nullptr);
    // The page of the settings file, not one built into the app.
    const QString configured = KVAppSettings::shared().accountDeletionUrl();
    ASSERT_FALSE(configured.isEmpty());
    EXPECT_EQ(web->url(), configured);
}

} // namespace
