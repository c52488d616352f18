#pragma once

#include "QNMT_ScrollViewController.h"

#include "KVFilePickerController.h"
#include "KVPhotoPickerPicListVC.h"
#include "QNEmojiMenuView.h"
#include "QNMessageInputView.h"
#include "QNShortVideoController.h"

#include <platform/Cancelable.h>
#include <platform/ui/Keyboard.h>

#include <QList>

#include <optional>

namespace platform {
class PopupAlertController;
class TextView;
}
class KVEditPhotoItem;
class QNEmoji;

// What the input bar layer asks of the layers above it (the table layer and the chat
// controller). All optional; main thread; called only when the delegate is set.
class QNMT_InputBarControllerDelegate {
public:
    virtual ~QNMT_InputBarControllerDelegate() = default;
    virtual void inputBarClickATMessage() {}
    virtual void inputBarClickResentEmojiShow(bool /*show*/) {}
    virtual void inputBarContentConstantlyChange(platform::TextView * /*textView*/) {}
    virtual void scrollToMessageWithMsgid(qint64 /*msgid*/) {}
    virtual void scrollToBottomAnimated(bool /*animated*/) {}
    virtual void chatCtlShouldReconfigMenuItems() {}
    // One call per outgoing message, in the order they were made; the message is stored queued.
    virtual void sendMessage(const KVMessageItemPtr & /*message*/, qint64 /*chatType*/) {}
    virtual void sendMeetingMessage(const QString & /*text*/, qint64 /*chatType*/) {}
    virtual void deleteOneMessage(const KVMessageItemPtr & /*message*/) {}
    virtual void didClickSendEvaluate() {}
    virtual void didClickFastReply() {}
    virtual void alertClickDeleteMessage() {}
    virtual void operationRevoke(const QVariant & /*object*/) {}
    virtual void editCollectBtnClick(const QVariant & /*object*/) {}
};

// The second layer of the chat screen. Its layout half follows the keyboard, switches between
// the keyboard and the emoji, more and voice panels in one 0.3 s animation, grows the input bar
// with its text, keeps the tables' bottom insets in step, handles full-screen input and the
// first scroll. Its composing half turns text, voice, gallery pictures and videos, camera
// captures, files and locations into messages made and stored queued by the store's factories
// and hands each to mt_InputBarControllerDelegate's sendMessage, one by one. Main thread.
class QNMT_InputBarController : public QNMT_ScrollViewController,
                                public QNMT_ScrollViewControllerDelegate,
                                public QNMessageInputViewDelegate,
                                public QNEmojiMenuViewDelegate,
                                public KVPhotoPickerPicListVCDelegate,
                                public KVFilePickerDataSource,
                                public KVFilePickerDelegate {
    Q_OBJECT
public:
    static constexpr double kSwitchAnimationSeconds = 0.3;
    static constexpr double kGrowthThreshold = 5;
    static constexpr double kTopMenuRowHeight = 40;
    static constexpr double kLeastHeightWithTopMenu = 93;
    static constexpr double kFirstScrollMargin = 53;
    static constexpr double kLeavingFullScreenTop = 110;
    static constexpr double kReplyQuoteHeight = 34;
    // Gallery pictures above this many bytes go as files.
    static constexpr qint64 kLargestGalleryPicture = 8388608;
    static constexpr int kGalleryMaxItems = 22;
    static constexpr int kGalleryMaxVideos = 9;
    static constexpr double kGalleryVideoMinSeconds = 2;
    static constexpr double kGalleryVideoMaxSeconds = 7200;
    static constexpr int kFilePickerMaxCount = 10;
    static constexpr double kRecentPhotoAgeSeconds = 1800;
    static constexpr double kMentionDelay = 0.2;
    static constexpr double kCancelledRecordingScrollDelay = 0.1;

    explicit QNMT_InputBarController(const KVChatLinks &links, QObject *parent = nullptr);
    ~QNMT_InputBarController() override;

    QNMT_InputBarControllerDelegate *mt_InputBarControllerDelegate() const { return m_inputBarDelegate; }
    void setMt_InputBarControllerDelegate(QNMT_InputBarControllerDelegate *delegate) { m_inputBarDelegate = delegate; }

    bool isObserving() const { return m_isObserving; }
    bool isUserOperateWithKeyboard() const { return m_isUserOperateWithKeyboard; }
    bool isShouldScrollWithDelegateMethod() const { return m_isShouldScrollWithDelegateMethod; }
    void setIsShouldScrollWithDelegateMethod(bool value) { m_isShouldScrollWithDelegateMethod = value; }
    bool isShowVoiceDefalut() const { return m_isShowVoiceDefalut; }
    void setIsShowVoiceDefalut(bool value) { m_isShowVoiceDefalut = value; }
    bool isBecomeFirstResponder() const { return m_isBecomeFirstResponder; }
    void setIsBecomeFirstResponder(bool value) { m_isBecomeFirstResponder = value; }
    bool isFullScreenInputState() const { return m_isFullScreenInputState; }
    bool isFirstInit() const { return m_isFirstInit; }
    bool isDidEnterBackgroundOrDisappear() const { return m_isDidEnterBackgroundOrDisappear; }

    // The largest keyboard height seen since a chat screen last loaded its view, less the
    // home-indicator inset; one value for the whole process (main thread).
    static double rememberedKeyboardHeight();

    // Layout.
    void resetInputView() override;
    void layoutOtherMenuViewHiden(bool hidden);
    void setToolbarBottomLayoutGuideConstant(double constant, bool forceLayout);
    void configToolbarBottomLayoutGuide();
    void setTableViewInsetsTopValue(double top, double bottom);
    void firstScrollToBottomAnimated(bool animated);
    void refreshInputMenuViewStatus();
    void configisUserOperateWithKeyboardState() { m_isUserOperateWithKeyboard = true; }
    qint32 currentUserID() const;
    bool isVoiceRead(const KVMessageItemPtr &message) const;
    void addForeBackgroundChangeNoti();
    void didEnterBackGround();
    void didEnterForeground();
    void didReceiveEnterBackGroundNoti();
    void addObservers();
    void removeObservers();
    void handleDidChangeStatusBarFrameNotification(const platform::Notification &notification);
    // The text view's content height changed from the old to the new value.
    void inputTextViewContentSizeChanged(double oldHeight, double newHeight);

    // Input bar delegate.
    void inputTextViewWillBeginEditing(platform::TextView *textView) override;
    void inputTextViewDidBeginEditing(platform::TextView *textView) override;
    void inputTextViewDidFullScreenInputChanged(bool fullScreen) override;
    void didSendVoiceAction(bool on) override;
    void didSelectedMultipleMediaAction(bool on) override;
    void didSendFaceAction(bool on) override;
    void didContentConstantlyChange(platform::TextView *textView) override;
    void didRecentEmotionViewShow(bool show) override;
    void didSendTextAction(const platform::AttributedString &text) override;
    void didSendATTextViewAction() override;
    void didRecognizedTapReplyMesssageAct() override;
    void didTextViewRemoveReplyMessageState() override;

    // Emoji panel delegate.
    void emojiKeyboardDidSelectedEmojiItem(QNEmojiMenuView *panel, const QNEmojiPtr &emoji) override;
    void emojiKeyboardDidClickDeleteBtn() override;
    void emojiKeyboardSendButtonDown() override;

    // Scroll layer delegate (this layer is its own scroll layer's delegate).
    void didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item) override;
    void didEndRecordingVoice(const KVMessageItemPtr &message) override;
    void didCancelRecordingVoice(const KVMessageItemPtr &message) override;
    void didClickImageForecastBtn() override;

    // Composing.
    void sendNormalMessage(const platform::AttributedString &text, bool isScreenShow);
    void didSendPhotoList(const QList<KVPhotoItem> &photos, quint64 messageType, bool isOriginal);
    void didSendEditPhoto(const KVEditPhotoItem &item, quint64 messageType);
    void presentATUser();
    void hiddenForecastBackgroud();
    void readPhotoFromSystemPhotoGroupWithHidden(bool hidden);
    void didClickMoreTypePhoto();
    void didClickMoreTypeFile();
    void didClickMoreTypeShortVideo();
    void didClickMoreTypeLocation();
    // The camera's capture: a photo is saved and sent as a picture, a video as a short video.
    void sendMessage(const QNCaptureMediaItemPtr &item);
    // The app's common message alert; the caller adds its actions and presents it.
    platform::PopupAlertController *factoryCommonAlertCtl(const QString &message);

    // Gallery picker delegate.
    void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos) override;
    void photoPickerFinishSelectPhotosWithoutOperation(const QList<KVPhotoItem> &photos, bool isOriginal) override;
    void photoPickerFinishEditPhoto(const KVEditPhotoItem &item) override;

    // File picker.
    QList<KVFilePickerDataItem> dataListWithFilePickerCtl(KVFilePickerController *picker) override;
    void filePickerDidChooseList(KVFilePickerController *picker, const QList<KVFilePickerDataItem> &list) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewSafeAreaInsetsDidChange() override;

    QRectF inputBarFrame() const override;
    QRectF panelFrame(QWidget *panel) const override;
    void emojiMenuViewDidMake(QNEmojiMenuView *panel) override;
    void chatlistTableViewDidMake(platform::TableView *side) override;
    // Shows or hides the emoji panel's delete key, now or once the panel is made.
    void setEmojiDeleteButtonShown(bool shown);

    // Hands one made message to the delegate.
    void handOver(const KVMessageItemPtr &message);

private:
    void keyboardMoved(const QRectF &frameInView, bool opening, bool closing);
    void scrollThroughDelegate(bool animated);
    void panelStep(QWidget *panel, bool hide);
    void morePanelStep(QWidget *panel, bool hide);
    void inputStep(bool hide);
    void setPanelShown(QWidget *panel, bool shown);
    void keepTableEndOnResize();
    // Runs changes with the message table laying its rows out once, after them (callers: main thread).
    void withTableLayoutHeld(const std::function<void()> &changes);

    QNMT_InputBarControllerDelegate *m_inputBarDelegate = nullptr;
    bool m_isObserving = false;
    bool m_isUserOperateWithKeyboard = false;
    bool m_isShouldScrollWithDelegateMethod = false;
    bool m_isShowVoiceDefalut = false;
    bool m_isBecomeFirstResponder = false;
    bool m_isFullScreenInputState = false;
    bool m_isFirstInit = false;
    // The message table's height at the last look (0 before the first scroll).
    double m_tableHeight = 0;
    bool m_isDidEnterBackgroundOrDisappear = false;

    // Panels shown (else parked 240 below the view), by panel widget.
    QHash<QWidget *, bool> m_panelShown;
    std::optional<bool> m_emojiDeleteButtonShown;
    bool m_fullScreenTopAtStatusBar = false;

    platform::Keyboard::TrackingToken m_keyboardTracking = 0;
    platform::ObserverToken m_statusBarObserver = 0;
    QList<platform::ObserverToken> m_appObservers;
    QMetaObject::Connection m_textSizeConnection; // the input's content size (main thread)
    platform::Cancelable m_switchAnimation;
    platform::Cancelable m_photoTipListing;
    platform::Cancelable m_photoTipRequest;
};
