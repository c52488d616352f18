#pragma once

#include "QNMT_InputBarController.h"

#include <platform/Cancelable.h>
#include <platform/ui/TableView.h>

#include <QList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QNBaseMessageCell;
class QNChatMessageCellDelegate;

// What the table layer tells the chat controller; optional, main thread.
class QNMT_TableViewControllerDelegte {
public:
    virtual ~QNMT_TableViewControllerDelegte() = default;
    virtual void didSelectChatlist(const platform::IndexPath & /*indexPath*/) {}
};

// The third layer of the chat screen: data source and delegate of the message table (one
// section, one row per entry of messageArray, oldest first) and of the side list (which stays
// empty). It owns every change of the rows: time separators (a time row before the first
// message and before every message 120 s or more after the row before it), single and list
// inserts with or without scrolling and the new-message counter, deletes that leave no two
// time rows together and no time row at the end, recalls, voice-row refreshes and edit-mode
// selection. It marks visible received rows read in one-to-one chats while the screen shows,
// turns a pull beyond the bottom into opening the keyboard and keeps the paging counters.
// Main thread only: messageArray is changed nowhere else.
class QNMT_TableViewController : public QNMT_InputBarController,
                                 public platform::TableViewDataSource,
                                 public QNMT_InputBarControllerDelegate {
    Q_OBJECT
public:
    // Messages this far apart (seconds) or more get a time row between them.
    static constexpr qint64 kTimeRowGap = 120;
    static constexpr double kDelayedReloadSeconds = 3.0;
    static constexpr double kChatlistRowHeight = 77;

    explicit QNMT_TableViewController(const KVChatLinks &links, QObject *parent = nullptr);
    ~QNMT_TableViewController() override;

    // The camera's capture and the hand-over of a made message share a name.
    using QNMT_InputBarController::sendMessage;
    using QNMT_InputBarControllerDelegate::sendMessage;

    QNMT_TableViewControllerDelegte *mt_TableViewControllerDelegate() const { return m_tableDelegate; }
    void setMt_TableViewControllerDelegate(QNMT_TableViewControllerDelegte *delegate) { m_tableDelegate = delegate; }

    // Offset of the next local page: messages taken from the store so far.
    qint64 mCurrenMsgNum() const { return m_currenMsgNum; }
    void setMCurrenMsgNum(qint64 value) { m_currenMsgNum = value; }
    bool localNotExistMsg() const { return m_localNotExistMsg; }
    void setLocalNotExistMsg(bool value) { m_localNotExistMsg = value; }
    std::optional<platform::IndexPath> menuControllerSelectedIndexPath() const { return m_menuControllerSelectedIndexPath; }
    void setMenuControllerSelectedIndexPath(const std::optional<platform::IndexPath> &indexPath)
    {
        m_menuControllerSelectedIndexPath = indexPath;
    }
    QList<QVariant> &atRemindViewArray() { return m_atRemindViewArray; }
    QList<KVMessageItemPtr> allUnreadMessage() const { return m_allUnreadMessage; }
    void setAllUnreadMessage(const QList<KVMessageItemPtr> &messages) { m_allUnreadMessage = messages; }
    QNBaseMessageCell *highLightedATCell() const { return m_highLightedATCell; }

    // Rows.
    // Newest first in, oldest first out, with time rows; messageArray is not touched.
    static QList<KVMessageItemPtr> insertDateMessage(const QList<KVMessageItemPtr> &messages);
    void insertOneDataMessage(const KVMessageItemPtr &message, bool isSend) override;
    void insertRowsAtIndexPathsAndWaitForAnimationDone(const QList<platform::IndexPath> &indexPaths,
                                                      const QString &isSend, qint64 beforeUpdataCount, bool animated);
    // Received messages, oldest first: appends the new ones and takes read state of own ones.
    void insertMessageList(const QList<KVMessageItemPtr> &messages);
    void deleteOneMessage(const KVMessageItemPtr &message) override;
    void deleteRowsAtIndexPathsAndWaitForAnimationDone(const QList<platform::IndexPath> &indexPaths,
                                                      const QString &isSend);
    void revokeOneMessage(const platform::IndexPath &indexPath);
    bool updateVoiceMessage(const KVMessageItemPtr &message);
    bool isExistMessage(const KVMessageItemPtr &message) const;
    QList<KVMessageItemPtr> configSelectedMessages() const;
    void scrollToBottomAnimated(bool animated) override;
    void scrollToRowAtIndexPath(const platform::IndexPath &indexPath, platform::TableView::ScrollPosition position,
                                bool animated);
    void configCouldPullDown(bool could);
    // Reloads the message table 3 s after the first of any number of calls.
    void reloadMyTabel();
    void reloadTableForFreshHead();
    bool shouldAllowScroll() const;
    void startRecordReadAction();
    void closeRecordReadAction();
    void readVisibleCells();
    void exChangeMessageDataSourceQueue(std::function<void()> block);
    void exMainQueue(std::function<void()> block);

    // Reminder hooks: nothing in the app makes reminders, so these do nothing.
    void scrollToMessageWithMsgid(qint64 msgid) override;
    void hideReminderView() {}
    void hideReminderViewDirect() {}
    void createATOrNewMessageReminderView() {}
    void didScrollATMessage(const QVariant & /*reminder*/) {}
    void didScrollTopUnreadMessage(const QVariant & /*reminder*/) {}

    // Table data source and delegate.
    qint64 numberOfSectionsInTableView(platform::TableView *tableView) override;
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    double heightForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    double heightForHeaderInSection(platform::TableView *tableView, qint64 section) override;
    QWidget *viewForHeaderInSection(platform::TableView *tableView, qint64 section) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;

    void scrollViewDidScroll(platform::ScrollView *scrollView) override;
    void scrollViewWillBeginDragging(platform::ScrollView *scrollView) override;
    void scrollViewWillEndDragging(platform::ScrollView *scrollView, QPointF velocity, QPointF *target) override;
    void scrollViewDidEndDragging(platform::ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView *scrollView) override;

    // Whether a delayed reload is pending.
    bool isReloadMyTabel() const { return m_isReloadMyTabel; }

    // Older rows at the head of messageArray reach the table as inserted rows when everything
    // behind them is what the table already shows: the rows on screen keep their cells and no
    // other row is measured again. Anything else (or a delayed reload due) reloads.
    void reloadMessageTableForOlderRows() override;

protected:
    void viewDidLoad() override;
    void chatlistTableViewDidMake(platform::TableView *side) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void showNewMessageCount(qint64 added);

    // Row heights measured once per message and kept while what they depend on stays the same
    // (a reload of a long table then costs lookups, not measures).
    struct RowHeightKey {
        quint64 msgType = 0;
        quint64 category = 0;
        qint64 chatType = 0;
        qint64 translateStatus = 0;
        // Texts by their data: a changed text is a new one.
        const void *content = nullptr;
        qsizetype contentSize = 0;
        const void *translate = nullptr;
        qsizetype translateSize = 0;
        const void *filename = nullptr;
        qsizetype filenameSize = 0;
        qint32 width = 0;
        qint32 height = 0;
        bool mine = false;
        qint64 chatId = 0;
        bool operator==(const RowHeightKey &) const = default;
    };
    struct RowHeight {
        KVMessageItemPtr owner; // kept while cached, so an address is never reused under it
        RowHeightKey key;
        double height = 0;
    };
    static RowHeightKey rowHeightKey(const KVMessageItem &message, qint64 chatType);
    double cachedRowHeight(const KVMessageItemPtr &message);
    QHash<const KVMessageItem *, RowHeight> m_rowHeights;
    // The rows the message table was last given, by record (addresses only: comparing them
    // reads no record).
    std::vector<const KVMessageItem *> m_shownRows;
    // How many rows messageArray holds in front of exactly the shown ones; 0 when it is not so.
    qsizetype rowsAddedAtHead() const;

    QNMT_TableViewControllerDelegte *m_tableDelegate = nullptr;
    qint64 m_currenMsgNum = 0;
    bool m_localNotExistMsg = false;
    std::optional<platform::IndexPath> m_menuControllerSelectedIndexPath;
    QList<QVariant> m_atRemindViewArray;
    QList<KVMessageItemPtr> m_allUnreadMessage;
    QPointer<QNBaseMessageCell> m_highLightedATCell;

    bool m_isReloadMyTabel = false;
    bool m_isShouldScrollToFirstResponder = false;
    bool m_isUserDragging = false;
    bool m_isMeetScrollToFirstResponderState = false;
    platform::Cancelable m_delayedReload;
};
