// The call record picker against the in-process server: both keys on every page, the rows,
// and a pick handing back its call and closing the picker, also while a page is loading.
#include "KVApp.h"
#include "MineFixture.h"

#include "Complaint/KVFacetimeRecordListController.h"
#include "KVBoundedRequest.h"
#include "KVDateHelper.h"
#include "KVGradientButton.h"
#include "KVPagedList.h"
#include "KVPlaceholderView.h"
#include "KVTranslaterInfoRecordCell.h"
#include "YFPlaceholderContainer.h"

#include <CallService.h>
#include <ComplaintService.h>
#include <SqliteServiceStores.h>

#include <platform/ui/RefreshControl.h>

using namespace platform;

namespace {

// The fixture writes calls straight into the server's service, pushes a picker for one interpreter
// and reads back the request bodies the server received. A test can then compare what is stored,
// what was asked for and what the rows show, matched by record id. The picker's block appends to a
// list in the fixture, so a pick delivered twice shows up as a second entry.
class CallRecordPickerTest : public MineFixture {
protected:
    // Finished calls of the user with the interpreter, newest first.
    QList<qint64> addCalls(qint64 interpreter, int count, qint64 firstTime = 1700000000)
    {
        // Later calls are 60 seconds younger and go to the front, so index 0 is the newest. With a
        // count of 23, index 0 holds firstTime + 22 * 60 and index 22 holds firstTime.
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            lumora::CallService::CallRecord r;
            r.uid = uid;
            r.interpreterId = interpreter;
            r.createTime = firstTime + i * 60;
            r.durationSeconds = 65;
            r.chargeCents = 600;
            ids.prepend(methods.calls().addRecord(r)->recordId);
        }
        return ids;
    }
    KVFacetimeRecordListController *openPicker(qint64 interpreter)
    {
        // The interpreter's id goes in as text, the form in which the request carries it. The item
        // and the pick block are both set before the push, so they are in place by the time the
        // screen appears.
        auto item = std::make_shared<KVHomePageListItem>();
        item->interpreterId = QString::number(interpreter);
        item->nickname = QStringLiteral("王雅琳");
        auto *picker = new KVFacetimeRecordListController(KVApp::shared().screenLinks());
        picker->setListItem(item);
        picker->selectCallRecordBlock = [this](const KVTranslaterInfoRecordItemPtr &picked) { this->picked.append(picked); };
        nav = showPushed(picker);
        return picker;
    }
    QList<QJsonObject> requests() { return bodiesOf(lumora::wire::method::kGetCallRecordList); }
    QList<qint64> shownIds(KVFacetimeRecordListController *picker)
    {
        // The rows carry their ids as text; turning them into numbers lets a whole page be
        // compared, order included, with a slice of the list from addCalls. An id that is no
        // number becomes 0 and fails the comparison.
        QList<qint64> ids;
        for (const auto &item : picker->dataList())
            ids.append(item->recordId.toLongLong());
        return ids;
    }

    platform::NavigationController *nav = nullptr;
    QList<KVTranslaterInfoRecordItemPtr> picked;
};

TEST_F(CallRecordPickerTest, EveryPageAsksForOneInterpretersCallsWithoutAComplaint)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    const qint64 other = methods.calls().addInterpreter(QStringLiteral("李明轩"))->id;
    // One of these 23 gets a complaint below, which leaves 22: a full first page of 20 and a short
    // second page of 2.
    const QList<qint64> calls = addCalls(interpreter, 23);
    // These calls are dated after the first interpreter's, so they would take the top rows if the
    // interpreter's id were ignored.
    addCalls(other, 3, 1800000000);
    // One call has a complaint already: the server leaves it out.
    lumora::SqliteComplaintStore store(methods.database());
    lumora::ComplaintRecord k;
    k.uid = uid;
    // This is the newest call, so leaving it out moves the first row to index 1.
    k.recordId = calls.at(0);
    k.content = QStringLiteral("x");
    ASSERT_EQ(store.addComplaint(k), lumora::ComplaintStore::Added::Now);

    KVFacetimeRecordListController *picker = openPicker(interpreter);
    EXPECT_EQ(picker->title(), QStringLiteral("沟通记录"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->dataList().size() == 20; }, kMineWaitMs));
    // Indexes 1 to 20 fill the first page; 21 and 22 are left for the next.
    EXPECT_EQ(shownIds(picker), calls.mid(1, 20));
    EXPECT_TRUE(picker->paging()->hasLoadMoreFooter());
    picker->listTableView()->refreshFooter()->beginRefreshing();
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->dataList().size() == 22; }, kMineWaitMs));
    EXPECT_FALSE(picker->paging()->hasLoadMoreFooter());
    EXPECT_EQ(shownIds(picker), calls.mid(1));
    picker->listTableView()->refreshHeader()->beginRefreshing();
    // The wait is on the third request and an idle network rather than on rows alone, since the
    // rows of the old list are still there while the refresh is under way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests().size() == 3 && KVUdpNetwork::shared().pendingCount() == 0; },
                                       kMineWaitMs));
    testsupport::drainEvents();
    // The order is opening, footer, header: the pull to refresh goes back to page 1.
    const QStringList pages{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")};
    ASSERT_EQ(requests().size(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        // toString() gives an empty string for a JSON number, so these checks also hold the values
        // to being sent as text.
        const QJsonObject body = requests().at(i);
        EXPECT_EQ(body.value("current").toString(), pages.at(i)) << i;
        EXPECT_EQ(body.value("is_complaint").toString(), QStringLiteral("1")) << i;
        EXPECT_EQ(body.value("interpreter_id").toString(), QString::number(interpreter)) << i;
        EXPECT_EQ(body.value("rowCount").toString(), QStringLiteral("20")) << i;
    }

    // The row: the call's date at the left, "通话" and the server's words at the right.
    auto *cell = qobject_cast<KVTranslaterInfoRecordCell *>(picker->listTableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    // The cast gives null both for a row without a cell and for a cell of another class, and the
    // lines below dereference it.
    ASSERT_NE(cell, nullptr);
    // The expected text comes from the helper itself, so the test does not fix a date format or a
    // time zone of its own.
    EXPECT_EQ(cell->dateLabel()->text(), KVDateHelper::dateWithTimestamp(picker->dataList().first()->createTime, 0));
    // addCalls stores 65 seconds, which is 1 minute and 5 seconds.
    EXPECT_EQ(cell->durationLabel()->text(), QStringLiteral("通话1分5秒"));
    EXPECT_EQ(cell->height(), 60);
}

TEST_F(CallRecordPickerTest, APickHandsBackItsCallAndPopsAlsoWhileAPageLoads)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    const QList<qint64> calls = addCalls(interpreter, 25);
    // A known screen under the picker gives the pop a place to land and the test something to
    // recognise it by.
    auto *below = new platform::ViewController;
    KVFacetimeRecordListController *picker = openPicker(interpreter);
    nav->setViewControllers({below, picker}, false);
    testsupport::drainEvents();
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->dataList().size() == 20; }, kMineWaitMs));

    // The next page is withheld; a tap still picks and closes.
    server->answer(lumora::wire::method::kGetCallRecordList, testsupport::WireReply::none());
    testsupport::ManualClock clock;
    picker->listTableView()->refreshFooter()->beginRefreshing();
    // The second request has to reach the server before the tap, or the pick would not happen
    // during a load.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests().size() == 2; }, kMineWaitMs));
    EXPECT_TRUE(picker->paging()->isRequestInFlight());
    // No call has a complaint here, so row 3 is simply index 3 of the newest-first list.
    picker->didSelectRowAtIndexPath(picker->listTableView(), IndexPath{0, 3});
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first()->recordId, QString::number(calls.at(3)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == below; }, kMineWaitMs));
    // The withheld page's end reaches nothing.
    clock.advanceMs(KVBoundedRequest::boundMs());
    testsupport::drainEvents();
    EXPECT_EQ(picked.size(), 1);
}

TEST_F(CallRecordPickerTest, NoCallsShowTheEmptyStateAndAFailureItsRetry)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    KVFacetimeRecordListController *picker = openPicker(interpreter);
    // The container is looked up again on each call, and a hidden one counts as none. The result
    // is therefore null whenever nothing is shown over the list, and callers keep no pointer
    // across a reload.
    auto placeholder = [&]() -> KVPlaceholderView * {
        YFPlaceholderContainer *container = yf_placeholderContainer(picker->view());
        return container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder() != nullptr; }, kMineWaitMs));
    EXPECT_EQ(placeholder()->type(), KVPlaceholderViewTypeNoData);
    EXPECT_EQ(placeholder()->titleLabel()->text(), QStringLiteral("暂无数据"));

    // Registering the method again puts this handler in place of the real one, so the refresh
    // below gets an error reply.
    server->registerMethod(lumora::wire::method::kGetCallRecordList,
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::error(1500, "服务器繁忙"); });
    picker->refreshData();
    // The wait looks at the type, because the empty state from the first load may still be up when
    // the refresh starts.
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder() && placeholder()->type() == KVPlaceholderViewTypeNoNetwork; },
                                       kMineWaitMs));
    EXPECT_EQ(placeholder()->titleLabel()->text(), QStringLiteral("服务器繁忙"));
    // The retry asks for page 1 with both keys again.
    const int before = requests().size();
    testsupport::tap(placeholder()->expandBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests().size() == before + 1; }, kMineWaitMs));
    EXPECT_EQ(requests().last().value("current").toString(), QStringLiteral("1"));
    EXPECT_EQ(requests().last().value("is_complaint").toString(), QStringLiteral("1"));
    EXPECT_EQ(requests().last().value("interpreter_id").toString(), QString::number(interpreter));
}

} // namespace
