#pragma once

#include "KVChatListItem.h"
#include "KVChatLinks.h"
#include "KVContactItem.h"
#include "KVMessageItem.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMoreMenuView.h"

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class KVVoiceRecorderView;
class QNEmojiMenuView;
class QNMessageInputView;

// User-defaults key (bool): the side list of recent contacts was open when the last chat closed.
inline const QString QNUserDefaultsKeyOfOpenChatSliderViewNotification =
    QStringLiteral("QNUserDefaultsKeyOfOpenChatSliderViewNotification");

// Whether the device leaves a home-indicator strip at the bottom of the screen (a phone whose
// bottom safe area is not empty), and the status bar's height: the two layout facts of the chat.
bool deviceHasHomeIndicator();
float statusBarHeight();
// The bottom inset the chat keeps clear of the home indicator: its height, or 0.
double chatHomeIndicatorInset();

// What the chat's scroll layer asks of the layer above it (the input bar layer answers). Every
// method is called on the main thread, only when the delegate is set.
class QNMT_ScrollViewControllerDelegate {
public:
    virtual ~QNMT_ScrollViewControllerDelegate() = default;
    virtual void resetInputView() = 0;
    virtual void didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item) = 0;
    // A recording finished; its message is stored and ready to hand over.
    virtual void didEndRecordingVoice(const KVMessageItemPtr &message) = 0;
    // The placeholder row of a cancelled or too-short recording must go.
    virtual void didCancelRecordingVoice(const KVMessageItemPtr &message) = 0;
    virtual void insertOneDataMessage(const KVMessageItemPtr & /*message*/, bool /*isSend*/) {}
    virtual void didClickImageForecastBtn() {}
};

// What the scroll layer tells the chat controller. All optional; main thread.
class QNMT_ScrollViewControllerViewDelegate {
public:
    virtual ~QNMT_ScrollViewControllerViewDelegate() = default;
    // A button of the edit bar was tapped (act by its tag: 30000 forward).
    virtual void scrollViewEditMenuViewClick(platform::Button * /*button*/) {}
    virtual void didClickChatReminderView() {}
    // Load the next page of older messages; finish with getMoreMsgDoneWithNeedRemeberContentOffset.
    virtual void freshMoreMessages() {}
    virtual bool isTranslating() { return false; }
    virtual void chatCtlDidSlideChangedWithExpanded(bool /*expanded*/) {}
};

// The root layer of the chat screen (QNMT_ScrollViewController > QNMT_InputBarController >
// QNMT_TableViewController > QNMT_BaseChatController): the screen's views and their frames
// (a container scrolled sideways that holds the side list and the message table, the input bar
// at the bottom, the voice, emoji and more panels parked below the screen, the edit bar, the
// banner, the paging spinner, the run-to-bottom button, the recent-photo tip), the paging flags
// that ask for older pages and keep the reading position, bottom tracking, the voice panel's
// recording events and read state. The app never makes this class by itself.
//
// Frames are explicit: layoutViews places every view from the numbers below whenever the view's
// size or the input bar's state changes, so tests read them back. Main thread only, except
// reqForReadChatUserAllMessage, which may run on a background queue.
class QNMT_ScrollViewController : public platform::ViewController,
                                  public platform::TableViewDelegate,
                                  public QNMoreMenuViewDelegate {
    Q_OBJECT
public:
    static constexpr double kSideListWidth = 54;
    static constexpr double kPanelHeight = 240;
    static constexpr double kInputBarLeastHeight = 53;
    static constexpr double kNearTopBand = 500;
    static constexpr double kBottomTrackingDistance = 240;
    static constexpr double kBannerHeight = 44;
    static constexpr double kBannerSlideSeconds = 0.5;
    static constexpr double kBannerStaySeconds = 5.0;
    static constexpr double kTopAudioCellDelay = 0.15;
    static constexpr double kPlaceholderDelay = 0.5;
    static constexpr double kPrependOffsetAdjustment = 36;
    static constexpr int kMessageTableTag = 100;
    static constexpr int kChatlistTableTag = 200;
    static constexpr int kEditButtonTagBase = 30000;

    explicit QNMT_ScrollViewController(const KVChatLinks &links, QObject *parent = nullptr);
    ~QNMT_ScrollViewController() override;

    // What the screen was made with.
    const KVChatLinks &links() const { return m_links; }

    // Delegates, not owned (the screen itself).
    QNMT_ScrollViewControllerDelegate *mt_ScrollVCDelegate() const { return m_scrollVCDelegate; }
    void setMt_ScrollVCDelegate(QNMT_ScrollViewControllerDelegate *delegate) { m_scrollVCDelegate = delegate; }
    QNMT_ScrollViewControllerViewDelegate *mt_ScrollVCViewDelegate() const { return m_scrollVCViewDelegate; }
    void setMt_ScrollVCViewDelegate(QNMT_ScrollViewControllerViewDelegate *delegate) { m_scrollVCViewDelegate = delegate; }

    // Views. The lazy ones are made on first read; the three panels (emoji, more, voice) wait
    // for it, so opening a chat makes none of them until one is shown or asked for.
    platform::ScrollView *tableViewContainer() const { return m_tableViewContainer; }
    platform::TableView *messageTableView() const { return m_messageTableView; }
    // The side list of recent conversations: made when it first comes into sight (or is asked
    // for); while the container keeps it out of sight it is not made.
    platform::TableView *chatlistTableView();
    platform::TableView *chatlistTableViewIfMade() const { return m_chatlistTableView; }
    QNMessageInputView *messageInputView();
    QNEmojiMenuView *emojiMenuView();
    QNEmojiMenuView *emojiMenuViewIfMade() const;
    // The emoji panel as a view (made on first read), or none while there is no emoji panel.
    QWidget *emojiPanelWidget();
    QWidget *emojiPanelWidgetIfMade() const;
    QNMoreMenuView *moreMenuView();
    QNMoreMenuView *moreMenuViewIfMade() const { return m_moreMenuView; }
    KVVoiceRecorderView *voiceRecordView();
    KVVoiceRecorderView *voiceRecordViewIfMade() const;
    platform::View *homendicatorView() const { return m_homendicatorView; }
    platform::View *inputFillerView() const { return m_fillerView; }
    platform::View *editBottomMenuView();
    platform::Button *editForwardBtn() const { return m_editForwardBtn; }
    platform::Button *editCollcetBtn() const { return m_editCollcetBtn; }
    platform::Button *editDeleteBtn() const { return m_editDeleteBtn; }
    platform::Button *mChatReminderView();
    platform::Label *mChatReminderLabel() const { return m_chatReminderLabel; }
    platform::View *freshView();
    platform::ActivityIndicatorView *freshActiveView();
    platform::Label *noMessageLabel();
    platform::Button *noRunToBottomMessageButton();
    platform::Button *sendImageForecastBackground() const { return m_sendImageForecastBackground; }
    platform::ImageView *sendImageForecastImageView() const { return m_sendImageForecastImageView; }
    platform::View *fullScreenStatusView();
    platform::Button *mSlidingBtn() const { return m_slidingBtn; }

    // State shared by the layers.
    quint64 textViewInputViewType() const { return m_textViewInputViewType; }
    void setTextViewInputViewType(quint64 type) { m_textViewInputViewType = type; }
    KVContactItemPtr chatUser() const { return m_chatUser; }
    void setChatUser(const KVContactItemPtr &user) { m_chatUser = user; }
    KVContactItemPtr chatReminderUser() const { return m_chatReminderUser; }
    void setChatReminderUser(const KVContactItemPtr &user) { m_chatReminderUser = user; }
    qint64 chatType() const { return m_chatType; }
    void setChatType(qint64 type) { m_chatType = type; }
    // The table's rows, oldest first. Main thread only: every change happens there.
    QList<KVMessageItemPtr> &messageArray() { return m_messageArray; }
    const QList<KVMessageItemPtr> &messageArray() const { return m_messageArray; }
    QList<KVChatListItemPtr> &chatlistArray() { return m_chatlistArray; }
    QList<KVMessageItemPtr> &mSelectedMsgArray() { return m_selectedMsgArray; }
    QVariantMap &voiceDictionary() { return m_voiceDictionary; }
    KVMessageItemPtr recordingVoiceMsg() const { return m_recordingVoiceMsg; }
    QNMessageOfVoiceCell *topAudioCell() const { return m_topAudioCell; }
    QNMessageOfVoiceCell *currentCell() const { return m_currentCell; }
    void setCurrentCell(QNMessageOfVoiceCell *cell) { m_currentCell = cell; }
    // The photo the recent-photo tip offers (a photo-library identifier: the picture's path).
    QString topAsset() const { return m_topAsset; }
    void setTopAsset(const QString &asset) { m_topAsset = asset; }
    bool assetShouldDisplay() const { return m_assetShouldDisplay; }
    void setAssetShouldDisplay(bool display) { m_assetShouldDisplay = display; }

    bool allowsPanToDismissKeyboard() const { return m_allowsPanToDismissKeyboard; }
    void setAllowsPanToDismissKeyboard(bool allows) { m_allowsPanToDismissKeyboard = allows; }
    bool allowsSendVoice() const { return m_allowsSendVoice; }
    void setAllowsSendVoice(bool allows) { m_allowsSendVoice = allows; }
    bool allowsSendMultiMedia() const { return m_allowsSendMultiMedia; }
    void setAllowsSendMultiMedia(bool allows) { m_allowsSendMultiMedia = allows; }
    bool allowsSendFace() const { return m_allowsSendFace; }
    void setAllowsSendFace(bool allows) { m_allowsSendFace = allows; }
    bool allowsChatlistDisplay() const { return m_allowsChatlistDisplay; }
    void setAllowsChatlistDisplay(bool allows);
    bool isAllowSideMenu() const { return m_allowSideMenu; }
    void setAllowSideMenu(bool allow) { m_allowSideMenu = allow; }
    bool isChatBackgroundSkinEnable() const { return m_isChatBackgroundSkinEnable; }

    qint64 noRunBottomMessageNumber() const { return m_noRunBottomMessageNumber; }
    void setNoRunBottomMessageNumber(qint64 number) { m_noRunBottomMessageNumber = number; }
    double velocityX() const { return m_velocityX; }
    double start_y() const { return m_startY; }
    // The input bar's distance above the bottom (not counting the home indicator) and its least
    // height; kept by the input bar layer.
    double inputViewBottomLayoutConstraint() const { return m_inputViewBottomLayoutConstraint; }
    double inputTextViewConstraintHeight() const { return m_inputTextViewConstraintHeight; }
    void setInputTextViewConstraintHeight(double height) { m_inputTextViewConstraintHeight = height; }
    double keyboardViewHeight() const { return m_keyboardViewHeight; }

    bool isUserScrolling() const { return m_isUserScrolling; }
    bool isUserDidDragged() const { return m_isUserDidDragged; }
    bool isViewWillDisappear() const { return m_isViewWillDisappear; }
    bool isViewDidAppear() const { return m_isViewDidAppear; }
    bool isNeedRecordRead() const { return m_isNeedRecordRead; }
    void setIsNeedRecordRead(bool value) { m_isNeedRecordRead = value; }
    bool isEditingState() const { return m_isEditingState; }
    void setIsEditingState(bool value) { m_isEditingState = value; }
    bool isRecordingVoice() const { return m_isRecordingVoice; }
    void setIsRecordingVoice(bool value) { m_isRecordingVoice = value; }
    bool isNoMoreChatMsg() const { return m_isNoMoreChatMsg; }
    void setIsNoMoreChatMsg(bool value) { m_isNoMoreChatMsg = value; }
    bool isFirstLoadData() const { return m_isFirstLoadData; }
    void setIsFirstLoadData(bool value) { m_isFirstLoadData = value; }
    bool isNeedFreshNow() const { return m_isNeedFreshNow; }
    bool isLoading() const { return m_isLoading; }
    bool isMeetFreshRequire() const { return m_isMeetFreshRequire; }
    bool isShouldRunToBottom() const { return m_isShouldRunToBottom; }
    void setIsShouldRunToBottom(bool value) { m_isShouldRunToBottom = value; }

    // Appearance.
    void setBackgroundColor(const QColor &color);
    void setBackgroundImage(const QImage &image);
    virtual void configChatBackgroundSkin() {}

    // History paging.
    void freshMoreMessage();
    void hideFreshView();
    // A page of older rows was put at the head of messageArray (or none came): keeps the reading
    // position, and with scrollToEnd scrolls to the last row.
    void getMoreMsgDoneWithNeedRemeberContentOffset(bool scrollToEnd);
    // Brings the message table up to messageArray after older rows were put at its head; a
    // full reload here (the table layer can do less).
    virtual void reloadMessageTableForOlderRows();
    void showNoMsgLabel();
    void hideNoMsgLabel();

    // The other-conversation banner.
    void showChatReminderView(const platform::AttributedString &text);
    void hideChatReminderView();
    void hideChatReminderViewDirect();
    virtual void didClickChatReminderView();

    // Buttons and taps.
    void didClickRunToBottomBtn();
    virtual void didClickImageForecastBtn();
    void hideSendImageForecastBackground();
    void chatSlidingBtnClick(platform::Button *button);
    void editMenuViewClick(platform::Button *button);
    void configEditBtnsState(bool disabled);
    void didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item) override;

    // Scroll-view delegate of the container and (through the table layer) of both tables.
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;
    void scrollViewWillBeginDragging(platform::ScrollView *scrollView) override;
    void scrollViewWillEndDragging(platform::ScrollView *scrollView, QPointF velocity, QPointF *target) override;
    void scrollViewDidEndDragging(platform::ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView *scrollView) override;
    void panGestureRecognized(platform::PanGestureRecognizer *recognizer);
    void adjustTableViewContainerOffsetIfNeeded();

    // Voice.
    void registerVoice();
    void preCreateRecordingVoice();
    virtual void didUserTouchScreenForReCountTime() {}
    // The sound played when a recording finished: its file (empty when the resource is
    // missing); the media library plays it, loaded when it first plays.
    QString messageSentSoundPath() const { return m_sentSoundPath; }
    // How often the sound was played.
    int messageSentSoundPlays() const { return m_sentSoundPlays; }

    // Read state.
    void readMessage(const KVMessageItemPtr &message, const platform::IndexPath &index);
    void insertMessageForReadStatus(const KVMessageItemPtr &message);
    void readChatUserAllMessage();
    // Any thread: clears the conversation's unread count up to the id and posts the read change
    // on the main thread.
    void reqForReadChatUserAllMessage(qint64 messageId);

    // Index of the first row with the guid, or -1 (also for an empty guid).
    qint64 searchMessageIndexWithGuid(const QString &guid) const;
    // Shows the voice-to-text hint on the topmost unread received voice row wholly on screen.
    void calcuteCurrentUnReadTopAudioCell();
    void backToRootViewController();

    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override
    {
        return platform::InterfaceOrientationMask::Portrait;
    }

    // Places every view from the layers' state now (the input bar layer's numbers included).
    void layoutViews();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // Wheel and touchpad scrolls of the message table, seen before the table moves.
    bool eventFilter(QObject *watched, QEvent *event) override;

    void scrollCtlCommonInit();
    void initilzer();
    void createTableViewContainer();
    void createMessageTableView();
    void configSlidingImageView();
    void setColors();
    void createMoreMenuView();
    void createSendImageForecastBackground();

    // A panel was just made, parked below the view; the layers above give it its delegate
    // and data.
    virtual void emojiMenuViewDidMake(QNEmojiMenuView * /*panel*/) {}
    // The side list was just made and placed.
    virtual void chatlistTableViewDidMake(platform::TableView * /*side*/) {}

    // Frame of the input bar in the view; the input bar layer decides it.
    virtual QRectF inputBarFrame() const;
    // The least height of the input bar: 53, or what the bar itself asks (the reply quote's room).
    double inputBarLeastHeight() const;
    // Where a panel stands now (shown or parked below the view); the input bar layer keeps it.
    virtual QRectF panelFrame(QWidget *panel) const;
    // Bottom constant of the input bar; the input bar layer sets it.
    void setInputViewBottomLayoutConstraintValue(double value) { m_inputViewBottomLayoutConstraint = value; }
    // The chat's views live in the controller's view; the filler and home-indicator view keep
    // the chat background under the input bar.
    void setIsUserScrolling(bool value) { m_isUserScrolling = value; }
    // A wheel or touchpad scroll of the message table by `dy` (positive: towards older
    // messages), before the table moves: on the desktop it stands for a drag.
    void messageTableWillScrollByWheel(double dy);

    // Recording blocks of the voice panel.
    void voicePrepareBegin();
    void voiceBegin();
    void voiceFinish(const QString &path, qint32 seconds);
    void voiceCancel();

    bool m_isMoreMenuInit = false;
    bool m_isMessageInputViewInit = false;

private:
    void placeBanner(double top);
    void placeRunToBottomButton();
    void snapshotForPaging(platform::ScrollView *table);

    const KVChatLinks m_links;
    QNMT_ScrollViewControllerDelegate *m_scrollVCDelegate = nullptr;
    QNMT_ScrollViewControllerViewDelegate *m_scrollVCViewDelegate = nullptr;

    QPointer<platform::ScrollView> m_tableViewContainer;
    QPointer<platform::TableView> m_messageTableView;
    QPointer<platform::TableView> m_chatlistTableView;
    QPointer<QNMessageInputView> m_messageInputView;
    QPointer<QNEmojiMenuView> m_emojiMenuView;
    QPointer<QNMoreMenuView> m_moreMenuView;
    QPointer<KVVoiceRecorderView> m_voiceRecordView;
    QPointer<platform::View> m_homendicatorView;
    QPointer<platform::View> m_fillerView;
    QPointer<platform::View> m_editBottomMenuView;
    QPointer<platform::Button> m_editForwardBtn;
    QPointer<platform::Button> m_editCollcetBtn;
    QPointer<platform::Button> m_editDeleteBtn;
    QPointer<platform::Button> m_chatReminderView;
    QPointer<platform::Label> m_chatReminderLabel;
    QPointer<platform::View> m_freshView;
    QPointer<platform::ActivityIndicatorView> m_freshActiveView;
    QPointer<platform::Label> m_noMessageLabel;
    QPointer<platform::Button> m_noRunToBottomMessageButton;
    QPointer<platform::Button> m_sendImageForecastBackground;
    QPointer<platform::ImageView> m_sendImageForecastImageView;
    QPointer<platform::View> m_fullScreenStatusView;
    QPointer<platform::Button> m_slidingBtn;
    QPointer<QNMessageOfVoiceCell> m_topAudioCell;
    QPointer<QNMessageOfVoiceCell> m_currentCell;
    QString m_sentSoundPath;
    int m_sentSoundPlays = 0;

    KVMessageItemPtr m_recordingVoiceMsg;
    QString m_topAsset;
    bool m_assetShouldDisplay = false;
    quint64 m_textViewInputViewType = 0;
    KVContactItemPtr m_chatUser;
    KVContactItemPtr m_chatReminderUser;
    qint64 m_chatType = 0;
    QList<KVMessageItemPtr> m_messageArray;
    QList<KVChatListItemPtr> m_chatlistArray;
    QList<KVMessageItemPtr> m_selectedMsgArray;
    QVariantMap m_voiceDictionary;

    bool m_allowsPanToDismissKeyboard = false;
    bool m_allowsSendVoice = true;
    bool m_allowsSendMultiMedia = true;
    bool m_allowsSendFace = true;
    bool m_allowsChatlistDisplay = false;
    bool m_allowSideMenu = true;
    bool m_isChatBackgroundSkinEnable = false;
    qint64 m_noRunBottomMessageNumber = 0;
    double m_velocityX = 0;
    double m_startY = 0;
    double m_inputViewBottomLayoutConstraint = 0;
    double m_keyboardViewHeight = 240.0;
    double m_inputTextViewConstraintHeight = 0;
    bool m_isUserScrolling = false;
    bool m_isUserDidDragged = false;
    bool m_isViewWillDisappear = false;
    bool m_isViewDidAppear = false;
    bool m_isNeedRecordRead = false;
    bool m_isEditingState = false;
    bool m_isRecordingVoice = false;
    // The screen is kept awake for a recording: the flag above may be cleared while it runs (the
    // chat clears it whenever it comes back into sight).
    bool m_keepsScreenAwake = false;
    bool m_isNoMoreChatMsg = false;
    bool m_isFirstLoadData = false;
    bool m_isNeedFreshNow = false;
    bool m_isLoading = false;
    bool m_isMeetFreshRequire = false;
    bool m_isShouldRunToBottom = false;
    double m_bannerTop = -kBannerHeight;

    QSizeF m_lastContentSize;
    QPointF m_lastContentOffset;

    platform::Cancelable m_topAudioCellPending;
    platform::Cancelable m_preCreatePending;
    platform::Cancelable m_hideBannerPending;
    platform::Cancelable m_bannerMotion;
    platform::Cancelable m_tipFade;
};
