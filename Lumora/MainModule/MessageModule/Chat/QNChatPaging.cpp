/*
 * Fetches older messages in two stages and puts them before the controller's rows. Stored pages
 * are read from the offset mCurrenMsgNum until an empty one sets localNotExistMsg; after that,
 * pulls go to freshMorePersonalMessage unless the chat type is 2. Server pages arrive with an
 * outcome that decides whether rows are added. Both answers come through callbacks that first
 * check that the screen still exists.
 */
#include "QNChatPaging.h"

#include "QNMT_BaseChatController.h"

#include <QPointer>

QList<KVMessageItemPtr> QNChatPaging::rowsForOlderMessages(const QList<KVMessageItemPtr> &oldestFirst, qint64 *added) const
{
    return KVConversationModel::rowsForOlderMessages(m_chat.messageArray(), oldestFirst, QNMT_BaseChatController::kTimeRowGap,
                                                     added);
}

void QNChatPaging::pullStoredPage()
{
    QNMT_BaseChatController &c = m_chat;
    if (c.localNotExistMsg()) {
        if (c.chatType() != 2)
            c.freshMorePersonalMessage();
        return;
    }
    QPointer<QNMT_BaseChatController> self(&c);
    c.conversationModel().loadStoredPage(c.mCurrenMsgNum(), [self](std::optional<KVMessageItemList> page) {
        if (!self)
            return;
        if (!page) {
            // The store could not be read, or the conversation changed: nothing changes and the
            // next pull asks again.
            self->getMoreMsgDoneWithNeedRemeberContentOffset(false);
            return;
        }
        self->m_paging.applyStoredPage(*page);
    });
}

void QNChatPaging::applyStoredPage(const KVMessageItemList &page)
{
    QNMT_BaseChatController &c = m_chat;
    // An empty page, unlike a missing one, means the store is exhausted. Outside chat type 2 the
    // same pull goes straight on to freshMorePersonalMessage.
    if (page.isEmpty()) {
        c.setLocalNotExistMsg(true);
        if (c.chatType() != 2)
            c.freshMorePersonalMessage();
        else
            c.getMoreMsgDoneWithNeedRemeberContentOffset(false);
        return;
    }
    // The page comes newest first and is turned round for the table: 9, 8, 7 becomes 7, 8, 9.
    QList<KVMessageItemPtr> oldestFirst(page.crbegin(), page.crend());
    qint64 added = 0;
    const QList<KVMessageItemPtr> rows = rowsForOlderMessages(oldestFirst, &added);
    c.messageArray() = rows + c.messageArray();
    // A message of the page already in the table was stored after the offset was taken (a push,
    // a hand-over) and is counted already.
    c.setMCurrenMsgNum(c.mCurrenMsgNum() + added);
    c.getMoreMsgDoneWithNeedRemeberContentOffset(false);
}

void QNChatPaging::pullServerPage()
{
    QNMT_BaseChatController &c = m_chat;
    if (!c.chatUser()) {
        c.hideFreshView();
        return;
    }
    QPointer<QNMT_BaseChatController> self(&c);
    c.conversationModel().loadHistoryPage(c.messageArray(), [self](const KVConversationModel::HistoryPage &page) {
        if (self)
            self->m_paging.applyServerPage(page);
    });
}

void QNChatPaging::applyServerPage(const KVConversationModel::HistoryPage &page)
{
    QNMT_BaseChatController &c = m_chat;
    using Outcome = KVConversationModel::HistoryOutcome;
    // A failure only hides the refresh view, an ended history also turns pulling off, and a stale
    // answer finishes the pull without touching the rows.
    switch (page.outcome) {
    case Outcome::Failed:
        c.hideFreshView();
        return;
    case Outcome::Ended:
        c.configCouldPullDown(false);
        c.getMoreMsgDoneWithNeedRemeberContentOffset(false);
        c.showNoMsgLabel();
        return;
    case Outcome::Stale:
        c.getMoreMsgDoneWithNeedRemeberContentOffset(false);
        return;
    case Outcome::Page:
        break;
    }
    // Read before the rows go in, since afterwards it could no longer tell a first page from a
    // later one.
    const bool wasEmpty = c.messageArray().isEmpty();
    // No count is taken: mCurrenMsgNum is the offset into the store, and this path leaves it
    // alone.
    const QList<KVMessageItemPtr> rows = rowsForOlderMessages(page.oldestFirst, nullptr);
    c.messageArray() = rows + c.messageArray();
    c.getMoreMsgDoneWithNeedRemeberContentOffset(wasEmpty);
}
