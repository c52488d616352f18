/*
 * Fills the chat's message table and side list from the arrays the lower layers hold, and keeps
 * table and array in step as messages arrive, change or go. New messages are appended with time
 * rows where the gap to the previous one is large, then the table either takes just those rows or
 * reloads in full. Each row count request leaves a snapshot in m_shownRows, which later tells
 * whether older rows were simply put at the head. Changes to the array come first and the table
 * call follows, all on the main thread. Scroll events also pass through here, to mark user drags
 * and to focus the text field on a pull past the end.
 */
#include "QNMT_TableViewController.h"

#include "KVAudioPlayer.h"
#include "KVChatListDBHelper.h"
#include "KVChatLoadManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageDBHelper.h"
#include "KVProgressHUD.h"
#include "QNBaseMessageCell.h"
#include "QNMessageInputView.h"
#include "QNMessageOfVoiceCell.h"
#include "QNOtherBaseMessageCell.h"
#include "QNOtherMessageOfRedPacketCell.h"
#include "QNOtherMessageOfTimeCell.h"
#include "QNRecentContactCell.h"
#include "QNTableViewCellUtility.h"
#include "Theme.h"

#include "QNMessageCellGestureManager.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/TextView.h>

#include <QPointer>

namespace {

// A null row counts as no time row, so callers may pass an entry without testing it first.
bool isTimeRow(const KVMessageItemPtr &m) { return m && m->categoryType() == KVMessageCategoryTypeDate; }

} // namespace

QNMT_TableViewController::QNMT_TableViewController(const KVChatLinks &links, QObject *parent)
    : QNMT_InputBarController(links, parent)
{
}

QNMT_TableViewController::~QNMT_TableViewController()
{
    // The pending reload is dropped before anything else. The tables outlive this layer's part of
    // the object, so both lose their delegate and data source here. The message table reloads only
    // after that, when it can no longer ask this object for rows.
    m_delayedReload.cancel();
    if (platform::TableView *table = messageTableView()) {
        table->setDelegate(nullptr);
        table->setDataSource(nullptr);
        table->reloadData();
    }
    if (platform::TableView *side = chatlistTableViewIfMade()) {
        side->setDelegate(nullptr);
        side->setDataSource(nullptr);
    }
}

// MARK: - Lifecycle

void QNMT_TableViewController::viewDidLoad()
{
    // The base must run first: the message table is used right below without a null test.
    QNMT_InputBarController::viewDidLoad();
    messageTableView()->setDelegate(this);
    messageTableView()->setDataSource(this);
    setMt_InputBarControllerDelegate(this);
    messageTableView()->reloadData();
}

// Runs when the side list is first made, which may be long after viewDidLoad or not at all. The
// cell class has to be registered before the data source is set, as cellForRowAtIndexPath dequeues
// by this identifier and uses the result untested.
void QNMT_TableViewController::chatlistTableViewDidMake(platform::TableView *side)
{
    QNMT_InputBarController::chatlistTableViewDidMake(side);
    side->registerClass<QNRecentContactCell>(QStringLiteral("QNRecentContactCell"));
    side->setDelegate(this);
    side->setDataSource(this);
}

void QNMT_TableViewController::viewDidAppear(bool animated)
{
    QNMT_InputBarController::viewDidAppear(animated);
    // Messages are marked read by being seen only between this call and viewDidDisappear, so a
    // chat that is loaded but out of sight marks none.
    startRecordReadAction();
}

void QNMT_TableViewController::viewDidDisappear(bool animated)
{
    QNMT_InputBarController::viewDidDisappear(animated);
    closeRecordReadAction();
}

// MARK: - Data source

qint64 QNMT_TableViewController::numberOfSectionsInTableView(platform::TableView *) { return 1; }

qint64 QNMT_TableViewController::numberOfRowsInSection(platform::TableView *tableView, qint64)
{
    // The IfMade getter is used for this comparison throughout, because chatlistTableView() would
    // create the side list merely to answer a question about the message table.
    if (tableView == chatlistTableViewIfMade())
        return chatlistArray().size();
    // The table asks when it takes the rows in (a reload or an update).
    const QList<KVMessageItemPtr> &rows = messageArray();
    // Remembers which message object stands in which row. The pointers serve only for comparison
    // in rowsAddedAtHead.
    m_shownRows.resize(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_shownRows[size_t(i)] = rows.at(i).get();
    return rows.size();
}

// Returns how many rows were put in front of those the table shows, or 0 when the change is
// anything else and a full reload is needed. With 30 rows shown and 50 in the array, 20 were added
// if array rows 20 to 49 are the same objects, in the same order, as the 30 in the snapshot.
qsizetype QNMT_TableViewController::rowsAddedAtHead() const
{
    platform::TableView *table = messageTableView();
    const QList<KVMessageItemPtr> &rows = messageArray();
    const qsizetype shown = qsizetype(m_shownRows.size());
    // The snapshot is usable only while the table still has exactly that many rows; an empty table
    // also goes the way of a full reload.
    if (!table || shown == 0 || table->numberOfSections() != 1 || table->numberOfRowsInSection(0) != shown)
        return 0;
    const qsizetype added = rows.size() - shown;
    if (added <= 0)
        return 0;
    for (qsizetype i = 0; i < shown; ++i) {
        if (rows.at(added + i).get() != m_shownRows[size_t(i)])
            return 0;
    }
    // A null entry among the new rows also rules out the insertion.
    for (qsizetype i = 0; i < added; ++i) {
        if (!rows.at(i))
            return 0;
    }
    return added;
}

void QNMT_TableViewController::reloadMessageTableForOlderRows()
{
    platform::TableView *table = messageTableView();
    if (!table)
        return;
    // While a delayed reload from reloadMyTabel is pending, the table is reloaded in full instead
    // of being given single rows.
    const qsizetype added = m_isReloadMyTabel ? 0 : rowsAddedAtHead();
    if (added == 0) {
        table->reloadData();
        return;
    }
    // Index paths count in the new array, so the older rows take 0 to added - 1 and the shown ones
    // move down. There is no animation, since the base then restores the reading position from the
    // content's size and offset.
    QList<platform::IndexPath> paths;
    paths.reserve(added);
    for (qsizetype i = 0; i < added; ++i)
        paths.append({0, i});
    table->insertRowsAtIndexPaths(paths, platform::TableView::RowAnimation::None);
}

double QNMT_TableViewController::heightForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &ip)
{
    if (tableView == chatlistTableViewIfMade())
        return kChatlistRowHeight;
    // The table may ask about a row the array no longer has; it gets a sliver of height instead of
    // an access out of range.
    if (ip.row < 0 || ip.row >= messageArray().size())
        return 0.01;
    return cachedRowHeight(messageArray().at(ip.row));
}

// Gathers the message fields a cached height depends on. Strings are represented by data pointer
// and length, so comparing keys costs the same for a long text as for a short one. If the height
// calculation comes to use another field, that field belongs in the key too, or an old height will
// be returned after it changes.
QNMT_TableViewController::RowHeightKey QNMT_TableViewController::rowHeightKey(const KVMessageItem &m, qint64 chatType)
{
    RowHeightKey key;
    key.msgType = quint64(m.msgType);
    key.category = quint64(m.categoryType());
    key.chatType = chatType;
    key.translateStatus = qint64(m.voiceTranslateStatus);
    key.content = m.content.constData();
    key.contentSize = m.content.size();
    key.translate = m.voiceTranslateText.constData();
    key.translateSize = m.voiceTranslateText.size();
    key.filename = m.filename.constData();
    key.filenameSize = m.filename.size();
    key.width = m.width;
    key.height = m.height;
    key.mine = m.isMyMsg;
    key.chatId = m.chatId;
    return key;
}

// Measures a message only when it has no cached height or its key has changed, for example when a
// voice row gains its translated text. The chat type is part of the key as well.
double QNMT_TableViewController::cachedRowHeight(const KVMessageItemPtr &message)
{
    if (!message)
        return 0.01;
    const RowHeightKey key = rowHeightKey(*message, chatType());
    auto it = m_rowHeights.constFind(message.get());
    if (it != m_rowHeights.cend() && it->key == key)
        return it->height;
    const double height = QNTableViewCellUtility::heightForRowWithMessage(message, chatType());
    // With 100 rows in the array the cache is emptied once it holds more than 456 entries. The
    // heights still needed are measured again when the table next asks.
    if (m_rowHeights.size() > 2 * messageArray().size() + 256)
        m_rowHeights.clear(); // rows that left the table
    m_rowHeights.insert(message.get(), RowHeight{message, key, height});
    return height;
}

// Must agree with viewForHeaderInSection: the side list has a header only while a chat user is
// set.
double QNMT_TableViewController::heightForHeaderInSection(platform::TableView *tableView, qint64)
{
    if (tableView == chatlistTableViewIfMade())
        return chatUser() ? kChatlistRowHeight : 0;
    return 0;
}

// The side list's header stands for the conversation that is open now. Its row is read from the
// store by the chat user's groupId, not from chatlistArray; when the store has none, the header
// stays unconfigured but is still shown.
QWidget *QNMT_TableViewController::viewForHeaderInSection(platform::TableView *tableView, qint64)
{
    if (tableView != chatlistTableViewIfMade() || !chatUser())
        return nullptr;
    auto *header = new QNRecentContactCell;
    if (KVChatListItemPtr item = links().conversation.store->conversationRow(chatUser()->groupId))
        header->configWithUser(item);
    // The number and its background are hidden after configWithUser, so the row's data cannot
    // bring them back in the header.
    if (header->numberBackgroudView())
        header->numberBackgroudView()->hide();
    if (header->numL())
        header->numL()->hide();
    header->setBackgroundColor(commonBackgroundColor());
    if (header->mPlaceView())
        header->mPlaceView()->setImage(platform::Bundle::main().imageNamed(QStringLiteral("头像点击灰色背景_最近联系人")));
    header->setIsHeaderView(true);
    return header;
}

platform::TableViewCell *QNMT_TableViewController::cellForRowAtIndexPath(platform::TableView *tableView,
                                                                        const platform::IndexPath &ip)
{
    if (tableView == chatlistTableViewIfMade()) {
        // The cast relies on the class registered in chatlistTableViewDidMake.
        auto *cell = static_cast<QNRecentContactCell *>(
            tableView->dequeueReusableCellWithIdentifier(QStringLiteral("QNRecentContactCell"), ip));
        if (ip.row < chatlistArray().size())
            cell->configWithUser(chatlistArray().at(ip.row));
        return cell;
    }
    const KVMessageItemPtr message = messageArray().at(ip.row);
    const KVMessageCategoryType category = message->categoryType();
    // Time rows and system tips share one configuration path and differ only in cell class. They
    // return early, so read state, gestures and audio below concern real messages only.
    if (category == KVMessageCategoryTypeDate || category == KVMessageCategoryTypeSystemTip) {
        const bool time = category == KVMessageCategoryTypeDate;
        const QString identifier = time ? QStringLiteral("QNOtherMessageOfTimeCell")
                                        : QStringLiteral("QNOtherMessageOfRedPacketCell");
        // This form of dequeue can come back empty, hence the cell made by hand with the same
        // identifier, which lets it be reused later.
        auto *cell = qobject_cast<QNOtherBaseMessageCell *>(tableView->dequeueReusableCellWithIdentifier(identifier));
        if (!cell) {
            if (time)
                cell = new QNOtherMessageOfTimeCell(platform::TableViewCell::Style::Default, identifier);
            else
                cell = new QNOtherMessageOfRedPacketCell(platform::TableViewCell::Style::Default, identifier);
        }
        cell->configOtherMessage(message, chatType(), isEditingState(), isChatBackgroundSkinEnable());
        return cell;
    }
    // Building the cell counts as seeing the message, in chats of type 1 and while the screen is
    // visible. Voice messages are left out, as showing the row does not mean they were heard.
    if (chatType() == 1 && isNeedRecordRead() && !message->isMyMsg && !message->isRead &&
        message->msgType != KVMessageTypeVoice)
        readMessage(message, ip);
    QNBaseMessageCell *cell = QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(message, ip, tableView);
    cell->configChateMessageCell(message, ip, chatType(), isEditingState());
    cell->setGestureDelegate(&links().gestures);
    if (auto *voice = qobject_cast<QNMessageOfVoiceCell *>(cell)) {
        // Audio is requested when its row is first shown, so opening a chat does not load every
        // recording in it.
        if (!message->audioLoaded())
            links().voiceLoads.loadAudioMessage(message);
        // A reused cell may still show the playback of another message, so while something plays
        // each voice cell is matched to the player by guid. An empty guid is never taken as a
        // match.
        const QString playing = KVAudioPlayer::audioPlayerCurrentID();
        if (!playing.isEmpty()) {
            if (!message->guid.isEmpty() && playing == message->guid)
                voice->startPlayAudio();
            else
                voice->stopPlayAudio();
        }
    }
    return cell;
}

void QNMT_TableViewController::didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &ip)
{
    if (tableView == chatlistTableViewIfMade()) {
        if (m_tableDelegate)
            m_tableDelegate->didSelectChatlist(ip);
        return;
    }
    // A tap on any message row puts the input area away; what follows matters only in edit mode.
    resetInputView();
    if (ip.row < 0 || ip.row >= messageArray().size() || !isEditingState())
        return;
    auto *cell = qobject_cast<QNBaseMessageCell *>(tableView->cellForRowAtIndexPath(ip));
    // A row without a visible check box cannot be selected.
    if (!cell || !cell->checkBoxImageView() || cell->checkBoxImageView()->isHidden())
        return;
    const KVMessageItemPtr message = messageArray().at(ip.row);
    const KVMessageItemPtr cellMessage = cell->message();
    if (!cellMessage || !cellMessage->isEnableSelected())
        return;
    // The flag on the message and the list of selected messages change together. The contains test
    // keeps a message from being listed twice, and the edit buttons are disabled as soon as the
    // list is empty.
    message->isSelectedWhenEditing = !message->isSelectedWhenEditing;
    QList<KVMessageItemPtr> &selected = mSelectedMsgArray();
    if (message->isSelectedWhenEditing) {
        if (!selected.contains(message))
            selected.append(message);
    } else {
        selected.removeAll(message);
    }
    configEditBtnsState(selected.isEmpty());
    cell->configEditSelectViewState(message->isSelectedWhenEditing);
}

// MARK: - Rows

QList<KVMessageItemPtr> QNMT_TableViewController::insertDateMessage(const QList<KVMessageItemPtr> &messages)
{
    // The input is newest first, as the backward loop shows, and the result is oldest first, the
    // order messageArray keeps. Null entries are dropped.
    QList<KVMessageItemPtr> rows;
    KVMessageItemPtr previous;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const KVMessageItemPtr &m = messages.at(i);
        if (!m)
            continue;
        // The gap is measured from the message just before, not from the last time row. Messages
        // at T, T + 0.9 gap and T + 1.8 gap therefore share the one time row above the first.
        if (!previous || double(m->msgTime) - double(previous->msgTime) >= double(kTimeRowGap))
            rows.append(KVMessageItem::factoryDateMessageWithDate(m->msgTime));
        rows.append(m);
        previous = m;
    }
    return rows;
}

void QNMT_TableViewController::insertOneDataMessage(const KVMessageItemPtr &message, bool isSend)
{
    if (!message)
        return;
    QList<KVMessageItemPtr> &rows = messageArray();
    // Taken before anything is appended, so the insertion can check that the table still shows the
    // old rows.
    const qint64 before = rows.size();
    QList<platform::IndexPath> paths;
    // An empty table measures from 0, so its first message gets a time row whenever its time is at
    // least kTimeRowGap.
    const qint64 lastTime = rows.isEmpty() ? 0 : rows.last()->msgTime;
    if (message->msgTime - lastTime >= kTimeRowGap) {
        rows.append(KVMessageItem::factoryDateMessageWithDate(message->msgTime));
        paths.append({0, rows.size() - 1});
    }
    rows.append(message);
    paths.append({0, rows.size() - 1});
    // With 10 rows before and a time row needed, the time row becomes row 10 and the message row
    // 11, and the call passes both paths with a count of 10.
    insertRowsAtIndexPathsAndWaitForAnimationDone(paths, isSend ? QStringLiteral("1") : QStringLiteral("0"), before, true);
}

void QNMT_TableViewController::insertRowsAtIndexPathsAndWaitForAnimationDone(const QList<platform::IndexPath> &indexPaths,
                                                                            const QString &isSend,
                                                                            qint64 beforeUpdataCount, bool animated)
{
    platform::TableView *table = messageTableView();
    if (!table)
        return;
    // Rows are inserted singly only if the paths end at the array's last row, account for the
    // whole growth, and the table still shows the old count. For 10 rows plus 2: 11 + 1 = 12, 10 +
    // 2 = 12, and the table has 10. Any mismatch leads to a full reload, as the table and array
    // would otherwise disagree.
    const qint64 count = messageArray().size();
    if (!indexPaths.isEmpty() && indexPaths.last().row + 1 == count &&
        beforeUpdataCount + indexPaths.size() == count && table->numberOfSections() == 1 &&
        table->numberOfRowsInSection(0) == beforeUpdataCount)
        table->insertRowsAtIndexPaths(indexPaths, platform::TableView::RowAnimation::None);
    else
        table->reloadData();
    // One's own message always asks for a scroll to the end. A received one does so only if the
    // reader was already there; otherwise the position stays and the button counts one more.
    if (isShouldRunToBottom() || isSend != QStringLiteral("0"))
        scrollToBottomAnimated(animated);
    else
        showNewMessageCount(1);
}

void QNMT_TableViewController::showNewMessageCount(qint64 added)
{
    // The count adds up over calls: 3 waiting and 2 more show 5.
    setNoRunBottomMessageNumber(noRunBottomMessageNumber() + added);
    platform::Button *button = noRunToBottomMessageButton();
    button->show();
    button->raise();
    button->setTitle(QString::number(noRunBottomMessageNumber()));
}

// Takes a batch, oldest first, and touches the table once at the end. A message already in the
// table adds no row.
void QNMT_TableViewController::insertMessageList(const QList<KVMessageItemPtr> &messages)
{
    qint64 received = 0;
    QList<KVMessageItemPtr> pending;
    for (const KVMessageItemPtr &message : messages) {
        if (!message)
            continue;
        if (!message->isMyMsg)
            ++received;
        if (isExistMessage(message)) {
            // One's own message coming again carries its read state. The flag and time are copied
            // to the first unread row with that guid, and the reload below shows them.
            if (message->isMyMsg) {
                for (const KVMessageItemPtr &row : messageArray()) {
                    if (row->categoryType() == KVMessageCategoryTypeMessage && !row->guid.isEmpty() &&
                        row->guid == message->guid && !row->isRead) {
                        row->isRead = message->isRead;
                        row->readTime = message->readTime;
                        break;
                    }
                }
            }
            continue;
        }
        // The gap is measured from the last message waiting in this batch, or from the table's
        // last row for the first one, so time rows come out as if the messages had arrived one by
        // one.
        const KVMessageItemPtr last = pending.isEmpty() ? (messageArray().isEmpty() ? nullptr : messageArray().last())
                                                        : pending.last();
        const qint64 lastTime = last ? last->msgTime : 0;
        if (message->msgTime - lastTime >= kTimeRowGap)
            pending.append(KVMessageItem::factoryDateMessageWithDate(message->msgTime));
        pending.append(message);
    }
    messageArray().append(pending);
    if (messageTableView())
        messageTableView()->reloadData();
    // A batch holding only one's own messages also goes to the end.
    if (isShouldRunToBottom() || received == 0)
        scrollToBottomAnimated(true);
    else
        showNewMessageCount(received);
}

// Searches from the end, where a repeated message is most likely to be. A message without a guid
// cannot be recognised and counts as new.
bool QNMT_TableViewController::isExistMessage(const KVMessageItemPtr &message) const
{
    if (!message || message->guid.isEmpty())
        return false;
    const QList<KVMessageItemPtr> rows = messageArray();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const KVMessageItemPtr &row = rows.at(i);
        if (!isTimeRow(row) && row->guid == message->guid)
            return true;
    }
    return false;
}

void QNMT_TableViewController::deleteOneMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return;
    // Time rows and tips are not deleted from the store, only real messages are.
    if (message->categoryType() == KVMessageCategoryTypeMessage)
        links().conversation.store->deleteMessage(message->guid);
    QList<KVMessageItemPtr> &rows = messageArray();
    if (!message->guid.isEmpty()) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i]->categoryType() == KVMessageCategoryTypeMessage && rows[i]->guid == message->guid) {
                index = i;
                break;
            }
        }
        if (index >= 0) {
            rows.removeAt(index);
            // Removing a message can leave two time rows together, and the earlier one goes. From
            // time A, m1, time B, m2, deleting m1 leaves A and B side by side, so A is removed.
            // Deleting m2 next leaves B at the end, where the loop below takes it away.
            if (index < rows.size() && index > 0 && isTimeRow(rows[index]) && isTimeRow(rows[index - 1]))
                rows.removeAt(index - 1);
            while (!rows.isEmpty() && isTimeRow(rows.last()))
                rows.removeLast();
        }
    }
    if (messageTableView())
        messageTableView()->reloadData();
    kv_hideHUD(view());
}

// Leaves messageArray alone: the caller must have removed the same rows there, or the table's
// count and the array's will differ.
void QNMT_TableViewController::deleteRowsAtIndexPathsAndWaitForAnimationDone(const QList<platform::IndexPath> &indexPaths,
                                                                            const QString &)
{
    if (messageTableView())
        messageTableView()->deleteRowsAtIndexPaths(indexPaths, platform::TableView::RowAnimation::None);
}

void QNMT_TableViewController::revokeOneMessage(const platform::IndexPath &indexPath)
{
    QList<KVMessageItemPtr> &rows = messageArray();
    if (indexPath.row < 0 || indexPath.row >= rows.size())
        return;
    const KVMessageItemPtr message = rows.at(indexPath.row);
    // The message becomes a tip in place, before it is handed to the store, so the store receives
    // the new type and text. Row count stays the same and one row reload is enough; type and text
    // are part of the height key, so the height is measured anew.
    message->msgType = KVMessageTypeSystemTip;
    message->content = links().strings.localizedStringForKey(QStringLiteral("你撤回了一条消息"));
    links().conversation.store->writeRecall(message);
    rows[indexPath.row] = message;
    if (platform::TableView *table = messageTableView())
        table->reloadRowsAtIndexPaths({indexPath}, platform::TableView::RowAnimation::Automatic);
    if (indexPath.row == rows.size() - 1)
        scrollToBottomAnimated(true);
}

// Looks for the very same object first, then for a row with the same guid, which is replaced by
// the given object. Returns false when no row matches, and the table is then left as it was.
bool QNMT_TableViewController::updateVoiceMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return false;
    QList<KVMessageItemPtr> &rows = messageArray();
    platform::TableView *table = messageTableView();
    const qsizetype same = rows.indexOf(message);
    if (same >= 0) {
        if (table)
            table->reloadRowsAtIndexPaths({{0, same}}, platform::TableView::RowAnimation::None);
        return true;
    }
    if (message->guid.isEmpty())
        return false;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (!rows[i]->guid.isEmpty() && rows[i]->guid == message->guid) {
            rows[i] = message;
            if (table)
                table->reloadRowsAtIndexPaths({{0, i}}, platform::TableView::RowAnimation::None);
            return true;
        }
    }
    return false;
}

// Rebuilt from the flags on the rows, so the result is in table order, while mSelectedMsgArray
// keeps the order of the taps.
QList<KVMessageItemPtr> QNMT_TableViewController::configSelectedMessages() const
{
    QList<KVMessageItemPtr> selected;
    const QList<KVMessageItemPtr> rows = messageArray();
    for (const KVMessageItemPtr &row : rows) {
        if (row->categoryType() == KVMessageCategoryTypeMessage && row->isSelectedWhenEditing)
            selected.append(row);
    }
    return selected;
}

void QNMT_TableViewController::scrollToBottomAnimated(bool animated)
{
    platform::TableView *table = messageTableView();
    if (!shouldAllowScroll() || !table || table->numberOfSections() < 1)
        return;
    // The table's own count is used, not the array's size, because the array may already hold rows
    // the table has not taken in.
    const qint64 rows = table->numberOfRowsInSection(0);
    if (rows < 1)
        return;
    table->scrollToRowAtIndexPath({0, rows - 1}, platform::TableView::ScrollPosition::Bottom, animated);
}

void QNMT_TableViewController::scrollToRowAtIndexPath(const platform::IndexPath &indexPath,
                                                     platform::TableView::ScrollPosition position, bool animated)
{
    if (shouldAllowScroll() && messageTableView())
        messageTableView()->scrollToRowAtIndexPath(indexPath, position, animated);
}

// False means that there are no more older messages to fetch.
void QNMT_TableViewController::configCouldPullDown(bool could)
{
    setIsNoMoreChatMsg(!could);
    if (messageTableView())
        messageTableView()->setTableHeaderView(nullptr);
}

void QNMT_TableViewController::reloadMyTabel()
{
    // Calls made while a reload is waiting are dropped, so a burst ends in a single reload, timed
    // from the first call. The flag also makes reloadMessageTableForOlderRows reload in full
    // meanwhile.
    if (m_isReloadMyTabel)
        return;
    m_isReloadMyTabel = true;
    QPointer<QNMT_TableViewController> self(this);
    m_delayedReload = platform::mainQueue().after(kDelayedReloadSeconds, [self] {
        if (self)
            self->reloadTableForFreshHead();
    });
}

void QNMT_TableViewController::reloadTableForFreshHead()
{
    if (messageTableView())
        messageTableView()->reloadData();
    m_isReloadMyTabel = false;
}

// The table is not moved by code while the user is scrolling it.
bool QNMT_TableViewController::shouldAllowScroll() const { return !isUserScrolling(); }

void QNMT_TableViewController::startRecordReadAction()
{
    // The flag covers rows whose cells are built from now on; rows already on screen get no new
    // cell, so they are gone through once by readVisibleCells.
    setIsNeedRecordRead(true);
    readVisibleCells();
}

void QNMT_TableViewController::closeRecordReadAction() { setIsNeedRecordRead(false); }

void QNMT_TableViewController::readVisibleCells()
{
    platform::TableView *table = messageTableView();
    if (chatType() != 1 || !table)
        return;
    const QList<platform::IndexPath> visible = table->indexPathsForVisibleRows();
    for (const platform::IndexPath &ip : visible) {
        if (ip.row < 0 || ip.row >= messageArray().size())
            continue;
        const KVMessageItemPtr message = messageArray().at(ip.row);
        if (message->categoryType() != KVMessageCategoryTypeMessage || message->isRead || message->isMyMsg ||
            message->msgType == KVMessageTypeVoice)
            continue;
        // Set before the message is passed on, so a later pass over the same rows skips it.
        message->isRead = true;
        insertMessageForReadStatus(message);
    }
}

// The block runs off the main thread and must not touch messageArray, which belongs to the main
// thread; results go back through exMainQueue. An empty block is ignored.
void QNMT_TableViewController::exChangeMessageDataSourceQueue(std::function<void()> block)
{
    // The global queue of default priority.
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.pellix.chat.datasource"));
    if (block)
        queue->async(std::move(block));
}

void QNMT_TableViewController::exMainQueue(std::function<void()> block)
{
    if (block)
        platform::mainQueue().async(std::move(block));
}

void QNMT_TableViewController::scrollToMessageWithMsgid(qint64) {}

// MARK: - Scrolling

void QNMT_TableViewController::scrollViewWillBeginDragging(platform::ScrollView *scrollView)
{
    QNMT_InputBarController::scrollViewWillBeginDragging(scrollView);
    if (scrollView == messageTableView()) {
        // A new drag starts afresh: the permission to focus the text field left by an earlier one
        // is withdrawn, and the highlighted cell returns to normal.
        m_isShouldScrollToFirstResponder = false;
        m_isUserDragging = true;
        if (m_highLightedATCell)
            m_highLightedATCell->configCellHighLighted(false);
        m_highLightedATCell = nullptr;
    }
    if (scrollView == messageTableView() || scrollView == chatlistTableViewIfMade())
        resetInputView();
}

void QNMT_TableViewController::scrollViewWillEndDragging(platform::ScrollView *scrollView, QPointF velocity,
                                                        QPointF *target)
{
    QNMT_InputBarController::scrollViewWillEndDragging(scrollView, velocity, target);
    if (scrollView == messageTableView())
        m_isUserDragging = false;
}

void QNMT_TableViewController::scrollViewDidEndDragging(platform::ScrollView *scrollView, bool willDecelerate)
{
    QNMT_InputBarController::scrollViewDidEndDragging(scrollView, willDecelerate);
    // An offset greater than start_y() at release means the list moved towards newer messages.
    // Only then may the coasting that follows still focus the text field, now that
    // m_isUserDragging is false.
    if (scrollView == messageTableView() && start_y() < scrollView->contentOffset().y())
        m_isShouldScrollToFirstResponder = true;
}

void QNMT_TableViewController::scrollViewDidEndDecelerating(platform::ScrollView *scrollView)
{
    QNMT_InputBarController::scrollViewDidEndDecelerating(scrollView);
    if (scrollView != messageTableView())
        return;
    // Once the table rests, all three flags are cleared and the next pull has to qualify from the
    // beginning.
    m_isShouldScrollToFirstResponder = false;
    m_isUserDragging = false;
    m_isMeetScrollToFirstResponderState = false;
    didUserTouchScreenForReCountTime();
}

void QNMT_TableViewController::scrollViewDidScroll(platform::ScrollView *scrollView)
{
    QNMT_InputBarController::scrollViewDidScroll(scrollView);
    // The pull to type works only with input view type 0, after the screen has appeared and
    // outside edit mode.
    if (scrollView != messageTableView() || textViewInputViewType() != 0 || !isViewDidAppear() || isEditingState())
        return;
    const double y = scrollView->contentOffset().y();
    const double H = scrollView->contentSize().height();
    const double B = scrollView->height();
    const double I = scrollView->contentInset().bottom;
    // How far the table is pulled past its resting end. With content 2000, table height 600 and
    // bottom inset 50 the end lies at 1450, so an offset of 1520 gives 70.
    const double over = y - (H - B + I);
    // Arms the gesture: the scroll must have passed 10 to 50 points from the top or beyond the
    // end. In the example above, 1480 gives 30 and arms it, and 1520 then passes the limit of 60.
    // A jump that skips both bands does not arm it.
    if ((10 < y && y < 50) || (10 < over && over < 50))
        m_isMeetScrollToFirstResponderState = true;
    // Content taller than the table needs a pull of over 60 past the end, by a finger or by
    // coasting after a release towards newer rows. Shorter content has no end to pass, so the
    // offset itself must exceed 60.
    if (H > B) {
        if (!(over > 60 && (m_isShouldScrollToFirstResponder || m_isUserDragging)))
            return;
    } else if (!(y > 60)) {
        return;
    }
    QNMessageInputView *input = messageInputView();
    platform::TextView *textView = input ? input->inputTextView() : nullptr;
    if (m_isMeetScrollToFirstResponderState && textView && textView->isUserInteractionEnabled()) {
        // Set before the focus changes, so it already holds when the keyboard's arrival is
        // handled.
        setIsShouldScrollWithDelegateMethod(true);
        textView->becomeFirstResponder();
    }
}
