#pragma once

#include "KVMessageItem.h"

#include <QList>
#include <QPointer>
#include <QRectF>

class QNBaseMessageCell;
class QNMT_BaseChatController;
class QWidget;

// The long-press menu of a message on the chat screen and its plain actions: which items a
// message offers now (copy, recall within its window, earpiece or speaker, voice to text), the
// menu over the window, copying, recalling through the conversation model and switching where
// voice plays. The items run through the screen's own operations. Main thread; it lives and
// dies with its screen.
class QNChatMessageMenu {
public:
    explicit QNChatMessageMenu(QNMT_BaseChatController &chat) : m_chat(chat) {}

    QList<qint64> itemsForMessage(const KVMessageItemPtr &message) const;
    bool showForCell(QNBaseMessageCell *cell, const QRectF &rect);
    void run(qint64 item);
    void copySelected();
    void recallSelected();
    void switchVoicePlayMode();
    // The last menu shown; none after it closed.
    QWidget *lastMenu() const { return m_lastMenu; }

private:
    // A recall the server accepted: the row shown turns into the notice, else the stored one.
    void recalled(const QString &guid, qint64 msgid);

    QNMT_BaseChatController &m_chat;
    QPointer<QWidget> m_lastMenu;
};
