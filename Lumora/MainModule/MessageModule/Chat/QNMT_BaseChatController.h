#pragma once

#include "KVAudioItem.h"
#include "KVContactItem.h"
#include "KVConversationModel.h"
#include "KVMessageItem.h"
#include "QNChatEditMode.h"
#include "QNChatMessageMenu.h"
#include "QNChatNavigationBar.h"
#include "QNChatPaging.h"
#include "QNChatSendProgress.h"
#include "QNChatSideList.h"
#include "QNChatTypingTitle.h"
#include "QNChatVoicePlayback.h"
#include "QNChatVoiceText.h"
#include "QNMT_TableViewController.h"
#include "QNMessageCellGestureManager.h"
#include "QNSendMessageManagerDelegate.h"

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>

#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace platform {
class BarButtonItem;
class Button;
class Label;
class View;
}
class KVVoiceTranslateManager;
class QNEmojiDataManager;

// User-defaults keys (booleans) of the chat screen: voice plays through the earpiece; the
// voice-to-text notice was confirmed once.
inline const QString KVUserDefaultsOfAudioPlayState = QStringLiteral("KVUserDefaultsOfAudioPlayState");
inline const QString KVUserDefaultsOfTranslateVoiceAlert = QStringLiteral("KVUserDefaultsOfTranslateVoiceAlert");
// Observed by the chat screen; nothing in the app posts them. The configuration changed (no
// object); the other side is typing (object: the conversation id).
inline const QString KVCommonOfConfigUpdateNoti = QStringLiteral("KVCommonOfConfigUpdateNoti");
inline const QString KVMessageCenterForUserInputtingNoti = QStringLiteral("KVMessageCenterForUserInputtingNoti");

// A preview-mode hook that nothing in the app sets.
class KVChatController3DTouchActionDelegate {
public:
    virtual ~KVChatController3DTouchActionDelegate() = default;
};

// The chat screen: the top of the chain QNMT_ScrollViewController > QNMT_InputBarController >
// QNMT_TableViewController > QNMT_BaseChatController, and the one concrete class of it.
//
// It opens a conversation (fresh, or switched in place by KVControllerPushHelper), shows its
// unsent and newest messages, pages back through the store and then through the server's
// history (shown and never stored), acknowledges arrivals, keeps the draft, follows pushed
// messages, recalls, voice downloads, unread counts and the send lines' progress, hands composed
// messages to the send lines and carries out the actions on one message (long-press menu, copy,
// recall, earpiece or speaker, resend, cancel, voice playback with continuation, voice to text,
// edit mode).
//
// It is the glue between the views (its layers, the cells, QNChatNavigationBar) and
// KVConversationModel, which holds the conversation's rules and asks the store and the server;
// the send lines alone write a message's status, and the screen follows them as their delegate.
// The view work of single features sits in units beside it, which it forwards to: voice
// playback (QNChatVoicePlayback), voice to text (QNChatVoiceText), the message menu and its
// plain actions (QNChatMessageMenu), edit mode (QNChatEditMode), the typing title
// (QNChatTypingTitle), older pages (QNChatPaging), the rows following the send lines
// (QNChatSendProgress) and the side list of conversations (QNChatSideList).
//
// Threads: everything runs on the main thread, rows included; the model's completions arrive
// there.
class QNMT_BaseChatController : public QNMT_TableViewController,
                                public QNMT_ScrollViewControllerViewDelegate,
                                public QNMT_TableViewControllerDelegte,
                                public QNSendMessageManagerDelegate,
                                public QNMessageCellGestureManagerDelegate {
    Q_OBJECT
public:
    // Menu items of a message's long-press menu.
    enum MenuItem : qint64 {
        MenuCopy = 0,
        MenuForward = 1,
        MenuShare = 2,
        MenuCollect = 3,
        MenuRevoke = 4,
        MenuDelete = 5,
        MenuTranslate = 6,
        MenuEarpiece = 7,
        MenuSpeaker = 8,
        MenuMore = 9
    };
    static constexpr qint64 kRecallWindowSeconds = KVConversationModel::kRecallWindowSeconds;
    static constexpr qint64 kAcknowledgedTailRows = KVConversationModel::kAcknowledgedTailRows;
    static constexpr int kServerPageSize = KVConversationModel::kServerPageSize;
    static constexpr double kNavigationRebuildDelay = 0.4;
    static constexpr double kInputtingStepSeconds = QNChatTypingTitle::kStepSeconds;
    static constexpr double kInputtingHideSeconds = QNChatTypingTitle::kHideSeconds;
    static constexpr double kChatlistReloadDelay = QNChatSideList::kReloadDelay;

    explicit QNMT_BaseChatController(const KVChatLinks &links, QObject *parent = nullptr);
    ~QNMT_BaseChatController() override;

    using QNMT_InputBarController::sendMessage;

    // ---- Entry ----
    // Takes the conversation: before the view loads it is only kept; afterwards the shown one
    // is torn down (draft saved, acknowledged) and the new one set up in place.
    void configCurrentChatViewController(const KVContactItemPtr &contact, qint64 chatType);
    KVContactItemPtr contactItem() const { return chatUser(); }

    // ---- Set-up and data ----
    void configData();
    void removeOldState();
    void removeOldData();
    void reConfigMessageDelegate();
    void configMenuCtlItems();
    void registerNotificationCenter();
    void registerNotiForChatlist() {}
    void initMessageData();
    void initChatlistData();
    void delayInitChatlistData();

    // ---- Navigation bar ----
    void configNavigationItem();
    void configNavigationView();
    void configWorkRedPointNav(const QString &title);
    void refreshVoicePlayModeStatus();
    void back();
    void didClickPersonDetailBtn();
    void didClickChatRecordsBtn() {}
    platform::Label *titleLabel() const { return m_navigationBar.titleLabel(); }
    platform::Label *subTitleLabel() const { return nullptr; }
    platform::Button *navEarpieceModeBtn() const { return m_navigationBar.earpieceMarker(); }
    // The unread badge of the back item; none while no other conversation has unread messages.
    platform::Label *navUnreadBadgeLabel() const { return m_navigationBar.badgeLabel(); }
    platform::Button *navBackButton() const { return m_navigationBar.backButton(); }
    platform::Button *navCallButton() const { return m_navigationBar.callButton(); }
    platform::Button *navContactButton() const { return m_navigationBar.contactButton(); }
    QWidget *navTitleView() const;
    bool isNavigationControllerBarsChanged() const { return m_isNavigationControllerBarsChanged; }

    // ---- Read and draft ----
    void readMessageWithUid(qint32 uid, qint64 chatType, bool isMainThread);
    void saveDraftMessage(bool clearInput, bool isBackGround);
    // The row of the conversation with the draft (remind state 1) or its last message; posts
    // KVMessageCenterUpdateChatlistDataNoti on the main thread once written.
    void updateChatlistLastMessage(const QString &text);

    // ---- Paging ----
    void freshMoreMessages() override;
    void freshMorePersonalMessage();
    void resetChatViewStates();
    bool isPersonMessageFreshed() const { return m_model.hasServerPage(); }
    // The conversation's state and rules, without widgets.
    KVConversationModel &conversationModel() { return m_model; }

    // ---- Live events ----
    void receivedNewMessageNoti(const platform::Notification &notification);
    void revokeMsg(const platform::Notification &notification);
    void syncChatlistFinish(const platform::Notification &notification);
    void updateTheVoice(const platform::Notification &notification);
    void didEnterBackgroundAndReadMessage();
    void applicationWillTerminate();
    void receivedUserInfoUpdateNoti(const platform::Notification &notification);
    void removeVoiceViewWhenOperatePinxian(const platform::Notification &notification);
    void messageIsReadNotice(const platform::Notification &notification);
    void didMessageUnReadCountChanged();
    void didReceivedConfigUpdateNoti();
    void didReceivedInputtingNoti(const platform::Notification &notification);
    void performAnimatedInputtingState();
    void timerFireHideInputState();
    void forcedExistCurrentUser();
    void didClickNotificationAlert();
    void deleteRecordFresh(const platform::Notification &notification);
    void userExistFromChatViewController();
    void didChatSkinChanged();

    // ---- Send lines ----
    void sendMessageBeginSending(const QString &guid, qint32 indexId, bool isUploading) override;
    void sendMessageFinishWithGuid(const QString &guid, qint64 msgid, qint64 recordId, qint32 indexId) override;
    void sendMessageFailWithGuid(const QString &guid, qint32 indexId) override;
    void sendMessageUploadingFileProgress(double progress, const QString &guid, qint32 indexId) override;
    void reloadMessageCellWithSuccess(quint64 status, qint64 msgid, qint64 recordId, const QString &guid,
                                      bool shouldUpdateProgress);

    // ---- Input bar delegate ----
    void sendMessage(const KVMessageItemPtr &message, qint64 chatType) override;
    void inputBarContentConstantlyChange(platform::TextView *textView) override;
    void inputBarClickResentEmojiShow(bool show) override;
    void chatCtlShouldReconfigMenuItems() override;
    void alertClickDeleteMessage() override;
    qint64 inputTime() const { return m_inputTime; }

    // ---- Cell gestures ----
    platform::IndexPath menuControllerSelectedIndexPath() const override;
    void setMenuControllerSelectedIndexPath(const platform::IndexPath &indexPath) override;
    const KVChatLinks &cellGestureLinks() override { return links(); }
    platform::NavigationController *cellGestureResponseNavigationController() override;
    platform::TableView *cellGestureResponseTableView() override;
    QList<KVMessageItemPtr> cellGestureResponseDataSource() override;
    qint64 cellGestureResponseChatType() override { return chatType(); }
    KVContactItemPtr cellGestureResponseChatUser() override { return chatUser(); }
    void cellGestureResetInputStatus() override;
    bool cellGestureLongPressCell(QNBaseMessageCell *cell, const QRectF &rect) override;
    void cellGetureClickResendMessage(const KVMessageItemPtr &message) override;
    void cellGetureClickCancelMessage(const KVMessageItemPtr &message) override;
    void cellGesturePlayVoiceOfMessageCell(QNMessageOfVoiceCell *cell) override;
    bool messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &message) override;
    bool messageCellDidRetryTranslate(const KVMessageItemPtr &message) override;
    void cellGestureClickApplyMessageWithMsgid(qint32 msgid) override;
    void cellGestureClickChattingAvator() { didClickPersonDetailBtn(); }

    // ---- Message actions ----
    // The menu items for a message (empty: no menu), as the long press offers them now.
    QList<qint64> menuItemsForMessage(const KVMessageItemPtr &message) const;
    void runMenuItem(qint64 item);
    void operationCopy();
    void operationForward() {}
    void operationRevoke();
    void operationMore();
    void operationTranslateVoice();
    void operationChangeVoicePlayType();
    void beginTranslateVoiceWithMessage(const KVMessageItemPtr &message);
    void aotoTranslateVoiceWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish);
    void manualAudioPlayWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish);
    void aotoAudioPlayWithStatus(qint64 status, const KVAudioItemPtr &audio, bool finish);
    // Whether a picture or video still has its source (a file at its path, or a library asset).
    static bool messageHasSendSource(const KVMessageItemPtr &message);

    // ---- Scroll layer view delegate; edit mode ----
    bool isTranslating() override;
    void scrollViewEditMenuViewClick(platform::Button *button) override;
    void didClickChatReminderView() override {}
    void editForwardBtnClick() {}
    void editCollectBtnClick(const QVariant &) override {}
    void editDeleteBtnClick();
    void deleteChatRecord(const QString &) {}
    void deleteChatRecords(const QString &) {}
    void onCancelBtnClick();
    void didSelectChatlist(const platform::IndexPath &indexPath) override;

    // The voice-to-text queue of this screen, made on first use.
    KVVoiceTranslateManager *voiceTranslateManager();
    KVChatController3DTouchActionDelegate *forceTouchDelegate() const { return nullptr; }

    // Test hooks: the last menu shown (none after it closed) and the running background jobs.
    QWidget *lastMenuView() const { return m_menu.lastMenu(); }
    static void waitForBackgroundWork();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewSafeAreaInsetsDidChange() override;
    void emojiMenuViewDidMake(QNEmojiMenuView *panel) override;

private:
    friend class QNChatEditMode;
    friend class QNChatMessageMenu;
    friend class QNChatPaging;
    friend class QNChatSendProgress;
    friend class QNChatSideList;
    friend class QNChatTypingTitle;
    friend class QNChatVoicePlayback;
    friend class QNChatVoiceText;

    bool isInNavigationStack() const;
    // The row the message menu was opened on, or none.
    KVMessageItemPtr selectedRow() const;
    // The row index of the guid (from the last row back), or -1.
    qint64 lastIndexOfGuid(const QString &guid) const;
    QNBaseMessageCell *visibleMessageCell(qint64 row) const;
    void reconfigureRow(qint64 row, bool isEditing);
    void clearVoiceTranslateManager();
    QString conversationName() const;

    bool m_isFirstLoad = true;
    // The navigation item was made when the conversation was given, before the view loaded.
    bool m_isNavigationItemConfigured = false;
    bool m_isShouldShowATSliderView = false;
    qint64 m_inputTime = 0;
    QNEmojiDataManager *m_emojiDataManager = nullptr;
    // The emoji groups read at load, for the panel once it is made.
    std::optional<QNEmojiGroupList> m_emojiGroups;
    bool m_isNavigationControllerBarsChanged = false;
    bool m_isReceivedNewMessageInserting = false;
    // Paging, recall, resend, read marks, the draft and the unread count; it drops what was
    // asked for a conversation set up before.
    KVConversationModel m_model;

    QNChatNavigationBar m_navigationBar;
    QNChatVoicePlayback m_voicePlayback{*this};
    QNChatVoiceText m_voiceText{*this};
    QNChatMessageMenu m_menu{*this};
    QNChatEditMode m_editMode{*this};
    QNChatTypingTitle m_typing{*this, m_navigationBar};
    QNChatPaging m_paging{*this};
    QNChatSendProgress m_sendProgress{*this};
    QNChatSideList m_sideList{*this};

    QObject m_observerOwner;
    platform::Cancelable m_navigationRebuild;
};
