/*
 * Keeps the conversation list beside the chat in step with the model and switches the screen to
 * the conversation picked there. Reload requests are gathered over a delay, and a reload fills the
 * list only while it is allowed and its toggle is selected.
 */
#include "QNChatSideList.h"

#include "QNMT_BaseChatController.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/Button.h>
#include <platform/ui/TableView.h>

#include <QPointer>

void QNChatSideList::reload()
{
    QNMT_BaseChatController &c = m_chat;
    // Cleared before the early return, or a closed list would block every later reloadLater.
    m_reloadQueued = false;
    platform::Button *toggle = c.mSlidingBtn();
    if (!c.allowsChatlistDisplay() || !toggle || !toggle->isSelected())
        return;
    c.chatlistArray().clear();
    for (const KVChatListItemPtr &item : c.conversationModel().conversations())
        c.chatlistArray().append(item);
    if (platform::TableView *side = c.chatlistTableView())
        side->reloadData();
}

void QNChatSideList::reloadLater()
{
    if (m_reloadQueued)
        return;
    // Further calls return at once until reload clears the flag, so a burst leads to one delayed
    // refresh.
    m_reloadQueued = true;
    QPointer<QNMT_BaseChatController> self(&m_chat);
    m_reload = platform::mainQueue().after(kReloadDelay, [self] {
        if (self)
            self->initChatlistData();
    });
}

void QNChatSideList::select(const platform::IndexPath &indexPath)
{
    QNMT_BaseChatController &c = m_chat;
    // Picks are ignored while a new message is being inserted.
    if (c.m_isReceivedNewMessageInserting || indexPath.row < 0 || indexPath.row >= c.chatlistArray().size())
        return;
    c.didUserTouchScreenForReCountTime();
    c.removeOldState();
    c.removeOldData();
    const KVChatListItemPtr item = c.chatlistArray().at(indexPath.row);
    if (!item)
        return;
    // The new user and type are set once the old conversation's state and data are removed, and
    // before configData runs.
    c.setChatUser(c.conversationModel().contactOf(item->groupId, item->contactId));
    c.setChatType(1);
    c.configData();
    if (item->unReadCount > 0)
        c.readMessageWithUid(0, c.chatType(), false);
    c.createATOrNewMessageReminderView();
}
