// The home tab in the launched app: the tab bar's first page is the home page, and a launch
// with a stored account lists that account's calls at once.
#include "ShellFixture.h"

#include "KVHomePageController.h"

#include <LumoraWire.h>

TEST_F(ShellTest, AStoredAccountsCallsAreListedAtLaunch)
{
    // The list is asked for under the restored account's session (the method requires one).
    server->registerMethod(QString::fromLatin1(lumora::wire::method::kGetCallRecordList), [this](const lumora::ServerRequest &r) {
        return r.uid == uid ? lumora::ServerReply::ok(QJsonObject{
                                  {"list", QJsonArray{QJsonObject{{"record_id", "9"}, {"nickname", "王雅琳"}}}}})
                            : lumora::ServerReply::error(1001, QStringLiteral("wrong user"));
    });
    ASSERT_TRUE(launchSignedIn());
    KVHomePageController *home = tabBar()->homePageCtl();
    ASSERT_TRUE(home);
    EXPECT_EQ(tab(0)->viewControllers().value(0), home);
    ASSERT_TRUE(testsupport::waitUntil([&] { return home->dataList().has_value(); }));
    ASSERT_EQ(home->dataList()->size(), 1);
    EXPECT_EQ(home->dataList()->first()->nickname, "王雅琳");
    EXPECT_EQ(requestsOf(QString::fromLatin1(lumora::wire::method::kGetCallRecordList)), 1);
}
