// The complaint list against the in-process server: the rows of each state as the server answers
// them after a resolution, and the paging of the shared list helper.
#include "KVApp.h"
#include "MineFixture.h"

#include "Complaint/KVComplaintListCell.h"
#include "Complaint/KVComplaintListController.h"
#include "KVDateHelper.h"
#include "KVPagedList.h"
#include "KVPlaceholderView.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <CallService.h>
#include <ComplaintService.h>
#include <SqliteServiceStores.h>
#include <LumoraWire.h>

#include <platform/ui/RefreshControl.h>

using namespace platform;
namespace complaint = lumora::wire::complaint;

namespace {

// Checks the user's complaint list by writing calls and complaints into the in-process server's
// own store, opening the real list controller on them and reading the text back from its cells.
// Outcomes are changed on the server side through the complaint service, and the screen is then
// made to fetch again. The tests wait on the row count where it changes, and otherwise on the
// number of list requests together with an idle network. One test skips the server and feeds JSON
// straight to the item and the cell's text functions.
class ComplaintListTest : public MineFixture {
protected:
    // A finished call of the user and a pending complaint about it; the call's record id.
    qint64 addComplaint(qint64 interpreter, qint64 createTime, const QString &reason, qint64 chargeCents = 900)
    {
        lumora::CallService::CallRecord r;
        r.uid = uid;
        r.interpreterId = interpreter;
        r.createTime = createTime;
        r.durationSeconds = 125;
        r.chargeCents = chargeCents;
        const qint64 recordId = methods.calls().addRecord(r)->recordId;
        lumora::SqliteComplaintStore store(methods.database());
        lumora::ComplaintRecord k;
        k.uid = uid;
        k.recordId = recordId;
        k.content = reason;
        k.time = createTime + 3600;
        EXPECT_EQ(store.addComplaint(k), lumora::ComplaintStore::Added::Now);
        return recordId;
    }
    KVComplaintListController *openList()
    {
        auto *list = new KVComplaintListController(KVApp::shared().screenLinks());
        nav = showPushed(list);
        return list;
    }
    // Null means that no placeholder is showing: a container that exists but is hidden counts as
    // none. Tests can therefore wait for non-null to see an empty or error state appear.
    KVPlaceholderView *placeholder(KVComplaintListController *list) const
    {
        YFPlaceholderContainer *container = yf_placeholderContainer(list->view());
        return container && container->isVisible() ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
    }
    KVComplaintListCell *row(KVComplaintListController *list, qint64 index)
    {
        return qobject_cast<KVComplaintListCell *>(list->listTableView()->cellForRowAtIndexPath(IndexPath{0, index}));
    }
    // Counts the list requests the server has received since the test began, so a test can tell
    // one fetch from the next even when the rows stay the same.
    int listRequests() { return bodiesOf(lumora::wire::method::kUserComplaintCallRecordList).size(); }
    // A missing text or a run past the end gives an empty string, so a wrong layout shows up as a
    // failed comparison and not as an out-of-range access.
    static QString runText(const Label *label, int run)
    {
        const auto text = label->attributedText();
        return text && run < text->runs().size() ? text->runs().at(run).text : QString();
    }
    static QColor runColour(const Label *label, int run)
    {
        const auto text = label->attributedText();
        if (!text || run >= text->runs().size())
            return {};
        // A run without a colour gives an invalid QColor, which equals none of the expected
        // colours.
        return text->runs().at(run).attributes.foregroundColor.value_or(QColor());
    }

    platform::NavigationController *nav = nullptr;
};

TEST_F(ComplaintListTest, EachStateShowsItsOutcomeAndARefundIsCreditedOnce)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    const qint64 pendingCall = addComplaint(interpreter, 1700000000, QStringLiteral("翻译不准确"));
    const qint64 refundCall = addComplaint(interpreter, 1700100000, QStringLiteral("接通太慢"));
    const qint64 noteCall = addComplaint(interpreter, 1700200000, QStringLiteral("态度不好"));
    setBalanceCents(1000);

    KVComplaintListController *list = openList();
    EXPECT_EQ(list->title(), QStringLiteral("投诉明细"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->dataList().size() == 3; }, kMineWaitMs));
    EXPECT_FALSE(list->listTableView()->allowsSelection());
    // Newest complaint first, all pending.
    for (int i = 0; i < 3; ++i) {
        KVComplaintListCell *cell = row(list, i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("与王雅琳通话"));
        EXPECT_EQ(cell->amountLabel()->text(), QString());
        EXPECT_EQ(runText(cell->infoLabel(), 1), QStringLiteral("处理结果：待处理"));
        EXPECT_EQ(runColour(cell->infoLabel(), 1), QColor(QStringLiteral("#FF7800")));
    }
    // Row 2 is the first call added, because the newest comes first. Its 125 seconds read as 2分5秒,
    // and 1700003600 is the call's 1700000000 plus the 3600 seconds from addComplaint.
    KVComplaintListCell *oldest = row(list, 2);
    EXPECT_EQ(oldest->dateLabel()->text(), KVDateHelper::dateWithTimestamp(QString::number(1700000000), 0));
    EXPECT_EQ(runText(oldest->infoLabel(), 0),
              QStringLiteral("投诉通话：%1；通话2分5秒\n投诉原因：翻译不准确\n")
                  .arg(KVDateHelper::dateWithTimestamp(QString::number(1700003600), 0)));
    EXPECT_EQ(runColour(oldest->infoLabel(), 0), textDarkGrayColor());
    EXPECT_EQ(oldest->infoLabel()->attributedText()->paragraphStyle().lineSpacing, 5);

    // The service resolves two; the list changes only with a pull.
    const auto &complaints = methods.complaints();
    const qint64 refundId = complaints.complaintOfCall(refundCall)->complaintId;
    const qint64 noteId = complaints.complaintOfCall(noteCall)->complaintId;
    EXPECT_EQ(methods.complaints().refund(refundId, 50), lumora::ComplaintService::Resolution::Done);
    // The second refund must change nothing: 1000 cents plus 50% of 900 is 1450, while crediting
    // twice would give 1900.
    EXPECT_EQ(methods.complaints().refund(refundId, 50), lumora::ComplaintService::Resolution::AlreadyRefunded);
    EXPECT_EQ(methods.complaints().answer(noteId, QStringLiteral("已提醒翻译员注意")), lumora::ComplaintService::Resolution::Done);
    EXPECT_EQ(serverUser().balanceCents, 1450);
    testsupport::drainEvents();
    // Row 0 is the complaint just answered, yet it still reads as pending because the controller
    // has not fetched again.
    EXPECT_EQ(runText(row(list, 0)->infoLabel(), 1), QStringLiteral("处理结果：待处理"));

    // The list has three rows before and after the pull, so the row count cannot show that the
    // reply came. One more request than before and nothing pending does.
    const int before = listRequests();
    list->listTableView()->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == before + 1 && KVUdpNetwork::shared().pendingCount() == 0; },
                                       kMineWaitMs));
    testsupport::drainEvents();
    ASSERT_EQ(list->dataList().size(), 3);
    struct Case {
        qint64 row;
        qint64 recordId;
        QString amount;
        QString outcome;
        QColor colour;
    };
    // Same order as the rows, newest call first. Only the refund has an amount: half of 900 cents,
    // shown as +4.50元.
    const QList<Case> cases = {
        {0, noteCall, QString(), QStringLiteral("处理结果：已提醒翻译员注意"), textRedColor()},
        {1, refundCall, QStringLiteral("+4.50元"), QStringLiteral("处理结果：当前返还费用50%"), buttonNormalBackgroundColor()},
        {2, pendingCall, QString(), QStringLiteral("处理结果：待处理"), QColor(QStringLiteral("#FF7800"))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(list->dataList().at(c.row)->record_id, QString::number(c.recordId)) << c.row;
        KVComplaintListCell *cell = row(list, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->amountLabel()->text(), c.amount) << c.row;
        EXPECT_EQ(runText(cell->infoLabel(), 1), c.outcome) << c.row;
        EXPECT_EQ(runColour(cell->infoLabel(), 1), c.colour) << c.row;
    }
    // Fetching the list again must not touch the balance.
    EXPECT_EQ(serverUser().balanceCents, 1450);
}

TEST_F(ComplaintListTest, StatesOtherThanRefundAndNoteReadAsPending)
{
    // The item's key map and the row's texts, straight from JSON as a server might send it.
    struct Case {
        QJsonValue state;
        quint64 status;
        QString outcome;
    };
    // States come as strings, numbers and null. QJsonValue() is null and not undefined, so it is
    // inserted as an explicit null and must read as 0. State 4 is kept as 4 but still shown as
    // pending.
    const QList<Case> cases = {
        {QStringLiteral("0"), 0, QStringLiteral("处理结果：待处理")},
        {QStringLiteral("1"), 1, QStringLiteral("处理结果：待处理")},
        {4, 4, QStringLiteral("处理结果：待处理")},
        {QJsonValue(), 0, QStringLiteral("处理结果：待处理")},
        {QStringLiteral("3"), 3, QStringLiteral("处理结果：好")},
        {2, 2, QStringLiteral("处理结果：当前返还费用20%")},
    };
    for (const Case &c : cases) {
        // Each case carries a rate, an amount and a note, so a pending row has to ignore them. The
        // separate "status" of 3 must not leak into the item's status, which follows
        // complaint_state: the null case expects 0.
        QJsonObject json{{"nickname", "甲"}, {"user_rate", "20"}, {"user_rate_money", "1.80"}, {"deal_note", "好"},
                         {"status", "3"}};
        if (!c.state.isUndefined())
            json.insert("complaint_state", c.state);
        const auto item = KVComplaintListItem::modelWithJSON(json);
        EXPECT_EQ(item->status, c.status) << c.outcome.toStdString();
        const platform::AttributedString info = KVComplaintListCell::infoText(*item);
        ASSERT_EQ(info.runs().size(), 2);
        EXPECT_EQ(info.runs().at(1).text, c.outcome);
        EXPECT_EQ(KVComplaintListCell::amountText(*item), c.status == 2 ? QStringLiteral("+1.80元") : QString());
    }
}

TEST_F(ComplaintListTest, PagesOfTwentyEmptyAndFailedStatesAndTheAvatarPlaceholder)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("李明轩"))->id;
    KVComplaintListController *list = openList();
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder(list) != nullptr; }, kMineWaitMs));
    EXPECT_EQ(placeholder(list)->type(), KVPlaceholderViewTypeNoData);
    EXPECT_EQ(placeholder(list)->titleLabel()->text(), QStringLiteral("暂无数据"));
    // The first load, request one of three in this test, returned no rows, so there is nothing to
    // page through.
    EXPECT_FALSE(list->paging()->hasLoadMoreFooter());

    // Exactly one full page. The list cannot tell from it that nothing follows, so the footer must
    // appear and "current" must already stand at 2 for the next request.
    for (int i = 0; i < 20; ++i)
        addComplaint(interpreter, 1700000000 + i * 60, QStringLiteral("原因%1").arg(i));
    list->refreshData();
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->dataList().size() == 20; }, kMineWaitMs));
    EXPECT_EQ(placeholder(list), nullptr);
    EXPECT_TRUE(list->paging()->hasLoadMoreFooter());
    EXPECT_EQ(list->mParamers().value("current").toString(), QStringLiteral("2"));
    // The interpreter has no picture: the placeholder stays.
    KVComplaintListCell *cell = row(list, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->iconView()->image().isNull());
    EXPECT_GE(cell->height(), 22 + 54 + 19);

    // Page 2 is empty: the footer goes, the 20 rows stay.
    list->listTableView()->refreshFooter()->beginRefreshing();
    // The third request, after the opening load and refreshData. An empty page leaves the count at
    // 20, so the wait is on requests and not on rows.
    ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests() == 3 && KVUdpNetwork::shared().pendingCount() == 0; },
                                       kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_EQ(bodiesOf(lumora::wire::method::kUserComplaintCallRecordList).last().value("current").toString(),
              QStringLiteral("2"));
    EXPECT_FALSE(list->paging()->hasLoadMoreFooter());
    EXPECT_EQ(list->dataList().size(), 20);

    // Page 1 failing: the error state with the server's message over the rows.
    server->registerMethod(lumora::wire::method::kUserComplaintCallRecordList,
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::error(1500, "服务器繁忙"); });
    // From here the list method answers with an error. No placeholder was showing once the rows
    // had loaded, so its return marks the failure, and the rows already loaded must survive it.
    list->listTableView()->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholder(list) != nullptr; }, kMineWaitMs));
    EXPECT_EQ(placeholder(list)->type(), KVPlaceholderViewTypeNoNetwork);
    EXPECT_EQ(placeholder(list)->titleLabel()->text(), QStringLiteral("服务器繁忙"));
    EXPECT_EQ(list->dataList().size(), 20);
}

} // namespace
