/*
 * Drives a chat screen: it opens a conversation, fills the rows, follows live events and writes
 * back drafts and read marks. configCurrentChatViewController() has to come before the view loads;
 * viewDidLoad() then runs configData(), and a later call switches the loaded screen to another
 * conversation. Typing title, voice playback, voice to text, paging, menu, edit mode and send
 * progress are handed to member objects, some of which call back into the methods here. They share
 * the rows in messageArray(), where a message is found again by its guid, and a count of stored
 * messages that paging relies on.
 */
#include "QNMT_BaseChatController.h"

#include "KVAccountManager.h"
#include "KVAudioPlayer.h"
#include "KVChatLoadManager.h"
#include "KVConversationModel.h"
#include "KVControllerPushHelper.h"
#include "KVLocalizedHelper.h"
#include "KVMessageReadManager.h"
#include "KVNotificationNames.h"
#include "KVVoiceRecorderView.h"
#include "KVVoiceTranslateManager.h"
#include "QNBaseMessageCell.h"
#include "QNChatInputText.h"
#include "QNChatNavigationBar.h"
#include "QNEmojiDataManager.h"
#include "QNEmojiMenuView.h"
#include "QNMessageInputView.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageUtility.h"
#include "QNMoreMenuView.h"
#include "QNNameUtility.h"
#include "QNSendMessageManager.h"

#include <platform/Application.h>
#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>

#include <optional>

using namespace platform;

namespace {

qint64 nowSeconds() { return qint64(Clock::now()); }

} // namespace

QNMT_BaseChatController::QNMT_BaseChatController(const KVChatLinks &links, QObject *parent)
    : QNMT_TableViewController(links, parent), m_model(links.conversation)
{
    // Stays true until viewDidLoad() and tells configCurrentChatViewController() whether it is
    // preparing a new screen or switching a loaded one.
    m_isFirstLoad = true;
}

QNMT_BaseChatController::~QNMT_BaseChatController()
{
    links().center.removeObservers(&m_observerOwner);
    m_navigationRebuild.cancel();
    m_sideList.cancel();
    m_typing.cancel();
    m_voiceText.cancelPending();
    // The send and gesture delegates are shared between screens, and another chat screen may have
    // taken them by now. They are cleared only while they still point here, or that screen would
    // lose its events.
    if (links().account->sendDelegate() == this)
        links().account->setSendDelegate(nullptr);
    if (links().gestures.delegate() == this)
        links().gestures.setDelegate(nullptr);
    KVAudioPlayer::stopAudio();
    clearVoiceTranslateManager();
}

void QNMT_BaseChatController::waitForBackgroundWork() { KVConversationModel::waitForBackgroundWork(); }

// ---------------------------------------------------------------------------------------------
// Entry and set-up

void QNMT_BaseChatController::configCurrentChatViewController(const KVContactItemPtr &contact, qint64 type)
{
    // Before the view loads, only the contact, the type, the model and the bar's item are set. The
    // rows, observers and draft wait for configData(), which viewDidLoad() calls.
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
    // The order matters: the draft and read marks of the old conversation are written while
    // chatUser(), the model and the rows still belong to it. Setting the new contact first would
    // file them under the wrong conversation.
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
    // The input is emptied at once and not on a later turn of the main queue, because configData()
    // soon puts the new conversation's draft into the same input and a late clearing would wipe
    // it.
    saveDraftMessage(true, false);
    readMessageWithUid(0, chatType(), false);
    readChatUserAllMessage();
}

void QNMT_BaseChatController::removeOldData()
{
    m_typing.cancel();
    KVAudioPlayer::stopAudio();
    clearVoiceTranslateManager();
    configCouldPullDown(true);
    resetInputView();
    atRemindViewArray().clear();
    // With the observers gone, no notice meant for the old conversation is handled halfway through
    // the switch; configData() registers them again.
    links().center.removeObservers(&m_observerOwner);
}

void QNMT_BaseChatController::viewDidLoad()
{
    QNMT_TableViewController::viewDidLoad();
    m_isFirstLoad = false;
    m_isShouldShowATSliderView = true;
    setMt_InputBarControllerDelegate(this);
    setMt_TableViewControllerDelegate(this);
    setMt_ScrollVCViewDelegate(this);
    // This has to be set before configData(), which fills the more menu's data source only when
    // the emoji manager is there.
    m_emojiDataManager = &QNEmojiDataManager::sharedEmojiManager();
    configData();
    readMessageWithUid(0, chatType(), false);
    const KVAccountPtr account = KVAccountManager::currentAccount();
    QPointer<QNMT_BaseChatController> self(this);
    // The groups are kept for the emoji panel, which is made when first shown.
    m_emojiDataManager->emojiGroupDataByUserID(QString::number(account ? account->uid : 0), chatType(),
                                               [self](const QNEmojiGroupList &groups) {
                                                   if (!self)
                                                       return;
                                                   self->m_emojiGroups = groups;
                                                   // The groups and the panel can come in either order.
                                                   // A panel that already exists takes the groups now;
                                                   // one made later gets them from
                                                   // emojiMenuViewDidMake().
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

// Runs on load and again for each switch, so its steps must replace what the last conversation
// left and not add to it: the reminders are cleared, the counters reset and the observers
// registered anew.
void QNMT_BaseChatController::configData()
{
    m_model.setConversation(chatUser(), chatType());
    reConfigMessageDelegate();
    // The flag serves a single pass. The first run skips the build and clears it, so that a later
    // switch builds the item for its own conversation.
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
    // The draft is read after m_model has been given the new conversation. An empty one leaves the
    // input as it is, which on a switch removeOldState() has already emptied.
    const QString draft = m_model.storedDraft();
    if (!draft.isEmpty())
        qnchat::setInputText(messageInputView(), draft);
    links().gestures.setDelegate(this);
    links().gestures.setChatUser(chatUser());
    registerNotificationCenter();
    if (chatType() == 1)
        startRecordReadAction();
    // A reply begun in the conversation shown before must not carry over to this one.
    if (messageInputView()->isReplyMessageState())
        didTextViewRemoveReplyMessageState();
    refreshInputMenuViewStatus();
}

void QNMT_BaseChatController::reConfigMessageDelegate() { links().account->setSendDelegate(this); }

void QNMT_BaseChatController::configMenuCtlItems()
{
    // "换行" and "全屏输入" in the shared edit menu: the input bar answers them when the menu is
    // shown for its text view; elsewhere no responder has them, so they are not offered.
    platform::MenuController::sharedMenuController().setMenuItems(QNMessageInputView::editMenuItems());
}

void QNMT_BaseChatController::initMessageData()
{
    // The flags and counters go back to their starting values before the page is read, so that
    // nothing counted for the previous rows affects the new ones.
    setIsFirstLoadData(true);
    setIsShouldRunToBottom(true);
    setNoRunBottomMessageNumber(0);
    setMCurrenMsgNum(0);
    setLocalNotExistMsg(false);
    const KVConversationModel::OpeningPage opening = m_model.openingPage();
    setAllUnreadMessage(opening.unread);
    messageArray() = insertDateMessage(opening.newestFirst);
    // This counts what came from storage, not the rows, since the list can also hold rows that are
    // not messages. With 20 stored messages and 3 such rows, the list has 23 entries and the count
    // is 20; using 23 would make the next local page skip 3 messages.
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

void QNMT_BaseChatController::initChatlistData() { m_sideList.reload(); }

void QNMT_BaseChatController::delayInitChatlistData() { m_sideList.reloadLater(); }

// ---------------------------------------------------------------------------------------------
// Paging

void QNMT_BaseChatController::freshMoreMessages() { m_paging.pullStoredPage(); }

void QNMT_BaseChatController::freshMorePersonalMessage() { m_paging.pullServerPage(); }

void QNMT_BaseChatController::resetChatViewStates()
{
    if (isMeetFreshRequire())
        hideFreshView();
}

// ---------------------------------------------------------------------------------------------
// Acknowledgement and draft

void QNMT_BaseChatController::readMessageWithUid(qint32, qint64, bool isMainThread)
{
    // The last argument picks the path: true sends the request through
    // reqForReadChatUserAllMessage(), false hands the rows to the model. Among the callers here,
    // only applicationWillTerminate() passes true.
    if (isMainThread) {
        reqForReadChatUserAllMessage(0);
        return;
    }
    m_model.acknowledge(messageArray());
}

void QNMT_BaseChatController::saveDraftMessage(bool clearInput, bool isBackGround)
{
    // The text is taken from the input before anything is cleared; the other way round, an empty
    // draft would be saved.
    updateChatlistLastMessage(qnchat::inputText(messageInputView()));
    if (!clearInput)
        return;
    if (isBackGround) {
        // The clearing is put on the main queue so that this path does not touch the input
        // directly. The screen may be gone by the time it runs, hence the weak pointer.
        QPointer<QNMT_BaseChatController> self(this);
        mainQueue().async([self] {
            if (self)
                qnchat::setInputText(self->messageInputView(), QString());
        });
    } else {
        qnchat::setInputText(messageInputView(), QString());
    }
}

void QNMT_BaseChatController::updateChatlistLastMessage(const QString &text)
{
    // With no rows there is no last message, so null is passed; constLast() must not be called on
    // an empty list.
    m_model.saveDraft(text, messageArray().isEmpty() ? nullptr : messageArray().constLast(), textViewInputViewType() == 4);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

KVMessageItemPtr QNMT_BaseChatController::selectedRow() const
{
    // No selection arrives as row -1, and a selection made before the rows shrank can lie past the
    // end. Both give null, so callers need only that one test.
    const IndexPath index = menuControllerSelectedIndexPath();
    return index.row >= 0 && index.row < messageArray().size() ? messageArray().at(index.row) : nullptr;
}

bool QNMT_BaseChatController::isInNavigationStack() const
{
    // The navigation controller of the screen on display is asked first, and this screen's own
    // serves as the fallback. The answer tells being popped from being covered: under a pushed
    // screen this one is still in the stack, and the two disappear methods then keep its draft and
    // observers as they are.
    ViewController *shown = KVControllerPushHelper::getCurrentDisplayCtl();
    NavigationController *nav = shown ? shown->navigationController() : nullptr;
    if (!nav)
        nav = navigationController();
    return nav && nav->viewControllers().contains(const_cast<QNMT_BaseChatController *>(this));
}

void QNMT_BaseChatController::viewWillAppear(bool animated)
{
    QNMT_TableViewController::viewWillAppear(animated);
    setIsRecordingVoice(false);
}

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
        // The reminder is made once per visit. viewDidDisappear() raises the flag again only when
        // the screen has left the stack, so returning from a screen pushed on top does not show it
        // a second time.
        m_isShouldShowATSliderView = false;
        createATOrNewMessageReminderView();
    }
    startRecordReadAction();
    // A screen shown over this one (the full-screen reader) put its own items into the shared
    // edit menu.
    configMenuCtlItems();
    // A title that came while the view was disappearing was not set, only noted in this flag, so
    // the name is put on the bar again here.
    if (m_isNavigationControllerBarsChanged && chatType() == 1)
        configWorkRedPointNav(conversationName());
    // Another chat screen may have become the gesture delegate while this one was covered. Both
    // the delegate and its user are taken back, or touches would be handled for the other
    // conversation.
    if (links().gestures.delegate() != this) {
        links().gestures.setDelegate(this);
        links().gestures.setChatUser(chatUser());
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
    // The draft is saved only when the screen leaves the stack. The first false keeps the text in
    // the input, and the second argument has no effect then, as it only decides when the clearing
    // takes place.
    if (!isInNavigationStack())
        saveDraftMessage(false, true);
}

void QNMT_BaseChatController::viewDidDisappear(bool animated)
{
    QNMT_TableViewController::viewDidDisappear(animated);
    closeRecordReadAction();
    readMessageWithUid(0, chatType(), false);
    // While merely covered, the screen keeps observing, so messages that arrive in the meantime
    // still reach its rows. Once it is out of the stack, the observers and the pending delayed
    // work are dropped, without waiting for the destructor.
    if (!isInNavigationStack()) {
        links().center.removeObservers(&m_observerOwner);
        m_navigationRebuild.cancel();
        m_sideList.cancel();
        m_typing.cancel();
        m_voiceText.cancelPending();
        m_isShouldShowATSliderView = true;
        readChatUserAllMessage();
    }
}

void QNMT_BaseChatController::clearVoiceTranslateManager() { m_voiceText.clear(); }

KVVoiceTranslateManager *QNMT_BaseChatController::voiceTranslateManager() { return m_voiceText.manager(); }

QString QNMT_BaseChatController::conversationName() const { return QNNameUtility::selectNameShow(chatUser()); }

// ---------------------------------------------------------------------------------------------
// Navigation bar

void QNMT_BaseChatController::configNavigationItem()
{
    QPointer<QNMT_BaseChatController> self(this);
    // Wraps a method as a callback that does nothing once the screen is gone, so the bar's buttons
    // need not be cut off when it is destroyed.
    const auto call = [self](void (QNMT_BaseChatController::*method)()) {
        return [self, method] {
            if (self)
                (self->*method)();
        };
    };
    // The item is built from the unread count, edit state, name and earpiece setting as they are
    // now. A later change of one of them does not show by itself; it takes another build or one of
    // the setters below.
    m_navigationBar.build(navigationItem(),
                          {m_model.unreadCount(), isEditingState(), conversationName(),
                           links().defaults.boolForKey(KVUserDefaultsOfAudioPlayState)},
                          {call(&QNMT_BaseChatController::back), call(&QNMT_BaseChatController::didClickPersonDetailBtn),
                           call(&QNMT_BaseChatController::onCancelBtnClick)});
}

void QNMT_BaseChatController::configNavigationView() { m_navigationBar.setTitle(conversationName()); }

QWidget *QNMT_BaseChatController::navTitleView() const { return m_navigationBar.titleView(); }

// Takes the typing notice as well as the conversation's name, so it may run every 0.3 s while the
// other side types.
void QNMT_BaseChatController::configWorkRedPointNav(const QString &title)
{
    // While the view is on its way out the bar is left alone; the flag makes viewDidAppear() set
    // the name if the screen comes back.
    if (isViewWillDisappear()) {
        m_isNavigationControllerBarsChanged = true;
        return;
    }
    m_navigationBar.setPlainTitle(title);
    refreshVoicePlayModeStatus();
}

void QNMT_BaseChatController::refreshVoicePlayModeStatus()
{
    m_navigationBar.setEarpieceMarkerShown(links().defaults.boolForKey(KVUserDefaultsOfAudioPlayState));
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
    NotificationCenter &center = links().center;
    // The old set goes first, so that there is one set however often this runs. Without this, each
    // switch of conversation would add another, and a new message would be handled twice.
    center.removeObservers(&m_observerOwner);
    addForeBackgroundChangeNoti();
    QPointer<QNMT_BaseChatController> self(this);
    const auto observe = [&](const QString &name, std::function<void(QNMT_BaseChatController *, const Notification &)> handler) {
        // The shared owner lets removeObservers() drop the whole set in one call. The weak pointer
        // is checked inside the hop to the main thread, since the screen can be destroyed between
        // the post and the handler.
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
    // Leaving the app usually posts both this and the resign-active notice, so the handler can run
    // twice in a row and its steps must bear repeating.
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
        // The flag covers just the insertion, and both ends of it lie in this branch. An early
        // return added between them would leave it raised.
        m_isReceivedNewMessageInserting = true;
        // A message that is already in the rows is neither inserted nor counted. Counting it again
        // would move the start of the next local page one message too far.
        if (!isExistMessage(message)) {
            configCouldPullDown(true);
            insertOneDataMessage(message, false);
            // A stored message of this conversation appended: the next local page starts after it.
            setMCurrenMsgNum(mCurrenMsgNum() + 1);
            // The message that was being typed has come, so the notice goes now instead of after
            // its 3 s.
            timerFireHideInputState();
        }
        m_isReceivedNewMessageInserting = false;
        return;
    }
    // A message of another conversation leaves the rows alone: it refreshes the side list and may
    // show a reminder over the chat. When there is no text to show for it, the reminder is left
    // out.
    delayInitChatlistData();
    const KVContactItemPtr sender = m_model.contactOf(message->chatId, message->fromId);
    const QString name = QNNameUtility::selectCompanyListNameShow(sender);
    const AttributedString text = QNMessageUtility::getChatReminderMessage(message, name);
    if (text.isEmpty())
        return;
    setChatReminderUser(sender);
    showChatReminderView(text);
}

void QNMT_BaseChatController::revokeMsg(const Notification &notification)
{
    // The model applies the recall to the rows and returns the indexes it changed. They are valid
    // only until a row is added or removed, so the table is reloaded right away.
    const QList<qsizetype> changed = KVConversationModel::applyRecall(messageArray(), notification.object.value<KVMessageItemPtr>());
    if (TableView *table = messageTableView())
        for (qsizetype i : changed)
            table->reloadRowsAtIndexPaths({IndexPath{0, i}}, TableView::RowAnimation::Automatic);
}

void QNMT_BaseChatController::updateTheVoice(const Notification &notification)
{
    m_voicePlayback.voiceDownloaded(notification.object.value<KVMessageItemPtr>());
}

void QNMT_BaseChatController::didEnterBackgroundAndReadMessage()
{
    KVAudioPlayer::stopAudio();
    NavigationController *nav = navigationController();
    // Read marks are written only while a chat screen is on top of the stack; with something else
    // over it, the user is not looking at the messages.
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
    // Changes to other contacts are ignored. Only the nickname is copied into the contact held
    // here, and the delayed rebuild of the bar then shows the new name.
    if (!contact || !user || contact->groupId != user->groupId)
        return;
    user->setNickname(contact->nickname());
    didMessageUnReadCountChanged();
}

void QNMT_BaseChatController::removeVoiceViewWhenOperatePinxian(const Notification &)
{
    // Asks for the recorder only if it has been made, so that one is not created just to be
    // cancelled. forcedExistCurrentUser() and didClickNotificationAlert() end a recording the same
    // way.
    if (KVVoiceRecorderView *recorder = voiceRecordViewIfMade())
        recorder->cancelRecordVoice();
}

void QNMT_BaseChatController::forcedExistCurrentUser() { removeVoiceViewWhenOperatePinxian({}); }
void QNMT_BaseChatController::didClickNotificationAlert() { removeVoiceViewWhenOperatePinxian({}); }

void QNMT_BaseChatController::deleteRecordFresh(const Notification &notification)
{
    // The notice carries a conversation id. When it is this one, the opening page is read anew,
    // which also resets the counters that paging uses.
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
    m_sendProgress.readReported(notification.object.toMap());
}

void QNMT_BaseChatController::didMessageUnReadCountChanged()
{
    // Each call restarts the wait, so a burst of unread changes leads to one rebuild after the
    // last of them. Three calls, each closer to the next than kNavigationRebuildDelay, build the
    // item once, not three times.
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
    m_typing.typingReported(notification.object.toLongLong());
}

void QNMT_BaseChatController::performAnimatedInputtingState() { m_typing.step(); }

void QNMT_BaseChatController::timerFireHideInputState() { m_typing.hide(); }

void QNMT_BaseChatController::syncChatlistFinish(const Notification &notification)
{
    didMessageUnReadCountChanged();
    const QList<KVMessageItemPtr> &rows = messageArray();
    QList<KVMessageItemPtr> incoming;
    // With rows on screen, everything stored after the newest known id is fetched, which also
    // covers messages the notice does not list. With none there is no id to start from, so the
    // notice's own messages are used, filtered to this conversation.
    if (!rows.isEmpty()) {
        incoming = m_model.storedMessagesAfter(KVConversationModel::newestKnownId(rows));
    } else {
        for (const KVMessageItemPtr &m : notification.object.value<QList<KVMessageItemPtr>>())
            if (m && m->chatId == currentUserID())
                incoming.append(m);
    }
    if (!incoming.isEmpty()) {
        // The new messages are counted before the insertion; afterwards isExistMessage() would
        // find them all and the count would stay 0. With 5 incoming and 2 of them already in the
        // rows, the stored count grows by 3.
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
    // Null stands for no table, no cell for that row or a cell of another class. Callers take it
    // to mean that there is nothing to redraw, as a row scrolled out of sight is configured from
    // messageArray() when it comes back.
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
    // An empty guid is refused, or it would match the first row found without one. The search runs
    // from the end, so if a guid stood at rows 3 and 8, the answer would be 8.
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
    // The ids are 0 because they only become known with sendMessageFinishWithGuid(). During an
    // upload the status must not touch the progress, which arrives separately through
    // sendMessageUploadingFileProgress(), so the flag is passed inverted.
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
    m_sendProgress.progressReported(progress, guid);
}

void QNMT_BaseChatController::reloadMessageCellWithSuccess(quint64 status, qint64 msgid, qint64 recordId,
                                                          const QString &guid, bool shouldUpdateProgress)
{
    m_sendProgress.statusReported(status, msgid, recordId, guid, shouldUpdateProgress);
}

void QNMT_BaseChatController::sendMessage(const KVMessageItemPtr &message, qint64 type)
{
    if (!message)
        return;
    // A voice message for which updateVoiceMessage() returns true gets no new row here; inserting
    // it as well would show it twice. Other kinds are always inserted.
    if (message->msgType != KVMessageTypeVoice || !updateVoiceMessage(message))
        insertOneDataMessage(message, true);
    readMessageWithUid(0, chatType(), false);
    // The row is in place before the send starts, because the reports that follow name the message
    // by its guid and need a row to update.
    m_model.send(message, type);
    // The sent message counts as stored, just as a received one does in receivedNewMessageNoti(),
    // so that the next local page starts after it.
    setMCurrenMsgNum(mCurrenMsgNum() + 1);
}

void QNMT_BaseChatController::inputBarContentConstantlyChange(TextView *)
{
    const qint64 now = nowSeconds();
    // The time moves on only after more than two whole seconds. With 100 stored, input at 101 or
    // 102 changes nothing, and input at 103 stores 103.
    if (now - m_inputTime > 2)
        m_inputTime = now;
}

void QNMT_BaseChatController::inputBarClickResentEmojiShow(bool show)
{
    if (!show || !m_emojiDataManager)
        return;
    m_emojiDataManager->updateRecentEmoji();
    // The delete key follows the text: it is shown only when there is something in the input to
    // delete.
    setEmojiDeleteButtonShown(!qnchat::inputText(messageInputView()).isEmpty());
}

void QNMT_BaseChatController::chatCtlShouldReconfigMenuItems() { configMenuCtlItems(); }

// ---------------------------------------------------------------------------------------------
// Cell gestures and message actions

IndexPath QNMT_BaseChatController::menuControllerSelectedIndexPath() const
{
    // The base class's missing selection becomes row -1, so callers can use a plain range check on
    // the row and need not handle an optional.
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
    // The input is reset only while its text view has the focus; otherwise a touch on a cell
    // leaves it as it is.
    if (input && input->inputTextView() && input->inputTextView()->isFirstResponder())
        resetInputView();
}

QList<qint64> QNMT_BaseChatController::menuItemsForMessage(const KVMessageItemPtr &message) const
{
    return m_menu.itemsForMessage(message);
}

bool QNMT_BaseChatController::cellGestureLongPressCell(QNBaseMessageCell *cell, const QRectF &rect)
{
    return m_menu.showForCell(cell, rect);
}

void QNMT_BaseChatController::runMenuItem(qint64 item) { m_menu.run(item); }

void QNMT_BaseChatController::operationCopy() { m_menu.copySelected(); }

void QNMT_BaseChatController::operationRevoke() { m_menu.recallSelected(); }

void QNMT_BaseChatController::operationChangeVoicePlayType() { m_menu.switchVoicePlayMode(); }

bool QNMT_BaseChatController::messageHasSendSource(const KVMessageItemPtr &message)
{
    return KVConversationModel::hasSendSource(message);
}

void QNMT_BaseChatController::cellGetureClickResendMessage(const KVMessageItemPtr &message) { m_sendProgress.resend(message); }

void QNMT_BaseChatController::cellGetureClickCancelMessage(const KVMessageItemPtr &message)
{
    m_model.cancel(message);
}

void QNMT_BaseChatController::cellGesturePlayVoiceOfMessageCell(QNMessageOfVoiceCell *cell)
{
    m_voicePlayback.playVoiceOfCell(cell);
}

void QNMT_BaseChatController::manualAudioPlayWithStatus(qint64 status, const KVAudioItemPtr &audio, bool)
{
    // The finish flag is not passed on: a single voice has no run to end, and manualStatus()
    // recounts the unread voices on every report anyway.
    m_voicePlayback.manualStatus(status, audio);
}

void QNMT_BaseChatController::aotoAudioPlayWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish)
{
    m_voicePlayback.runStatus(status, audio, finish);
}

// ---- Voice to text ----

void QNMT_BaseChatController::operationTranslateVoice() { m_voiceText.translateSelected(); }

bool QNMT_BaseChatController::messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &message)
{
    beginTranslateVoiceWithMessage(message);
    calcuteCurrentUnReadTopAudioCell();
    return true;
}

bool QNMT_BaseChatController::messageCellDidRetryTranslate(const KVMessageItemPtr &)
{
    // Without a selected row no conversion starts, yet the recount still runs and the tap is still
    // reported as handled.
    if (const KVMessageItemPtr row = selectedRow())
        beginTranslateVoiceWithMessage(row);
    calcuteCurrentUnReadTopAudioCell();
    return true;
}

void QNMT_BaseChatController::beginTranslateVoiceWithMessage(const KVMessageItemPtr &message)
{
    m_voiceText.begin(message);
}

void QNMT_BaseChatController::aotoTranslateVoiceWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish)
{
    m_voiceText.status(status, audio, finish);
}

// Asking this way does not create a converter, whereas voiceTranslateManager() makes one when
// there is none.
bool QNMT_BaseChatController::isTranslating() { return m_voiceText.isTranslating(); }

void QNMT_BaseChatController::cellGestureClickApplyMessageWithMsgid(qint32 msgid)
{
    didUserTouchScreenForReCountTime();
    scrollToMessageWithMsgid(msgid);
}

// ---- Edit mode ----

void QNMT_BaseChatController::operationMore() { m_editMode.begin(); }

void QNMT_BaseChatController::scrollViewEditMenuViewClick(Button *button) { m_editMode.barButtonClicked(button); }

void QNMT_BaseChatController::editDeleteBtnClick() { m_editMode.askToDelete(); }

// The ids are read from the edit mode at the moment of this call, so its selection must not have
// been cleared before.
void QNMT_BaseChatController::alertClickDeleteMessage() { deleteChatRecords(m_editMode.selectedIds()); }

void QNMT_BaseChatController::onCancelBtnClick() { m_editMode.cancel(); }

void QNMT_BaseChatController::didSelectChatlist(const IndexPath &indexPath) { m_sideList.select(indexPath); }
