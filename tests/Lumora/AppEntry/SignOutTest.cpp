// What a sign-out leaves for the next sign-in, in the launched app against the in-process
// server: the screens and rows of the account that left go with it, whichever way it left, and
// the read receipts it could not send go out at its own next sign-in, once.
#include "ShellFixture.h"

#include "KVHomePageController.h"
#include "KVHomePageListCell.h"
#include "KVLoginAccountController.h"
#include "KVMessageReadManager.h"
#include "KVMineController.h"
#include "KVPlaceholderView.h"
#include "KVReadRecordDBHelper.h"
#include "KVTranslaterInfoController.h"
#include "KVWebViewController.h"
#include "YFPlaceholderContainer.h"

#include <LumoraWire.h>
#include <StoredChat.h>
#include <TestSupport.h>

#include <platform/Clock.h>
#include <platform/ui/Label.h>

#include <QPointer>

#include <algorithm>
#include <atomic>

using testsupport::waitUntil;

namespace {

// The interpreter's name the account's call list gives, and its row as drawn (in Chinese).
QString nameOf(qint64 user) { return QStringLiteral("call of %1").arg(user); }
QString rowOf(qint64 user) { return QStringLiteral("与%1通话").arg(nameOf(user)); }

KVMessageItemPtr readMessage(qint64 chatId, qint64 msgid)
{
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->msgid = msgid;
    m->isRead = true;
    return m;
}

} // namespace

class SignOutTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Each account's call list names whose it is.
        server->registerMethod(QString::fromLatin1(lumora::wire::method::kGetCallRecordList), [](const lumora::ServerRequest &r) {
            return lumora::ServerReply::ok(QJsonObject{
                {"list", QJsonArray{QJsonObject{{"record_id", QString::number(r.uid)}, {"nickname", nameOf(r.uid)}}}}});
        });
        // The sign-in screen's request answers with the account the test names (shared: the
        // server outlives this fixture's members).
        server->registerMethod(
            QString::fromLatin1(lumora::wire::method::kMobileLogin),
            [reply = signInReply](const lumora::ServerRequest &) { return reply->get(); }, lumora::SessionRule::None);
    }

    KVHomePageController *home() const { return tabBar()->homePageCtl(); }

    // The sign-in screen the tab bar presents, or none.
    KVLoginAccountController *signInScreen() const
    {
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
        return nav ? qobject_cast<KVLoginAccountController *>(nav->topViewController()) : nullptr;
    }

    // The names on the home list's rows, as drawn.
    QStringList homeRows() const
    {
        QStringList out;
        platform::TableView *table = home()->listTableView();
        table->layoutIfNeeded();
        for (qint64 row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto *cell = qobject_cast<KVHomePageListCell *>(table->cellForRowAtIndexPath({0, row}));
            out << (cell ? cell->nameLabel()->text() : QStringLiteral("(row %1 not drawn)").arg(row));
        }
        return out;
    }

    qint64 homePlaceholder() const
    {
        YFPlaceholderContainer *container = yf_placeholderContainer(home()->listTableView());
        auto *view = container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
        return view ? view->type() : -1;
    }

    QList<testsupport::CapturedRequest> requestsFrom(qsizetype index) const { return server->requestLog().mid(index); }

    // `user` signs in on the sign-in screen on show, with a new session; `tick` runs while it waits.
    void signInOnTheScreen(qint32 user, const QString &nickname, const std::function<void()> &tick = {})
    {
        const QString session = server->createSession(user);
        userInfo.set(lumora::ServerReply::ok(userProfile(user, nickname)));
        signInReply->set(lumora::ServerReply::ok(QJsonObject{{"user_id", user}, {"session_id", session}, {"nickname", nickname}}));
        // An alert over it is closed first, as a person does.
        for (platform::AlertController *alert : alerts())
            alert->tapAction(alert->actions().first());
        ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }));
        KVLoginAccountController *login = signInScreen();
        ASSERT_NE(login, nullptr);
        login->loginBtnClicked();
        ASSERT_TRUE(waitUntil([&] {
            if (tick)
                tick();
            return !signInScreen() && KVAccountManager::currentUid() == user && server->isSignedIn(user);
        }));
    }

    std::shared_ptr<ScriptedReply> signInReply = std::make_shared<ScriptedReply>(lumora::ServerReply::ok());
};

TEST_F(SignOutTest, EverySignOutClosesTheAccountsScreensAndTheNextAccountSeesAndSendsOnlyItsOwn)
{
    struct Road {
        const char *name;
        std::function<void()> signOut;
    };
    using State = lumora::LumoraServer::ForcedState;
    const QList<Road> roads{
        {"the user's own sign-out", [] { KVIMClientManager::shared().logout(); }},
        {"used on another device", [this] { server->forceState(uid, State::Kick); }},
        {"the app too old", [this] { server->forceState(uid, State::AppTooOld); }},
        {"a request refused for the session",
         [this] {
             server->registerMethod("t.refused", [](const lumora::ServerRequest &) {
                 return lumora::ServerReply::error(lumora::kCodeSessionInvalid, "refused");
             });
             KVUdpNetwork::shared().reqWithInterface("t.refused", {}, nullptr);
         }},
    };
    int shot = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        const qint32 first = uid;
        const QString firstSession = storeSignedInAccount();
        launch();
        ASSERT_TRUE(waitUntil([&] { return server->isSignedIn(first); }));
        ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(first)}; })) << qPrintable(homeRows().join(", "));

        // Screens of the first account open on both tabs: its interpreter's page on the home
        // tab; on the mine tab, a page pushed and another presented over it.
        home()->didSelectRowAtIndexPath(home()->listTableView(), {0, 0});
        QPointer<platform::ViewController> interpreterPage = tab(0)->topViewController();
        ASSERT_TRUE(qobject_cast<KVTranslaterInfoController *>(interpreterPage));
        tabBar()->setSelectedIndex(1);
        auto *mine = qobject_cast<KVMineController *>(tab(1)->topViewController());
        ASSERT_NE(mine, nullptr);
        ASSERT_TRUE(waitUntil([&] { return mine->headerView()->nameLabel()->text() == QStringLiteral("小明"); }));
        QPointer<platform::ViewController> pushedPage = new KVWebViewController;
        tab(1)->pushViewController(pushedPage, false);
        QPointer<platform::ViewController> presentedPage = new KVNavigationController(new KVWebViewController);
        tab(1)->topViewController()->presentViewController(presentedPage, false);
        ASSERT_TRUE(waitUntil([&] { return tabBar()->presentedViewController() == presentedPage; }));
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        const qsizetype beforeSignOut = server->requestLog().size();

        road.signOut();
        ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();

        EXPECT_EQ(KVAccountManager::currentUid(), 0);
        EXPECT_EQ(tabBar()->selectedIndex(), 0);
        EXPECT_EQ(tab(0)->viewControllers(), QList<platform::ViewController *>{home()}) << "the home tab back at its root";
        EXPECT_EQ(tab(1)->viewControllers(), QList<platform::ViewController *>{mine}) << "the mine tab back at its root";
        EXPECT_TRUE(waitUntil([&] { return !interpreterPage && !pushedPage && !presentedPage; }))
            << "the first account's pages are gone: " << bool(interpreterPage) << bool(pushedPage) << bool(presentedPage);
        EXPECT_EQ(homeRows(), QStringList()) << "the home list is emptied";
        EXPECT_EQ(homePlaceholder(), KVPlaceholderViewTypeNoCallRecord);
        testsupport::screenshot(delegate->window(), QStringLiteral("signed_out_%1").arg(shot++));
        for (const auto &r : requestsFrom(beforeSignOut))
            EXPECT_NE(r.method, QLatin1String(lumora::wire::method::kGetCallRecordList)) << "a list asked for once the account left";
        const qsizetype beforeSignIn = server->requestLog().size();

        const qint32 second = nextUid();
        signInOnTheScreen(second, QStringLiteral("小红"));
        ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(second)}; })) << qPrintable(homeRows().join(", "));
        EXPECT_EQ(tab(0)->viewControllers().size(), 1);
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();
        EXPECT_EQ(homeRows(), QStringList{rowOf(second)}) << "no late reply brought the first account's rows";
        // The mine tab, at its root, shows nothing of the first account while its refresh is
        // on its way, and the second account once it is back.
        server->holdReplies(true);
        testsupport::tap(tabBar()->tabBar(), tabBar()->tabBar()->itemFrame(1).center());
        EXPECT_EQ(tabBar()->selectedIndex(), 1);
        EXPECT_EQ(tab(1)->viewControllers(), QList<platform::ViewController *>{mine});
        EXPECT_NE(mine->headerView()->nameLabel()->text(), QStringLiteral("小明"));
        server->holdReplies(false);
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();
        EXPECT_EQ(mine->headerView()->nameLabel()->text(), QStringLiteral("小红"));

        // What reached the server from the second sign-in on: the second account's, never
        // refused, nothing under the first's session.
        int lists = 0;
        for (const auto &r : requestsFrom(beforeSignIn)) {
            EXPECT_FALSE(r.cookie.contains(firstSession)) << qPrintable(r.method) << " went with the first account's session";
            EXPECT_NE(r.code, lumora::kCodeSessionInvalid) << qPrintable(r.method);
            if (r.method == QLatin1String(lumora::wire::method::kGetCallRecordList)) {
                ++lists;
                EXPECT_EQ(r.uid, second);
            }
        }
        EXPECT_GE(lists, 1);

        TearDown();
        SetUp();
    }
}

TEST_F(SignOutTest, ReadReceiptsKeptAtSignOutAreSentOnceAtTheAccountsNextSignIn)
{
    const auto readRequests = [&] {
        QList<testsupport::CapturedRequest> out;
        for (const auto &r : server->requestLog())
            if (r.method == QLatin1String(lumora::wire::method::kMessageRead))
                out << r;
        return out;
    };
    const auto accepted = [&] {
        QList<qint64> ids = testsupport::chatReadMsgids(server->requestLog());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const auto keptIds = [] {
        QList<qint64> ids;
        if (const auto records = KVReadRecordDBHelper::selectAllFailReadRecords())
            for (const auto &record : *records)
                ids << record->messageId;
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const QString firstSession = storeSignedInAccount();
    launch();
    ASSERT_TRUE(waitUntil([&] {
        return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    testsupport::ManualClock clock;
    // The server fails the read reports until told otherwise.
    auto failing = std::make_shared<std::atomic<bool>>(true);
    server->faults().setReplyScript(QString::fromLatin1(lumora::wire::method::kMessageRead),
                                    [failing](const lumora::ServerRequest &) -> std::optional<QJsonObject> {
                                        if (failing->load())
                                            return lumora::ServerReply::error(500, QStringLiteral("busy")).envelope;
                                        return std::nullopt;
                                    });

    auto &marks = KVMessageReadManager::shared();
    marks.insertRecordForRead(readMessage(7, 31));
    marks.insertRecordForRead(readMessage(7, 32));
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return readRequests().size() == 1; }));
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(keptIds(), (QList<qint64>{31, 32})) << "the failed report is kept";
    // Another read is collected and the account signs out before its report is due.
    marks.insertRecordForRead(readMessage(8, 41));
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
    clock.advance(5.0);
    testsupport::drainEvents();
    EXPECT_EQ(readRequests().size(), 1) << "nothing is reported for a signed-out account";

    failing->store(false);
    const qsizetype beforeSignIn = server->requestLog().size();
    signInOnTheScreen(uid, QStringLiteral("小明"), [&] { clock.advance(0.05); });
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.1);
        return accepted() == QList<qint64>{31, 32, 41};
    })) << "accepted: " << accepted().size();
    ASSERT_TRUE(waitUntil([&] { return keptIds().isEmpty(); }));

    // Once: nothing of them goes out again, now or at a later sign-in.
    clock.advance(5.0);
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
    signInOnTheScreen(uid, QStringLiteral("小明"), [&] { clock.advance(0.05); });
    clock.advance(5.0);
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(accepted(), (QList<qint64>{31, 32, 41}));
    for (const auto &r : requestsFrom(beforeSignIn)) {
        if (r.method != QLatin1String(lumora::wire::method::kMessageRead))
            continue;
        EXPECT_EQ(r.uid, uid);
        EXPECT_FALSE(r.cookie.contains(firstSession)) << "sent under the ended session";
    }
}
