// The fee and complaint texts a new user meets, as the screens show them in each interface
// language: each language's own sentences and punctuation (the Chinese full-width marks stay in
// Chinese), and English counts one minute in the singular.
#include "KVApp.h"
#include "MineFixture.h"

#include "Complaint/KVComplaintController.h"
#include "Complaint/KVComplaintDoneController.h"
#include "Complaint/KVComplaintListController.h"
#include "KVAppComposition.h"
#include "KVCallStartHelper.h"
#include "KVChargeLinks.h"
#include "KVDateHelper.h"
#include "KVMineController.h"
#include "KVTranslaterInfoController.h"

#include <CallService.h>
#include <ComplaintService.h>
#include <SqliteServiceStores.h>

#include <platform/ui/PopupAlertController.h>

#include <QRegularExpression>

using namespace platform;

namespace {

// The method whose request bodies the fee prompt check counts, to tell a new call attempt from the
// earlier ones.
constexpr char kCall[] = "translate.User.Call.callInterpreter";

// One row of expected texts. The fee prompts and the form's interpreter line must equal a whole
// label; the other texts need only be found inside one, so feeExplanation may stop in
// mid-sentence.
struct Language {
    KVLanguageType type;
    // Marks failures with the language and ends the list screenshot's name, as in
    // "complaint-list-th".
    const char *name;
    // The fee prompt before a call at 25.50 (8 minutes) and at 4.50 (1 minute), 3.00 a minute.
    QString eightMinutes;
    QString oneMinute;
    // What the fee explanation begins with (the server's text in the language).
    QString feeExplanation;
    // The complaint form's interpreter line, and the list's lines: filed (%1 the date), the
    // reason, and the three outcomes.
    QString formInterpreter;
    // The only field with a place to fill: the test puts the filing date in with arg() before
    // comparing.
    QString listFiled;
    QString listReason;
    QString refunded;
    QString answered;
    QString pending;
    QString done;
};

// Every label and button title shown under `root`.
QStringList shownTexts(QWidget *root)
{
    // A null root gives an empty list, so a screen that never came up fails the caller's text
    // check instead of crashing it.
    QStringList out;
    if (!root)
        return out;
    // isVisibleTo(root) asks whether the label would show if root did. A label under a hidden view
    // is left out, while root itself need not be on screen.
    for (Label *label : root->findChildren<Label *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// Matches part of a label, unlike QStringList::contains, which wants the whole string.
bool showsText(const QStringList &texts, const QString &text)
{
    for (const QString &t : texts)
        if (t.contains(text))
            return true;
    return false;
}

class FeeAndComplaintTexts : public MineFixture {
protected:
    void TearDown() override
    {
        // The language lives in a shared object that outlasts the test, and the loop leaves it at
        // Thai, so it is put back here.
        KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
        MineFixture::TearDown();
    }

    // The fee prompt that comes before a call at this balance, its texts; taken away again.
    QStringList feePromptTexts(qint64 balanceCents)
    {
        setBalanceCents(balanceCents);
        auto *caller = new ViewController;
        NavigationController *nav = show(caller);
        // Counted before the call begins: the test comes here twice for each language, and bodies
        // of earlier calls may still be listed. Waiting for before + 1 ties the wait to this
        // call's own request.
        const int before = bodiesOf(kCall).size();
        KVCallStartHelper::beginCall(callFlowLinks(), caller);
        // Both are needed: the request has its answer and the prompt built from it is up.
        EXPECT_TRUE(testsupport::waitUntil([&] { return settled(kCall, before + 1) && popup() != nullptr; }, kMineWaitMs));
        testsupport::drainEvents();
        // The wait above is an EXPECT, so the code goes on after a timeout and popup() can be null
        // here. The empty list then fails the caller's comparison.
        const QStringList texts = popup() ? shownTexts(popup()->view()) : QStringList();
        if (popup())
            nav->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
        return texts;
    }

    // The complaint list of three calls: one refunded at 50%, one answered, one pending.
    void addComplaints(qint64 interpreter)
    {
        // Opened on the database the server's methods use, so the complaints added here are the
        // ones refund() and answer() look up below.
        lumora::SqliteComplaintStore store(methods.database());
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i) {
            lumora::CallService::CallRecord r;
            r.uid = uid;
            r.interpreterId = interpreter;
            // The calls lie one day, 86400 seconds, apart.
            r.createTime = 1765000000 + i * 86400;
            // 125 seconds is 2 × 60 + 5, the "2 min 5 s" expected in the list. The charge of 900
            // is three started minutes at 300 each.
            r.durationSeconds = 125;
            r.chargeCents = 900;
            methods.calls().addRecord(r);
        }
        // The calls are read back because their record ids are not known when the records are
        // added.
        for (const auto &call : methods.calls().records(uid)) {
            lumora::ComplaintRecord k;
            k.uid = uid;
            k.recordId = call.recordId;
            k.content = QStringLiteral("翻译太慢");
            k.time = kFiled;
            ASSERT_EQ(store.addComplaint(k), lumora::ComplaintStore::Added::Now);
            // Nothing above sets complaintId, so it is read only after addComplaint has taken the
            // record.
            ids.append(k.complaintId);
        }
        // The third id is left alone, which keeps that complaint pending. With the answer below,
        // each outcome line has one complaint to show it.
        ASSERT_EQ(methods.complaints().refund(ids.at(0), 50), lumora::ComplaintService::Resolution::Done);
        ASSERT_EQ(methods.complaints().answer(ids.at(1), QStringLiteral("已核实")), lumora::ComplaintService::Resolution::Done);
    }

    // In seconds, and shared by the three complaints, so one formatted date fits every "filed"
    // line.
    static constexpr qint64 kFiled = 1765100000;
};

TEST_F(FeeAndComplaintTexts, EachLanguageShowsItsOwnSentencesAndPunctuation)
{
    methods.calls().setSettings(lumora::CallSettings{300, 10});
    methods.calls().addInterpreter(QStringLiteral("素帕"));
    const qint64 interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"))->id;
    // Done once, outside the language loop: the list check waits for exactly three rows, and
    // filing again for each language would go past that.
    addComplaints(interpreter);
    const QString filed = KVDateHelper::dateWithTimestamp(QString::number(kFiled), 0);
    // The interpreter's name, the reason and the answer stay as they were entered in every
    // language; only the words around them change. Amounts drop trailing zeros: 25.50 shows as
    // 25.5 and 3.00 as 3.
    const Language languages[] = {
        {KVLanguageTypeChinese, "zh", "当前费用余额25.5元，还可通话大约8分钟，请及时充值，费用用完系统将自动挂断。",
         "当前费用余额4.5元，还可通话大约1分钟，请及时充值，费用用完系统将自动挂断。", "通话按分钟计费，每分钟3元，",
         "你当前投诉的翻译：王雅琳", "投诉通话：%1；通话2分5秒", "投诉原因：翻译太慢", "处理结果：当前返还费用50%",
         "处理结果：已核实", "处理结果：待处理", "投诉成功"},
        {KVLanguageTypeEnglish, "en",
         "Your balance is 25.5 CNY, enough for about 8 minutes. Please top up in time: the call ends when the balance runs out.",
         "Your balance is 4.5 CNY, enough for about 1 minute. Please top up in time: the call ends when the balance runs out.",
         "Calls are charged by the minute: 3 yuan per minute,", "The interpreter you are complaining about: 王雅琳",
         "Filed: %1; call of 2 min 5 s", "Reason: 翻译太慢", "Outcome: refunded 50%", "Outcome: 已核实", "Outcome: Pending",
         "Complaint filed"},
        {KVLanguageTypeThai, "th",
         "ยอดเงินคงเหลือ 25.5 หยวน โทรได้อีกประมาณ 8 นาที โปรดเติมเงิน เมื่อยอดเงินหมด ระบบจะวางสายโดยอัตโนมัติ",
         "ยอดเงินคงเหลือ 4.5 หยวน โทรได้อีกประมาณ 1 นาที โปรดเติมเงิน เมื่อยอดเงินหมด ระบบจะวางสายโดยอัตโนมัติ",
         "ค่าบริการคิดเป็นรายนาที นาทีละ 3 หยวน", "ล่ามที่คุณร้องเรียน: 王雅琳", "ร้องเรียนเมื่อ %1 การโทร 2 นาที 5 วินาที",
         "เหตุผลที่ร้องเรียน: 翻译太慢", "ผลการดำเนินการ: คืนเงินแล้ว 50%", "ผลการดำเนินการ: 已核实",
         "ผลการดำเนินการ: รอดำเนินการ", "ร้องเรียนสำเร็จ"},
    };
    // Only these four marks count. Chinese characters alone must pass, since names, reasons and
    // answers keep them in the English and Thai screens.
    const QRegularExpression chinesePunctuation(QStringLiteral("[，。：；]"));
    for (const Language &language : languages) {
        SCOPED_TRACE(language.name);
        KVLocalizedHelper::shared().setCurrentLanguageType(language.type, {});
        QStringList everything;

        // 2550 / 300 is 8.5, and the prompt counts whole minutes only: 8. The 450 below gives 1.5,
        // so 1, the case where English needs "minute" and not "minutes".
        const QStringList eight = feePromptTexts(2550);
        EXPECT_TRUE(eight.contains(language.eightMinutes)) << eight.join('\n').toStdString();
        const QStringList one = feePromptTexts(450);
        EXPECT_TRUE(one.contains(language.oneMinute)) << one.join('\n').toStdString();
        everything << eight << one;

        // The fee explanation, from the mine tab's row, in the text of the account's refresh.
        auto *mine = new KVMineController(KVAppComposition::screenLinks(), KVApp::shared().chargeLinks());
        show(mine);
        // The row is tapped only when no request is pending, so the explanation comes from the
        // refresh made in this language.
        ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
        testsupport::drainEvents();
        auto *feeRow = mine->tableView()->cellForRowAtIndexPath(IndexPath{1, 1});
        ASSERT_NE(feeRow, nullptr);
        testsupport::tap(feeRow, QPointF(30, 30));
        ASSERT_TRUE(testsupport::waitUntil([&] { return mine->feeAlert() && mine->feeAlert()->isVisible(); }, kMineWaitMs));
        const QStringList fee = shownTexts(mine->feeAlert()->view());
        EXPECT_TRUE(showsText(fee, language.feeExplanation)) << fee.join('\n').toStdString();
        everything << fee;
        mine->dismissViewControllerAnimated(false);
        testsupport::drainEvents();

        // The complaint form about one of the calls.
        auto *form = new KVComplaintController(KVApp::shared().screenLinks());
        // Filled in before the form is shown, because its interpreter line needs the nickname.
        form->listItem = std::make_shared<KVHomePageListItem>();
        form->listItem->interpreterId = QString::number(interpreter);
        form->listItem->nickname = QStringLiteral("王雅琳");
        NavigationController *nav = showPushed(form);
        const QStringList formTexts = shownTexts(window.rootViewController()->view());
        EXPECT_TRUE(formTexts.contains(language.formInterpreter)) << formTexts.join('\n').toStdString();
        everything << formTexts;

        // The list in its three states.
        auto *list = new KVComplaintListController(KVApp::shared().screenLinks());
        nav->pushViewController(list, false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return list->dataList().size() == 3; }, kMineWaitMs));
        testsupport::drainEvents();
        const QStringList listTexts = shownTexts(list->view());
        // Each line may be in any label of the list; the order of the rows is not checked.
        for (const QString &line : {language.listFiled.arg(filed), language.listReason, language.refunded, language.answered,
                                    language.pending})
            EXPECT_TRUE(showsText(listTexts, line)) << line.toStdString() << "\n in\n" << listTexts.join('\n').toStdString();
        everything << listTexts;
        testsupport::screenshot(&window, QStringLiteral("complaint-list-%1").arg(language.name));

        // The done screen, with the server's word on it.
        auto *done = new KVComplaintDoneController(KVApp::shared().screenLinks());
        // The cast relies on both language enums giving the same language the same value.
        done->remarkText = lumora::ServerTexts::text("我们将在3个工作日内处理您的投诉，请耐心等待",
                                                     lumora::ServerTexts::Language(language.type));
        nav->pushViewController(done, false);
        testsupport::drainEvents();
        const QStringList doneTexts = shownTexts(done->view());
        EXPECT_TRUE(showsText(doneTexts, language.done)) << doneTexts.join('\n').toStdString();
        everything << doneTexts;

        // Chinese is left out because its own sentences use these marks. For the others, a
        // sentence left in Chinese is caught here on any screen visited above, provided it holds
        // one of the marks.
        if (language.type != KVLanguageTypeChinese) {
            for (const QString &text : everything)
                EXPECT_FALSE(text.contains(chinesePunctuation)) << text.toStdString();
        }
    }
}

} // namespace
