// What a sign-out leaves for the next sign-in, in the launched app against the in-process
// server: the screens and rows of the account that left go with it, whichever way it left, and
// the read receipts it could not send go out at its own next sign-in, once.
#include "KVApp.h"
#include "ShellFixture.h"
#include "../Pipeline/StepWhileNoRequestWaits.h"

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
#include <platform/ui/RefreshControl.h>

#include <ConfigApi.h>

#include <QPointer>

#include <algorithm>
#include <atomic>

using testsupport::waitUntil;

namespace {

// The interpreter's name the account's call list gives, and its row as drawn (in Chinese).
QString nameOf(qint64 user) { return QStringLiteral("call of %1").arg(user); }
// The nickname goes inside the drawn text: for user 7, nameOf gives "call of 7" and the row reads
// "与call of 7通话". A row compared with rowOf therefore shows whose list is on screen.
QString rowOf(qint64 user) { return QStringLiteral("与%1通话").arg(nameOf(user)); }

// Carries just the chat, the message id and the read mark; the other fields keep their defaults.
KVMessageItemPtr readMessage(qint64 chatId, qint64 msgid)
{
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->msgid = msgid;
    m->isRead = true;
    return m;
}

} // namespace

// The fixture makes ownership visible: the server answers a call list with the uid that asked, so
// the text of a drawn row tells which account's session fetched it. Tests that loop call TearDown
// and SetUp between rounds, so SetUp has to stand being run more than once on one fixture object.
class SignOutTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Each account's call list names whose it is.
        server->registerMethod(QString::fromLatin1(lumora::wire::method::kGetCallRecordList), [](const lumora::ServerRequest &r) {
            // The uid is the one the server holds for this request, not one the test passes in. A
            // request from uid 12 gets a single record with id "12" and nickname "call of 12".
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
        // qobject_cast passes null through, so nothing presented gives null here, and so does a
        // presented navigation controller with a different page on top.
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
        return nav ? qobject_cast<KVLoginAccountController *>(nav->topViewController()) : nullptr;
    }

    // The names on the home list's rows, as drawn.
    QStringList homeRows() const
    {
        // The table is laid out before its cells are read, so the result reflects the current
        // data. A row without a cell of the expected class adds a text of its own instead of being
        // skipped, which keeps the count right and makes a failed comparison readable.
        QStringList out;
        platform::TableView *table = home()->listTableView();
        table->layoutIfNeeded();
        for (qint64 row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto *cell = qobject_cast<KVHomePageListCell *>(table->cellForRowAtIndexPath({0, row}));
            out << (cell ? cell->nameLabel()->text() : QStringLiteral("(row %1 not drawn)").arg(row));
        }
        return out;
    }

    // The type of the placeholder over the home list, or -1 when there is no container, it is
    // hidden, or it holds some other view. Checking visibility matters: a hidden container can
    // still hold a view.
    qint64 homePlaceholder() const
    {
        YFPlaceholderContainer *container = yf_placeholderContainer(home()->listTableView());
        auto *view = container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
        return view ? view->type() : -1;
    }

    // The index is a log size noted earlier, so the result is what arrived after that moment. If
    // nothing has arrived since, the list is empty.
    QList<testsupport::CapturedRequest> requestsFrom(qsizetype index) const { return server->requestLog().mid(index); }

    // `user` signs in on the sign-in screen on show, with a new session; `tick` runs while it waits.
    void signInOnTheScreen(qint32 user, const QString &nickname, const std::function<void()> &tick = {})
    {
        // Both replies are set before the button is tapped, since the answer to the tap must
        // already name this user and session. The profile gets the same nickname, so whatever the
        // app shows after sign-in can be told apart by account.
        const QString session = server->createSession(user);
        userInfo.set(lumora::ServerReply::ok(userProfile(user, nickname)));
        signInReply->set(lumora::ServerReply::ok(QJsonObject{{"user_id", user}, {"session_id", session}, {"nickname", nickname}}));
        // An alert over it is closed first, as a person does.
        for (platform::AlertController *alert : alerts())
            alert->tapAction(alert->actions().first());
        // A fatal assertion here leaves this helper only; the test that called it goes on with its
        // next statement.
        ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }));
        KVLoginAccountController *login = signInScreen();
        ASSERT_NE(login, nullptr);
        login->loginBtnClicked();
        // Three things must hold together: the screen is gone, the app has the new uid, and the
        // server counts the user as signed in. The tick runs before each check, and the test for
        // an empty function is needed because calling an empty std::function throws.
        ASSERT_TRUE(waitUntil([&] {
            if (tick)
                tick();
            return !signInScreen() && KVAccountManager::currentUid() == user && server->isSignedIn(user);
        }));
    }

    // Built with the fixture object, hence before the first SetUp, and shared with the server's
    // handler. A repeated SetUp registers the same object again. Until signInOnTheScreen fills it,
    // the reply carries no user or session.
    std::shared_ptr<ScriptedReply> signInReply = std::make_shared<ScriptedReply>(lumora::ServerReply::ok());
};

// Each round launches with one account, opens pages on both tabs, ends the account by one road,
// then signs a second one in. The checks fall into two halves, split by marks in the request log:
// what is left on screen and asked for after the sign-out, and what the second account sees and
// sends.
TEST_F(SignOutTest, EverySignOutClosesTheAccountsScreensAndTheNextAccountSeesAndSendsOnlyItsOwn)
{
    struct Road {
        const char *name;
        std::function<void()> signOut;
    };
    using State = lumora::LumoraServer::ForcedState;
    // The lambdas read uid when they are called, not when the list is built, so a road acts on the
    // account of the round in progress.
    const QList<Road> roads{
        {"the user's own sign-out", [] { KVIMClientManager::shared().logout(); }},
        {"used on another device", [this] { server->forceState(uid, State::Kick); }},
        {"the app too old", [this] { server->forceState(uid, State::AppTooOld); }},
        {"a request refused for the session",
         [this] {
             // A method made up for this road, whose one answer is the invalid-session code. The
             // test does nothing with that answer itself, so the sign-out has to follow from the
             // app's own handling of the code.
             server->registerMethod("t.refused", [](const lumora::ServerRequest &) {
                 return lumora::ServerReply::error(lumora::kCodeSessionInvalid, "refused");
             });
             KVUdpNetwork::shared().reqWithInterface("t.refused", {}, nullptr);
         }},
    };
    // Numbers the screenshots across rounds: signed_out_0 for the first road up to signed_out_3
    // for the fourth.
    int shot = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        const qint32 first = uid;
        // Kept so that the cookies sent after the second sign-in can be searched for it.
        const QString firstSession = storeSignedInAccount();
        launch();
        ASSERT_TRUE(waitUntil([&] { return server->isSignedIn(first); }));
        // The first account's row has to be on screen before the sign-out, or the later check for
        // an empty list would pass without proving anything.
        ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(first)}; })) << qPrintable(homeRows().join(", "));

        // Screens of the first account open on both tabs: its interpreter's page on the home
        // tab; on the mine tab, a page pushed and another presented over it.
        home()->didSelectRowAtIndexPath(home()->listTableView(), {0, 0});
        // QPointer turns null when its object is destroyed. That is how the test later tells a
        // page that was deleted from one merely taken off the stack.
        QPointer<platform::ViewController> interpreterPage = tab(0)->topViewController();
        ASSERT_TRUE(qobject_cast<KVTranslaterInfoController *>(interpreterPage));
        tabBar()->setSelectedIndex(1);
        auto *mine = qobject_cast<KVMineController *>(tab(1)->topViewController());
        ASSERT_NE(mine, nullptr);
        // The name must have been shown once for the later check, that it is no longer there, to
        // mean something.
        ASSERT_TRUE(waitUntil([&] { return mine->headerView()->nameLabel()->text() == QStringLiteral("小明"); }));
        QPointer<platform::ViewController> pushedPage = new KVWebViewController(KVApp::shared().screenLinks());
        tab(1)->pushViewController(pushedPage, false);
        QPointer<platform::ViewController> presentedPage =
            new KVNavigationController(new KVWebViewController(KVApp::shared().screenLinks()));
        tab(1)->topViewController()->presentViewController(presentedPage, false);
        ASSERT_TRUE(waitUntil([&] { return tabBar()->presentedViewController() == presentedPage; }));
        // With the first account's own requests all answered, the log size taken next separates
        // them from whatever the sign-out causes.
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        const qsizetype beforeSignOut = server->requestLog().size();

        road.signOut();
        ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
        // First the replies still due come in, then the queued events run. A late reply that would
        // refill the list or reopen a page has then had its chance before the checks.
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();

        EXPECT_EQ(KVAccountManager::currentUid(), 0);
        EXPECT_EQ(tabBar()->selectedIndex(), 0);
        EXPECT_EQ(tab(0)->viewControllers(), QList<platform::ViewController *>{home()}) << "the home tab back at its root";
        EXPECT_EQ(tab(1)->viewControllers(), QList<platform::ViewController *>{mine}) << "the mine tab back at its root";
        // This waits rather than checks once, because a page may be deleted a few events after it
        // leaves the stack.
        EXPECT_TRUE(waitUntil([&] { return !interpreterPage && !pushedPage && !presentedPage; }))
            << "the first account's pages are gone: " << bool(interpreterPage) << bool(pushedPage) << bool(presentedPage);
        EXPECT_EQ(homeRows(), QStringList()) << "the home list is emptied";
        EXPECT_EQ(homePlaceholder(), KVPlaceholderViewTypeNoCallRecord);
        testsupport::screenshot(delegate->window(), QStringLiteral("signed_out_%1").arg(shot++));
        for (const auto &r : requestsFrom(beforeSignOut))
            EXPECT_NE(r.method, QLatin1String(lumora::wire::method::kGetCallRecordList)) << "a list asked for once the account left";
        // A second mark, taken after the sign-out has settled: traffic of the sign-out itself may
        // rightly carry the first session and must stay out of the cookie check below.
        const qsizetype beforeSignIn = server->requestLog().size();

        const qint32 second = nextUid();
        signInOnTheScreen(second, QStringLiteral("小红"));
        ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(second)}; })) << qPrintable(homeRows().join(", "));
        EXPECT_EQ(tab(0)->viewControllers().size(), 1);
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();
        // Same comparison as the wait above, repeated after everything pending has been handled:
        // the wait ends at the first match and would miss rows replaced afterwards.
        EXPECT_EQ(homeRows(), QStringList{rowOf(second)}) << "no late reply brought the first account's rows";
        // The mine tab, at its root, shows nothing of the first account while its refresh is
        // on its way, and the second account once it is back.
        server->holdReplies(true);
        testsupport::tap(tabBar()->tabBar(), tabBar()->tabBar()->itemFrame(1).center());
        EXPECT_EQ(tabBar()->selectedIndex(), 1);
        EXPECT_EQ(tab(1)->viewControllers(), QList<platform::ViewController *>{mine});
        // Only the old name is ruled out. What the header shows while the reply is held is left
        // open.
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
        // Guards the loop's uid check, which would pass on an empty set. More than one list
        // request is allowed.
        EXPECT_GE(lists, 1);

        // The test framework runs SetUp and TearDown once around the whole body, so each round
        // swaps in a fresh fixture itself. The SetUp after the last round pairs with the
        // framework's final TearDown.
        TearDown();
        SetUp();
    }
}

// Follows three receipts. 31 and 32 go out in one report that fails and are stored; 41 is still
// waiting for its report when the account signs out. After the next sign-in all three must be
// accepted, and a further sign-in must add nothing.
TEST_F(SignOutTest, ReadReceiptsKeptAtSignOutAreSentOnceAtTheAccountsNextSignIn)
{
    // Counts attempts, whether the server accepted them or not, so a failed report shows up here
    // too.
    const auto readRequests = [&] {
        QList<testsupport::CapturedRequest> out;
        for (const auto &r : server->requestLog())
            if (r.method == QLatin1String(lumora::wire::method::kMessageRead))
                out << r;
        return out;
    };
    // Sorted, so the comparison does not depend on the order or grouping in which the receipts
    // went out. This lambda drops no repeated id itself.
    const auto accepted = [&] {
        QList<qint64> ids = testsupport::chatReadMsgids(server->requestLog());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // A query that gives no result counts as no records kept.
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
    // Being signed in on the server is not enough: parser state "1" means the client is also
    // handling what the channel reports, while "0" is the stopped state.
    ASSERT_TRUE(waitUntil([&] {
        return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    testsupport::ManualClock clock;
    // The server fails the read reports until told otherwise.
    auto failing = std::make_shared<std::atomic<bool>>(true);
    // The script holds its own share of the flag, so the test can flip it later without
    // registering a new script. Returning nullopt leaves the reply to the server's normal
    // handling.
    server->faults().setReplyScript(QString::fromLatin1(lumora::wire::method::kMessageRead),
                                    [failing](const lumora::ServerRequest &) -> std::optional<QJsonObject> {
                                        if (failing->load())
                                            return lumora::ServerReply::error(500, QStringLiteral("busy")).envelope;
                                        return std::nullopt;
                                    });

    auto &marks = KVMessageReadManager::shared();
    // Both are marked before the clock moves, so they fall into one collection period and one
    // request, which the wait for a count of 1 confirms.
    marks.insertRecordForRead(readMessage(7, 31));
    marks.insertRecordForRead(readMessage(7, 32));
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return readRequests().size() == 1; }));
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(keptIds(), (QList<qint64>{31, 32})) << "the failed report is kept";
    // Another read is collected and the account signs out before its report is due.
    marks.insertRecordForRead(readMessage(8, 41));
    // The clock has not moved since 41 was marked, so its report cannot have come due yet.
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
    // Five seconds is well past the single second that was enough to send the first report, so a
    // collection timer left running would show up as a second request.
    clock.advance(5.0);
    testsupport::drainEvents();
    EXPECT_EQ(readRequests().size(), 1) << "nothing is reported for a signed-out account";

    // Cleared before the sign-in, so that the first attempt to resend can already succeed.
    failing->store(false);
    const qsizetype beforeSignIn = server->requestLog().size();
    // Waiting alone moves no timer under the manual clock, so the tick steps it in small amounts
    // while the sign-in is under way.
    signInOnTheScreen(uid, QStringLiteral("小明"), [&] { stepWhileNoRequestWaits(clock, 0.05); });
    ASSERT_TRUE(waitUntil([&] {
        stepWhileNoRequestWaits(clock, 0.1);
        return accepted() == QList<qint64>{31, 32, 41};
    })) << "accepted: " << accepted().size();
    // The server logs a report before the app has handled its reply, so the stored records may go
    // a little later than the ids are accepted.
    ASSERT_TRUE(waitUntil([&] { return keptIds().isEmpty(); }));

    // Once: nothing of them goes out again, now or at a later sign-in.
    clock.advance(5.0);
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    // A second full round of sign-out and sign-in, with time let pass afterwards: a receipt still
    // stored or still collected would be sent again here and lengthen the accepted list.
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
    signInOnTheScreen(uid, QStringLiteral("小明"), [&] { stepWhileNoRequestWaits(clock, 0.05); });
    clock.advance(5.0);
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(accepted(), (QList<qint64>{31, 32, 41}));
    // Covers both later sign-ins, since the mark was taken before the first of them.
    for (const auto &r : requestsFrom(beforeSignIn)) {
        if (r.method != QLatin1String(lumora::wire::method::kMessageRead))
            continue;
        EXPECT_EQ(r.uid, uid);
        EXPECT_FALSE(r.cookie.contains(firstSession)) << "sent under the ended session";
    }
}

// Runs two ways of failing against two forced sign-outs, four rounds in all. A failed sign-out
// must leave the account usable, and must not leave the app believing that the user is on the way
// out when the forced one comes.
TEST_F(SignOutTest, AfterTheUsersOwnSignOutFailsTheAccountWorksOnAndAForcedSignOutStillEndsIt)
{
    // The two functions are a pair: what the first does to the server the second undoes, because
    // the rest of the round needs a server that answers normally.
    struct Failure {
        const char *name;
        std::function<void()> before; // the server as the sign-out meets it
        std::function<void()> after;  // the server back as it was
    };
    const QList<Failure> failures{
        {"refused by the server", [this] { server->setRefuseLogouts(true); }, [this] { server->setRefuseLogouts(false); }},
        {"the server away",
         [this] {
             // The round goes on to sign out only after the client has seen the loss, so the
             // sign-out meets a channel known to be down and not one that still looks alive.
             server->stop();
             // The channel has noticed (its time-out stops the parser).
             ASSERT_TRUE(waitUntil([] { return KVMessageParserManager::shared().parserState() == QStringLiteral("0"); }));
         },
         [this] { ASSERT_TRUE(server->restart()) << qPrintable(server->error()); }},
    };
    struct Forced {
        const char *name;
        std::function<void()> cause;
    };
    const QList<Forced> roads{
        {"used on another device", [this] { server->forceState(uid, lumora::LumoraServer::ForcedState::Kick); }},
        {"a request refused for the session",
         [this] {
             server->registerMethod("t.refused", [](const lumora::ServerRequest &) {
                 return lumora::ServerReply::error(lumora::kCodeSessionInvalid, "refused");
             });
             KVUdpNetwork::shared().reqWithInterface("t.refused", {}, nullptr);
         }},
    };
    for (const Failure &failure : failures) {
        for (const Forced &forced : roads) {
            SCOPED_TRACE(std::string(failure.name) + ", then " + forced.name);
            ASSERT_TRUE(launchSignedIn());
            ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(uid)}; })) << qPrintable(homeRows().join(", "));
            // Counts the failure notices of this round. The observer writes to this variable by
            // reference, so it must be removed before the variable goes out of scope.
            int failed = 0;
            QObject listener;
            platform::NotificationCenter::defaultCenter().addObserver(
                KVUserDidUDPExistFailNotification, [&failed](const platform::Notification &) { ++failed; }, &listener);

            failure.before();
            KVIMClientManager::shared().logout();
            ASSERT_TRUE(waitUntil([&] { return failed == 1; }));
            // The server is put back only after the failure has been reported. Done earlier, the
            // sign-out could succeed and the round would test something else.
            failure.after();
            // The channel carries on signed in, its reports heard again.
            ASSERT_TRUE(waitUntil([&] {
                return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
            }));

            // The account stays: its list, pulled again, is asked for under its session and answered.
            EXPECT_EQ(KVAccountManager::currentUid(), uid);
            // Marked right before the pull, so the list fetched at launch is not counted and
            // exactly one request is expected.
            const qsizetype beforePull = server->requestLog().size();
            platform::RefreshHeader *header = home()->listTableView()->refreshHeader();
            header->beginRefreshing();
            // The header's action runs once it shows; the reply stops it.
            ASSERT_TRUE(waitUntil([&] { return !header->isRefreshing() && !home()->isListRequestInFlight(); }));
            ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
            testsupport::drainEvents();
            int lists = 0;
            for (const auto &r : requestsFrom(beforePull)) {
                if (r.method != QLatin1String(lumora::wire::method::kGetCallRecordList))
                    continue;
                ++lists;
                EXPECT_EQ(r.uid, uid);
                EXPECT_NE(r.code, lumora::kCodeSessionInvalid) << "refused for want of the session";
            }
            EXPECT_EQ(lists, 1);
            EXPECT_EQ(homeRows(), QStringList{rowOf(uid)});
            EXPECT_EQ(signInScreen(), nullptr);
            EXPECT_TRUE(alerts().isEmpty());

            forced.cause();
            // The alert is part of what is checked: it appears because this sign-out was not the
            // user's wish, although the user had asked to leave earlier in the round and failed.
            ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr && alerts().size() == 1; }));
            ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
            testsupport::drainEvents();
            EXPECT_EQ(alerts().first()->title(), QStringLiteral("您的账号已在其他设备登录"));
            EXPECT_EQ(KVAccountManager::currentUid(), 0);
            EXPECT_EQ(tabBar()->selectedIndex(), 0);
            EXPECT_EQ(homeRows(), QStringList()) << "the home list is emptied";
            EXPECT_EQ(homePlaceholder(), KVPlaceholderViewTypeNoCallRecord);

            // Done before TearDown, so a notice posted while the app is taken down does not reach
            // the counter.
            platform::NotificationCenter::defaultCenter().removeObservers(&listener);
            TearDown();
            SetUp();
        }
    }
}

// Two sign-outs overlap: the user's own is sent, a forced one ends the account, and then the
// server refuses the first. In the test above a refusal lets the account work on; here it arrives
// too late and must not bring the account back.
TEST_F(SignOutTest, AForcedSignOutWhileTheUsersOwnIsOnItsWayEndsTheAccountThoughTheServerThenRefusesIt)
{
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(uid)}; })) << qPrintable(homeRows().join(", "));
    int forcedNotes = 0;
    QObject listener;
    platform::NotificationCenter::defaultCenter().addObserver(
        KVUserDidExistForReqErrorNotification, [&forcedNotes](const platform::Notification &) { ++forcedNotes; }, &listener);
    // Set before the sign-out is sent, so that the answer to it is a refusal.
    server->setRefuseLogouts(true);

    KVIMClientManager::shared().logout();
    // The other device's sign-in reaches the tab bar before the sign-out's answer.
    platform::NotificationCenter::defaultCenter().post(KVUserDidExistForReqErrorNotification);
    ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
    EXPECT_EQ(KVAccountManager::currentUid(), 0);
    EXPECT_EQ(homeRows(), QStringList());
    EXPECT_EQ(homePlaceholder(), KVPlaceholderViewTypeNoCallRecord);

    // The refusal has come back: the server sent it, then a kick on the same channel, whose
    // report reaches the main thread after the refusal's.
    ASSERT_TRUE(waitUntil([&] { return server->refusedLogouts() == 1; }));
    server->forceState(uid, lumora::LumoraServer::ForcedState::Kick);
    // The first notice is the one posted by hand above, the second comes from the kick.
    ASSERT_TRUE(waitUntil([&] { return forcedNotes == 2; }));
    testsupport::drainEvents();
    server->setRefuseLogouts(false);
    EXPECT_TRUE(alerts().isEmpty()) << "the user asked to leave: no alert of another device";
    EXPECT_NE(signInScreen(), nullptr);
    EXPECT_EQ(KVAccountManager::currentUid(), 0);
    // Together these two checks rule out a half-restored state: no stored session, and a client
    // that does not mean to sign in again.
    EXPECT_TRUE(ConfigApi::settings().cookie.isEmpty()) << "the ended account's session is not put back";
    EXPECT_FALSE(KVIMClientManager::shared().wantsSignedIn());
    platform::NotificationCenter::defaultCenter().removeObservers(&listener);
}

// Reaches the signed-out state in three ways, then tries two things that could make the home tab
// fetch its list: a change of language and a pull to refresh. Neither may cause a request, a
// sign-in or an HTTP fetch.
TEST_F(SignOutTest, SignedOutTheHomeTabShowsNoRowsAndAsksTheServerNothing)
{
    struct Start {
        const char *name;
        std::function<void()> reach; // ends signed out, the sign-in screen up or not
    };
    const QList<Start> starts{
        {"never signed in", [this] { launch(); }},
        {"after the user's own sign-out",
         [this] {
             // Assertions in these lambdas end the lambda only. The check of the current uid after
             // the start catches a start that stopped while still signed in.
             ASSERT_TRUE(launchSignedIn());
             ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(uid)}; }));
             KVIMClientManager::shared().logout();
             ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr; }));
         }},
        {"after a forced sign-out",
         [this] {
             ASSERT_TRUE(launchSignedIn());
             ASSERT_TRUE(waitUntil([&] { return homeRows() == QStringList{rowOf(uid)}; }));
             server->forceState(uid, lumora::LumoraServer::ForcedState::Kick);
             ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr && alerts().size() == 1; }));
         }},
    };
    for (const Start &start : starts) {
        SCOPED_TRACE(start.name);
        start.reach();
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();
        ASSERT_EQ(KVAccountManager::currentUid(), 0);
        // Requests, sign-ins and HTTP fetches are logged separately, so each needs its own mark
        // for the loops below.
        const qsizetype before = server->requestLog().size();
        const qsizetype loginsBefore = server->loginLog().size();
        const qsizetype httpBefore = server->httpLog().requests().size();

        KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
        platform::RefreshHeader *header = home()->listTableView()->refreshHeader();
        ASSERT_TRUE(header);
        header->beginRefreshing();
        // What either could send has gone out by now and has been answered.
        testsupport::drainEvents();
        // The drain before this gives a request the chance to start; without it the count could be
        // zero simply because nothing had been sent yet. The drain after it lets the replies be
        // handled.
        ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        testsupport::drainEvents();

        for (const auto &r : requestsFrom(before))
            ADD_FAILURE() << "asked while signed out: " << qPrintable(r.method);
        for (const auto &l : server->loginLog().mid(loginsBefore))
            ADD_FAILURE() << "signed in while signed out: " << l.uid;
        for (const auto &h : server->httpLog().requests().mid(httpBefore))
            ADD_FAILURE() << "fetched while signed out: " << qPrintable(h.path);
        // With no request there is no reply to stop the header, so the refresh has to end by
        // itself.
        EXPECT_FALSE(header->isRefreshing());
        EXPECT_EQ(homeRows(), QStringList());
        EXPECT_EQ(homePlaceholder(), KVPlaceholderViewTypeNoCallRecord);
        EXPECT_FALSE(home()->isListRequestInFlight());

        // The language helper is shared by the whole process, and rowOf expects Chinese text, so
        // the language is put back before the next round launches.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        TearDown();
        SetUp();
    }
}
