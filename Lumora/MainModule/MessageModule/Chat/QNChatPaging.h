#pragma once

#include "KVConversationModel.h"

class QNMT_BaseChatController;

// Older messages on the chat screen: a pull asks the conversation model for the next stored
// page, then, once the store has no more, for the server's history (one-to-one chats), and puts
// what came at the head of the rows with their time rows, keeping the reading position. Main
// thread; it lives and dies with its screen.
class QNChatPaging {
public:
    explicit QNChatPaging(QNMT_BaseChatController &chat) : m_chat(chat) {}

    void pullStoredPage();
    void pullServerPage();

private:
    void applyStoredPage(const KVMessageItemList &page);
    void applyServerPage(const KVConversationModel::HistoryPage &page);
    QList<KVMessageItemPtr> rowsForOlderMessages(const QList<KVMessageItemPtr> &oldestFirst, qint64 *added) const;

    QNMT_BaseChatController &m_chat;
};
