/*
 * Runs the complaint form: a table with a call row and a reason row above a submit button that
 * moves with the keyboard. The picked call and the typed reason are the shared state; a change to
 * either re-evaluates the button. Picking a call goes through a pushed list whose block stores the
 * record and reloads the table. Submitting sends both values, and on success the form is replaced
 * in the navigation stack by the done screen. The keyboard observers are added on load and dropped
 * while the screen is away.
 */
#include "KVComplaintController.h"


#include "KVBoundedRequest.h"
#include "KVComplaintDoneController.h"
#include "KVFacetimeRecordListController.h"
#include "KVGradientButton.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVJsonReading.h"
#include "KVKeyboardManager.h"
#include "KVLocalizedHelper.h"
#include "KVProgressHUD.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TextInput.h>
#include <platform/ui/View.h>

using namespace platform;

namespace {
constexpr double kComplaintFormBarHeight = 50;
constexpr double kComplaintFormBarTableGap = 10;
constexpr double kComplaintFormBarSide = 21;
constexpr double kComplaintFormKeyboardGap = 15;
// The distance from the view's bottom to the bar while no keyboard is up.
double complaintFormRestingGap() { return KVHasBottomSafeAreaInset() ? 49 : 15; }
} // namespace

KVComplaintController::KVComplaintController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
    // Set here so that the first layout already has a valid gap.
    m_barGap = complaintFormRestingGap();
}

// The observers' closures hold a plain this, so they have to go even if the screen never
// disappeared in the usual way.
KVComplaintController::~KVComplaintController() { removeKeyboardCtl(); }

void KVComplaintController::viewDidLoad()
{
    setTitle(QString());
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    // The observers can come before the views: viewDidLayoutSubviews returns while there is no
    // table. initData has to come last, as it reloads the table that createUI makes.
    addKeyboardCtl();
    createUI();
    initData();
}

void KVComplaintController::createUI()
{
    m_listTableView = new TableView(TableView::Style::Plain, view());
    m_listTableView->setObjectName(QStringLiteral("complaintFormTable"));
    m_listTableView->setBackgroundColor(Qt::white);
    m_listTableView->setTableFooterView(new View);
    m_listTableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
    m_listTableView->setSeparatorColor(tableViewSeparatorColor());
    m_listTableView->setSeparatorInset(EdgeInsets{0, 16, 0, 0});
    m_listTableView->setEstimatedRowHeight(100);
    m_listTableView->setRowHeight(TableView::AutomaticDimension);
    // cellForRowAtIndexPath casts the dequeued cells without a check, so each identifier must stay
    // registered with the class it is cast to there.
    m_listTableView->registerClass<KVComplaintRecordCell>(KVComplaintRecordCell::kReuseIdentifier);
    m_listTableView->registerClass<KVComplaintRemarkCell>(KVComplaintRemarkCell::kReuseIdentifier);
    m_listTableView->setDataSource(this);
    m_listTableView->setDelegate(this);

    m_bottomView = new View(view());
    m_bottomView->setBackgroundColor(Qt::white);
    m_applyBtn = new KVGradientButton(m_bottomView);
    m_applyBtn->setObjectName(QStringLiteral("complaintApplyButton"));
    m_applyBtn->setTitle(KVLocalizedString("提交"));
    m_applyBtn->titleLabel()->setFont(systemFont(16));
    m_applyBtn->setTitleColor(Qt::white);
    m_applyBtn->setTitleColor(Qt::white, ControlState::Highlighted);
    // Half the bar's height of 50, which makes the ends round.
    m_applyBtn->setMCornerRadius(25);
    // Disabled until configApplyBtnStatus finds both a call and a reason.
    m_applyBtn->setEnabled(false);
    QPointer<KVComplaintController> self(this);
    m_applyBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->applyBtnClick();
    });
}

void KVComplaintController::initData()
{
    auto call = std::make_shared<KVComplaintCreateItem>();
    call->cellType = 0;
    auto reason = std::make_shared<KVComplaintCreateItem>();
    reason->cellType = 1;
    // The list's order is the row order, while the cell is chosen by cellType. The list also keeps
    // the items alive, since the reason cell holds its item weakly.
    m_dataList = {call, reason};
    m_listTableView->reloadData();
}

void KVComplaintController::viewDidLayoutSubviews()
{
    if (!m_listTableView)
        return;
    const double w = view()->width(), h = view()->height();
    // Everything is placed upwards from the bar. With height 812, gap 49 and a top inset of 44,
    // the bar starts at 713 and the table is 713 - 10 - 44 = 659 high. A 336 high keyboard makes
    // the gap 351, so the bar starts at 411 and the table shrinks to 357.
    const double barTop = h - m_barGap - kComplaintFormBarHeight;
    m_bottomView->setFrame(QRectF(0, barTop, w, kComplaintFormBarHeight));
    m_applyBtn->setFrame(QRectF(kComplaintFormBarSide, 0, std::max(0.0, w - 2 * kComplaintFormBarSide), kComplaintFormBarHeight));
    const double top = safeAreaInsets().top;
    m_listTableView->setFrame(QRectF(0, top, w, std::max(0.0, barTop - kComplaintFormBarTableGap - top)));
}

void KVComplaintController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    m_links.keyboard.setKeyboardDistanceFromTextField(100);
    // On the first appearance viewDidLoad has already added the observers; this branch serves the
    // return from a pushed screen.
    if (!m_keyboardTracking)
        addKeyboardCtl();
}

void KVComplaintController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // The keyboard belongs to the reason row: it does not stay up over the picker or the done screen.
    platform::endEditing(view());
}

void KVComplaintController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // The keyboard object comes with the links, so the distance of 100 chosen for this form is
    // changed back to 30 on leaving.
    m_links.keyboard.setKeyboardDistanceFromTextField(30);
    // While the form is covered, a keyboard on another screen must not move its bar.
    if (m_keyboardTracking)
        removeKeyboardCtl();
}

void KVComplaintController::addKeyboardCtl()
{
    // Dropping the old tokens first means a repeated call cannot register the handler twice.
    removeKeyboardCtl();
    auto &center = m_links.center;
    // One closure serves the three notifications; the name tells a closing keyboard from one that
    // shows or changes size.
    auto handler = [this](const Notification &n) {
        keyboardMoved(n.userInfo.value(KeyboardFrameEndUserInfoKey).toRectF(), n.name == KeyboardWillHideNotification);
    };
    m_keyboardTokens = {center.addObserver(KeyboardWillShowNotification, handler, this),
                        center.addObserver(KeyboardWillChangeFrameNotification, handler, this),
                        center.addObserver(KeyboardWillHideNotification, handler, this)};
    m_keyboardTracking = true;
}

void KVComplaintController::removeKeyboardCtl()
{
    for (ObserverToken token : std::as_const(m_keyboardTokens))
        m_links.center.removeObserver(token);
    m_keyboardTokens.clear();
    m_keyboardTracking = false;
}

void KVComplaintController::keyboardMoved(const QRectF &frame, bool closing)
{
    // A closing keyboard's frame is ignored and the bar returns to its resting gap.
    m_barGap = closing ? complaintFormRestingGap() : frame.height() + kComplaintFormKeyboardGap;
    if (isViewLoaded())
        viewDidLayoutSubviews();
}

qint64 KVComplaintController::numberOfRowsInSection(TableView *, qint64) { return m_dataList.size(); }

TableViewCell *KVComplaintController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // An index outside the list gets a blank cell instead of reading past its end.
    if (indexPath.row < 0 || indexPath.row >= m_dataList.size())
        return new TableViewCell;
    const KVComplaintCreateItemPtr item = m_dataList.at(indexPath.row);
    QPointer<KVComplaintController> self(this);
    if (item->cellType == 0) {
        auto *cell = static_cast<KVComplaintRecordCell *>(
            tableView->dequeueReusableCellWithIdentifier(KVComplaintRecordCell::kReuseIdentifier, indexPath));
        cell->configList(listItem, callRecordItem);
        // Set again on each pass, because a reused cell may still carry an earlier block.
        cell->chooseRecordBlock = [self] {
            if (self)
                self->chooseRecord();
        };
        return cell;
    }
    if (item->cellType == 1) {
        auto *cell = static_cast<KVComplaintRemarkCell *>(
            tableView->dequeueReusableCellWithIdentifier(KVComplaintRemarkCell::kReuseIdentifier, indexPath));
        cell->configCell(item);
        cell->inputCellTextChangedBlock = [self](const KVComplaintCreateItemPtr &, const QString &text) {
            if (!self)
                return;
            // Stored first, as the button's state is worked out from this member.
            self->m_remarkText = text;
            self->configApplyBtnStatus();
            // The row takes its new height without a reload, so the text view keeps the focus.
            self->m_listTableView->beginUpdates();
            self->m_listTableView->endUpdates();
        };
        return cell;
    }
    return new TableViewCell;
}

void KVComplaintController::chooseRecord()
{
    auto *picker = new KVFacetimeRecordListController(m_links);
    picker->setListItem(listItem);
    QPointer<KVComplaintController> self(this);
    picker->selectCallRecordBlock = [self](const KVTranslaterInfoRecordItemPtr &picked) {
        if (!self)
            return;
        self->callRecordItem = picked;
        // The reload configures the reason row again too; its text survives because the cell wrote
        // it into the item's content.
        self->m_listTableView->reloadData();
        self->configApplyBtnStatus();
    };
    // Only a push hands the picker on. With no navigation controller nobody would own it, so it is
    // deleted.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(picker, true);
    else
        delete picker;
}

void KVComplaintController::configApplyBtnStatus()
{
    // Called after each change of the call or the reason. Deleting the whole reason disables the
    // button again, even with a call picked.
    if (m_applyBtn)
        m_applyBtn->setEnabled(callRecordItem && !m_remarkText.isEmpty());
}

void KVComplaintController::applyBtnClick()
{
    platform::endEditing(view()); // the keyboard closes
    // Started here and ended in the reply of reqForComplaint, before any branch there, so neither
    // an error nor a success leaves it showing.
    kv_showActivity(view());
    reqForComplaint();
}

void KVComplaintController::reqForComplaint()
{
    // The reply can come after the user has left the form; the guard then ends it before a member
    // is touched.
    QPointer<KVComplaintController> self(this);
    // A withheld reply ends after the bounded wait with the time-out text; the form stays.
    KVBoundedRequest::reqWithInterface(
        m_links.requests, QString::fromLatin1(lumora::wire::method::kUserCreateComplaint),
        QJsonObject{{QStringLiteral("record_id"), callRecordItem ? callRecordItem->recordId : QString()},
                    {QStringLiteral("content"), m_remarkText}},
        [self](quint64 status, qint32, const QString &msg, const QJsonValue &data) {
            if (!self)
                return;
            kv_hideHUD(self->view());
            // On failure only the message is shown. The call and the reason stay as they were, so
            // the user can submit again.
            if (status != 0) {
                kv_showError(self->view(), msg, 1.2);
                return;
            }
            NavigationController *nav = self->navigationController();
            // Checked before the done screen is created, so this exit leaves no object behind.
            if (!nav)
                return;
            auto *done = new KVComplaintDoneController(self->m_links);
            done->remarkText = kvjson::toString(kvjson::toObject(data).value(QStringLiteral("remark")));
            // The form is swapped out rather than covered: a stack of home and form becomes home
            // and done, so going back does not reach the sent form. Replacing the stack may
            // release this controller, so nothing may use self after that call.
            QList<ViewController *> stack = nav->viewControllers();
            stack.removeAll(self.data());
            stack.append(done);
            nav->setViewControllers(stack, true);
        });
}
