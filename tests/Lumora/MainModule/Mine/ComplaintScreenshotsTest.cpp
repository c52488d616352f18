// Pictures of the interpreter page, the complaint form, the picker, the done screen and the
// complaint list for checking by eye (written when LUMORA_SCREENSHOTS names a folder). Each also
// checks what the screen shows.
#include "KVApp.h"
#include "MineFixture.h"

#include "Complaint/KVComplaintController.h"
#include "Complaint/KVComplaintDoneController.h"
#include "Complaint/KVComplaintListController.h"
#include "Complaint/KVFacetimeRecordListController.h"
#include "KVGradientButton.h"
#include "KVTranslaterInfoController.h"

#include <CallService.h>
#include <ComplaintService.h>
#include <SqliteServiceStores.h>

using namespace platform;

namespace {

// Drives the interpreter page and the complaint screens through the states worth seeing and takes
// a picture of each. Calls are put into the in-process server first, then a screen is opened and
// the test waits for its data and drains the event queue before the picture, so that it does not
// catch a half-loaded screen. The checks beside each picture cover row counts, button titles and
// enabled states, while the look itself is left to the eye.
class ComplaintScreenshots : public MineFixture {
protected:
    // Registers a new interpreter on each call and returns its id. The calls lie one day apart and
    // grow by 37 seconds each, so the rows differ in the pictures: 125, 162, 199 seconds and so
    // on.
    qint64 addCalls(int count)
    {
        const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
        for (int i = 0; i < count; ++i) {
            lumora::CallService::CallRecord r;
            r.uid = uid;
            r.interpreterId = interpreter;
            r.createTime = 1765000000 + i * 86400;
            r.durationSeconds = 125 + i * 37;
            r.chargeCents = 900;
            methods.calls().addRecord(r);
        }
        return interpreter;
    }
    KVHomePageListItemPtr itemOf(qint64 interpreter)
    {
        auto item = std::make_shared<KVHomePageListItem>();
        item->interpreterId = QString::number(interpreter);
        item->nickname = QStringLiteral("王雅琳");
        return item;
    }
    KVTranslaterInfoController *openPage(qint64 interpreter)
    {
        // The item is set before the page is shown, so the page knows its interpreter from the
        // start. Each use also replaces nav, and later pushes go onto the stack of the page opened
        // last.
        auto *page = new KVTranslaterInfoController(callFlowLinks());
        page->setListItem(itemOf(interpreter));
        nav = showPushed(page);
        return page;
    }
    NavigationController *nav = nullptr;
};

TEST_F(ComplaintScreenshots, InterpreterPageWithCallsAndEmpty)
{
    const qint64 interpreter = addCalls(6);
    KVTranslaterInfoController *page = openPage(interpreter);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->dataList().size() == 6; }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_EQ(page->callButton()->currentTitle(), QStringLiteral("呼叫翻译"));
    EXPECT_FALSE(testsupport::screenshot(&window, "interpreter-page").isNull());

    KVTranslaterInfoController *empty = openPage(methods.calls().addInterpreter(QStringLiteral("李明轩"))->id);
    // The list is empty before the reply as well as after it, so the wait is for the network to go
    // idle and not for a row count.
    ASSERT_TRUE(testsupport::waitUntil([&] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_TRUE(empty->dataList().isEmpty());
    EXPECT_FALSE(testsupport::screenshot(&window, "interpreter-page-empty").isNull());
}

TEST_F(ComplaintScreenshots, FormWithoutACallFilledAndLongThenPickerAndDone)
{
    const qint64 interpreter = addCalls(4);
    auto *empty = new KVComplaintController(KVApp::shared().screenLinks());
    // Only the interpreter is given and no call, which is why the apply button must stay disabled.
    empty->listItem = itemOf(interpreter);
    nav = showPushed(empty);
    EXPECT_FALSE(empty->applyBtn()->isEnabled());
    EXPECT_FALSE(testsupport::screenshot(&window, "complaint-form-no-call").isNull());

    KVTranslaterInfoController *page = openPage(interpreter);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->dataList().size() == 4; }, kMineWaitMs));
    page->complaintBtnClick();
    // The form does not have to be on top as soon as the click returns, so the test waits for it
    // on the stack that openPage just stored in nav.
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVComplaintController *>(nav->topViewController()); }, kMineWaitMs));
    auto *form = qobject_cast<KVComplaintController *>(nav->topViewController());
    testsupport::drainEvents();
    // Row 1 of the only section used here holds the reason field.
    auto *reason = qobject_cast<KVComplaintRemarkCell *>(form->listTableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_NE(reason, nullptr);
    reason->becomeResponder();
    reason->textView()->setText(QStringLiteral("翻译员多次打断我说话，沟通效果不好。"));
    // The test calls the change handler itself after setting the text, standing in for typing. The
    // button check below relies on the form having taken up the new text.
    reason->textViewDidChange(reason->textView());
    testsupport::drainEvents();
    EXPECT_TRUE(form->applyBtn()->isEnabled());
    EXPECT_FALSE(testsupport::screenshot(&window, "complaint-form-filled").isNull());
    QString longer;
    for (int i = 0; i < 16; ++i)
        longer += QStringLiteral("第%1行：通话中翻译有几处明显错误，影响了理解。\n").arg(i + 1);
    // Fetched again after the events have run, so the test does not depend on the table keeping
    // the same cell object.
    reason = qobject_cast<KVComplaintRemarkCell *>(form->listTableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    reason->textView()->setText(longer);
    reason->textViewDidChange(reason->textView());
    testsupport::drainEvents();
    // Sixteen numbered lines are more than the field may show, so its height must stop exactly at
    // the limit.
    EXPECT_EQ(reason->textHeight(), KVComplaintRemarkCell::kMaxTextHeight);
    EXPECT_FALSE(testsupport::screenshot(&window, "complaint-form-long").isNull());

    auto *picker = new KVFacetimeRecordListController(KVApp::shared().screenLinks());
    picker->setListItem(itemOf(interpreter));
    // Pushed on top of the form in the same stack. The picker loads the interpreter's calls
    // itself, and all four must arrive before the picture.
    nav->pushViewController(picker, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->dataList().size() == 4; }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_FALSE(testsupport::screenshot(&window, "complaint-picker").isNull());

    auto *done = new KVComplaintDoneController(KVApp::shared().screenLinks());
    // Set before the push, so the text is there when the screen is first shown.
    done->remarkText = QStringLiteral("我们将在3个工作日内处理您的投诉，请耐心等待");
    nav->pushViewController(done, false);
    testsupport::drainEvents();
    EXPECT_EQ(done->doneButton()->currentTitle(), QStringLiteral("我知道了"));
    EXPECT_FALSE(testsupport::screenshot(&window, "complaint-done").isNull());
}

TEST_F(ComplaintScreenshots, ComplaintListInThreeStates)
{
    addCalls(3);
    setBalanceCents(1000);
    lumora::SqliteComplaintStore store(methods.database());
    const auto calls = methods.calls().records(uid);
    const char *reasons[] = {"翻译员多次打断我说话。", "通话中翻译有几处明显错误，影响了理解，希望平台核实。", "接通后很久才开始翻译。"};
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        lumora::ComplaintRecord k;
        k.uid = uid;
        k.recordId = calls.at(i).recordId;
        k.content = QString::fromUtf8(reasons[i]);
        k.time = calls.at(i).createTime + 7200;
        // A failure stops the test here, since the steps below index ids by position and need all
        // three.
        ASSERT_EQ(store.addComplaint(k), lumora::ComplaintStore::Added::Now);
        // The id is read only after addComplaint, which fills it in on the record passed to it.
        ids.append(k.complaintId);
    }
    // The complaint at index 0 is left alone and stays pending, index 1 is refunded by half and
    // index 2 gets a note. All this happens before the list opens, so its first load already shows
    // the three states and no pull is needed.
    ASSERT_EQ(methods.complaints().refund(ids.at(1), 50), lumora::ComplaintService::Resolution::Done);
    ASSERT_EQ(methods.complaints().answer(ids.at(2), QStringLiteral("已核实，已对翻译员进行培训。")),
              lumora::ComplaintService::Resolution::Done);
    auto *list = new KVComplaintListController(KVApp::shared().screenLinks());
    nav = showPushed(list);
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->dataList().size() == 3; }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_FALSE(testsupport::screenshot(&window, "complaint-list").isNull());
}

} // namespace
