// The interpreter page and the complaint form against the in-process server, signed in: the page's
// calls, the form opened with the first call, the picker, the submission with what the server
// stored, the done screen, refusals and a withheld reply; the reason row's growth and limit; the
// bar with the keyboard.
#include "KVApp.h"
#include "MineFixture.h"

#include "Complaint/KVComplaintController.h"
#include "Complaint/KVComplaintDoneController.h"
#include "Complaint/KVFacetimeRecordListController.h"
#include "KVBoundedRequest.h"
#include "KVDateHelper.h"
#include "KVGradientButton.h"
#include "KVKeyboardManager.h"
#include "KVPagedList.h"
#include "KVPlaceholderView.h"
#include "KVTranslaterInfoController.h"
#include "KVTranslaterInfoRecordCell.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <CallService.h>
#include <ComplaintService.h>
#include <SqliteServiceStores.h>

#include <platform/Pasteboard.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/RefreshControl.h>

#include <QTest>
#include <QInputMethodEvent>
#include <QTextCursor>
#include <QTextEdit>

using namespace platform;

namespace {

// Fixture for the tests below: it makes calls, opens the two screens and reaches into the form's
// rows. MineFixture supplies the server, the signed-in uid and the view helpers. The tests that
// start from the page go through addCalls, openPage and openForm in that order, because the page
// loads its list once shown and the form is reached from the page's button. The remaining tests
// push a bare form themselves and set nav on their own.
class ComplaintFormTest : public MineFixture {
protected:
    // Finished calls of the user with the interpreter, newest first.
    QList<qint64> addCalls(qint64 interpreter, int count)
    {
        // Start times and lengths both rise with i, and each id is prepended, so index 0 is the
        // latest call. With a count of 3, ids.at(0) lasted 67 seconds and ids.at(2) lasted 65; the
        // first test tells the calls apart by these lengths.
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            lumora::CallService::CallRecord r;
            r.uid = uid;
            r.interpreterId = interpreter;
            r.createTime = 1700000000 + i * 3600;
            r.durationSeconds = 65 + i;
            r.chargeCents = 600;
            ids.prepend(methods.calls().addRecord(r)->recordId);
        }
        return ids;
    }
    // The page as the home list pushes it, over a first screen.
    KVTranslaterInfoController *openPage(qint64 interpreter)
    {
        // The item carries just an id and a nickname. The id must be that of an interpreter the
        // server knows, since the page sends it as the filter for its call list.
        auto item = std::make_shared<KVHomePageListItem>();
        item->interpreterId = QString::number(interpreter);
        item->nickname = QStringLiteral("王雅琳");
        auto *page = new KVTranslaterInfoController(callFlowLinks());
        page->setListItem(item);
        nav = showPushed(page);
        return page;
    }
    // Taps the page's complaint button and waits for the form to become the top screen. nav must
    // be set already, which openPage does. If the form does not come, the expectation fails and
    // null is returned, so callers assert on the result before using it.
    KVComplaintController *openForm(KVTranslaterInfoController *page)
    {
        testsupport::tap(page->complaintButton());
        EXPECT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVComplaintController *>(nav->topViewController()); },
                                           kMineWaitMs));
        auto *form = qobject_cast<KVComplaintController *>(nav->topViewController());
        testsupport::drainEvents();
        return form;
    }
    // Section 0 has the call in row 0 and the reason in row 1. The cell is asked of the table at
    // each use; the result is null if the table gives no cell or one of another class.
    static KVComplaintRecordCell *callRow(KVComplaintController *form)
    {
        return qobject_cast<KVComplaintRecordCell *>(form->listTableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    }
    static KVComplaintRemarkCell *reasonRow(KVComplaintController *form)
    {
        return qobject_cast<KVComplaintRemarkCell *>(form->listTableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    }
    // Simulated keys have to go to the Qt editor behind the text view, which is the view's focus
    // proxy. The cast is unchecked, so the row must not be null.
    static QTextEdit *editor(KVComplaintRemarkCell *row) { return static_cast<QTextEdit *>(row->textView()->focusProxy()); }
    // Adds text at the caret of whatever the box holds; nothing is cleared first. The assertion on
    // the row returns from this helper alone, so the calling test carries on after a failure.
    static void type(KVComplaintController *form, const QString &text)
    {
        KVComplaintRemarkCell *row = reasonRow(form);
        ASSERT_NE(row, nullptr);
        row->becomeResponder();
        testsupport::typeText(editor(row), text);
        testsupport::drainEvents();
    }
    // Lines typed with the return key between them.
    static void typeLines(KVComplaintController *form, const QStringList &lines)
    {
        // The return key goes between lines and not after the last, so n lines give n - 1 breaks.
        // The row is looked up again for each key, since typing can resize it.
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(editor(reasonRow(form)), Qt::Key_Return);
                testsupport::drainEvents();
            }
            type(form, lines.at(i));
        }
    }
    // Bodies of the complaint requests that have reached the server in this test, latest last.
    // Refused requests are in it too, so tests compare counts from before and after a tap.
    QList<QJsonObject> submissions() { return bodiesOf(lumora::wire::method::kUserCreateComplaint); }

    // Navigation controller holding the screen under test. Null until openPage or the test itself
    // assigns the result of showPushed.
    platform::NavigationController *nav = nullptr;
};

// The whole successful path in one run: page, form, picker, back to the form, done screen, page.
// The later checks lean on the earlier steps, above all on the reason typed before the picker
// opens and on the third call being picked there.
TEST_F(ComplaintFormTest, FromThePageThroughThePickerToTheDoneScreenAndBack)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    // A second interpreter with two calls of the same user. The lists must come to 3 and not 5,
    // which shows that the interpreter filter works.
    const qint64 other = methods.calls().addInterpreter(QStringLiteral("李明轩"))->id;
    const QList<qint64> calls = addCalls(interpreter, 3);
    addCalls(other, 2);
    KVTranslaterInfoController *page = openPage(interpreter);
    EXPECT_TRUE(page->prefersNavigationBarHidden());
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->dataList().size() == 3; }, kMineWaitMs));
    EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("王雅琳"));
    const QJsonObject listBody = bodiesOf(lumora::wire::method::kGetCallRecordList).last();
    EXPECT_EQ(listBody.value("interpreter_id").toString(), QString::number(interpreter));
    // The page asks for the calls without the is_complaint key, while the picker sends it as "1";
    // this is how the two requests to the same method differ.
    EXPECT_FALSE(listBody.contains("is_complaint"));

    // The form names the interpreter and shows the page's first call; no reason, no submit.
    KVComplaintController *form = openForm(page);
    ASSERT_NE(form, nullptr);
    KVComplaintRecordCell *row = callRow(form);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->userLabel()->text(), QStringLiteral("你当前投诉的翻译：王雅琳"));
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("选择通话"));
    EXPECT_EQ(row->dateLabel()->text(), KVDateHelper::dateWithTimestamp(page->dataList().first()->createTime, 0));
    // The first call in the list is the newest, with 65 + 2 = 67 seconds, shown as 1 minute 7.
    EXPECT_EQ(row->durationLabel()->text(), QStringLiteral("通话1分7秒"));
    EXPECT_FALSE(form->applyBtn()->isEnabled());
    type(form, QStringLiteral("a"));
    EXPECT_TRUE(form->applyBtn()->isEnabled());
    // Deleting the one letter must turn the button off again: its state follows the current text,
    // not the fact that something was once typed.
    QTest::keyClick(editor(reasonRow(form)), Qt::Key_Backspace);
    testsupport::drainEvents();
    EXPECT_FALSE(form->applyBtn()->isEnabled());
    type(form, QStringLiteral("翻译不准确"));
    EXPECT_TRUE(form->applyBtn()->isEnabled());

    // A tap outside the tap area does nothing; on it, the picker comes with both keys.
    testsupport::tap(row->userLabel());
    testsupport::drainEvents();
    EXPECT_EQ(nav->topViewController(), form);
    testsupport::tap(row->tapArea());
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVFacetimeRecordListController *>(nav->topViewController()); },
                                       kMineWaitMs));
    auto *picker = qobject_cast<KVFacetimeRecordListController *>(nav->topViewController());
    EXPECT_FALSE(reasonRow(form)->textView()->isFirstResponder()); // no keyboard over the picker
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->dataList().size() == 3; }, kMineWaitMs));
    const QJsonObject pickerBody = bodiesOf(lumora::wire::method::kGetCallRecordList).last();
    EXPECT_EQ(pickerBody.value("interpreter_id").toString(), QString::number(interpreter));
    EXPECT_EQ(pickerBody.value("is_complaint").toString(), QStringLiteral("1"));
    // Row 2 is the oldest call, with 65 seconds. Picking one other than the form's first choice
    // proves that the selection is carried back.
    picker->didSelectRowAtIndexPath(picker->listTableView(), IndexPath{0, 2});
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == form; }, kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_EQ(form->callRecordItem->recordId, QString::number(calls.at(2)));
    EXPECT_EQ(callRow(form)->durationLabel()->text(), QStringLiteral("通话1分5秒"));
    EXPECT_EQ(reasonRow(form)->textView()->text(), QStringLiteral("翻译不准确")); // the typed reason stays
    // The qualified call reads the colour as TextView itself holds it, past any override in the
    // box's own class. It must be that of real text after the return from the picker.
    EXPECT_EQ(reasonRow(form)->textView()->TextView::textColor(), textBlackColor());
    EXPECT_TRUE(form->applyBtn()->isEnabled());

    // Submitted: stored pending, and the form replaced by the done screen with the remark.
    testsupport::tap(form->applyBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVComplaintDoneController *>(nav->topViewController()); },
                                       kMineWaitMs));
    // Read from the server's store and looked up by the picked call, so a complaint filed against
    // the call the form opened with would fail here.
    const auto stored = methods.complaints().complaintOfCall(calls.at(2));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, QStringLiteral("翻译不准确"));
    EXPECT_EQ(stored->state, lumora::wire::complaint::kPending);
    auto *done = qobject_cast<KVComplaintDoneController *>(nav->topViewController());
    testsupport::drainEvents();
    // The form has to leave the stack and not just be covered, so that going back from the done
    // screen cannot land on a form already sent.
    EXPECT_FALSE(nav->viewControllers().contains(form));
    const auto doneText = done->label()->attributedText();
    ASSERT_TRUE(doneText);
    // Three runs when there is a remark: the title first and the remark last. The middle one is
    // counted but its text is not checked.
    ASSERT_EQ(doneText->runs().size(), 3);
    EXPECT_EQ(doneText->runs().at(0).text, QStringLiteral("投诉成功"));
    EXPECT_EQ(doneText->runs().at(2).text, QStringLiteral("我们将在3个工作日内处理您的投诉，请耐心等待"));
    testsupport::tap(done->doneButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == page; }, kMineWaitMs));
    // The done screen without a remark says "投诉成功" alone.
    EXPECT_EQ(KVComplaintDoneController::doneText(KVLocalizedHelper::shared(), QString()).string(), QStringLiteral("投诉成功\n"));
}

// Two ways for a submission to fail, one after the other on the same form: an answer that refuses,
// then no answer. After both, the form must still be on top; after the refusal, its text and
// button are checked as well, since the second attempt is sent with them.
TEST_F(ComplaintFormTest, RefusedAndWithheldSubmissionsKeepTheForm)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    const QList<qint64> calls = addCalls(interpreter, 1);
    KVTranslaterInfoController *page = openPage(interpreter);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->dataList().size() == 1; }, kMineWaitMs));
    // The call has a complaint already: the server refuses a second one.
    lumora::SqliteComplaintStore store(methods.database());
    lumora::ComplaintRecord earlier;
    earlier.uid = uid;
    earlier.recordId = calls.at(0);
    earlier.content = QStringLiteral("前一次");
    // Written straight into the server's database, with the same user and call that the form will
    // submit. Added::Now confirms that the record is new, so the refusal below comes from this
    // one.
    ASSERT_EQ(store.addComplaint(earlier), lumora::ComplaintStore::Added::Now);

    KVComplaintController *form = openForm(page);
    ASSERT_NE(form, nullptr);
    type(form, QStringLiteral("   ")); // white space only is a reason as typed
    ASSERT_TRUE(form->applyBtn()->isEnabled());
    testsupport::tap(form->applyBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlayText(form->view()) == QStringLiteral("该通话已投诉"); }, kMineWaitMs));
    // The three spaces reach the server untrimmed, so the refusal is about the call and not about
    // an empty reason.
    EXPECT_EQ(submissions().last().value("content").toString(), QStringLiteral("   "));
    EXPECT_EQ(nav->topViewController(), form);
    EXPECT_TRUE(form->applyBtn()->isEnabled());
    EXPECT_EQ(form->remarkText(), QStringLiteral("   "));

    // Withheld: the overlay ends after the bounded wait with the time-out text; the form stays.
    server->answer(lumora::wire::method::kUserCreateComplaint, testsupport::WireReply::none());
    testsupport::ManualClock clock;
    // Counted before the tap because the refused submission is already in the list: the wait below
    // is for one more than that.
    const int before = submissions().size();
    testsupport::tap(form->applyBtn());
    // The clock is moved on once the server has the request. By then the bounded wait belongs to
    // this submission, and advancing by boundMs runs it out without real waiting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return submissions().size() == before + 1; }, kMineWaitMs));
    clock.advanceMs(KVBoundedRequest::boundMs());
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlayText(form->view()) == KVBoundedRequest::kTimeoutMessage; },
                                       kMineWaitMs));
    EXPECT_EQ(nav->topViewController(), form);
}

// An interpreter without calls: the form opens with no call chosen, and a reason alone must not
// enable the button. Submitting needs both a call and a reason.
TEST_F(ComplaintFormTest, WithoutCallsThePagePromptsForAPickAndSubmitStaysOff)
{
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    KVTranslaterInfoController *page = openPage(interpreter);
    // An empty list looks the same before and after loading, so waiting for its size would pass at
    // once. One request received and none pending shows that the answer has come.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bodiesOf(lumora::wire::method::kGetCallRecordList).size() == 1
                                                    && KVUdpNetwork::shared().pendingCount() == 0; },
                                       kMineWaitMs));
    testsupport::drainEvents();
    EXPECT_TRUE(page->dataList().isEmpty());
    // "暂无数据" over the list only: the buttons stay usable.
    YFPlaceholderContainer *container = yf_placeholderContainer(page->listTableView());
    ASSERT_TRUE(container && container->isVisible());
    auto *empty = qobject_cast<KVPlaceholderView *>(container->placeHolderView());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("暂无数据"));
    // Passes both when the page's view has no placeholder and when it has a hidden one.
    EXPECT_FALSE(yf_placeholderContainer(page->view()) && yf_placeholderContainer(page->view())->isVisible());
    KVComplaintController *form = openForm(page);
    ASSERT_NE(form, nullptr);
    // No call was handed over, so the call row shows an empty date and a prompt in place of the
    // length.
    EXPECT_FALSE(form->callRecordItem);
    EXPECT_EQ(callRow(form)->dateLabel()->text(), QString());
    EXPECT_EQ(callRow(form)->durationLabel()->text(), QStringLiteral("点击选择通话记录"));
    type(form, QStringLiteral("原因"));
    EXPECT_FALSE(form->applyBtn()->isEnabled());
}

// Height and length are separate limits. The box grows with its lines up to kMaxTextHeight and
// then scrolls; the text is cut at 2000 UTF-16 units whatever its height.
TEST_F(ComplaintFormTest, TheReasonGrowsToItsCapAndStopsAtTheLimit)
{
    auto *form = new KVComplaintController(KVApp::shared().screenLinks());
    // Opened without the page, so the test gives the form an empty item itself, before the form is
    // shown.
    form->listItem = std::make_shared<KVHomePageListItem>();
    nav = showPushed(form);
    KVComplaintRemarkCell *row = reasonRow(form);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("投诉原因"));
    EXPECT_EQ(row->textHeight(), KVComplaintRemarkCell::kMinTextHeight);
    // Kept as a number because the same row is measured again after it has grown.
    const double rowBefore = row->height();

    // Lines make it grow, up to 300; beyond that it scrolls. Return inserts a line break.
    typeLines(form, {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                     QStringLiteral("五"), QStringLiteral("六")});
    // Six lines typed with five return keys between them.
    EXPECT_EQ(form->remarkText().count(QLatin1Char('\n')), 5);
    EXPECT_GT(reasonRow(form)->textHeight(), KVComplaintRemarkCell::kMinTextHeight);
    // Scrolling stays off while the text still fits under the cap; it is on once the cap is
    // reached, as checked further down.
    EXPECT_FALSE(reasonRow(form)->textView()->isScrollEnabled());
    EXPECT_GT(reasonRow(form)->height(), rowBefore);
    EXPECT_TRUE(reasonRow(form)->textView()->isFirstResponder()); // resized without a reload
    // The empty first entry makes typeLines begin with a return key, so the 30 new lines start
    // below the sixth and do not join it.
    QStringList many{QString()};
    for (int i = 0; i < 30; ++i)
        many.append(QStringLiteral("行"));
    typeLines(form, many);
    EXPECT_EQ(reasonRow(form)->textHeight(), KVComplaintRemarkCell::kMaxTextHeight);
    EXPECT_TRUE(reasonRow(form)->textView()->isScrollEnabled());

    // The limit in UTF-16 units, never splitting a surrogate pair.
    struct Case {
        const char *what;
        QString text;
        QString kept;
    };
    const QString emoji = QString::fromUtf8("😀");
    // A text of exactly 2000 units is kept whole, yet the message shows for it too. In the third
    // case 1999 letters and a pair make 2001 units; a cut at 2000 would leave half the pair, so
    // the pair goes and 1999 remain. In the fourth, 1998 + 2 fills the limit exactly and just the
    // "e" is dropped.
    const QList<Case> cases = {
        {"at the limit", QString(2000, QLatin1Char('a')), QString(2000, QLatin1Char('a'))},
        {"over it", QString(2001, QLatin1Char('b')), QString(2000, QLatin1Char('b'))},
        {"a pair across it", QString(1999, QLatin1Char('c')) + emoji, QString(1999, QLatin1Char('c'))},
        {"a pair ending on it", QString(1998, QLatin1Char('d')) + emoji + QStringLiteral("e"), QString(1998, QLatin1Char('d')) + emoji},
    };
    for (const Case &c : cases) {
        KVComplaintRemarkCell *reason = reasonRow(form);
        reason->textView()->setText(c.text);
        // The change handler is called by hand after setText, standing in for an edit by the user.
        // The cut, the form's copy of the text and the message are all checked after it.
        reason->textViewDidChange(reason->textView());
        EXPECT_EQ(reason->textView()->text(), c.kept) << c.what;
        EXPECT_EQ(form->remarkText(), c.kept) << c.what;
        EXPECT_EQ(overlayText(Window::keyWindow()), QStringLiteral("已达到最大输入长度")) << c.what;
    }
}

// Typed or pasted anywhere into a reason near the limit: what goes over is cut from what came
// in, at a grapheme boundary, the rest of the reason kept and the caret after what was kept.
TEST_F(ComplaintFormTest, WhatGoesOverTheLimitIsCutFromWhatCameIn)
{
    auto *form = new KVComplaintController(KVApp::shared().screenLinks());
    form->listItem = std::make_shared<KVHomePageListItem>();
    nav = showPushed(form);
    // Two different letters meet at the place of typing, so losing the last "z" in place of the
    // typed "x" would show in the comparison.
    const QString full = QString(1000, QLatin1Char('a')) + QString(1000, QLatin1Char('z'));
    const QString a1990(1990, QLatin1Char('a')), a1999(1999, QLatin1Char('a'));
    struct Case {
        const char *what;
        QString before;
        qint64 at;
        bool typed; // else pasted
        QString added;
        QString kept;
        qint64 caret;
    };
    // The paste into 1990 letters makes 1990 + 13 = 2003 units, so its last three, "abc", are
    // dropped and the caret stands at 5 + 10 = 15. With 1999 letters there is room for one unit:
    // "b" goes in, the two-unit emoji does not, and the caret ends at 1.
    const QList<Case> cases = {
        {"a letter typed into the middle of a full reason", full, 1000, true, QStringLiteral("x"), full, 1000},
        {"a paste cut to fit", a1990, 5, false, QStringLiteral("0123456789abc"), a1990.left(5) + QStringLiteral("0123456789") + a1990.mid(5), 15},
        {"a paste whose pair would cross the limit", a1999, 0, false, QStringLiteral("b") + QString::fromUtf8("😀"), QStringLiteral("b") + a1999, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVComplaintRemarkCell *row = reasonRow(form);
        ASSERT_NE(row, nullptr);
        row->becomeResponder();
        row->textView()->setText(c.before);
        // The form has to know the starting text before the edit, and the caret is set after the
        // text so that it refers to the new content.
        row->textViewDidChange(row->textView());
        row->textView()->setSelectedRange(TextRange{c.at, 0});
        // A starting text of 2000 units brings up the message by itself. Hiding it here means that
        // the message checked below comes from the edit.
        ProgressHUD::hideHUDForView(Window::keyWindow(), false);
        if (c.typed) {
            testsupport::typeText(editor(row), c.added);
        } else {
            // Pasting goes the user's way, through the general pasteboard and Ctrl+V, so that the
            // added text arrives as one insertion and not letter by letter.
            Pasteboard::generalPasteboard().setString(c.added);
            QTest::keyClick(editor(row), Qt::Key_V, Qt::ControlModifier);
        }
        testsupport::drainEvents();
        EXPECT_EQ(reasonRow(form)->textView()->text(), c.kept);
        EXPECT_EQ(form->remarkText(), c.kept);
        // Length 0 means a bare caret: nothing may be left selected after the cut.
        EXPECT_EQ(reasonRow(form)->textView()->selectedRange(), (TextRange{c.caret, 0}));
        EXPECT_EQ(overlayText(Window::keyWindow()), QStringLiteral("已达到最大输入长度"));
    }
}

// An input method composing into a reason near the limit: while it composes nothing is cut and
// no overlay shows, even past the limit; what it commits is then held to the limit.
TEST_F(ComplaintFormTest, ACompositionIsCutOnlyOnceItIsCommitted)
{
    auto *form = new KVComplaintController(KVApp::shared().screenLinks());
    form->listItem = std::make_shared<KVHomePageListItem>();
    nav = showPushed(form);
    // One input method event: text committed, then what is still being composed after it.
    auto compose = [&](const QString &commit, const QString &preedit) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QCoreApplication::sendEvent(editor(reasonRow(form)), &event);
        testsupport::drainEvents();
    };
    struct Step {
        QString commit;
        QString preedit;
        // The preedit is not counted in it: with "ni" being composed after 1998 letters, the text
        // is still the 1998 letters.
        QString text; // what the box and the form hold after the step
        bool overlay;
    };
    struct Case {
        const char *what;
        int typed; // 'a's in the box before the input method starts
        QList<Step> steps;
    };
    const QString a1998(1998, QLatin1Char('a')), a1999(1999, QLatin1Char('a'));
    // In the first case 1998 + 2 committed characters reach 2000: nothing is cut but the message
    // shows. In the second, 1999 + 2 = 2001 stands uncut because "ma" is still being composed; the
    // next commit makes 2002, and the cut back to 2000 leaves the first of the three committed
    // characters.
    const QList<Case> cases = {
        {"composed, then committed up to the limit", 1998,
         {{{}, QStringLiteral("ni"), a1998, false},
          {{}, QStringLiteral("ni hao"), a1998, false},
          {QStringLiteral("你好"), {}, a1998 + QStringLiteral("你好"), true}}},
        {"past the limit while composing, cut at the commit", 1999,
         {{QStringLiteral("你好"), QStringLiteral("ma"), a1999 + QStringLiteral("你好"), false},
          {QStringLiteral("吗"), {}, a1999 + QStringLiteral("你"), true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVComplaintRemarkCell *row = reasonRow(form);
        ASSERT_NE(row, nullptr);
        row->becomeResponder();
        row->textView()->setText(QString(c.typed, QLatin1Char('a')));
        row->textViewDidChange(row->textView());
        QTextCursor end = editor(row)->textCursor();
        end.movePosition(QTextCursor::End);
        // textCursor returns a copy, so the moved cursor has to be set back. At the end of the
        // text, commits are appended to the letters as the expected texts assume.
        editor(row)->setTextCursor(end);
        for (const Step &s : c.steps) {
            // Cleared before each step, so a message found afterwards belongs to that step, and an
            // empty result means that the step raised none.
            ProgressHUD::hideHUDForView(Window::keyWindow(), false);
            compose(s.commit, s.preedit);
            EXPECT_EQ(reasonRow(form)->textView()->hasMarkedText(), !s.preedit.isEmpty()) << qPrintable(s.preedit);
            EXPECT_EQ(reasonRow(form)->textView()->text(), s.text) << qPrintable(s.commit + s.preedit);
            EXPECT_EQ(form->remarkText(), s.text) << qPrintable(s.commit + s.preedit);
            EXPECT_EQ(overlayText(Window::keyWindow()), s.overlay ? QStringLiteral("已达到最大输入长度") : QString())
                << qPrintable(s.commit + s.preedit);
        }
    }
}

// The keyboard is simulated by posting its notifications, so the positions follow from the posted
// frames alone. The shared keyboard manager's distance is checked as well, because the form
// changes it while on screen and has to put it back on leaving.
TEST_F(ComplaintFormTest, TheBarRidesFifteenAboveTheKeyboardAndComesBack)
{
    auto *form = new KVComplaintController(KVApp::shared().screenLinks());
    form->listItem = std::make_shared<KVHomePageListItem>();
    nav = showPushed(form);
    const double h = form->view()->height();
    // Space between the lower edge of the bar and that of the view, worked out anew at each call
    // because the bar moves.
    auto gap = [&] { return h - form->bottomView()->frame().bottom(); };
    EXPECT_DOUBLE_EQ(gap(), 49); // the default device has a home indicator
    EXPECT_EQ(form->bottomView()->frame().height(), 50);
    EXPECT_EQ(form->applyBtn()->frame().left(), 21);
    EXPECT_EQ(KVKeyboardManager::sharedManager().keyboardDistanceFromTextField(), 100);
    NotificationCenter::defaultCenter().post(KeyboardWillShowNotification, {},
                                             {{KeyboardFrameEndUserInfoKey, QRectF(0, 500, 375, 312)}});
    // The posted keyboard is 312 high, so the bar ends 312 + 15 = 327 above the bottom. The
    // resting gap of 49 is replaced, not added.
    EXPECT_DOUBLE_EQ(gap(), 312 + 15);
    // The list gives way with the bar and ends 10 above it, so its last row is not hidden behind
    // the raised bar.
    EXPECT_DOUBLE_EQ(form->listTableView()->frame().bottom(), form->bottomView()->frame().top() - 10);
    NotificationCenter::defaultCenter().post(KeyboardWillHideNotification, {},
                                             {{KeyboardFrameEndUserInfoKey, QRectF(0, 812, 375, 312)}});
    EXPECT_DOUBLE_EQ(gap(), 49);
    // Gone from the screen: no tracking, the distance back to 30; back again: tracked again.
    nav->pushViewController(new ViewController, false);
    testsupport::drainEvents();
    EXPECT_FALSE(form->isKeyboardTracking());
    // The manager is shared between screens, so a distance left at 100 would carry over to the
    // next one.
    EXPECT_EQ(KVKeyboardManager::sharedManager().keyboardDistanceFromTextField(), 30);
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_TRUE(form->isKeyboardTracking());
}

} // namespace
