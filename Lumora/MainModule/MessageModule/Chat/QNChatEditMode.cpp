/*
 * Moves the chat table into multi-select and back, working on state the chat controller owns: the
 * selected array, the editing flag and each row's isSelectedWhenEditing mark. The edit bar's
 * buttons are told apart by tag and run the controller's operations. Deleting goes through a
 * confirmation alert whose action reports to the input bar delegate, and the selection can be
 * rendered as a string of ids.
 */
#include "QNChatEditMode.h"

#include "KVLocalizedHelper.h"
#include "QNMT_BaseChatController.h"

#include <platform/ui/AlertController.h>
#include <platform/ui/Button.h>
#include <platform/ui/TableView.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QVariant>

using namespace platform;

void QNChatEditMode::begin()
{
    QNMT_BaseChatController &c = m_chat;
    c.resetInputView();
    c.mSelectedMsgArray().clear();
    if (View *bar = c.editBottomMenuView())
        bar->setVisible(true);
    c.configEditBtnsState(false);
    c.setIsEditingState(true);
    // The row's mark and its entry in the selected array are set together. Without a selected row,
    // editing starts with nothing chosen.
    if (const KVMessageItemPtr row = c.selectedRow()) {
        row->isSelectedWhenEditing = true;
        c.mSelectedMsgArray().append(row);
    }
    c.configNavigationItem();
    if (TableView *table = c.messageTableView())
        table->reloadData();
}

void QNChatEditMode::barButtonClicked(Button *button)
{
    QNMT_BaseChatController &c = m_chat;
    if (!button)
        return;
    // Tags count up from kEditButtonTagBase: the base forwards, base + 1 collects, base + 2
    // deletes. Other tags are ignored.
    switch (button->property("tag").toInt()) {
    case QNMT_BaseChatController::kEditButtonTagBase:
        c.editForwardBtnClick();
        break;
    case QNMT_BaseChatController::kEditButtonTagBase + 1:
        c.editCollectBtnClick(QVariant());
        break;
    case QNMT_BaseChatController::kEditButtonTagBase + 2:
        c.editDeleteBtnClick();
        break;
    default:
        break;
    }
}

void QNChatEditMode::askToDelete()
{
    QNMT_BaseChatController &c = m_chat;
    if (c.mSelectedMsgArray().isEmpty())
        return;
    // The configured list replaces the selection only when it holds something, so an empty answer
    // leaves the selection as it was.
    const QList<KVMessageItemPtr> selected = c.configSelectedMessages();
    if (!selected.isEmpty())
        c.mSelectedMsgArray() = selected;
    auto *alert = new AlertController(kvLocalized(QStringLiteral("删除后消息将不会出现在你的消息记录中")), QString(),
                                      AlertController::Style::Alert);
    alert->addAction(new AlertAction(kvLocalized(QStringLiteral("取消")), AlertAction::Style::Cancel));
    // The alert's action runs later, so it holds a guarded pointer, which turns null if the screen
    // is destroyed first.
    QPointer<QNMT_BaseChatController> self(&c);
    alert->addAction(new AlertAction(kvLocalized(QStringLiteral("确定")), AlertAction::Style::Default, [self](AlertAction *) {
        if (self && self->mt_InputBarControllerDelegate())
            self->mt_InputBarControllerDelegate()->alertClickDeleteMessage();
    }));
    c.presentViewController(alert, true);
}

QString QNChatEditMode::selectedIds() const
{
    QString ids;
    // Each id brings its own comma and the last one is cut afterwards: 12 and 15 give "12,15," and
    // then "12,15". An empty selection gives an empty string.
    for (const KVMessageItemPtr &m : m_chat.mSelectedMsgArray())
        ids += QStringLiteral("%1,").arg(m->msgid);
    if (!ids.isEmpty())
        ids.chop(1);
    return ids;
}

void QNChatEditMode::cancel()
{
    QNMT_BaseChatController &c = m_chat;
    // Walks all the rows, not just the selected array, so no message row keeps a mark into the
    // next edit.
    for (const KVMessageItemPtr &row : c.messageArray())
        if (row && row->categoryType() == KVMessageCategoryTypeMessage)
            row->isSelectedWhenEditing = false;
    if (View *bar = c.editBottomMenuView())
        bar->setVisible(false);
    c.setIsEditingState(false);
    c.configNavigationItem();
    if (TableView *table = c.messageTableView())
        table->reloadData();
}
