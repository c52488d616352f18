/*
 * Runs the home page and its list of finished calls against an in-process server that holds the
 * users and their call records. A typical test adds records, opens the page, acts on it and waits
 * with settledList until the expected number of list requests is settled and the page has none in
 * flight. Holding replies back, registering prepared replies or standing the clock still lets a
 * test decide how a reply meets a sign-out, a refresh or a language change. Afterwards it reads
 * the rows, the next page number, the footer and the empty state, and compares the pages asked for
 * with the server's log.
 */
#include "../../Calls/SignedInFixture.h"

#include "KVBoundedRequest.h"
#include "KVHomePageController.h"
#include "KVHomePageListCell.h"
#include "KVNotificationNames.h"
#include "KVPlaceholderView.h"
#include "KVTranslaterInfoController.h"
#include "KVWebImageDownloader.h"
#include "PreLoading.h"
#include "YFPlaceholderContainer.h"

#include <CallService.h>
#include <ConfigApi.h>
#include <DemoSeed.h>
#include <LumoraWire.h>
#include <ServerHttp.h>
#include <platform/Bundle.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/RefreshControl.h>

#include <QBuffer>

using namespace platform;
using lumora::CallService;
using lumora::ServerReply;
using lumora::ServerRequest;

namespace {
// The request the tests count in the server's log, and the one they replace to prepare a reply.
constexpr char kList[] = "translate.User.Call.getCallRecordList";

class HomePage : public SignedInFixture {
protected:
    using SignedInFixture::SignedInFixture;

    void TearDown() override
    {
        // A test that stopped at a failed assertion may have left replies held, so they are let go
        // before the base class tears down. The language belongs to a shared helper and would
        // otherwise carry over into the next test.
        server->holdReplies(false);
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        SignedInFixture::TearDown();
    }

    // Finished calls of the user, each with an interpreter of its own named 译员<n>; record n
    // is n minutes older than record 0, so the list shows them in the order of n.
    void addRecords(qint64 user, int count, int first = 0, qint64 newest = 1'800'000'000)
    {
        // `n` is the record's own number, not its distance from `first`: a count of 3 from 10
        // makes 译员10 to 译员12, which are ten to twelve minutes older than `newest`.
        for (int n = first; n < first + count; ++n) {
            const auto interpreter = methods.calls().addInterpreter(QStringLiteral("译员%1").arg(n));
            ASSERT_TRUE(interpreter.has_value());
            CallService::CallRecord r;
            r.uid = user;
            r.interpreterId = interpreter->id;
            r.createTime = newest - n * 60;
            r.durationSeconds = 61 + n;
            // In cents; the row shows it as -6元.
            r.chargeCents = 600;
            ASSERT_TRUE(methods.calls().addRecord(r).has_value());
        }
    }
    // Half open: from 0 to 3 gives 译员0, 译员1 and 译员2.
    static QStringList names(int from, int to)
    {
        QStringList out;
        for (int n = from; n < to; ++n)
            out << QStringLiteral("译员%1").arg(n);
        return out;
    }

    // Another user, signed in in place of the fixture's.
    qint32 switchUser()
    {
        // The new id is returned and not stored in `uid` here, so records for this user have to be
        // added under the returned value. The phone number is 138 and the id padded to eight
        // digits: 42 becomes 13800000042.
        const qint32 other = nextUid();
        const auto user = methods.users().createUser(QStringLiteral("138%1").arg(other, 8, 10, QLatin1Char('0')),
                                                     QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese, other);
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_TRUE(user.has_value());
        signInAs(other);
        return other;
    }
    // The account, the request channel's uid and its session cookie have to name the same user, so
    // the three are set together from one new session.
    void signInAs(qint32 other)
    {
        auto account = std::make_shared<KVAccount>();
        account->uid = other;
        account->sessionId = server->createSession(other);
        account->isLogin = 1;
        KVAccountManager::sharedManager().setAccount(account);
        KVUdpConfig::setupUid(quint64(other));
        KVUdpConfig::setupCookie(QStringLiteral("session_id=%1").arg(account->sessionId));
    }

    // The page on screen, its first list reply in when signed in.
    void open()
    {
        page = new KVHomePageController(callFlowLinks());
        nav = show(page);
        // A signed-out page sends no list request, so waiting for one would run into the time
        // limit. The count covers what the server has logged so far, which is why a test that
        // opens the page again clears the logs first.
        if (KVAccountManager::currentUid() != 0) {
            ASSERT_TRUE(settledList(1));
        }
    }
    bool settledList(int count)
    {
        // `count` takes in the list requests before this one, the opening one included. Being
        // settled is not enough: the page can still hold its request as in flight, as it does when
        // a reply is withheld from it.
        return testsupport::waitUntil([&] { return settled(kList, count) && !page->isListRequestInFlight(); });
    }
    // The page numbers in the order in which the server got them. Reading them also checks that
    // each request asked for twenty rows.
    QStringList pagesAsked()
    {
        QStringList out;
        for (const QJsonObject &body : bodiesOf(kList)) {
            out << body.value("current").toString();
            EXPECT_EQ(body.value("rowCount").toString(), "20");
        }
        return out;
    }
    // A page without a data list gives an empty result, the same as one with an empty list.
    QStringList shownNames() const
    {
        QStringList out;
        if (page->dataList())
            for (const auto &item : *page->dataList())
                out << item->nickname;
        return out;
    }
    // The page to ask for next, as a string. It moves on after a full page and not after a short
    // one: 20 records leave "2" after the first reply, 19 leave "1".
    QString current() const { return page->mParamers().value("current").toString(); }
    // The empty state's type over the list, -1 without one, and its title.
    KVPlaceholderView *placeholder() const
    {
        // Null when the table has no container, when the container is hidden, and when it shows a
        // view of another class.
        YFPlaceholderContainer *container = yf_placeholderContainer(page->listTableView());
        return container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
    }
    qint64 placeholderType() const { return placeholder() ? placeholder()->type() : -1; }
    QString placeholderTitle() const { return placeholder() ? placeholder()->titleLabel()->text() : QString(); }

    void postNotification(const QString &name) { NotificationCenter::defaultCenter().post(name); }

    // Null until a test opens the page. The window holds the page, so these pointers must not be
    // used once its root has been replaced.
    KVHomePageController *page = nullptr;
    NavigationController *nav = nullptr;
};

// The server with its demo data: interpreters with pictures and three pages of calls.
class HomePageDemo : public HomePage {
protected:
    // `demo` is built on the server and the methods of the base class, which exist before this
    // class's members do. The data itself is written after the base class has been set up.
    void SetUp() override
    {
        HomePage::SetUp();
        ASSERT_TRUE(demo.seed());
    }
    lumora::DemoSeed demo{server.server(), methods, lumora::DemoSettings()};
};
} // namespace

TEST_F(HomePage, PagesOfTwentyAndTheFooter)
{
    struct Case {
        int records;
        int firstRows;
        bool footer;
        const char *currentAfterFirst;
        QStringList pages; // every page asked for until the footer went
    };
    // A page of fewer than twenty ends the list, and a full one does not. 45 records come as 20,
    // 20 and 5, so page 3 is the last. 20 and 60 divide evenly, and the page learns of the end
    // from one more, empty page: the second and the fourth.
    const Case cases[] = {
        {0, 0, false, "1", {"1"}},
        {19, 19, false, "1", {"1"}},
        {20, 20, true, "2", {"1", "2"}},
        {45, 20, true, "2", {"1", "2", "3"}},
        {60, 20, true, "2", {"1", "2", "3", "4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.records);
        server->clearLogs();
        // A user of its own for each case, so the records of the cases before do not show up in
        // its list.
        const qint32 user = switchUser();
        // Numbering from 100 times the count keeps the interpreters' names apart between cases: 19
        // records start at 1900, 20 at 2000.
        addRecords(user, c.records, 100 * c.records);
        open();
        EXPECT_EQ(page->dataList()->size(), c.firstRows);
        EXPECT_EQ(page->listTableView()->numberOfRowsInSection(0), c.firstRows);
        EXPECT_EQ(page->hasLoadMoreFooter(), c.footer);
        EXPECT_EQ(current(), c.currentAfterFirst);
        EXPECT_EQ(placeholderType(), c.records == 0 ? qint64(KVPlaceholderViewTypeNoCallRecord) : qint64(-1));

        int asked = 1;
        // The limit of ten keeps a footer that does not go away from looping for ever. The footer
        // is fetched anew in each turn, since the last page removes it.
        while (page->hasLoadMoreFooter() && asked < 10) {
            RefreshFooter *footer = page->listTableView()->refreshFooter();
            footer->beginRefreshing();
            ASSERT_TRUE(settledList(++asked));
            // The footer stops, or has gone with the last page.
            EXPECT_TRUE(!page->hasLoadMoreFooter() || !page->listTableView()->refreshFooter()->isRefreshing());
        }
        EXPECT_EQ(pagesAsked(), c.pages);
        EXPECT_EQ(shownNames(), names(100 * c.records, 100 * c.records + c.records));
        EXPECT_EQ(page->listTableView()->numberOfRowsInSection(0), c.records);
        EXPECT_FALSE(page->hasLoadMoreFooter());
        // An empty last page after full ones still leaves the rows and says nothing is missing.
        EXPECT_EQ(placeholderType(), c.records == 0 ? qint64(KVPlaceholderViewTypeNoCallRecord) : qint64(-1));
        // Takes this case's page off the window and runs its queued work before the next case
        // clears the logs and signs another user in.
        window.setRootViewController(nullptr);
        testsupport::drainEvents();
    }
}

TEST_F(HomePage, RowsShowTheirRecordsAndATapOpensTheInterpreter)
{
    addRecords(uid, 3);
    open();
    testsupport::drainEvents();
    const QList<TableViewCell *> cells = page->listTableView()->visibleCells();
    ASSERT_EQ(cells.size(), 3);
    QStringList shown;
    for (int row = 0; row < 3; ++row) {
        auto *cell = qobject_cast<KVHomePageListCell *>(page->listTableView()->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        shown << cell->nameLabel()->text();
        EXPECT_EQ(cell->amountLabel()->text(), "-6元");
    }
    EXPECT_EQ(shown, QStringList({"与译员0通话", "与译员1通话", "与译员2通话"}));

    testsupport::tap(page->listTableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() != page; }));
    auto *info = qobject_cast<KVTranslaterInfoController *>(nav->topViewController());
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->listItem());
    // Compares the pointers: the interpreter's page gets the list's own item, not an equal copy.
    EXPECT_EQ(info->listItem(), page->dataList()->at(1));
    EXPECT_EQ(info->listItem()->nickname, "译员1");
    // The tap must not leave the row selected behind the new page.
    EXPECT_FALSE(page->listTableView()->indexPathForSelectedRow().has_value());
}

TEST_F(HomePage, PullToRefreshAfterSeveralPagesStartsAgainAtPageOne)
{
    // Numbers 10 to 54, which leaves 0 and 1 free for the newer calls below. Those are dated from
    // ten minutes later, so they sort in front of number 10.
    addRecords(uid, 45, 10);
    open();
    page->footerRefreshAction();
    ASSERT_TRUE(settledList(2));
    ASSERT_EQ(page->dataList()->size(), 40);
    // Two newer calls since.
    addRecords(uid, 2, 0, 1'800'000'000 + 10 * 60);

    RefreshHeader *header = page->listTableView()->refreshHeader();
    ASSERT_TRUE(header);
    header->beginRefreshing();
    ASSERT_TRUE(settledList(3));
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(pagesAsked(), QStringList({"1", "2", "1"}));
    // The new page 1 replaces the forty rows and is not put in front of them: two newer calls and
    // eighteen of the old ones make twenty.
    EXPECT_EQ(shownNames(), names(0, 2) + names(10, 28));
    EXPECT_EQ(current(), "2");
    EXPECT_TRUE(page->hasLoadMoreFooter());

    // A finished call reloads page 1 too.
    postNotification(KVMessageCenterOfRefreshCallListNotification);
    ASSERT_TRUE(settledList(4));
    EXPECT_EQ(pagesAsked().last(), "1");
    EXPECT_EQ(page->dataList()->size(), 20);
}

// The home page made with a centre of the test's own listens there only: a finished call, a
// sign-in or the channel's session announced on the process's centre asks for nothing; the same
// on its own centre reloads page 1 from the request channel of its links.
TEST_F(HomePage, ItHearsOnlyTheCentreOfItsLinks)
{
    addRecords(uid, 3);
    // Outlives the page, which the fixture's window holds until after the test.
    static NotificationCenter own;
    const KVCallFlowLinks base = callFlowLinks();
    const KVScreenLinks &s = base.screen;
    // The fixture's own links with nothing but the centre exchanged. The values are passed by
    // position, so their order has to follow the type's.
    page = new KVHomePageController(KVCallFlowLinks{KVScreenLinks{own, s.application, s.defaults, s.strings, s.settings,
                                                                  s.pages, s.keyboard, s.requests, s.channel, s.session,
                                                                  s.app},
                                                    base.charge});
    nav = show(page);
    ASSERT_TRUE(settledList(1));
    for (const QString &name : {KVMessageCenterOfRefreshCallListNotification, KVUserDidLoginSuccessNotification,
                                KVUserDidUDPExistSuccessNotification}) {
        SCOPED_TRACE(name.toStdString());
        // Taken anew in each turn, because the post on the page's own centre adds a request: 1, 2
        // and then 3.
        const int before = int(bodiesOf(kList).size());
        postNotification(name);
        // What the page does on hearing it (at once or on the next turn of the main queue) has run.
        testsupport::drainEvents();
        // A request on its way might not be in the server's log yet, so the channel and the page
        // are asked as well as the log.
        EXPECT_EQ(KVUdpNetwork::shared().pendingCount(), 0);
        EXPECT_FALSE(page->isListRequestInFlight());
        EXPECT_EQ(int(bodiesOf(kList).size()), before);
        // The counterpart of the silence above: the same name does reload the list when it comes
        // from the page's own centre.
        own.post(name);
        ASSERT_TRUE(settledList(before + 1));
        EXPECT_EQ(pagesAsked().last(), "1");
    }
}

TEST_F(HomePage, ANextPageThatArrivesAfterAReloadChangesNothing)
{
    addRecords(uid, 45);
    open();
    // The next page is on its way (its reply kept back) when the user signs out.
    const testsupport::ManualClock clock; // standing still: the held replies come late, never timed out
    server->holdReplies(true);
    page->footerRefreshAction();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() == 1; }));
    // signOut changes the account, and the notification tells the page. It must empty the list at
    // once, with the reply to page 2 still held at the server.
    signOut();
    postNotification(KVUserDidUDPExistSuccessNotification);
    EXPECT_EQ(page->listTableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(placeholderType(), KVPlaceholderViewTypeNoCallRecord);

    server->holdReplies(false);
    // Waits until the channel has nothing pending, so the late reply has come in before the
    // checks. Without this they could pass simply by running too early.
    ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_TRUE(page->dataList()->isEmpty());
    EXPECT_EQ(page->listTableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(placeholderType(), KVPlaceholderViewTypeNoCallRecord);
    EXPECT_FALSE(page->hasLoadMoreFooter());
    EXPECT_EQ(current(), "1");
    // Signing out asked for nothing; the two requests are the opening one and the held next page.
    EXPECT_EQ(pagesAsked(), QStringList({"1", "2"}));

    // Signed in again: page 1 comes, and a next page on its way when the user pulls to refresh
    // leaves the rows of the new page 1 alone.
    signIn();
    postNotification(KVUserDidLoginSuccessNotification);
    // The third list request of the test, after the opening page and the held page 2.
    ASSERT_TRUE(settledList(3));
    EXPECT_EQ(shownNames(), names(0, 20));
    server->holdReplies(true);
    page->footerRefreshAction();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() == 1; }));
    // Overtakes the next page still on its way, so two replies are held together. Once they are
    // let go, twenty rows and "2" as the next page show that the overtaken reply was neither
    // appended nor counted; with it there would be forty rows.
    page->headerRefreshAction();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() == 2; }));
    server->holdReplies(false);
    ASSERT_TRUE(settledList(5));
    EXPECT_EQ(shownNames(), names(0, 20));
    EXPECT_EQ(current(), "2");
    EXPECT_TRUE(page->hasLoadMoreFooter());
}

TEST_F(HomePage, NoNextPageIsAskedForWhilePageOneIsOnItsWay)
{
    addRecords(uid, 45);
    open();
    const testsupport::ManualClock clock; // standing still: the held replies come late, never timed out
    server->holdReplies(true);
    page->headerRefreshAction();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() == 1; }));
    // The footer and the preloading on scroll are two separate ways to the next page, and both
    // must hold back while page 1 is being reloaded.
    page->footerRefreshAction();
    page->didMatchPreLoadingState();
    testsupport::drainEvents();
    EXPECT_FALSE(isScrollPreloading(page));
    // The opening request and the refresh, and no page 2.
    EXPECT_EQ(pagesAsked(), QStringList({"1", "1"}));
    server->holdReplies(false);
    ASSERT_TRUE(settledList(2));
    EXPECT_EQ(shownNames(), names(0, 20));
}

TEST_F(HomePage, ScrollingNearTheEndAsksForTheNextPageOnce)
{
    addRecords(uid, 45);
    open();
    TableView *table = page->listTableView();
    testsupport::drainEvents();
    // A condition of the test: the content exceeds the table by more than half the table's height,
    // so an offset of 20 is not yet near the end.
    ASSERT_GT(table->contentSize().height(), 1.5 * table->height());
    const testsupport::ManualClock clock; // standing still: the held replies come late, never timed out
    server->holdReplies(true);
    // Well before the end: nothing.
    table->setContentOffset(QPointF(0, 20));
    EXPECT_EQ(pagesAsked(), QStringList({"1"}));
    // Near it: one request, however often the list moves while it is on its way.
    for (int step = 0; step < 4; ++step)
        table->setContentOffset(QPointF(0, table->contentSize().height() - table->height() - 20 + step));
    // Set while the next page is held at the server and cleared once its reply is in, as checked
    // at the end.
    EXPECT_TRUE(isScrollPreloading(page));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() == 1; }));
    testsupport::drainEvents();
    EXPECT_EQ(pagesAsked(), QStringList({"1", "2"}));
    server->holdReplies(false);
    ASSERT_TRUE(settledList(2));
    EXPECT_FALSE(isScrollPreloading(page));
    EXPECT_EQ(page->dataList()->size(), 40);
}

// A page the server answers late is shown, however late: the request's time-out runs on the
// clock, which stands still. A millisecond of it stands for a loaded machine, on which the
// server's answer takes far longer than that on the machine's own clock.
TEST_F(HomePage, APageTheServerAnswersLateIsShownWhileTheClockStandsStill)
{
    addRecords(uid, 45);
    open();
    TableView *table = page->listTableView();
    testsupport::drainEvents();
    const testsupport::ManualClock clock;
    // Set after the opening page is in. One millisecond on a clock that stands still does not run
    // out, however long the held reply takes.
    ConfigApi::setRequestTimeoutMs(1);
    server->holdReplies(true);
    // The user turns the wheel down the list until the next page is asked for.
    const QPointF middle(table->width() / 2, table->height() / 2);
    // Each turn is one notch of the wheel downwards, 120 in Qt's units. The loop ends with the
    // second request; the limit of 200 lets a list that asks for nothing fail at the wait below
    // instead of looping for ever.
    for (int turn = 0; turn < 200 && pagesAsked().size() < 2; ++turn) {
        testsupport::wheel(table, middle, QPoint(0, -120));
        testsupport::drainEvents();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() == 1; }));
    EXPECT_EQ(pagesAsked(), QStringList({"1", "2"}));
    server->holdReplies(false);
    ASSERT_TRUE(settledList(2));
    EXPECT_EQ(shownNames(), names(0, 40));
    EXPECT_NE(placeholderType(), KVPlaceholderViewTypeNoNetwork);
}

TEST_F(HomePage, FailedAndEmptyReplies)
{
    addRecords(uid, 25);
    open();
    struct Case {
        const char *name;
        bool isAdd;
        ServerReply reply;
        qint64 placeholder;
        QString title;
        int rows;
        bool footer;
    };
    // The order matters, because each case starts from what the one before left. The two failures
    // keep the twenty rows and the footer; the replies without rows empty the list and take the
    // footer away, so the case that pulls the footer has to come before them.
    const Case cases[] = {
        {"a failed next page only stops the footer, which stays for another try", true,
         ServerReply::error(1500, QStringLiteral("服务器繁忙")), -1, {}, 20, true},
        {"a failed first page shows the reason over the rows it keeps", false,
         ServerReply::error(1500, QStringLiteral("服务器繁忙")), KVPlaceholderViewTypeNoNetwork, QStringLiteral("服务器繁忙"), 20,
         true},
        {"a first page without a list", false, ServerReply::ok(QJsonObject{{"total", 0}}), KVPlaceholderViewTypeNoCallRecord,
         QString(), 0, false},
        {"a first page with an empty list", false, ServerReply::ok(QJsonObject{{"list", QJsonArray()}}),
         KVPlaceholderViewTypeNoCallRecord, QString(), 0, false},
    };
    // The opening request; each case adds one.
    int sent = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by value, since the handler stays registered at the server after this turn of
        // the loop has ended.
        const ServerReply reply = c.reply;
        server->registerMethod(QString::fromLatin1(kList), [reply](const ServerRequest &) { return reply; });
        RefreshControl *control = c.isAdd ? static_cast<RefreshControl *>(page->listTableView()->refreshFooter())
                                           : page->listTableView()->refreshHeader();
        ASSERT_TRUE(control);
        control->beginRefreshing();
        ASSERT_TRUE(settledList(++sent));
        // Asked only where the footer stays, as the other cases leave no footer to look at.
        if (c.footer) {
            EXPECT_FALSE(page->listTableView()->refreshFooter()->isRefreshing());
        }
        EXPECT_FALSE(page->listTableView()->refreshHeader()->isRefreshing());
        EXPECT_EQ(placeholderType(), c.placeholder);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(placeholderTitle(), c.title);
        }
        EXPECT_EQ(page->dataList()->size(), c.rows);
        EXPECT_EQ(page->hasLoadMoreFooter(), c.footer);
        EXPECT_FALSE(isScrollPreloading(page));
    }
}

TEST_F(HomePage, AWithheldListReplyEndsAfterTheBound)
{
    addRecords(uid, 5);
    open();
    testsupport::ManualClock clock;
    // A reply with this code settles the request without the page being told, so the page goes on
    // waiting until the bound ends it.
    server->registerMethod(QString::fromLatin1(kList), [](const ServerRequest &) {
        return ServerReply::error(lumora::wire::reply::kWithoutCompletion[0], QStringLiteral("会话结束"));
    });
    RefreshHeader *header = page->listTableView()->refreshHeader();
    header->beginRefreshing();
    // Uses settled and not settledList, which would also wait for the page's own request to end,
    // and that does not happen until the clock moves.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kList, 2); }));
    testsupport::drainEvents();
    // One millisecond short of the bound the page still waits; the next one ends the request,
    // stops the header and shows the time-out over the five rows it keeps.
    clock.advanceMs(KVBoundedRequest::boundMs() - 1);
    EXPECT_TRUE(page->isListRequestInFlight());
    EXPECT_TRUE(header->isRefreshing());
    clock.advanceMs(1);
    EXPECT_FALSE(page->isListRequestInFlight());
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(placeholderType(), KVPlaceholderViewTypeNoNetwork);
    EXPECT_EQ(placeholderTitle(), "请求超时，请稍后重试");
    EXPECT_EQ(page->dataList()->size(), 5);
}

TEST_F(HomePage, ARowShowsItsInterpretersPictureAndAReusedRowNeverTheOldOne)
{
    // Encodes a plain 8 by 8 picture in memory, so the test needs no image files.
    const auto png = [](const QColor &colour) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    };
    // Puts a picture of one colour on the test server and returns its address there.
    const auto serve = [&](const QString &name, const QColor &colour) {
        lumora::ServerHttp::Answer answer;
        answer.addHeader("Content-Type", "image/png");
        answer.body = png(colour);
        server->http().setAnswer(QStringLiteral("/pic/") + name, answer);
        return QStringLiteral("http://127.0.0.1:%1/pic/%2").arg(server->http().port()).arg(name);
    };
    const QString slowRed = serve(QStringLiteral("slow-red.png"), Qt::red);
    const QString blue = serve(QStringLiteral("blue.png"), Qt::blue);
    lumora::HttpFault hold;
    // Holds the body back from its first byte. The download then stays unfinished until the fault
    // is cleared and the held bodies are released.
    hold.holdAfter = 0;
    server->setHttpFault(QStringLiteral("/pic/slow-red.png"), hold);
    const QImage placeholder = Bundle::main().imageNamed(QStringLiteral("icon_common_avatar_boy"));
    // One pixel is enough for a plain picture. A missing image gives an invalid colour, which
    // equals neither red nor blue.
    const auto colourShown = [](KVHomePageListCell &cell) {
        const QImage image = cell.avatarView()->image();
        return image.isNull() ? QColor() : QColor(image.pixel(1, 1));
    };
    const auto record = [](const QString &photo) {
        auto item = std::make_shared<KVHomePageListItem>();
        item->nickname = QStringLiteral("译员");
        item->avatarUrl = photo;
        return item;
    };

    // A cell on its own, without a table: configuring it again is what reuse comes down to.
    KVHomePageListCell cell;
    cell.configList(record(slowRed));
    EXPECT_EQ(cell.avatarView()->image(), placeholder);
    // The red download must really have reached the server before the cell is reused; otherwise
    // there would be no late picture to guard against.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldBodyCount() == 1; }));
    // Someone else waits for the same picture, so its download goes on once the row lets it go
    // and the late picture provably comes back: to every waiter at once, on the main thread.
    bool lateRedArrived = false;
    KVWebImageDownloader::sharedDownloader().downloadImageWithURL(
        QUrl(slowRed), {}, [&](const QImage &image, const QByteArray &, const KVRequestError &error) {
            EXPECT_TRUE(error.isNull());
            EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(Qt::red));
            lateRedArrived = true;
        });
    // Reused for another record before the first picture came.
    cell.configList(record(blue));
    // The placeholder is back at once, before the blue picture has come.
    EXPECT_EQ(cell.avatarView()->image(), placeholder);
    ASSERT_TRUE(testsupport::waitUntil([&] { return colourShown(cell) == QColor(Qt::blue); }));
    server->clearHttpFault(QStringLiteral("/pic/slow-red.png"));
    server->releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return lateRedArrived; }));
    // Lets whatever the late picture may still have queued for the cell run before its colour is
    // read again.
    testsupport::drainEvents();
    EXPECT_EQ(server->httpLog().requestsFor(QStringLiteral("/pic/slow-red.png")).size(), 1) << "one download, shared";
    EXPECT_EQ(colourShown(cell), QColor(Qt::blue));

    // Reused for a record without a picture: the placeholder, not the blue one.
    cell.configList(record(QString()));
    EXPECT_EQ(cell.avatarView()->image(), placeholder);
    testsupport::drainEvents();
    EXPECT_EQ(cell.avatarView()->image(), placeholder);
}

TEST_F(HomePage, SignedOutThenSignedIn)
{
    // Signed out before the page is opened, so open does not wait for a list reply.
    signOut();
    // The user does have calls, so the empty list below comes from being signed out and not from a
    // lack of records.
    addRecords(uid, 4);
    open();
    EXPECT_TRUE(bodiesOf(kList).isEmpty());
    EXPECT_EQ(page->listTableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(placeholderType(), KVPlaceholderViewTypeNoCallRecord);
    EXPECT_TRUE(page->bottomView()->isVisible());
    // The empty state covers the list, though it came before the page's first layout.
    ASSERT_TRUE(yf_placeholderContainer(page->listTableView()));
    EXPECT_EQ(yf_placeholderContainer(page->listTableView())->size(), page->listTableView()->size());
    testsupport::screenshot(&window, "home-signed-out");
    // Pulling to refresh signed out asks nothing and stops the indicator.
    page->listTableView()->refreshHeader()->beginRefreshing();
    testsupport::drainEvents();
    EXPECT_FALSE(page->listTableView()->refreshHeader()->isRefreshing());
    EXPECT_TRUE(bodiesOf(kList).isEmpty());

    signIn();
    postNotification(KVUserDidLoginSuccessNotification);
    // Still the first list request of the test: neither opening the page nor the pull to refresh
    // sent one.
    ASSERT_TRUE(settledList(1));
    EXPECT_EQ(shownNames(), names(0, 4));
    EXPECT_EQ(placeholderType(), -1);
}

TEST_F(HomePage, ALanguageChangeRetitlesAndShowsTheNoRecordStateWhenEmpty)
{
    // The user has no records, so the list is empty; the failed reload then puts the no-network
    // state where the language change must show the no-record state.
    open();
    server->registerMethod(QString::fromLatin1(kList), [](const ServerRequest &) {
        return ServerReply::error(1500, QStringLiteral("服务器繁忙"));
    });
    page->headerRefreshAction();
    ASSERT_TRUE(settledList(2));
    ASSERT_EQ(placeholderType(), KVPlaceholderViewTypeNoNetwork);

    const QString callText = page->bottomView()->startLabel()->text();
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    testsupport::drainEvents();
    EXPECT_EQ(page->navTitleLabel()->text(), KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("真人翻译")));
    // Rules out a lookup that gives back its own Chinese key, which would satisfy the comparison
    // before.
    EXPECT_NE(page->navTitleLabel()->text(), "真人翻译");
    EXPECT_EQ(placeholderType(), KVPlaceholderViewTypeNoCallRecord);
    EXPECT_NE(page->bottomView()->startLabel()->text(), callText);
}

TEST_F(HomePage, ALanguageChangeRedrawsTheRowsItHasAndAsksForNothing)
{
    // Scrolled past the first page: the 40 rows stay, drawn again in the new language.
    addRecords(uid, 45);
    open();
    page->footerRefreshAction();
    ASSERT_TRUE(settledList(2));
    ASSERT_EQ(page->dataList()->size(), 40);
    // Lays the table out before reading, as the redraw may still be due. A row without a cell
    // reads as an empty text and fails the comparison.
    const auto rowText = [&](qint64 row) {
        page->listTableView()->layoutIfNeeded();
        auto *cell = qobject_cast<KVHomePageListCell *>(page->listTableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->nameLabel()->text() : QString();
    };
    ASSERT_EQ(rowText(0), QStringLiteral("与译员0通话"));

    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    // Whatever the change starts has run: the next turn's work and every request.
    testsupport::drainEvents();
    ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_FALSE(page->isListRequestInFlight());
    EXPECT_EQ(pagesAsked(), (QStringList{"1", "2"}));
    EXPECT_EQ(shownNames(), names(0, 40));
    EXPECT_EQ(page->listTableView()->numberOfRowsInSection(0), 40);
    // The next page is still the third, so the change of language has not put the list back to its
    // start.
    EXPECT_EQ(current(), "3");
    EXPECT_TRUE(page->hasLoadMoreFooter());
    EXPECT_EQ(rowText(0).trimmed(), QStringLiteral("Call with 译员0")) << qPrintable(rowText(0));
}

TEST_F(HomePage, TheCallButtonReachesTheFeePrompt)
{
    open();
    // 2550 cents, which the prompt shows as 25.5元.
    setBalanceCents(2550);
    testsupport::tap(page->bottomView()->callButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }));
    EXPECT_EQ(labelText(popup()->dialogView(), "content"),
              "当前费用余额25.5元，还可通话大约8分钟，请及时充值，费用用完系统将自动挂断。");
    const QList<QJsonObject> bodies = bodiesOf("translate.User.Call.callInterpreter");
    // One tap sends one call request, and this first one carries keep_call as "0".
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].value("keep_call").toString(), "0");
    popup()->dismissViewControllerAnimated(false);
}

TEST_F(HomePageDemo, TheDemoUsersCalls)
{
    ASSERT_TRUE(methods.start());
    // Takes the place of the fixture's own user, who has none of the seeded calls.
    signInAs(qint32(demo.demoUid()));
    open();
    ASSERT_EQ(page->dataList()->size(), 20);
    EXPECT_TRUE(page->hasLoadMoreFooter());
    for (const auto &item : *page->dataList()) {
        EXPECT_FALSE(item->nickname.isEmpty());
        // The pictures come from the test's own server on the local machine, so the screenshot
        // needs no network.
        EXPECT_TRUE(item->avatarUrl.startsWith(QLatin1String("http://127.0.0.1:")));
    }
    testsupport::screenshot(&window, "home-records");
}
