#pragma once

#include "KVContactItem.h"
#include "KVMessageItem.h"
#include "QNChatMessageCellDelegate.h"

#include <platform/ui/Geometry.h>

#include <QList>
#include <QObject>
#include <QPointer>

namespace platform {
class NavigationController;
class TableView;
class ViewController;
} // namespace platform
class QNMessageOfVoiceCell;
struct KVChatLinks;

// What the gesture manager asks of the chat screen and forwards to it. The first three are
// required; every other method is optional, and its default is what happens when the screen
// does not answer it. The three methods that first store the row answer whether they handled
// the call: a default (unanswered) call leaves the stored row as it was. Main thread.
class QNMessageCellGestureManagerDelegate {
public:
    virtual ~QNMessageCellGestureManagerDelegate() = default;

    virtual platform::IndexPath menuControllerSelectedIndexPath() const = 0;
    virtual void setMenuControllerSelectedIndexPath(const platform::IndexPath &indexPath) = 0;
    // What the viewers opened over the screen are made with.
    virtual const KVChatLinks &cellGestureLinks() = 0;

    virtual platform::NavigationController *cellGestureResponseNavigationController() { return nullptr; }
    // Its cells exist only while their rows are on screen.
    virtual platform::TableView *cellGestureResponseTableView() { return nullptr; }
    // The table's rows in order (section 0); time rows are messages of another category.
    virtual QList<KVMessageItemPtr> cellGestureResponseDataSource() { return {}; }
    // The conversation: its chat type and contact, handed to the media browser.
    virtual qint64 cellGestureResponseChatType() { return 0; }
    virtual KVContactItemPtr cellGestureResponseChatUser() { return {}; }

    // The long-press menu for the cell at the bubble's rectangle.
    virtual bool cellGestureLongPressCell(QNBaseMessageCell * /*cell*/, const QRectF & /*rect*/) { return false; }
    virtual void cellGetureClickResendMessage(const KVMessageItemPtr & /*message*/) {}
    virtual void cellGetureClickCancelMessage(const KVMessageItemPtr & /*message*/) {}
    // Plays or stops the voice of the cell.
    virtual void cellGesturePlayVoiceOfMessageCell(QNMessageOfVoiceCell * /*cell*/) {}
    virtual bool messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr & /*message*/) { return false; }
    virtual bool messageCellDidRetryTranslate(const KVMessageItemPtr & /*message*/) { return false; }
    // Jumps to the quoted message (0 when the quote names none).
    virtual void cellGestureClickApplyMessageWithMsgid(qint32 /*msgid*/) {}
    // Closes the keyboard before a viewer opens.
    virtual void cellGestureResetInputStatus() {}
};

// The one receiver of every bubble cell's gestures. Taps that only show something open their
// viewer here: pictures, picture files and videos the media browser, locations the map, other
// files the received-file screen; a double tap opens a text in the reader and a voice in the
// player. Everything that changes the conversation goes to the delegate, the chat screen on
// top. Without a delegate, forwarded gestures are dropped and viewers that need its navigation
// controller show nothing. Main thread (made once, safely, from any thread).
class QNMessageCellGestureManager : public QNChatMessageCellDelegate {
public:
    // The process's (the composition root's).
    static QNMessageCellGestureManager &sharedManager();
    QNMessageCellGestureManager() = default;

    // Weak: a delegate that is a QObject clears itself here when it goes; any other delegate
    // must clear itself before it goes.
    QNMessageCellGestureManagerDelegate *delegate() const;
    void setDelegate(QNMessageCellGestureManagerDelegate *delegate);
    QNMessageCellGestureManagerDelegate *delegateViewCtl() const { return delegate(); }
    // Set by the chat screen with the delegate; the manager itself never reads it.
    KVContactItemPtr chatUser() const { return m_chatUser; }
    void setChatUser(const KVContactItemPtr &chatUser) { m_chatUser = chatUser; }

    void messageCellDidClickAvatorView(bool isMyMessage, qint64 chatType, const KVMessageItemPtr &message) override;
    void messageCellDidLongPressAvatorView(const KVMessageItemPtr &message, qint64 chatType) override;
    void messageCellDidSingleTap(const KVMessageItemPtr &message, QNBaseMessageCell *messageCell) override;
    void messageCellDidSingleTapApplyMessage(const KVMessageItemPtr &message) override;
    void messageCellDidDoubleTap(const KVMessageItemPtr &message, bool isTranslate) override;
    void messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &message,
                                                  const platform::IndexPath &index) override;
    void messageCellDidLongPress(QNBaseMessageCell *cell, const platform::IndexPath &indexPath,
                                 const QRectF &rect) override;
    void messageCellDidClickResendBtn(const KVMessageItemPtr &message) override;
    void messageCellDidClicCancelBtn(const KVMessageItemPtr &message) override;
    void messageCellDidRetryTranslate(const KVMessageItemPtr &message, const platform::IndexPath &index) override;

    // The quoted message's id from a content whose first part is a quoted reply, else 0.
    static qint32 applyMessageIdFromContent(const QString &content);

private:
    void showMediaBrowser(QNBaseMessageCell *tappedCell);
    void showMapNavigation(const KVMessageItemPtr &message);
    void showReceivedFile(const KVMessageItemPtr &message);
    // Pushes the screen when the chat screen is on top of its navigation stack; else drops it.
    void pushOverChatScreen(platform::ViewController *controller);
    // Stores the row, asks; restores the row when the delegate did not answer.
    template <typename Ask>
    void withSelectedRow(const platform::IndexPath &indexPath, Ask ask);

    QNMessageCellGestureManagerDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    KVContactItemPtr m_chatUser;
};
