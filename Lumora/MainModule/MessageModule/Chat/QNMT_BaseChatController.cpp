#include "QNMT_BaseChatController.h"

#include "KVAccountManager.h"
#include "KVAudioPlayer.h"
#include "KVChatCache.h"
#include "KVChatLoadManager.h"
#include "KVConversationModel.h"
#include "KVControllerPushHelper.h"
#include "KVLocalizedHelper.h"
#include "KVMenuCtlView.h"
#include "KVNotificationNames.h"
#include "KVProgressHUD.h"
#include "KVVoicePlayModeRemindView.h"
#include "KVVoiceRecorderView.h"
#include "KVVoiceTranslateManager.h"
#include "QNAttributedTextView.h"
#include "QNBaseMessageCell.h"
#include "QNChatNavigationBar.h"
#include "QNEmojiDataManager.h"
#include "QNEmojiMenuView.h"
#include "QNMessageInputView.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageUtility.h"
#include "QNMoreMenuView.h"
#include "QNNameUtility.h"
#include "QNSendMessageManager.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/Pasteboard.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <QFileInfo>
#include <QSignalBlocker>

#include <algorithm>
#include <optional>

using namespace platform;

namespace {

bool isMessageRow(const KVMessageItemPtr &row) { return row && row->categoryType() == KVMessageCategoryTypeMessage; }

qint64 nowSeconds() { return qint64(Clock::now()); }

// The text of the input as the draft keeps it (faces as their tokens).
QString inputText(QNMessageInputView *input)
{
    if (!input || !input->inputTextView())
        return QString();
    return QNAttributedTextView::copiedText(input->inputTextView()->attributedText());
}

void setInputText(QNMessageInputView *input, const QString &text)
{
    if (!input || !input->inputTextView())
        return;
    TextView *textView = input->inputTextView();
    if (text.isEmpty()) {
        AttributedString empty;
        textView->setAttributedText(empty);
        textView->setFont(systemFont(15));
    } else {
        textView->setText(text);
    }
    if (auto *delegate = textView->delegate())
        delegate->textViewDidChange(textView);
}

} // namespace

QNMT_BaseChatController::QNMT_BaseChatController(QObject *parent) : QNMT_TableViewController(parent)
{
    m_isFirstLoad = true;
}

QNMT_BaseChatController::~QNMT_BaseChatController()
{
    NotificationCenter::defaultCenter().removeObservers(&m_observerOwner);
    for (const Cancelable &c : {m_navigationRebuild, m_inputtingAnimation, m_inputtingHide, m_chatlistReload, m_translateScroll})
        c.cancel();
    if (QNSendMessageManager::shared().sendCommonMessageDelegate() == this)
        QNSendMessageManager::shared().setSendCommonMessageDelegate(nullptr);
    if (QNMessageCellGestureManager::sharedManager().delegate() == this)
        QNMessageCellGestureManager::sharedManager().setDelegate(nullptr);
    KVAudioPlayer::stopAudio();
    clearVoiceTranslateManager();
}

void QNMT_BaseChatController::waitForBackgroundWork() { KVConversationModel::waitForBackgroundWork(); }

// ---------------------------------------------------------------------------------------------
// Entry and set-up

void QNMT_BaseChatController::configCurrentChatViewController(const KVContactItemPtr &contact, qint64 type)
{
    if (m_isFirstLoad) {
        setIsShowVoiceDefalut(false);
        setChatUser(contact);
        setChatType(type);
        m_model.setConversation(contact, type);
        // The bar's item stands complete before the push, so the navigation bar is built once
        // for this screen (the push shows the item before the view loads).
        configNavigationItem();
        m_isNavigationItemConfigured = true;
        return;
    }
    removeOldState();
    removeOldData();
    if (m_emojiDataManager)
        m_emojiDataManager->updateRecentEmoji();
    setChatUser(contact);
    setChatType(type);
    configData();
    readMessageWithUid(0, chatType(), false);
}

void QNMT_BaseChatController::removeOldState()
{
    if (isEditingState()) {
        if (View *bar = editBottomMenuView())
            bar->setVisible(false);
        setIsEditingState(false);
    }
    KVAudioPlayer::stopAudio();
    clearVoiceTranslateManager();
    hideChatReminderView();
    hideNoMsgLabel();
    saveDraftMessage(true, false);
    readMessageWithUid(0, chatType(), false);
    readChatUserAllMessage();
}

void QNMT_BaseChatController::removeOldData()
{
    m_inputtingAnimation.cancel();
    m_inputtingHide.cancel();
    KVAudioPlayer::stopAudio();
    clearVoiceTranslateManager();
    configCouldPullDown(true);
    resetInputView();
    atRemindViewArray().clear();
    NotificationCenter::defaultCenter().removeObservers(&m_observerOwner);
}

void QNMT_BaseChatController::viewDidLoad()
{
    QNMT_TableViewController::viewDidLoad();
    m_isFirstLoad = false;
    m_isShouldShowATSliderView = true;
    setMt_InputBarControllerDelegate(this);
    setMt_TableViewControllerDelegate(this);
    setMt_ScrollVCViewDelegate(this);
    m_emojiDataManager = &QNEmojiDataManager::sharedEmojiManager();
    configData();
    readMessageWithUid(0, chatType(), false);
    const KVAccountPtr account = KVAccountManager::currentAccount();
    QPointer<QNMT_BaseChatController> self(this);
    // The groups are kept for the emoji panel, which is made when first shown.
    m_emojiDataManager->emojiGroupDataByUserID(QString::number(account ? account->uid : 0), chatType(),
                                               [self](const QList<QNEmojiGroup> &groups) {
                                                   if (!self)
                                                       return;
                                                   self->m_emojiGroups = groups;
                                                   if (QNEmojiMenuView *panel = self->emojiMenuViewIfMade())
                                                       panel->setEmojiGroupData(groups);
                                               });

    configMenuCtlItems();
}

void QNMT_BaseChatController::emojiMenuViewDidMake(QNEmojiMenuView *panel)
{
    // The groups first: the input bar layer's delete-key state applies to the built pages.
    if (m_emojiGroups)
        panel->setEmojiGroupData(*m_emojiGroups);
    QNMT_TableViewController::emojiMenuViewDidMake(panel);
}

void QNMT_BaseChatController::configData()
{
    m_model.setConversation(chatUser(), chatType());
    reConfigMessageDelegate();
    if (m_isNavigationItemConfigured)
        m_isNavigationItemConfigured = false; // made for this conversation before the view loaded
    else
        configNavigationItem();
    configChatBackgroundSkin();
    if (m_emojiDataManager) {
        m_emojiDataManager->configMoreMenuViewDataSource(chatType(), false);
        if (QNMoreMenuView *more = moreMenuViewIfMade())
            more->setDataSource(m_emojiDataManager->moreMenuDataSource());
    }
    atRemindViewArray().clear();
    initMessageData();
    initChatlistData();
    const QString draft = m_model.storedDraft();
    if (!draft.isEmpty())
        setInputText(messageInputView(), draft);
    QNMessageCellGestureManager::sharedManager().setDelegate(this);
    QNMessageCellGestureManager::sharedManager().setChatUser(chatUser());
    registerNotificationCenter();
    if (chatType() == 1)
        startRecordReadAction();
    if (messageInputView()->isReplyMessageState())
        didTextViewRemoveReplyMessageState();
    refreshInputMenuViewStatus();
}

void QNMT_BaseChatController::reConfigMessageDelegate() { QNSendMessageManager::shared().setSendCommonMessageDelegate(this); }

void QNMT_BaseChatController::configMenuCtlItems()
{
    // "换行" and "全屏输入" are the input text view's own edit-menu items (it decides where they
    // apply); on this screen they do nothing more.
}

void QNMT_BaseChatController::initMessageData()
{
    setIsFirstLoadData(true);
    setIsShouldRunToBottom(true);
    setNoRunBottomMessageNumber(0);
    setMCurrenMsgNum(0);
    setLocalNotExistMsg(false);
    const KVConversationModel::OpeningPage opening = m_model.openingPage();
    setAllUnreadMessage(opening.unread);
    messageArray() = insertDateMessage(opening.newestFirst);
    setMCurrenMsgNum(opening.storedCount);
    // One layout of the page, at its end: none at the top first.
    if (TableView *table = messageTableView()) {
        table->performWithoutIntermediateLayout([this, table] {
            table->reloadData();
            scrollToBottomAnimated(false);
        });
    } else {
        scrollToBottomAnimated(false);
    }
}

void QNMT_BaseChatController::initChatlistData()
{
    m_isDelayInitChatlistData = false;
    Button *toggle = mSlidingBtn();
    if (!allowsChatlistDisplay() || !toggle || !toggle->isSelected())
        return;
    chatlistArray().clear();
    for (const KVChatListItemPtr &item : KVConversationModel::conversations())
        chatlistArray().append(item);
    if (TableView *side = chatlistTableView())
        side->reloadData();
}

void QNMT_BaseChatController::delayInitChatlistData()
{
    if (m_isDelayInitChatlistData)
        return;
    m_isDelayInitChatlistData = true;
    QPointer<QNMT_BaseChatController> self(this);
    m_chatlistReload = mainQueue().after(kChatlistReloadDelay, [self] {
        if (self)
            self->initChatlistData();
    });
}

// ---------------------------------------------------------------------------------------------
// Paging

QList<KVMessageItemPtr> QNMT_BaseChatController::rowsForOlderMessages(const QList<KVMessageItemPtr> &oldestFirst,
                                                                      qint64 *added) const
{
    return KVConversationModel::rowsForOlderMessages(messageArray(), oldestFirst, kTimeRowGap, added);
}

void QNMT_BaseChatController::freshMoreMessages()
{
    if (localNotExistMsg()) {
        if (chatType() != 2)
            freshMorePersonalMessage();
        return;
    }
    QPointer<QNMT_BaseChatController> self(this);
    m_model.loadStoredPage(mCurrenMsgNum(), [self](std::optional<KVMessageItemList> page) {
        if (!self)
            return;
        if (!page) {
            // The store could not be read, or the conversation changed: nothing changes and the
            // next pull asks again.
            self->getMoreMsgDoneWithNeedRemeberContentOffset(false);
            return;
        }
        self->applyLocalPage(*page);
    });
}

void QNMT_BaseChatController::applyLocalPage(const QList<KVMessageItemPtr> &page)
{
    if (page.isEmpty()) {
        setLocalNotExistMsg(true);
        if (chatType() != 2)
            freshMorePersonalMessage();
        else
            getMoreMsgDoneWithNeedRemeberContentOffset(false);
        return;
    }
    QList<KVMessageItemPtr> oldestFirst(page.crbegin(), page.crend());
    qint64 added = 0;
    const QList<KVMessageItemPtr> rows = rowsForOlderMessages(oldestFirst, &added);
    messageArray() = rows + messageArray();
    // A message of the page already in the table was stored after the offset was taken (a push,
    // a hand-over) and is counted already.
    setMCurrenMsgNum(mCurrenMsgNum() + added);
    getMoreMsgDoneWithNeedRemeberContentOffset(false);
}

void QNMT_BaseChatController::freshMorePersonalMessage()
{
    if (!chatUser()) {
        hideFreshView();
        return;
    }
    QPointer<QNMT_BaseChatController> self(this);
    m_model.loadHistoryPage(messageArray(), [self](const KVConversationModel::HistoryPage &page) {
        if (self)
            self->applyServerPage(page);
    });
}

void QNMT_BaseChatController::applyServerPage(const KVConversationModel::HistoryPage &page)
{
    using Outcome = KVConversationModel::HistoryOutcome;
    switch (page.outcome) {
    case Outcome::Failed:
        hideFreshView();
        return;
    case Outcome::Ended:
        configCouldPullDown(false);
        getMoreMsgDoneWithNeedRemeberContentOffset(false);
        showNoMsgLabel();
        return;
    case Outcome::Stale:
        getMoreMsgDoneWithNeedRemeberContentOffset(false);
        return;
    case Outcome::Page:
        break;
    }
    const bool wasEmpty = messageArray().isEmpty();
    const QList<KVMessageItemPtr> rows = rowsForOlderMessages(page.oldestFirst, nullptr);
    messageArray() = rows + messageArray();
    getMoreMsgDoneWithNeedRemeberContentOffset(wasEmpty);
}

void QNMT_BaseChatController::resetChatViewStates()
{
    if (isMeetFreshRequire())
        hideFreshView();
}

// ---------------------------------------------------------------------------------------------
// Acknowledgement and draft

void QNMT_BaseChatController::readMessageWithUid(qint32, qint64, bool isMainThread)
{
    if (isMainThread) {
        reqForReadChatUserAllMessage(0);
        return;
    }
    m_model.acknowledge(messageArray());
}

void QNMT_BaseChatController::saveDraftMessage(bool clearInput, bool isBackGround)
{
    updateChatlistLastMessage(inputText(messageInputView()));
    if (!clearInput)
        return;
    if (isBackGround) {
        QPointer<QNMT_BaseChatController> self(this);
        mainQueue().async([self] {
            if (self)
                setInputText(self->messageInputView(), QString());
        });
    } else {
        setInputText(messageInputView(), QString());
    }
}

void QNMT_BaseChatController::updateChatlistLastMessage(const QString &text)
{
    m_model.saveDraft(text, messageArray().isEmpty() ? nullptr : messageArray().constLast(), textViewInputViewType() == 4);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool QNMT_BaseChatController::isInNavigationStack() const
{
    ViewController *shown = KVControllerPushHelper::getCurrentDisplayCtl();
    NavigationController *nav = shown ? shown->navigationController() : nullptr;
    if (!nav)
        nav = navigationController();
    return nav && nav->viewControllers().contains(const_cast<QNMT_BaseChatController *>(this));
}

void QNMT_BaseChatController::viewWillAppear(bool animated) { QNMT_TableViewController::viewWillAppear(animated); }

void QNMT_BaseChatController::viewSafeAreaInsetsDidChange()
{
    QNMT_TableViewController::viewSafeAreaInsetsDidChange();
    // The navigation bar's reach decides where the tables start.
    layoutViews();
}

void QNMT_BaseChatController::viewDidAppear(bool animated)
{
    QNMT_TableViewController::viewDidAppear(animated);
    if (m_isShouldShowATSliderView) {
        m_isShouldShowATSliderView = false;
        createATOrNewMessageReminderView();
    }
    startRecordReadAction();
    if (m_isNavigationControllerBarsChanged && chatType() == 1)
        configWorkRedPointNav(conversationName());
    if (QNMessageCellGestureManager::sharedManager().delegate() != this) {
        QNMessageCellGestureManager::sharedManager().setDelegate(this);
        QNMessageCellGestureManager::sharedManager().setChatUser(chatUser());
    }
    QPointer<QNMT_BaseChatController> self(this);
    mainQueue().async([self] {
        if (self)
            self->calcuteCurrentUnReadTopAudioCell();
    });
}

void QNMT_BaseChatController::viewWillDisappear(bool animated)
{
    QNMT_TableViewController::viewWillDisappear(animated);
    if (!isInNavigationStack())
        saveDraftMessage(false, true);
}

void QNMT_BaseChatController::viewDidDisappear(bool animated)
{
    QNMT_TableViewController::viewDidDisappear(animated);
    closeRecordReadAction();
    readMessageWithUid(0, chatType(), false);
    if (!isInNavigationStack()) {
        NotificationCenter::defaultCenter().removeObservers(&m_observerOwner);
        for (const Cancelable &c : {m_navigationRebuild, m_inputtingAnimation, m_inputtingHide, m_chatlistReload, m_translateScroll})
            c.cancel();
        m_isShouldShowATSliderView = true;
        readChatUserAllMessage();
    }
}

void QNMT_BaseChatController::clearVoiceTranslateManager()
{
    if (auto manager = std::move(m_voiceTranslateManager))
        manager->clearManager();
}

KVVoiceTranslateManager *QNMT_BaseChatController::voiceTranslateManager()
{
    if (!m_voiceTranslateManager)
        m_voiceTranslateManager = std::make_unique<KVVoiceTranslateManager>();
    return m_voiceTranslateManager.get();
}

QString QNMT_BaseChatController::conversationName() const { return QNNameUtility::selectNameShow(chatUser()); }

// ---------------------------------------------------------------------------------------------
// Navigation bar

void QNMT_BaseChatController::configNavigationItem()
{
    QPointer<QNMT_BaseChatController> self(this);
    const auto call = [self](void (QNMT_BaseChatController::*method)()) {
        return [self, method] {
            if (self)
                (self->*method)();
        };
    };
    m_navigationBar.build(navigationItem(),
                          {m_model.unreadCount(), isEditingState(), conversationName(),
                           UserDefaults::standard().boolForKey(KVUserDefaultsOfAudioPlayState)},
                          {call(&QNMT_BaseChatController::back), call(&QNMT_BaseChatController::didClickPersonDetailBtn),
                           call(&QNMT_BaseChatController::onCancelBtnClick)});
}

void QNMT_BaseChatController::configNavigationView() { m_navigationBar.setTitle(conversationName()); }

QWidget *QNMT_BaseChatController::navTitleView() const { return m_navigationBar.titleView(); }

void QNMT_BaseChatController::configWorkRedPointNav(const QString &title)
{
    if (isViewWillDisappear()) {
        m_isNavigationControllerBarsChanged = true;
        return;
    }
    m_navigationBar.setPlainTitle(title);
    refreshVoicePlayModeStatus();
}

void QNMT_BaseChatController::refreshVoicePlayModeStatus()
{
    m_navigationBar.setEarpieceMarkerShown(UserDefaults::standard().boolForKey(KVUserDefaultsOfAudioPlayState));
}

void QNMT_BaseChatController::back()
{
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void QNMT_BaseChatController::didClickPersonDetailBtn()
{
    resetInputView();
    readMessageWithUid(0, chatType(), false);
    readChatUserAllMessage();
}

// ---------------------------------------------------------------------------------------------
// Live events

void QNMT_BaseChatController::registerNotificationCenter()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObservers(&m_observerOwner);
    addForeBackgroundChangeNoti();
    QPointer<QNMT_BaseChatController> self(this);
    const auto observe = [&](const QString &name, std::function<void(QNMT_BaseChatController *, const Notification &)> handler) {
        center.addObserver(
            name,
            [self, handler](const Notification &n) {
                // Every handler runs on the main thread; a post from elsewhere hops there first.
                runOnMain([self, handler, n] {
                    if (self)
                        handler(self, n);
                });
            },
            &m_observerOwner);
    };
    observe(KVMessageCenterDidReceivedMessageNoti, [](auto *c, const Notification &n) { c->receivedNewMessageNoti(n); });
    observe(QNNotificationRevokeMessage, [](auto *c, const Notification &n) { c->revokeMsg(n); });
    observe(KVMessageCenterSyncChatlistDataFinishNoti, [](auto *c, const Notification &n) { c->syncChatlistFinish(n); });
    observe(QNNotificationVoiceDownloadFinish, [](auto *c, const Notification &n) { c->updateTheVoice(n); });
    observe(QStringLiteral("backWorkPlatform"), [](auto *c, const Notification &) { c->backToRootViewController(); });
    observe(ApplicationDidEnterBackgroundNotification, [](auto *c, const Notification &) { c->didEnterBackgroundAndReadMessage(); });
    observe(ApplicationWillResignActiveNotification, [](auto *c, const Notification &) { c->didEnterBackgroundAndReadMessage(); });
    observe(ApplicationWillTerminateNotification, [](auto *c, const Notification &) { c->applicationWillTerminate(); });
    observe(QStringLiteral("updateUserHeadrInfo"), [](auto *c, const Notification &) { c->reloadMyTabel(); });
    observe(QStringLiteral("kQNFinishDownloadToReloadDataNotification"), [](auto *c, const Notification &) { c->reloadMyTabel(); });
    observe(KVContactOfUserInfoDidChangedNoti, [](auto *c, const Notification &n) { c->receivedUserInfoUpdateNoti(n); });
    observe(QStringLiteral("kQNOperatiPinxianMessage"), [](auto *c, const Notification &n) { c->removeVoiceViewWhenOperatePinxian(n); });
    observe(KVMessageCenterMessageIsReadNoti, [](auto *c, const Notification &n) { c->messageIsReadNotice(n); });
    observe(KVMessageCenterDidMessageReadNotification, [](auto *c, const Notification &) { c->didMessageUnReadCountChanged(); });
    observe(KVCommonOfConfigUpdateNoti, [](auto *c, const Notification &) { c->didReceivedConfigUpdateNoti(); });
    observe(KVMessageCenterForUserInputtingNoti, [](auto *c, const Notification &n) { c->didReceivedInputtingNoti(n); });
}

void QNMT_BaseChatController::receivedNewMessageNoti(const Notification &notification)
{
    didMessageUnReadCountChanged();
    const KVMessageItemPtr message = notification.object.value<KVMessageItemPtr>();
    if (!message)
        return;
    if (message->chatId == currentUserID()) {
        m_isReceivedNewMessageInserting = true;
        if (!isExistMessage(message)) {
            configCouldPullDown(true);
            insertOneDataMessage(message, false);
            // A stored message of this conversation appended: the next local page starts after it.
            setMCurrenMsgNum(mCurrenMsgNum() + 1);
            timerFireHideInputState();
        }
        m_isReceivedNewMessageInserting = false;
        return;
    }
    delayInitChatlistData();
    const KVContactItemPtr sender = KVConversationModel::contactOf(message->chatId, message->fromId);
    const QString name = QNNameUtility::selectCompanyListNameShow(sender);
    const AttributedString text = QNMessageUtility::getChatReminderMessage(message, name);
    if (text.isEmpty())
        return;
    setChatReminderUser(sender);
    showChatReminderView(text);
}

void QNMT_BaseChatController::revokeMsg(const Notification &notification)
{
    const QList<qsizetype> changed = KVConversationModel::applyRecall(messageArray(), notification.object.value<KVMessageItemPtr>());
    if (TableView *table = messageTableView())
        for (qsizetype i : changed)
            table->reloadRowsAtIndexPaths({IndexPath{0, i}}, TableView::RowAnimation::Automatic);
}

void QNMT_BaseChatController::updateTheVoice(const Notification &notification)
{
    const KVMessageItemPtr message = notification.object.value<KVMessageItemPtr>();
    if (!message)
        return;
    QList<KVMessageItemPtr> &rows = messageArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const KVMessageItemPtr row = rows.at(i);
        if (!isMessageRow(row) || row->guid != message->guid || row->msgType != KVMessageTypeVoice)
            continue;
        auto updated = std::make_shared<KVMessageItem>(*message);
        updated->isRead = row->isRead;
        updated->viewed = row->viewed;
        rows[i] = updated;
        if (qobject_cast<QNMessageOfVoiceCell *>(visibleMessageCell(i)))
            reconfigureRow(i, isEditingState());
        return;
    }
}

void QNMT_BaseChatController::didEnterBackgroundAndReadMessage()
{
    KVAudioPlayer::stopAudio();
    NavigationController *nav = navigationController();
    if (nav && qobject_cast<QNMT_BaseChatController *>(nav->topViewController())) {
        readMessageWithUid(0, chatType(), false);
        readChatUserAllMessage();
    }
}

void QNMT_BaseChatController::applicationWillTerminate()
{
    readMessageWithUid(0, chatType(), true);
    saveDraftMessage(false, false);
    // The process ends after this: the draft is on disk before it does.
    waitForBackgroundWork();
}

void QNMT_BaseChatController::receivedUserInfoUpdateNoti(const Notification &notification)
{
    const KVContactItemPtr contact = notification.object.value<KVContactItemPtr>();
    const KVContactItemPtr user = chatUser();
    if (!contact || !user || contact->groupId != user->groupId)
        return;
    user->setNickname(contact->nickname());
    didMessageUnReadCountChanged();
}

void QNMT_BaseChatController::removeVoiceViewWhenOperatePinxian(const Notification &)
{
    if (KVVoiceRecorderView *recorder = voiceRecordViewIfMade())
        recorder->cancelRecordVoice();
}

void QNMT_BaseChatController::forcedExistCurrentUser() { removeVoiceViewWhenOperatePinxian({}); }
void QNMT_BaseChatController::didClickNotificationAlert() { removeVoiceViewWhenOperatePinxian({}); }

void QNMT_BaseChatController::deleteRecordFresh(const Notification &notification)
{
    if (notification.object.toLongLong() == currentUserID())
        initMessageData();
}

void QNMT_BaseChatController::userExistFromChatViewController()
{
    NavigationController *nav = navigationController();
    if (nav && qobject_cast<QNMT_BaseChatController *>(nav->topViewController()))
        nav->popToRootViewControllerAnimated(true);
}

void QNMT_BaseChatController::didChatSkinChanged()
{
    configChatBackgroundSkin();
    if (TableView *table = messageTableView())
        table->reloadData();
}

void QNMT_BaseChatController::messageIsReadNotice(const Notification &notification)
{
    for (qsizetype i : m_model.applyReadReceipt(messageArray(), notification.object.toMap())) {
        if (!visibleMessageCell(i))
            continue;
        reconfigureRow(i, false);
        const KVMessageItemPtr row = messageArray().at(i);
        if (row->msgType == KVMessageTypeVoice && KVAudioPlayer::audioPlayerCurrentID() == row->guid)
            if (auto *voice = qobject_cast<QNMessageOfVoiceCell *>(visibleMessageCell(i)))
                voice->startPlayAudio();
    }
}

void QNMT_BaseChatController::didMessageUnReadCountChanged()
{
    m_navigationRebuild.cancel();
    QPointer<QNMT_BaseChatController> self(this);
    m_navigationRebuild = mainQueue().after(kNavigationRebuildDelay, [self] {
        if (self)
            self->configNavigationItem();
    });
}

void QNMT_BaseChatController::didReceivedConfigUpdateNoti()
{
    if (!m_emojiDataManager)
        return;
    m_emojiDataManager->configMoreMenuViewDataSource(chatType(), false);
    if (QNMoreMenuView *more = moreMenuViewIfMade())
        more->setDataSource(m_emojiDataManager->moreMenuDataSource());
}

void QNMT_BaseChatController::didReceivedInputtingNoti(const Notification &notification)
{
    const KVContactItemPtr user = chatUser();
    if (!user || notification.object.toLongLong() != user->groupId || isEditingState())
        return;
    configWorkRedPointNav(kvLocalized(QStringLiteral("对方正在输入.")));
    m_inputtingHide.cancel();
    m_inputtingAnimation.cancel();
    QPointer<QNMT_BaseChatController> self(this);
    m_inputtingAnimation = mainQueue().after(kInputtingStepSeconds, [self] {
        if (self)
            self->performAnimatedInputtingState();
    });
    m_inputtingHide = mainQueue().after(kInputtingHideSeconds, [self] {
        if (self)
            self->timerFireHideInputState();
    });
}

void QNMT_BaseChatController::performAnimatedInputtingState()
{
    const QString one = kvLocalized(QStringLiteral("对方正在输入."));
    const QString two = kvLocalized(QStringLiteral("对方正在输入.."));
    const QString three = kvLocalized(QStringLiteral("对方正在输入..."));
    const QString now = m_navigationBar.titleText();
    configWorkRedPointNav(now == one ? two : now == two ? three : one);
    QPointer<QNMT_BaseChatController> self(this);
    m_inputtingAnimation = mainQueue().after(kInputtingStepSeconds, [self] {
        if (self)
            self->performAnimatedInputtingState();
    });
}

void QNMT_BaseChatController::timerFireHideInputState()
{
    const QString typing = kvLocalized(QStringLiteral("对方正在输入."));
    const QString prefix = typing.endsWith(QLatin1Char('.')) ? typing.chopped(1) : typing;
    if (!m_navigationBar.titleLabel() || !m_navigationBar.titleText().startsWith(prefix))
        return;
    m_inputtingAnimation.cancel();
    m_inputtingHide.cancel();
    configNavigationView();
}

void QNMT_BaseChatController::syncChatlistFinish(const Notification &notification)
{
    didMessageUnReadCountChanged();
    const QList<KVMessageItemPtr> &rows = messageArray();
    QList<KVMessageItemPtr> incoming;
    if (!rows.isEmpty()) {
        incoming = m_model.storedMessagesAfter(KVConversationModel::newestKnownId(rows));
    } else {
        for (const KVMessageItemPtr &m : notification.object.value<QList<KVMessageItemPtr>>())
            if (m && m->chatId == currentUserID())
                incoming.append(m);
    }
    if (!incoming.isEmpty()) {
        qint64 appended = 0;
        for (const KVMessageItemPtr &m : incoming)
            if (!isExistMessage(m))
                ++appended;
        insertMessageList(incoming);
        setMCurrenMsgNum(mCurrenMsgNum() + appended);
    }
    initChatlistData();
}

// ---------------------------------------------------------------------------------------------
// Send lines

QNBaseMessageCell *QNMT_BaseChatController::visibleMessageCell(qint64 row) const
{
    TableView *table = const_cast<QNMT_BaseChatController *>(this)->messageTableView();
    return table ? qobject_cast<QNBaseMessageCell *>(table->cellForRowAtIndexPath(IndexPath{0, row})) : nullptr;
}

void QNMT_BaseChatController::reconfigureRow(qint64 row, bool isEditing)
{
    if (row < 0 || row >= messageArray().size())
        return;
    if (QNBaseMessageCell *cell = visibleMessageCell(row))
        cell->configChateMessageCell(messageArray().at(row), IndexPath{0, row}, chatType(), isEditing);
}

qint64 QNMT_BaseChatController::lastIndexOfGuid(const QString &guid) const
{
    if (guid.isEmpty())
        return -1;
    const QList<KVMessageItemPtr> &rows = messageArray();
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (rows.at(i) && rows.at(i)->guid == guid)
            return i;
    return -1;
}

void QNMT_BaseChatController::sendMessageBeginSending(const QString &guid, qint32, bool isUploading)
{
    reloadMessageCellWithSuccess(KVMessageStatusSending, 0, 0, guid, !isUploading);
}

void QNMT_BaseChatController::sendMessageFinishWithGuid(const QString &guid, qint64 msgid, qint64 recordId, qint32)
{
    reloadMessageCellWithSuccess(KVMessageStatusSuccess, msgid, recordId, guid, false);
}

void QNMT_BaseChatController::sendMessageFailWithGuid(const QString &guid, qint32)
{
    reloadMessageCellWithSuccess(KVMessageStatusFail, 0, 0, guid, false);
}

void QNMT_BaseChatController::sendMessageUploadingFileProgress(double progress, const QString &guid, qint32)
{
    QPointer<QNMT_BaseChatController> self(this);
    runOnMain([self, progress, guid] {
        if (!self)
            return;
        const qint64 row = self->lastIndexOfGuid(guid);
        if (row < 0)
            return;
        if (QNBaseMessageCell *cell = self->visibleMessageCell(row))
            cell->setProgress(progress, true);
    });
}

void QNMT_BaseChatController::reloadMessageCellWithSuccess(quint64 status, qint64 msgid, qint64 recordId,
                                                          const QString &guid, bool shouldUpdateProgress)
{
    QPointer<QNMT_BaseChatController> self(this);
    runOnMain([self, status, msgid, recordId, guid, shouldUpdateProgress] {
        if (!self)
            return;
        const qint64 row = self->lastIndexOfGuid(guid);
        if (row >= 0) {
            const KVMessageItemPtr message = self->messageArray().at(row);
            message->status = KVMessageStatus(status);
            message->msgid = msgid;
            message->recordId = recordId;
            if (QNBaseMessageCell *cell = self->visibleMessageCell(row)) {
                cell->configChateMessageCell(message, IndexPath{0, row}, self->chatType(), false);
                if (shouldUpdateProgress)
                    cell->setProgress(0.99, true);
            }
            return;
        }
        if (self->m_model.storedMessage(guid))
            self->initMessageData();
    });
}

void QNMT_BaseChatController::sendMessage(const KVMessageItemPtr &message, qint64 type)
{
    if (!message)
        return;
    if (message->msgType != KVMessageTypeVoice || !updateVoiceMessage(message))
        insertOneDataMessage(message, true);
    readMessageWithUid(0, chatType(), false);
    m_model.send(message, type);
    setMCurrenMsgNum(mCurrenMsgNum() + 1);
}

void QNMT_BaseChatController::inputBarContentConstantlyChange(TextView *)
{
    const qint64 now = nowSeconds();
    if (now - m_inputTime > 2)
        m_inputTime = now;
}

void QNMT_BaseChatController::inputBarClickResentEmojiShow(bool show)
{
    if (!show || !m_emojiDataManager)
        return;
    m_emojiDataManager->updateRecentEmoji();
    setEmojiDeleteButtonShown(!inputText(messageInputView()).isEmpty());
}

void QNMT_BaseChatController::chatCtlShouldReconfigMenuItems() { configMenuCtlItems(); }

// ---------------------------------------------------------------------------------------------
// Cell gestures and message actions

IndexPath QNMT_BaseChatController::menuControllerSelectedIndexPath() const
{
    return QNMT_TableViewController::menuControllerSelectedIndexPath().value_or(IndexPath{0, -1});
}

void QNMT_BaseChatController::setMenuControllerSelectedIndexPath(const IndexPath &indexPath)
{
    QNMT_TableViewController::setMenuControllerSelectedIndexPath(indexPath);
}

NavigationController *QNMT_BaseChatController::cellGestureResponseNavigationController() { return navigationController(); }
TableView *QNMT_BaseChatController::cellGestureResponseTableView() { return messageTableView(); }
QList<KVMessageItemPtr> QNMT_BaseChatController::cellGestureResponseDataSource() { return messageArray(); }

void QNMT_BaseChatController::cellGestureResetInputStatus()
{
    didUserTouchScreenForReCountTime();
    QNMessageInputView *input = messageInputView();
    if (input && input->inputTextView() && input->inputTextView()->isFirstResponder())
        resetInputView();
}

QList<qint64> QNMT_BaseChatController::menuItemsForMessage(const KVMessageItemPtr &message) const
{
    if (!isMessageRow(message))
        return {};
    const bool recallable = KVConversationModel::isRecallable(message);
    QList<qint64> items;
    switch (message->msgType) {
    case KVMessageTypeText:
        items << MenuCopy;
        if (recallable)
            items << MenuRevoke;
        break;
    case KVMessageTypePicture:
    case KVMessageTypeLocation:
    case KVMessageTypeFile:
    case KVMessageTypeShortVideo:
        if (recallable)
            items << MenuRevoke;
        break;
    case KVMessageTypeVoice:
        items << (UserDefaults::standard().boolForKey(KVUserDefaultsOfAudioPlayState) ? MenuSpeaker : MenuEarpiece);
        if (message->voiceTranslateStatus == QNVoiceMessageTranslateStatusNone
            || message->voiceTranslateStatus == QNVoiceMessageTranslateStatusEmpty
            || message->voiceTranslateStatus == QNVoiceMessageTranslateStatusFail)
            items << MenuTranslate;
        if (recallable)
            items << MenuRevoke;
        break;
    default:
        break;
    }
    return items;
}

bool QNMT_BaseChatController::cellGestureLongPressCell(QNBaseMessageCell *cell, const QRectF &rect)
{
    configisUserOperateWithKeyboardState();
    const KVMessageItemPtr message = cell ? cell->message() : nullptr;
    if (!message)
        return true;
    const QString playing = KVAudioPlayer::audioPlayerCurrentID();
    if (message->msgType == KVMessageTypeVoice && !playing.isEmpty() && playing == message->guid)
        KVAudioPlayer::stopAudio();
    const QList<qint64> items = menuItemsForMessage(message);
    if (items.isEmpty())
        return true;
    QStringList types;
    for (qint64 item : items)
        types << QString::number(item);
    Window *window = Window::keyWindow();
    if (!window)
        return true;
    auto *menu = new KVMenuCtlView;
    menu->setupItemTypes(types);
    const QPoint topLeft = cell->mapTo(window, rect.topLeft().toPoint());
    QPointer<QNMT_BaseChatController> self(this);
    menu->setMenuCtlClickItemBlock([self](qint64 item) {
        if (self)
            self->runMenuItem(item);
    });
    menu->setSuperView(window, QRectF(QPointF(topLeft), rect.size()));
    m_lastMenu = menu;
    return true;
}

void QNMT_BaseChatController::runMenuItem(qint64 item)
{
    switch (item) {
    case MenuCopy:
        operationCopy();
        break;
    case MenuForward:
        operationForward();
        break;
    case MenuRevoke:
        operationRevoke();
        break;
    case MenuTranslate:
        operationTranslateVoice();
        break;
    case MenuEarpiece:
    case MenuSpeaker:
        operationChangeVoicePlayType();
        break;
    case MenuMore:
        operationMore();
        break;
    default:
        break; // share, collect and delete do nothing here
    }
}

namespace {
KVMessageItemPtr rowAt(const QList<KVMessageItemPtr> &rows, const IndexPath &indexPath)
{
    return indexPath.row >= 0 && indexPath.row < rows.size() ? rows.at(indexPath.row) : nullptr;
}
} // namespace

void QNMT_BaseChatController::operationCopy()
{
    const KVMessageItemPtr row = rowAt(messageArray(), menuControllerSelectedIndexPath());
    if (!isMessageRow(row))
        return;
    const QString text = KVChatCache::shared().contentCacheWithMessage(row, 0);
    if (!text.isEmpty())
        Pasteboard::generalPasteboard().setString(text);
}

void QNMT_BaseChatController::operationRevoke()
{
    const KVMessageItemPtr row = rowAt(messageArray(), menuControllerSelectedIndexPath());
    if (!isMessageRow(row))
        return;
    // The row is found again by its guid when the answer comes: rows may have moved meanwhile.
    const QString guid = row->guid;
    const qint64 msgid = row->msgid;
    kv_showQZJMessage(view(), kvLocalized(QStringLiteral("撤回中")));
    QPointer<QNMT_BaseChatController> self(this);
    m_model.recall(guid, msgid, [self, guid, msgid](bool accepted, const QString &reason) {
        if (!self)
            return;
        if (!accepted) {
            kv_showError(self->view(), reason, 1.2);
            return;
        }
        kv_hideHUD(self->view());
        self->revokeShownOrStored(guid, msgid);
    });
}

void QNMT_BaseChatController::revokeShownOrStored(const QString &guid, qint64 msgid)
{
    const qint64 row = searchMessageIndexWithGuid(guid);
    if (row >= 0) {
        // A recall push that came first has turned the row already.
        if (isMessageRow(messageArray().at(row)))
            revokeOneMessage(IndexPath{0, row});
        return;
    }
    KVConversationModel::storeRecalled(guid, msgid);
}

void QNMT_BaseChatController::operationChangeVoicePlayType()
{
    UserDefaults &defaults = UserDefaults::standard();
    const bool earpiece = !defaults.boolForKey(KVUserDefaultsOfAudioPlayState);
    defaults.setValue(KVUserDefaultsOfAudioPlayState, earpiece);
    defaults.synchronize();
    auto *tip = earpiece ? new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playrecord_mode"),
                                                         kvLocalized(QStringLiteral("当前为听筒播放模式")))
                         : new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playback_mode"),
                                                         kvLocalized(QStringLiteral("当前为扬声器播放模式")));
    tip->showWithSuperView(view(), 1.5);
}

bool QNMT_BaseChatController::messageHasSendSource(const KVMessageItemPtr &message)
{
    return KVConversationModel::hasSendSource(message);
}

void QNMT_BaseChatController::cellGetureClickResendMessage(const KVMessageItemPtr &message)
{
    if (!message || message->guid.isEmpty())
        return;
    if (!messageHasSendSource(message)) {
        auto *alert = new AlertController(kvLocalized(QStringLiteral("文件已被删除，无法发送")), QString(),
                                          AlertController::Style::Alert);
        alert->addAction(new AlertAction(kvLocalized(QStringLiteral("确定")), AlertAction::Style::Default));
        presentViewController(alert, true);
        return;
    }
    // The row shows "queued" at once; the send line stores it and reports from then on.
    reloadMessageCellWithSuccess(KVMessageStatusQueued, 0, 0, message->guid, false);
    m_model.resend(message);
}

void QNMT_BaseChatController::cellGetureClickCancelMessage(const KVMessageItemPtr &message)
{
    KVConversationModel::cancel(message);
}

void QNMT_BaseChatController::cellGesturePlayVoiceOfMessageCell(QNMessageOfVoiceCell *cell)
{
    const KVMessageItemPtr message = cell ? cell->message() : nullptr;
    if (!message)
        return;
    const std::optional<IndexPath> index = messageTableView() ? messageTableView()->indexPathForCell(cell) : std::nullopt;
    if (!QFileInfo(message->filepath()).isFile() && !message->fileurl.isEmpty()) {
        KVChatLoadManager::shared().loadAudioMessage(message);
        return;
    }
    const QString playing = KVAudioPlayer::audioPlayerCurrentID();
    if (!playing.isEmpty() && playing == message->guid) {
        KVAudioPlayer::stopAudio();
        return;
    }
    KVAudioPlayer::stopAudio();
    if (QNMessageOfVoiceCell *current = currentCell()) {
        current->stopPlayAudio();
        setCurrentCell(nullptr);
    }
    QPointer<QNMT_BaseChatController> self(this);
    if (message->isMyMsg || isVoiceRead(message)) {
        KVAudioPlayer::playAudioWithAudio(KVAudioItem::factoryAudioWithMessage(message),
                                          [self](bool finish, qint64 status, const KVAudioItemPtr &audio) {
                                              if (self)
                                                  self->manualAudioPlayWithStatus(status, audio, finish);
                                          });
        return;
    }
    // An unread voice of the other side: it and every later unread voice of theirs, in order.
    QList<KVAudioItemPtr> list;
    for (const KVMessageItemPtr &row : KVConversationModel::voicePlaybackRun(messageArray(), message))
        list.append(KVAudioItem::factoryAudioWithMessage(row));
    KVAudioPlayer::playAudiosWithList(list, [self](bool finish, qint64 status, const KVAudioItemPtr &audio) {
        if (self)
            self->aotoAudioPlayWithStatus(status, audio, finish);
    });
    if (index)
        readMessage(message, *index);
}

void QNMT_BaseChatController::manualAudioPlayWithStatus(qint64 status, const KVAudioItemPtr &audio, bool)
{
    if (status == KVAudioPlayer::Started) {
        const qint64 row = audio ? searchMessageIndexWithGuid(audio->guid) : -1;
        if (row >= 0) {
            if (auto *cell = qobject_cast<QNMessageOfVoiceCell *>(visibleMessageCell(row))) {
                const KVMessageItemPtr message = cell->message();
                if (message && !message->isMyMsg && QFileInfo(message->filepath()).isFile()) {
                    readMessage(message, IndexPath{0, row});
                    messageArray()[row] = message;
                    cell->configChateMessageCell(message, IndexPath{0, row}, chatType(), isEditingState());
                }
                cell->startPlayAudio();
                setCurrentCell(cell);
            }
        }
    } else if (QNMessageOfVoiceCell *current = currentCell()) {
        if (audio && current->message() && current->message()->guid == audio->guid) {
            current->stopPlayAudio();
            setCurrentCell(nullptr);
        }
    }
    calcuteCurrentUnReadTopAudioCell();
}

void QNMT_BaseChatController::aotoAudioPlayWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish)
{
    if (status == KVAudioPlayer::Started) {
        const qint64 row = audio ? searchMessageIndexWithGuid(audio->guid) : -1;
        if (row >= 0) {
            const KVMessageItemPtr message = messageArray().at(row);
            readMessage(message, IndexPath{0, row});
            messageArray()[row] = message;
            if (auto *cell = qobject_cast<QNMessageOfVoiceCell *>(visibleMessageCell(row))) {
                cell->configChateMessageCell(message, IndexPath{0, row}, chatType(), isEditingState());
                cell->startPlayAudio();
                setCurrentCell(cell);
            }
        }
        calcuteCurrentUnReadTopAudioCell();
    } else if (status == KVAudioPlayer::PlayedToEnd || status == KVAudioPlayer::Stopped) {
        QNMessageOfVoiceCell *current = currentCell();
        if (current && audio && current->message() && current->message()->guid == audio->guid) {
            current->stopPlayAudio();
            setCurrentCell(nullptr);
        }
        if (finish)
            calcuteCurrentUnReadTopAudioCell();
    }
}

// ---- Voice to text ----

void QNMT_BaseChatController::operationTranslateVoice()
{
    resetInputView();
    const KVMessageItemPtr row = rowAt(messageArray(), menuControllerSelectedIndexPath());
    if (!isMessageRow(row))
        return;
    if (UserDefaults::standard().boolForKey(KVUserDefaultsOfTranslateVoiceAlert)) {
        beginTranslateVoiceWithMessage(row);
        calcuteCurrentUnReadTopAudioCell();
        return;
    }
    PopupAlertController *alert = factoryCommonAlertCtl(
        kvLocalized(QStringLiteral("长按语音消息后选择“转文字”，此功能目前仅可以转换普通话，结果仅供参考")));
    QPointer<QNMT_BaseChatController> self(this);
    auto *ok = new AlertAction(kvLocalized(QStringLiteral("我知道了")), AlertAction::Style::Default, [self](AlertAction *) {
        if (!self)
            return;
        if (const KVMessageItemPtr selected = rowAt(self->messageArray(), self->menuControllerSelectedIndexPath())) {
            self->beginTranslateVoiceWithMessage(selected);
            self->calcuteCurrentUnReadTopAudioCell();
        }
        UserDefaults::standard().setValue(KVUserDefaultsOfTranslateVoiceAlert, true);
        UserDefaults::standard().synchronize();
    });
    alert->addAction(ok);
    if (Button *button = alert->buttonForAction(ok)) {
        button->setTitleColor(QColor(QStringLiteral("#5B6A91")));
        button->titleLabel()->setFont(systemFont(16, QFont::Bold));
    }
    presentViewController(alert, true);
}

bool QNMT_BaseChatController::messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &message)
{
    beginTranslateVoiceWithMessage(message);
    calcuteCurrentUnReadTopAudioCell();
    return true;
}

bool QNMT_BaseChatController::messageCellDidRetryTranslate(const KVMessageItemPtr &)
{
    if (const KVMessageItemPtr row = rowAt(messageArray(), menuControllerSelectedIndexPath()))
        beginTranslateVoiceWithMessage(row);
    calcuteCurrentUnReadTopAudioCell();
    return true;
}

void QNMT_BaseChatController::keepSelectedRowVisible(qint64 row)
{
    TableView *table = messageTableView();
    if (!table || row < 0 || row >= messageArray().size())
        return;
    if (row != messageArray().size() - 1) {
        const QRectF rect = table->rectForRowAtIndexPath(IndexPath{0, row});
        const QPointF bottomInView = table->mapTo(view(), QPoint(0, int(rect.bottom() - table->contentOffset().y())));
        const double screenHeight = Device::current().screen().size.height();
        const double topMenu = messageInputView() && messageInputView()->topMenuDisplay() ? 40 : 0;
        const double limit = screenHeight - statusBarHeight() - chatHomeIndicatorInset() - 53 - topMenu;
        if (bottomInView.y() <= limit)
            return;
    }
    QPointer<QNMT_BaseChatController> self(this);
    m_translateScroll = mainQueue().after(0.1, [self, row] {
        if (self && self->messageTableView() && row < self->messageArray().size())
            self->messageTableView()->scrollToRowAtIndexPath(IndexPath{0, row}, TableView::ScrollPosition::Bottom, true);
    });
}

void QNMT_BaseChatController::beginTranslateVoiceWithMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return;
    if (!message->voiceTranslateText.isEmpty()) {
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusSuccess;
        const qint64 row = menuControllerSelectedIndexPath().row;
        if (row >= 0 && row < messageArray().size()) {
            if (TableView *table = messageTableView())
                table->reloadRowsAtIndexPaths({IndexPath{0, row}}, TableView::RowAnimation::None);
            keepSelectedRowVisible(row);
        }
        return;
    }
    QList<KVAudioItemPtr> list;
    for (const KVMessageItemPtr &row : KVConversationModel::voiceTranslateRun(messageArray(), message))
        list.append(KVAudioItem::factoryAudioWithMessage(row));
    QPointer<QNMT_BaseChatController> self(this);
    voiceTranslateManager()->translateVoiceWithList(list, [self](bool finish, qint64 status, const KVAudioItemPtr &audio) {
        if (self)
            self->aotoTranslateVoiceWithStatus(status, audio, finish);
    });
}

void QNMT_BaseChatController::aotoTranslateVoiceWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish)
{
    const qint64 row = audio ? searchMessageIndexWithGuid(audio->guid) : -1;
    if (row < 0)
        return;
    const KVMessageItemPtr message = messageArray().at(row);
    TableView *table = messageTableView();
    const auto reloadRow = [&] {
        if (table)
            table->reloadRowsAtIndexPaths({IndexPath{0, row}}, TableView::RowAnimation::None);
    };
    switch (status) {
    case KVVoiceTranslateManager::Begins:
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusRunning;
        reloadRow();
        keepSelectedRowVisible(row);
        break;
    case KVVoiceTranslateManager::Done:
        if (!message->isMyMsg && !message->isRead)
            readMessage(message, IndexPath{0, row});
        message->voiceTranslateText = audio->translateText;
        message->voiceTranslateStatus =
            audio->translateText.isEmpty() ? QNVoiceMessageTranslateStatusEmpty : QNVoiceMessageTranslateStatusSuccess;
        KVConversationModel::storeVoiceText(message);
        reloadRow();
        keepSelectedRowVisible(row);
        break;
    case KVVoiceTranslateManager::Dropped:
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusNone;
        reloadRow();
        break;
    case KVVoiceTranslateManager::RecognitionFailed:
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusFail;
        reloadRow();
        break;
    default:
        break;
    }
    if (finish)
        calcuteCurrentUnReadTopAudioCell();
}

bool QNMT_BaseChatController::isTranslating() { return m_voiceTranslateManager && m_voiceTranslateManager->translating(); }

void QNMT_BaseChatController::cellGestureClickApplyMessageWithMsgid(qint32 msgid)
{
    didUserTouchScreenForReCountTime();
    scrollToMessageWithMsgid(msgid);
}

// ---- Edit mode ----

void QNMT_BaseChatController::operationMore()
{
    resetInputView();
    mSelectedMsgArray().clear();
    if (View *bar = editBottomMenuView())
        bar->setVisible(true);
    configEditBtnsState(false);
    setIsEditingState(true);
    if (const KVMessageItemPtr row = rowAt(messageArray(), menuControllerSelectedIndexPath())) {
        row->isSelectedWhenEditing = true;
        mSelectedMsgArray().append(row);
    }
    configNavigationItem();
    if (TableView *table = messageTableView())
        table->reloadData();
}

void QNMT_BaseChatController::scrollViewEditMenuViewClick(Button *button)
{
    if (!button)
        return;
    switch (button->property("tag").toInt()) {
    case kEditButtonTagBase:
        editForwardBtnClick();
        break;
    case kEditButtonTagBase + 1:
        editCollectBtnClick(QVariant());
        break;
    case kEditButtonTagBase + 2:
        editDeleteBtnClick();
        break;
    default:
        break;
    }
}

void QNMT_BaseChatController::editDeleteBtnClick()
{
    if (mSelectedMsgArray().isEmpty())
        return;
    const QList<KVMessageItemPtr> selected = configSelectedMessages();
    if (!selected.isEmpty())
        mSelectedMsgArray() = selected;
    auto *alert = new AlertController(kvLocalized(QStringLiteral("删除后消息将不会出现在你的消息记录中")), QString(),
                                      AlertController::Style::Alert);
    alert->addAction(new AlertAction(kvLocalized(QStringLiteral("取消")), AlertAction::Style::Cancel));
    QPointer<QNMT_BaseChatController> self(this);
    alert->addAction(new AlertAction(kvLocalized(QStringLiteral("确定")), AlertAction::Style::Default, [self](AlertAction *) {
        if (self && self->mt_InputBarControllerDelegate())
            self->mt_InputBarControllerDelegate()->alertClickDeleteMessage();
    }));
    presentViewController(alert, true);
}

void QNMT_BaseChatController::alertClickDeleteMessage()
{
    QString ids;
    for (const KVMessageItemPtr &m : mSelectedMsgArray())
        ids += QStringLiteral("%1,").arg(m->msgid);
    if (!ids.isEmpty())
        ids.chop(1);
    deleteChatRecords(ids);
}

void QNMT_BaseChatController::onCancelBtnClick()
{
    for (const KVMessageItemPtr &row : messageArray())
        if (isMessageRow(row))
            row->isSelectedWhenEditing = false;
    if (View *bar = editBottomMenuView())
        bar->setVisible(false);
    setIsEditingState(false);
    configNavigationItem();
    if (TableView *table = messageTableView())
        table->reloadData();
}

void QNMT_BaseChatController::didSelectChatlist(const IndexPath &indexPath)
{
    if (m_isReceivedNewMessageInserting || indexPath.row < 0 || indexPath.row >= chatlistArray().size())
        return;
    didUserTouchScreenForReCountTime();
    removeOldState();
    removeOldData();
    const KVChatListItemPtr item = chatlistArray().at(indexPath.row);
    if (!item)
        return;
    setChatUser(KVConversationModel::contactOf(item->groupId, item->contactId));
    setChatType(1);
    configData();
    if (item->unReadCount > 0)
        readMessageWithUid(0, chatType(), false);
    createATOrNewMessageReminderView();
}
