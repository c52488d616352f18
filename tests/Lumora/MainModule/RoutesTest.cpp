// Routes and screen presentation on the launched app: the route resolver and its allow-list,
// the controllers on top, the chat opener, the sign-in gate and dialling.
#include "KVApp.h"
#include "../AppEntry/ShellFixture.h"
#include "KVAppComposition.h"

#include "KVContactListDBHelper.h"
#include "KVLoginAccountController.h"
#include "KVProgressHUD.h"
#include "KVWebViewController.h"
#include "QNMT_BaseChatController.h"

#include <TemporaryDesktop.h>
#include <TestSupport.h>

#include "InterfaceOrientationsConfig.h"

#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>

using testsupport::waitUntil;

namespace {

// What a route's completion was called with; none when it was not called.
struct RouteOutcome {
    // A count and not a flag, so a completion called twice shows as well as one never called. The
    // other fields keep the values of the last call.
    int calls = 0;
    bool ok = false;
    // Nothing in resolve takes ownership: a test that receives a controller and does not show it
    // deletes it.
    platform::ViewController *controller = nullptr;
};

// Runs one route and returns what its completion reported. The completion writes to a local
// variable, so this suits only routes that answer before the call returns.
RouteOutcome resolve(const QJsonValue &route)
{
    RouteOutcome outcome;
    const auto done = [&](bool ok, platform::ViewController *controller) {
        ++outcome.calls;
        outcome.ok = ok;
        outcome.controller = controller;
    };
    KVControllerPushHelper::getTargetControllerWithPushInfo(KVApp::shared().screenLinks(), route, done);
    return outcome;
}

// Q_OBJECT gives the class its own identity for qobject_cast, which the allow-list test relies on.
// As the class lives in a source file, the moc output is included at the end.
class ProbeScreen : public platform::ViewController {
    Q_OBJECT
};

KVContactItemPtr contact(qint64 groupId, qint64 contactId, const QString &name)
{
    auto c = std::make_shared<KVContactItem>();
    c->groupId = groupId;
    c->contactId = contactId;
    c->setNickname(name);
    return c;
}

// Gathers the texts of all the progress overlays below a view, at any depth, label first and
// details second. Empty texts are kept, so callers ask whether a text is contained and do not
// count.
QStringList toastsOn(QWidget *view)
{
    QStringList texts;
    for (platform::ProgressHUD *hud : view->findChildren<platform::ProgressHUD *>())
        if (hud->isVisible())
            texts << hud->label()->text() << hud->detailsLabel()->text();
    return texts;
}

} // namespace

TEST_F(ShellTest, FixedRoutesSwitchTabsOrOpenTheWebPage)
{
    ASSERT_TRUE(launchSignedIn());
    // tkm://index from the mine tab with a pushed screen: back to its root, home selected, no
    // completion.
    tabBar()->setSelectedIndex(1);
    // Pushed without animation, so the stack has two screens at once and a return to the root can
    // be seen as a size of 1.
    tab(1)->pushViewController(new KVWebViewController(KVApp::shared().screenLinks()), false);
    RouteOutcome index = resolve(QJsonObject{{"page", "tkm://index"}});
    // A tab route does its work by itself and has no controller to hand over, so the completion is
    // not called.
    EXPECT_EQ(index.calls, 0);
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    EXPECT_EQ(tab(1)->viewControllers().size(), 1);

    // The home tab is selected at this point, so index 1 afterwards is the route's doing.
    RouteOutcome list = resolve(QJsonObject{{"page", "tkm://recommend/list"}});
    EXPECT_EQ(list.calls, 0);
    EXPECT_EQ(tabBar()->selectedIndex(), 1);

    // "tkm://personal" asks for a tab the bar does not have: only the stack returns to its root.
    tab(1)->pushViewController(new KVWebViewController(KVApp::shared().screenLinks()), false);
    RouteOutcome personal = resolve(QJsonObject{{"page", "tkm://personal"}});
    EXPECT_EQ(personal.calls, 0);
    EXPECT_EQ(tabBar()->selectedIndex(), 1);
    EXPECT_EQ(tab(1)->viewControllers().size(), 1);

    RouteOutcome customers = resolve(QJsonObject{{"page", "tkm://customers"}});
    EXPECT_EQ(customers.calls, 0);

    RouteOutcome web = resolve(QJsonObject{{"page", "tkm://webview"}, {"key1", "https://lumora.example/a"}});
    ASSERT_EQ(web.calls, 1);
    EXPECT_TRUE(web.ok);
    auto *page = qobject_cast<KVWebViewController *>(web.controller);
    ASSERT_NE(page, nullptr);
    // The web route takes its address from key1 and only creates the page; showing it is left to
    // the caller.
    EXPECT_EQ(page->url(), "https://lumora.example/a");
    // The page was never put on a stack, so nothing else would delete it.
    delete page;
}

TEST_F(ShellTest, AScreenRouteCreatesOnlyWhatTheAllowListNames)
{
    ASSERT_TRUE(launchSignedIn());
    // Puts the class on the list under a name, together with the function that creates it. The
    // route finds it by this name alone.
    registerRouteScreen("ProbeScreen", [] { return new ProbeScreen; });
    RouteOutcome allowed = resolve(QJsonObject{{"page", "ProbeScreen"}, {"key1", "ignored"}});
    ASSERT_EQ(allowed.calls, 1);
    EXPECT_TRUE(allowed.ok);
    EXPECT_NE(qobject_cast<ProbeScreen *>(allowed.controller), nullptr);
    delete allowed.controller;

    // Class names of the app that are not on the list create nothing.
    for (const char *page : {"QNMT_BaseChatController", "KVLoginAccountController", "KVWebViewController",
                             "platform::ViewController", "NoSuchScreen"}) {
        SCOPED_TRACE(page);
        // A refusal answers once, with no and no controller. That differs from a malformed route,
        // which answers yes with no controller.
        RouteOutcome refused = resolve(QJsonObject{{"page", page}});
        EXPECT_EQ(refused.calls, 1);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.controller, nullptr);
    }
}

TEST_F(ShellTest, MalformedRoutesAnswerYesWithNothing)
{
    ASSERT_TRUE(launchSignedIn());
    struct Case {
        const char *name;
        QJsonValue route;
    };
    // The text and the array carry a valid address, but a route has to be a dictionary with a page
    // that is a text and not empty. All of these answer yes with a null controller, so a caller
    // must check the controller and not only the answer.
    const Case cases[] = {
        {"empty dictionary", QJsonObject{}},
        {"a text", "tkm://index"},
        {"an array", QJsonArray{"tkm://index"}},
        {"empty page", QJsonObject{{"page", ""}}},
        {"page not a text", QJsonObject{{"page", 1}}},
        {"no page", QJsonObject{{"key1", "x"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteOutcome outcome = resolve(c.route);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.controller, nullptr);
    }
    // A root that is not a tab bar: the same.
    delegate->window()->setRootViewController(new platform::ViewController);
    RouteOutcome noTabs = resolve(QJsonObject{{"page", "tkm://webview"}, {"key1", "https://x"}});
    EXPECT_EQ(noTabs.calls, 1);
    EXPECT_TRUE(noTabs.ok);
    EXPECT_EQ(noTabs.controller, nullptr);
    // The screen on display is found by way of the tab bar, so without one there is none.
    EXPECT_EQ(KVControllerPushHelper::getCurrentDisplayCtl(), nullptr);
}

TEST_F(ShellTest, TheControllersOnTopFollowTheTabsStacksAndPresentations)
{
    launch();
    EXPECT_EQ(KVControllerPushHelper::currentRootViewCtl(), tabBar());
    EXPECT_EQ(KVControllerPushHelper::getCurrentDisplayCtl(), tab(0)->topViewController());
    // With nothing presented both lookups give null, while the top displayed screen falls back to
    // the one on the selected tab's stack.
    EXPECT_EQ(KVControllerPushHelper::getTopPresentCtl(), nullptr);
    EXPECT_EQ(KVControllerPushHelper::getFirstPresentCtl(), nullptr);
    EXPECT_EQ(KVControllerPushHelper::getTopDisplayCtl(), tab(0)->topViewController());

    // The sign-in stack presented, and an alert over it.
    ASSERT_FALSE(KVControllerPushHelper::presentLoginController(KVApp::shared().screenLinks(), tabBar()));
    // The two lookups differ for a presented stack: this one gives the navigation controller
    // itself, the other the sign-in screen inside it.
    auto *signIn = qobject_cast<platform::NavigationController *>(KVControllerPushHelper::getTopPresentCtl());
    ASSERT_NE(signIn, nullptr);
    EXPECT_NE(qobject_cast<KVLoginAccountController *>(KVControllerPushHelper::getFirstPresentCtl()), nullptr);
    auto *alert = new platform::AlertController("t", "m", platform::AlertController::Style::Alert);
    // Presented from the sign-in screen, so the chain now runs from the tab bar over the stack to
    // the alert, and the lookups have to follow it to its end.
    signIn->topViewController()->presentViewController(alert, false);
    EXPECT_EQ(KVControllerPushHelper::getTopPresentCtl(), alert);
    EXPECT_EQ(KVControllerPushHelper::getTopDisplayCtl(), alert);
}

TEST_F(ShellTest, TheSignInGateLetsASignedInUserThroughAndPresentsTheSignInOtherwise)
{
    launch();
    const KVScreenLinks links = KVApp::shared().screenLinks();
    // Counts how often the gate calls its block: once for each time it presents the sign-in, and
    // not when it lets a signed-in user through.
    int blocks = 0;
    EXPECT_FALSE(KVControllerPushHelper::presentLoginController(links, tabBar(), [&] { ++blocks; }));
    EXPECT_EQ(blocks, 1);
    auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->modalPresentationStyle(), platform::ModalPresentationStyle::Custom);
    EXPECT_FALSE(kv_automaticallySetModalPresentationStyle(nav));
    // A second gate replaces the first sign-in screen.
    EXPECT_FALSE(KVControllerPushHelper::presentLoginController(links, tabBar(), [&] { ++blocks; }));
    EXPECT_EQ(blocks, 2);
    // Only the addresses are compared, since the first stack may already be deleted and must not
    // be followed.
    EXPECT_NE(tabBar()->presentedViewController(), nav);
    // Ends the first app before another is launched, and empties the server's logs so the second
    // launch starts with none of the first one's entries.
    delegate.reset();
    server->clearLogs();

    ASSERT_TRUE(launchSignedIn());
    EXPECT_TRUE(KVControllerPushHelper::presentLoginController(links, tabBar(), [&] { ++blocks; }));
    // Still 2: for a signed-in user the answer is yes, the block is not called and nothing is
    // presented.
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(tabBar()->presentedViewController(), nullptr);
}

TEST_F(ShellTest, AStackHoldsOneChatScreenWhichOpeningAnotherConversationReuses)
{
    ASSERT_TRUE(launchSignedIn());
    platform::NavigationController *nav = tab(0);
    const KVChatLinks links = KVApp::shared().chatLinks();
    // The last argument is the flag for replacing the top screen; false means an existing chat
    // screen on this stack is looked for first.
    QNMT_BaseChatController *chat =
        KVControllerPushHelper::chatViewCtlWithContactItem(links, contact(1001, 1, "甲"), nav, false);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->allowsSendVoice());
    EXPECT_EQ(chat->chatType(), 1);
    EXPECT_EQ(nav->topViewController(), chat);
    // Puts a screen above the chat, three in all, so reusing the chat has something to remove.
    nav->pushViewController(new KVWebViewController(KVApp::shared().screenLinks()), false);

    QNMT_BaseChatController *again =
        KVControllerPushHelper::chatViewCtlWithContactItem(links, contact(1002, 2, "乙"), nav, false);
    EXPECT_EQ(again, chat) << "the same screen";
    EXPECT_EQ(nav->topViewController(), chat) << "what lay above it is gone";
    EXPECT_EQ(chat->contactItem()->nickname(), "乙");
    // The root and the one chat screen; a second chat would have made the stack longer.
    EXPECT_EQ(nav->viewControllers().size(), 2);

    // With the flag, a new chat screen takes the place of the top screen.
    platform::NavigationController *mine = tab(1);
    // The root and a web page: replacing the page keeps the stack at two, while a plain push would
    // make it three.
    mine->pushViewController(new KVWebViewController(KVApp::shared().screenLinks()), false);
    QNMT_BaseChatController *replacing =
        KVControllerPushHelper::chatViewCtlWithContactItem(links, contact(1003, 3, "丙"), mine, true);
    // The stack is compared only once the change of screens has finished.
    ASSERT_TRUE(waitUntil([&] { return !mine->isTransitioning(); }));
    EXPECT_EQ(mine->viewControllers().size(), 2);
    EXPECT_EQ(mine->topViewController(), replacing);
}

TEST_F(ShellTest, TheCustomerServiceConversationUsesTheStoredContactOrTheSellerBlock)
{
    ASSERT_TRUE(launchSignedIn());
    // The group of the customer service conversation is worked out from the user's id, so the test
    // knows which stored contact to expect.
    const qint64 gid = lumora::MessageService::chatIdForVisitor(uid);
    // The seller block arrives some time after the sign-in, and the code below dereferences it.
    ASSERT_TRUE(waitUntil([] { return KVAccountManager::currentAccountSeller() != nullptr; }));
    // The refresh stored the contact: it is used as stored.
    ASSERT_TRUE(waitUntil([&] { return KVContactListDBHelper::selectContactWithGroupId(gid, 10000) != nullptr; }));
    auto stored = KVContactListDBHelper::selectContactWithGroupId(gid, 10000);
    // A contact made from the seller block is named 客服, so this other name tells the stored
    // contact from a made one.
    stored->setNickname("已存的客服");
    KVContactListDBHelper::insertOrReplaceContact(stored);
    const KVChatLinks links = KVApp::shared().chatLinks();
    QNMT_BaseChatController *chat = KVControllerPushHelper::chatViewCtlForCustomerWithNavCtl(links, tab(0), false);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->contactItem()->nickname(), "已存的客服");
    EXPECT_EQ(chat->contactItem()->groupId, gid);

    // Without a stored contact, one is made from the seller block.
    KVAccountManager::currentAccountSeller()->serviceGid = "777";
    // Opened on the other tab: the first stack already has a chat screen, which would be reused
    // there.
    QNMT_BaseChatController *built = KVControllerPushHelper::chatViewCtlForCustomerWithNavCtl(links, tab(1), false);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->contactItem()->groupId, 777);
    EXPECT_EQ(built->contactItem()->contactId, 10000);
    EXPECT_EQ(built->contactItem()->nickname(), "客服");
    EXPECT_EQ(built->contactItem()->phone, "4000000000");
}

TEST_F(ShellTest, DiallingTrimsTheNumberAndAnEmptyOneShowsAToast)
{
    launch();
    // The blanks at both ends go before the number is put into the address, which would otherwise
    // carry them.
    KVControllerPushHelper::displayCallWithTel(KVAppComposition::screenLinks(), "  4008001234 ");
    ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1);
    EXPECT_EQ(platform::Application::shared().openedURLs().first().toString(), "telprompt:4008001234");

    // Blanks alone are empty once trimmed and so count the same as a null text. Neither opens an
    // address, so the list stays at one entry.
    KVControllerPushHelper::displayCallWithTel(KVAppComposition::screenLinks(), "  ");
    KVControllerPushHelper::displayCallWithTel(KVAppComposition::screenLinks(), QString());
    EXPECT_EQ(platform::Application::shared().openedURLs().size(), 1);
    EXPECT_TRUE(toastsOn(platform::Window::keyWindow()).contains("电话号码异常，请重新登录后重试"));
}

TEST_F(ShellTest, DiallingAsksThenHandsTheNumberToTheDesktopsTelephoneApplication)
{
    launch();
    // None on this desktop: the prompt says so, and nothing can call.
    auto &application = platform::Application::shared();
    // The answer depends on whether the desktop has an application for telephone numbers; the same
    // question is put again below, after one is added.
    EXPECT_FALSE(application.canOpenURL(QUrl("telprompt:4008001234")));
    KVControllerPushHelper::displayCallWithTel(KVAppComposition::screenLinks(), "4008001234");
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }));
    // The last alert is the newest, and so the one this call raised.
    platform::AlertController *prompt = alerts().last();
    EXPECT_EQ(prompt->title(), "呼叫 4008001234?");
    EXPECT_EQ(prompt->message(), "这台电脑上没有可以拨打电话的应用。");
    // With nothing to call with, the prompt can only be closed.
    ASSERT_EQ(prompt->actions().size(), 1);
    prompt->tapAction(prompt->actions().first());
    // The first prompt has to be gone, or the next wait for an alert would be met by it.
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }));

    // A telephone application registered for "tel": "呼叫" hands it the number.
    testsupport::TemporaryDesktop desktop;
    const QString phone = QStringLiteral("org.example.Phone.desktop");
    // In a desktop entry %u stands for a single address, so the application is started with the
    // number's address as its only argument.
    desktop.addApplication(phone, QStringLiteral("%u"), {QStringLiteral("tel")});
    // Adding the application is followed by naming it the handler of the scheme, which is how the
    // desktop chooses what to open.
    desktop.registerHandler(QStringLiteral("tel"), phone);
    EXPECT_TRUE(application.canOpenURL(QUrl("telprompt:4008001234")));
    KVControllerPushHelper::displayCallWithTel(KVAppComposition::screenLinks(), " 4008001234 ");
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }));
    prompt = alerts().last();
    ASSERT_EQ(prompt->actions().size(), 2);
    EXPECT_TRUE(desktop.launchedWith(phone).isEmpty()) << "nothing is dialled before the user says so";
    EXPECT_EQ(prompt->actions()[1]->title(), "呼叫");
    prompt->tapAction(prompt->actions()[1]);
    // The prompt's own scheme is for the question only; the telephone application receives the
    // plain tel address.
    EXPECT_EQ(desktop.waitForLaunch(phone), QStringList{"tel:4008001234"});
}

TEST_F(ShellTest, AnIntermediateNumberFromTheServerIsDialled)
{
    ASSERT_TRUE(launchSignedIn());
    // Shared with the handler, which stays on the fixture's server once this test has ended.
    const auto callPhone = std::make_shared<ScriptedReply>(lumora::ServerReply::ok(QJsonObject{{"middleNumber", 17000001234LL}}));
    server->registerMethod("vhx.VirtualPhone.callPhone", [callPhone](const lumora::ServerRequest &) { return callPhone->get(); });
    QWidget *view = tab(0)->topViewController()->view();
    // The contact id travels as a JSON value and comes out in the request under connect_uid as the
    // same number.
    KVControllerPushHelper::reqForVirtualPhoneWithContactId(KVAppComposition::screenLinks(), QJsonValue(42), view);
    ASSERT_TRUE(waitUntil([] { return !platform::Application::shared().openedURLs().isEmpty(); }));
    EXPECT_EQ(platform::Application::shared().openedURLs().first().toString(), "telprompt:17000001234");
    const auto requests = server->requestLog();
    // Makes sure there is an entry before the last one is read.
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().method, "vhx.VirtualPhone.callPhone");
    EXPECT_EQ(requests.last().body.value("connect_uid"), 42);

    // The handler stays registered and only its answer changes, so the next call takes the refused
    // path.
    callPhone->set(lumora::ServerReply::error(3001, "该联系人无法拨打"));
    KVControllerPushHelper::reqForVirtualPhoneWithContactId(KVAppComposition::screenLinks(), QJsonValue(43), view);
    ASSERT_TRUE(waitUntil([&] { return toastsOn(view).contains("该联系人无法拨打"); }));
    // The entry is the one from the first call: a refusal shows the server's text and dials
    // nothing.
    EXPECT_EQ(platform::Application::shared().openedURLs().size(), 1);
}

TEST_F(ShellTest, TheMapAppsAreThoseThePlatformCanOpen)
{
    launch();
    // With no handler set, the first entry is there all the same: it does not depend on whether an
    // address can be opened.
    EXPECT_EQ(KVControllerPushHelper::checkHasOwnApp(KVAppComposition::screenLinks()), QStringList{"苹果地图"});
    // Accepts two schemes and refuses the rest, so exactly two names have to join the list, after
    // the fixed first one.
    platform::Application::shared().setCanOpenURLHandler(
        [](const QUrl &url) { return url.scheme() == "baidumap" || url.scheme() == "qqmap"; });
    // The parentheses keep the commas between the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(KVControllerPushHelper::checkHasOwnApp(KVAppComposition::screenLinks()), (QStringList{"苹果地图", "百度地图", "腾讯地图"}));
}

#include "RoutesTest.moc"
