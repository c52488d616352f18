/*
 * Holds the views of a chat screen together: a sideways container with the side list left and the
 * message table right, the input bar with its panels, and the banner, tip and buttons above them.
 * Many views are made on first request, and layoutViews places those that exist from stored
 * numbers. Scroll callbacks keep the reading place, ask a delegate for older messages and wait for
 * getMoreMsgDoneWithNeedRemeberContentOffset to restore it. The recorder's callbacks take a voice
 * message from placeholder to stored message or removal. Delayed blocks hold the screen through
 * guarded pointers.
 */
#include "QNMT_ScrollViewController.h"

#include "InterfaceOrientationsConfig.h"
#include "KVAudioPlayer.h"
#include "KVEdgeInsets.h"
#include "KVKeyboardManager.h"
#include "KVLocalizedHelper.h"
#include "KVMenuCtlView.h"
#include "KVMessageDBHelper.h"
#include "KVMessageReadManager.h"
#include "KVVoiceRecorderView.h"
#include "QNEmojiDataManager.h"
#include "QNMessageInputView.h"
#include "QNMessageOfVoiceCell.h"
#include "Theme.h"

#include "QNEmojiMenuView.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/VideoFrames.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QWheelEvent>
#include <QUrl>

#include <cmath>

namespace {

QSizeF screenSize() { return platform::Device::current().screen().size; }


QImage named(const QString &name) { return platform::Bundle::main().imageNamed(name); }

} // namespace

// The idiom is checked first, so a device that is not a phone counts as having no indicator even
// if its screen reports a height.
bool deviceHasHomeIndicator()
{
    if (platform::Device::current().userInterfaceIdiom() != platform::UserInterfaceIdiom::Phone)
        return false;
    return platform::Device::current().screen().homeIndicatorHeight > 0;
}

float statusBarHeight() { return float(platform::Device::current().screen().statusBarHeight); }

// Gives 0 where there is no indicator, so layout code can subtract it without asking again.
double chatHomeIndicatorInset()
{
    return deviceHasHomeIndicator() ? platform::Device::current().screen().homeIndicatorHeight : 0;
}

// The links are stored before the common setup runs. Views come later, in viewDidLoad.
QNMT_ScrollViewController::QNMT_ScrollViewController(const KVChatLinks &links, QObject *parent)
    : platform::ViewController(parent), m_links(links)
{
    scrollCtlCommonInit();
}

// Saves the side list's state, stops delayed work, and only then takes the views apart, clearing
// their way back to this object before they go.
QNMT_ScrollViewController::~QNMT_ScrollViewController()
{
    // The side list's open state outlives the screen.
    if (m_tableViewContainer) {
        // An offset of kSideListWidth means closed, so a different value is saved as open. A
        // screen whose views were never made has no container and leaves the saved value alone.
        m_links.defaults.setValue(QNUserDefaultsKeyOfOpenChatSliderViewNotification,
                                  m_tableViewContainer->contentOffset().x() != kSideListWidth);
        m_links.defaults.synchronize();
    }
    // Delayed calls and running animations are stopped before the views they would touch are
    // deleted.
    m_topAudioCellPending.cancel();
    m_preCreatePending.cancel();
    m_hideBannerPending.cancel();
    m_bannerMotion.cancel();
    m_tipFade.cancel();
    // Made on first ask; only once it heads the table does the table own it.
    if (m_noMessageLabel && !m_noMessageLabel->parent())
        delete m_noMessageLabel;
    if (m_messageInputView) {
        // The delegate is cleared before the delete, so the bar can't call into this object while
        // it is being destroyed.
        m_messageInputView->setDelegate(nullptr);
        delete m_messageInputView;
    }
    if (m_voiceRecordView) {
        // A running recording ends through its cancel block, which must not reach this
        // half-destroyed screen.
        m_voiceRecordView->cancelRecordBlock = nullptr;
        // The finish and prepare blocks stay set, but they hold only guarded pointers. The cancel
        // block is the one that this call would run.
        m_voiceRecordView->cancelRecordVoice();
        delete m_voiceRecordView;
    }
    if (m_moreMenuView)
        m_moreMenuView->setDelegate(nullptr);
    if (m_tableViewContainer)
        m_tableViewContainer->setScrollDelegate(nullptr);
    // The idle timer is shared by the whole application. It is switched back on only if this
    // screen switched it off and no finish or cancel has restored it yet.
    if (m_keepsScreenAwake)
        m_links.application.setIdleTimerDisabled(false);
}

// Sets plain values only and touches no view, because it runs from the constructor, before the
// view is loaded.
void QNMT_ScrollViewController::scrollCtlCommonInit()
{
    m_keyboardViewHeight = 240.0;
    m_allowsPanToDismissKeyboard = false;
    m_allowsSendVoice = true;
    m_allowsSendMultiMedia = true;
    m_allowsSendFace = true;
    m_allowSideMenu = true;
    m_allowsChatlistDisplay = false;
}

// MARK: - Views

void QNMT_ScrollViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    initilzer();
}

// The order matters. The container comes first because the table and the sliding button are placed
// inside it, the button's setup restores the saved offset, and the check for an open side list
// then reads that offset.
void QNMT_ScrollViewController::initilzer()
{
    QWidget *root = view();
    createTableViewContainer();
    m_inputViewBottomLayoutConstraint = 0;
    createMessageTableView();
    configSlidingImageView();
    setColors();
    // The side list is made now only when the last screen left it open.
    if (m_tableViewContainer->contentOffset().x() < kSideListWidth)
        chatlistTableView();

    m_fillerView = new platform::View(root);
    m_fillerView->setBackgroundColor(chatBackgroundColor());

    // The bar is made on this first request, then raised above the views made so far. The layout
    // pass at the end gives it its real frame.
    QNMessageInputView *input = messageInputView();
    input->setParent(root);
    input->show();
    input->raise();
    // The bar is at least 53 high; the reply state raises that by the quote's room.
    input->setLeastHeight(kInputBarLeastHeight);
    m_inputTextViewConstraintHeight = kInputBarLeastHeight;

    // This view fills the strip under the input bar, and layoutViews gives it the height of the
    // home indicator, which can be 0.
    m_homendicatorView = new platform::View(root);
    m_homendicatorView->setBackgroundColor(chatBackgroundColor());
    layoutViews();
}

// The content is the side list followed by the chat, so it is wider than the screen by
// kSideListWidth. An offset of 0 shows the list, and an offset of kSideListWidth shows the chat
// alone. The rest of the class relies on these two resting places.
void QNMT_ScrollViewController::createTableViewContainer()
{
    if (m_tableViewContainer)
        return;
    const QSizeF screen = screenSize();
    m_tableViewContainer = new platform::ScrollView(view());
    m_tableViewContainer->setFrame(QRectF(0, 0, screen.width(), screen.height() - statusBarHeight()));
    m_tableViewContainer->setScrollEnabled(false);
    m_tableViewContainer->setBounces(false);
    m_tableViewContainer->setScrollDelegate(this);
    // A content height of 0 leaves nothing to scroll vertically, so the container moves sideways
    // only.
    m_tableViewContainer->setContentSize(QSizeF(screen.width() + kSideListWidth, 0));
    m_tableViewContainer->setContentOffset(QPointF(kSideListWidth, 0));
}

void QNMT_ScrollViewController::createMessageTableView()
{
    if (m_messageTableView)
        return;
    m_messageTableView = new platform::TableView(platform::TableView::Style::Plain, m_tableViewContainer->contentView());
    m_messageTableView->setObjectName(QStringLiteral("messageTableView"));
    m_messageTableView->setSeparatorStyle(platform::TableView::SeparatorStyle::None);
    // Paging restores the reading place by subtracting two content heights, so the table must work
    // with real row heights and not with estimates.
    m_messageTableView->setEstimatedRowHeight(0);
    m_messageTableView->setSectionHeaderHeight(0);
    m_messageTableView->setSectionFooterHeight(0);
    // The filter lets this screen see wheel turns before the table handles them.
    m_messageTableView->installEventFilter(this);
    m_messageTableView->show();
}

bool QNMT_ScrollViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the table also reports its own destruction here, when it is no longer a
    // table and the guarded pointer must not be read as one.
    if (event->type() == QEvent::Wheel && watched == m_messageTableView) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A turn with Control held is left out, as is one on a table that may not scroll.
        if (!(wheel->modifiers() & Qt::ControlModifier) && m_messageTableView->isScrollEnabled()) {
            const double dy = platform::ScrollView::wheelDistance(*wheel).y();
            // A purely sideways turn has no vertical distance and must not count as a drag.
            if (dy != 0)
                messageTableWillScrollByWheel(dy);
        }
    }
    // The event is passed on either way, so the table still does its own scrolling after the
    // paging state has been prepared.
    return platform::ViewController::eventFilter(watched, event);
}

void QNMT_ScrollViewController::messageTableWillScrollByWheel(double dy)
{
    // Each turn of the wheel is a short drag from where the table stands: the near-top band
    // then asks for older messages as it does under a finger.
    m_isUserDidDragged = true;
    m_isFirstLoadData = false;
    m_startY = m_messageTableView->contentOffset().y();
    // At the top the wheel cannot move the table (it does not pull past the top as a finger
    // does): the turn asks for the page itself, with no spinner header to move the rows.
    const bool atTop = m_startY <= m_messageTableView->minimumContentOffset().y();
    // A positive distance here is a turn towards older messages. It asks for a page only at the
    // very top, when older messages remain and no request is running.
    if (dy > 0 && atTop && !m_isNoMoreChatMsg && !m_isLoading) {
        snapshotForPaging(m_messageTableView);
        m_isNeedFreshNow = true;
        // Set before the request because the delegate may answer at once. The answer clears the
        // flag in hideFreshView, and setting it afterwards would block later pages.
        m_isLoading = true;
        freshMoreMessage();
    }
}

// Made on first request, which scrolling, the initial setup or outside code can trigger. Returns
// null as long as there is no container to put it in.
platform::TableView *QNMT_ScrollViewController::chatlistTableView()
{
    if (!m_chatlistTableView && m_tableViewContainer) {
        m_chatlistTableView =
            new platform::TableView(platform::TableView::Style::Plain, m_tableViewContainer->contentView());
        m_chatlistTableView->setObjectName(QStringLiteral("chatlistTableView"));
        m_chatlistTableView->setSeparatorStyle(platform::TableView::SeparatorStyle::None);
        m_chatlistTableView->setEstimatedRowHeight(0);
        m_chatlistTableView->setBackgroundColor(commonBackgroundColor());
        // Under the message table and the sliding button, as when it was made first.
        m_chatlistTableView->lower();
        m_chatlistTableView->show();
        // Before the view is loaded no frame is given here, and layoutViews sets it later.
        if (viewIfLoaded())
            m_tableViewContainer->setContentGeometry(m_chatlistTableView,
                                                     QRectF(0, 0, kSideListWidth, m_tableViewContainer->height()));
        // Called once per table, after the member is set, so a hook that asks for the table gets
        // this one and does not make a second.
        chatlistTableViewDidMake(m_chatlistTableView);
    }
    return m_chatlistTableView;
}

// Besides making the button, this restores the saved open or closed state, so the container must
// already exist.
void QNMT_ScrollViewController::configSlidingImageView()
{
    m_slidingBtn = new platform::Button(platform::Button::Type::Custom, m_tableViewContainer->contentView());
    m_slidingBtn->setImageEdgeInsets(platform::EdgeInsets{0, 0, 0, 11});
    m_slidingBtn->setImage(named(QStringLiteral("btn_addressBook_left_expanded_open")));
    QPointer<QNMT_ScrollViewController> self(this);
    m_slidingBtn->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *c) {
        if (self)
            self->chatSlidingBtnClick(static_cast<platform::Button *>(c));
    });
    m_slidingBtn->setVisible(m_allowsChatlistDisplay);
    // The button sits at the left edge of the chat part of the content and therefore moves with it
    // when the side list opens.
    m_tableViewContainer->setContentGeometry(m_slidingBtn, QRectF(kSideListWidth, 0, 25, 50));
    if (m_allowSideMenu) {
        // Reads the value that the destructor and the settling after a drag write. An open list
        // gives offset 0, a selected button and the closing picture.
        const bool open = m_links.defaults.boolForKey(QNUserDefaultsKeyOfOpenChatSliderViewNotification);
        m_tableViewContainer->setContentOffset(QPointF(open ? 0 : kSideListWidth, 0));
        m_slidingBtn->setSelected(open);
        m_slidingBtn->setImage(named(open ? QStringLiteral("btn_addressBook_left_expanded_close")
                                          : QStringLiteral("btn_addressBook_left_expanded_open")));
    } else {
        m_tableViewContainer->setContentOffset(QPointF(kSideListWidth, 0));
        // Without a side menu the button is hidden whatever m_allowsChatlistDisplay says, because
        // this comes after the earlier setting.
        m_slidingBtn->setVisible(false);
    }
}

void QNMT_ScrollViewController::setColors()
{
    // The cast gives null if the root is some other kind of widget, and its colour is then left
    // alone.
    if (auto *v = qobject_cast<platform::View *>(view()))
        v->setBackgroundColor(commonBackgroundColor());
    m_messageTableView->setBackgroundColor(commonBackgroundColor());
    // The side list may not exist yet. It takes the same colour when it is made.
    if (m_chatlistTableView)
        m_chatlistTableView->setBackgroundColor(commonBackgroundColor());
    m_tableViewContainer->setBackgroundColor(Qt::white);
}

// May be called before the views exist. The flag is kept and configSlidingImageView reads it.
void QNMT_ScrollViewController::setAllowsChatlistDisplay(bool allows)
{
    m_allowsChatlistDisplay = allows;
    if (m_slidingBtn)
        m_slidingBtn->setVisible(allows);
}

QNMessageInputView *QNMT_ScrollViewController::messageInputView()
{
    if (!m_isMessageInputViewInit) {
        m_isMessageInputViewInit = true;
        m_messageInputView = new QNMessageInputView(view());
        const QSizeF size = view()->size();
        m_messageInputView->setFrame(QRectF(0, size.height() - 55, size.width(), 55));
        m_messageInputView->setAllowsTopLineView(true);
        // These permissions are copied once, when the bar is made. Changing the members later does
        // not reach the bar from here.
        m_messageInputView->allowsSendFace = m_allowsSendFace;
        m_messageInputView->allowsSendVoice = m_allowsSendVoice;
        m_messageInputView->allowsSendMultiMedia = m_allowsSendMultiMedia;
    }
    return m_messageInputView;
}

// Makes the panel on first request, wires its callbacks and parks it below the screen. Callers
// that must not create it use voiceRecordViewIfMade.
KVVoiceRecorderView *QNMT_ScrollViewController::voiceRecordView()
{
    if (!m_voiceRecordView) {
        m_voiceRecordView = new KVVoiceRecorderView(view());
        registerVoice();
        QPointer<QNMT_ScrollViewController> self(this);
        // The panel can outlast a call into this screen, so its blocks check a guarded pointer
        // first. They lead to voicePrepareBegin, voiceBegin, and then either voiceFinish or
        // voiceCancel.
        m_voiceRecordView->preparebeginRecordBlock = [self] {
            if (self)
                self->voicePrepareBegin();
        };
        m_voiceRecordView->beginRecordBlock = [self] {
            if (self)
                self->voiceBegin();
        };
        m_voiceRecordView->finishRecordBlock = [self](const QString &path, qint32 seconds) {
            if (self)
                self->voiceFinish(path, seconds);
        };
        // A cancelled and a too-short recording end alike.
        const auto ended = [self] {
            if (self)
                self->voiceCancel();
        };
        m_voiceRecordView->cancelRecordBlock = ended;
        m_voiceRecordView->failRecordBlock = ended;
        m_voiceRecordView->setFrame(panelFrame(m_voiceRecordView));
        m_voiceRecordView->show();
    }
    return m_voiceRecordView;
}

// Returns null instead of making the panel, so a mere check does not cost a recorder.
KVVoiceRecorderView *QNMT_ScrollViewController::voiceRecordViewIfMade() const { return m_voiceRecordView; }

QNEmojiMenuView *QNMT_ScrollViewController::emojiMenuView()
{
    if (!m_emojiMenuView) {
        m_emojiMenuView = new QNEmojiMenuView(view());
        m_emojiMenuView->setFrame(panelFrame(m_emojiMenuView));
        m_emojiMenuView->show();
        // Runs once per panel, after the member is set, and is the place to wire it up.
        emojiMenuViewDidMake(m_emojiMenuView);
    }
    return m_emojiMenuView;
}

QNEmojiMenuView *QNMT_ScrollViewController::emojiMenuViewIfMade() const
{
    return m_emojiMenuView;
}

// Hands the panel out as a plain widget for code that only moves or shows it. The variant below
// does the same without creating one.
QWidget *QNMT_ScrollViewController::emojiPanelWidget()
{
    return emojiMenuView();
}

QWidget *QNMT_ScrollViewController::emojiPanelWidgetIfMade() const
{
    return m_emojiMenuView;
}

QNMoreMenuView *QNMT_ScrollViewController::moreMenuView()
{
    // The panel is made only once the view is loaded, so an earlier caller gets null and has to
    // check for it.
    if (!m_moreMenuView && viewIfLoaded())
        createMoreMenuView();
    return m_moreMenuView;
}

void QNMT_ScrollViewController::createMoreMenuView()
{
    if (m_moreMenuView)
        return;
    m_moreMenuView = new QNMoreMenuView(view());
    m_moreMenuView->setDataSource(QNEmojiDataManager::sharedEmojiManager().moreMenuDataSource());
    m_moreMenuView->setDelegate(this);
    m_moreMenuView->setFrame(panelFrame(m_moreMenuView));
    m_moreMenuView->show();
}

// The label has no parent until it becomes the table's header, so up to then this class has to
// delete it. The destructor and hideNoMsgLabel both do.
platform::Label *QNMT_ScrollViewController::noMessageLabel()
{
    if (!m_noMessageLabel) {
        m_noMessageLabel = new platform::Label;
        // The width follows the table's footer at the moment of creation and is 0 when there is no
        // footer.
        const double width = m_messageTableView && m_messageTableView->tableFooterView()
                                 ? m_messageTableView->tableFooterView()->width()
                                 : 0;
        m_noMessageLabel->setFrame(QRectF(0, 0, width, 40));
        m_noMessageLabel->setTextAlignment(platform::TextAlignment::Center);
        m_noMessageLabel->setFont(platform::systemFont(14));
        m_noMessageLabel->setTextColor(QColor(182, 181, 188));
        m_noMessageLabel->setText(kvLocalized(QStringLiteral("没有更多消息了")));
    }
    return m_noMessageLabel;
}

// Shown when messages are being selected. It is made hidden, with its buttons, on first request,
// and layoutViews places it over the input bar.
platform::View *QNMT_ScrollViewController::editBottomMenuView()
{
    if (!m_editBottomMenuView) {
        m_editBottomMenuView = new platform::View(view());
        m_editBottomMenuView->setBackgroundColor(Qt::white);
        m_editBottomMenuView->hide();
        const QStringList titles{kvLocalized(QStringLiteral("转发"))};
        const QStringList images{QStringLiteral("icon_chat_more_forward")};
        const QStringList highImages{QStringLiteral("icon_chat_more_forward")};
        const qsizetype n = titles.size();
        // Spreads buttons of width 300 with equal gaps. With one button on a screen 375 wide, (375
        // - 300) / 2 is 37.5, rounded up to 38, so the button starts at x = 38.
        const double gap = std::ceil(float((screenSize().width() - double(n) * 300) / double(n + 1)));
        QPointer<QNMT_ScrollViewController> self(this);
        for (qsizetype i = 0; i < n; ++i) {
            auto *button = new platform::Button(platform::Button::Type::System, m_editBottomMenuView);
            button->setFrame(QRectF((gap + 300) * double(i) + gap, 0, 300, 53));
            button->titleLabel()->setFont(platform::systemFont(17));
            button->setTitle(titles[i]);
            button->setTitleColor(textBlackColor());
            button->setTitleColor(textDarkGrayColor(), platform::ControlState::Highlighted);
            button->setImage(named(images[i]));
            button->setImage(named(highImages[i]), platform::ControlState::Highlighted);
            setImagePositionWithType(button, 0, 6); // the picture left of the title
            // The tag counts up from kEditButtonTagBase in title order, so the order of the titles
            // decides which tag a button carries.
            button->setProperty("tag", kEditButtonTagBase + int(i));
            button->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *c) {
                if (self)
                    self->editMenuViewClick(static_cast<platform::Button *>(c));
            });
            // The members are filled by position. With the single title above only the first is
            // set and the other two stay null.
            if (i == 0)
                m_editForwardBtn = button;
            else if (i == 1)
                m_editCollcetBtn = button;
            else if (i == 2)
                m_editDeleteBtn = button;
        }
        // The member is set already, so this pass gives the new bar its frame.
        layoutViews();
    }
    return m_editBottomMenuView;
}

void QNMT_ScrollViewController::configEditBtnsState(bool disabled)
{
    for (platform::Button *b : {m_editForwardBtn.data(), m_editCollcetBtn.data(), m_editDeleteBtn.data()}) {
        // Buttons that were not made are null here and are passed over.
        if (!b)
            continue;
        b->setAlpha(disabled ? 0.5 : 1.0);
        b->setEnabled(!disabled);
    }
}

void QNMT_ScrollViewController::editMenuViewClick(platform::Button *button)
{
    if (m_scrollVCViewDelegate)
        m_scrollVCViewDelegate->scrollViewEditMenuViewClick(button);
}

// Made hidden and parked one banner height above its resting place, ready to slide down. The label
// is made along with it, so showChatReminderView asks for the banner before it uses the label.
platform::Button *QNMT_ScrollViewController::mChatReminderView()
{
    if (!m_chatReminderView) {
        const double w = screenSize().width();
        m_chatReminderView = new platform::Button(platform::Button::Type::Custom, view());
        m_chatReminderView->setObjectName(QStringLiteral("chatReminderView"));
        m_chatReminderView->setBackgroundColor(Qt::white);
        QPointer<QNMT_ScrollViewController> self(this);
        m_chatReminderView->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *) {
            if (self)
                self->didClickChatReminderView();
        });
        m_chatReminderView->hide();
        m_chatReminderLabel = new platform::Label(m_chatReminderView);
        m_chatReminderLabel->setFrame(QRectF(10, 12, w - 20, 20));
        m_chatReminderLabel->setTextAlignment(platform::TextAlignment::Center);
        m_chatReminderLabel->setFont(platform::systemFont(14));
        m_chatReminderLabel->setTextColor(buttonNormalBackgroundColor());
        auto *line = new platform::View(m_chatReminderView);
        line->setFrame(QRectF(0, 43.5, w, 0.5));
        line->setBackgroundColor(tableViewSeparatorColor());
        m_bannerTop = -kBannerHeight;
        placeBanner(m_bannerTop);
    }
    return m_chatReminderView;
}

// Made without a parent because it is meant to become the table's header, which then owns it.
// Taking the header off deletes it, and the next call makes a fresh one with its spinner.
platform::View *QNMT_ScrollViewController::freshView()
{
    if (!m_freshView) {
        const double w = screenSize().width();
        m_freshView = new platform::View;
        m_freshView->setFrame(QRectF(0, 0, w, 40));
        m_freshActiveView = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Medium, m_freshView);
        m_freshActiveView->setFrame(QRectF(w * 0.5, 15, 20, 20));
    }
    return m_freshView;
}

platform::ActivityIndicatorView *QNMT_ScrollViewController::freshActiveView()
{
    // Ensures that the header exists first, because the spinner is its child and goes away with
    // it.
    freshView();
    return m_freshActiveView;
}

// Asking for this button also puts it on the screen, raised and placed. Code that only wants to
// hide or move it therefore tests the member.
platform::Button *QNMT_ScrollViewController::noRunToBottomMessageButton()
{
    if (!m_noRunToBottomMessageButton) {
        m_noRunToBottomMessageButton = new platform::Button(platform::Button::Type::Custom, view());
        m_noRunToBottomMessageButton->setObjectName(QStringLiteral("noRunToBottomMessageButton"));
        m_noRunToBottomMessageButton->setBackgroundImage(named(QStringLiteral("icon_chat_new_message_remind")));
        m_noRunToBottomMessageButton->titleLabel()->setFont(platform::systemFont(16));
        m_noRunToBottomMessageButton->setTitleColor(Qt::white);
        QPointer<QNMT_ScrollViewController> self(this);
        m_noRunToBottomMessageButton->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *) {
            if (self)
                self->didClickRunToBottomBtn();
        });
        m_noRunToBottomMessageButton->show();
        m_noRunToBottomMessageButton->raise();
        placeRunToBottomButton();
    }
    return m_noRunToBottomMessageButton;
}

// The tip starts hidden and fully transparent. Its picture and its alpha are set later, when a
// recent photo has been found.
void QNMT_ScrollViewController::createSendImageForecastBackground()
{
    if (m_sendImageForecastBackground)
        return;
    m_sendImageForecastBackground = new platform::Button(platform::Button::Type::Custom, view());
    m_sendImageForecastBackground->setObjectName(QStringLiteral("sendImageForecastBackground"));
    const QImage bg = named(QStringLiteral("icon_chat_recent_photo_bg"));
    m_sendImageForecastBackground->setBackgroundImage(bg);
    // The same picture serves both states, so the background does not change while the tip is
    // pressed.
    m_sendImageForecastBackground->setBackgroundImage(bg, platform::ControlState::Highlighted);
    QPointer<QNMT_ScrollViewController> self(this);
    m_sendImageForecastBackground->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *) {
        if (self)
            self->didClickImageForecastBtn();
    });
    m_sendImageForecastBackground->hide();
    m_sendImageForecastBackground->setAlpha(0);
    auto *label = new platform::Label(m_sendImageForecastBackground);
    label->setFrame(QRectF(5, 3, 60, 34));
    label->setNumberOfLines(2);
    label->setText(kvLocalized(QStringLiteral("您可能要发送的照片:")));
    label->setFont(platform::systemFont(12));
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setAdjustsFontSizeToFitWidth(true);
    m_sendImageForecastImageView = new platform::ImageView(m_sendImageForecastBackground);
    m_sendImageForecastImageView->setFrame(QRectF(3, 40, 64, 58));
    m_sendImageForecastImageView->setContentMode(platform::ContentMode::AspectFill);
    m_sendImageForecastImageView->setClipsToBounds(true);
    // Places the new tip, which has no frame of its own yet.
    layoutViews();
}

// Covers the strip behind the status bar. It starts hidden, and layoutViews keeps it above the
// other views it raises.
platform::View *QNMT_ScrollViewController::fullScreenStatusView()
{
    if (!m_fullScreenStatusView) {
        m_fullScreenStatusView = new platform::View(view());
        m_fullScreenStatusView->setBackgroundColor(chatBackgroundColor());
        m_fullScreenStatusView->hide();
        layoutViews();
    }
    return m_fullScreenStatusView;
}

// The bar may ask for more than the constant but can't go below it, and before the bar exists the
// constant alone counts.
double QNMT_ScrollViewController::inputBarLeastHeight() const
{
    return m_messageInputView ? std::max(kInputBarLeastHeight, m_messageInputView->leastHeight()) : kInputBarLeastHeight;
}

QRectF QNMT_ScrollViewController::inputBarFrame() const
{
    const QWidget *root = viewIfLoaded();
    if (!root)
        return {};
    // A height that fell too low, for example after a quote was taken away, is lifted to the least
    // height here.
    const double h = std::max(inputBarLeastHeight(), m_inputTextViewConstraintHeight);
    // In a view 800 high with an indicator of 34 and a least height of 53, the bar's bottom is at
    // 766 and its top at 713. Raising the bottom constraint to 300 moves them to 466 and 413.
    const double bottom = root->height() - chatHomeIndicatorInset() - m_inputViewBottomLayoutConstraint;
    return QRectF(0, bottom - h, root->width(), h);
}

QRectF QNMT_ScrollViewController::panelFrame(QWidget *) const
{
    const QWidget *root = viewIfLoaded();
    if (!root)
        return {};
    // Parked just below the view.
    return QRectF(0, root->height(), root->width(), kPanelHeight);
}

// Places whatever exists from the stored values, so it can be repeated at any time. It reads
// members and not the creating methods, and so never makes a view as a side effect.
void QNMT_ScrollViewController::layoutViews()
{
    QWidget *root = viewIfLoaded();
    // Early calls, before the view or the container exists, do nothing.
    if (!root || !m_tableViewContainer)
        return;
    const double w = root->width();
    // Under a see-through navigation bar the view reaches up under the bars; the tables and the
    // banner start below them, as below an opaque bar.
    const double top = additionalSafeAreaInsets().top > 0 ? safeAreaInsets().top : 0;
    const double h = root->height() - top;
    const double viewHeight = root->height();
    const double inset = chatHomeIndicatorInset();
    m_tableViewContainer->setFrame(QRectF(0, top, w, h));
    // The content width has to follow the view's width, or the chat part could not be scrolled
    // fully into sight after a resize.
    m_tableViewContainer->setContentSize(QSizeF(w + kSideListWidth, 0));
    m_tableViewContainer->setContentGeometry(m_messageTableView, QRectF(kSideListWidth, 0, w, h));
    if (m_chatlistTableView)
        m_tableViewContainer->setContentGeometry(m_chatlistTableView, QRectF(0, 0, kSideListWidth, h));

    const QRectF input = inputBarFrame();
    if (m_messageInputView)
        m_messageInputView->setFrame(input);
    // The filler closes the area from the bar's bottom edge to the end of the view, where the
    // table would show through when the bar is lifted. The lower bound keeps its height from going
    // negative.
    if (m_fillerView)
        m_fillerView->setFrame(QRectF(0, input.bottom(), w, std::max(0.0, viewHeight - input.bottom())));
    if (m_homendicatorView)
        m_homendicatorView->setFrame(QRectF(0, viewHeight - inset, w, inset));
    QWidget *emoji = m_emojiMenuView.data();
    for (QWidget *panel : {static_cast<QWidget *>(m_voiceRecordView.data()), static_cast<QWidget *>(m_moreMenuView.data()),
                           emoji}) {
        if (panel)
            platform::setFrameOf(panel, panelFrame(panel));
    }
    if (m_editBottomMenuView) {
        // The buttons inside are 53 high, and the taller value leaves 34 more beneath them for the
        // home indicator.
        const double eh = deviceHasHomeIndicator() ? 87 : 53;
        m_editBottomMenuView->setFrame(QRectF(0, viewHeight - eh, w, eh));
    }
    // Uses the kept position, so a layout in the middle of a slide does not make the banner jump.
    if (m_chatReminderView)
        placeBanner(m_bannerTop);
    placeRunToBottomButton();
    // With a width of 375 and the bar's bottom at 766, the tip lies at x = 295 and y = 604 and
    // ends at 709, just above a bar of 53 that starts at 713.
    if (m_sendImageForecastBackground)
        m_sendImageForecastBackground->setFrame(QRectF(w - 10 - 70, input.bottom() - 57 - 105, 70, 105));
    if (m_fullScreenStatusView)
        m_fullScreenStatusView->setFrame(QRectF(0, 0, w, statusBarHeight()));
    // The order of the raises is the stacking order: input bar, then edit bar, then status strip
    // on top.
    if (m_messageInputView)
        m_messageInputView->raise();
    // The edit-mode bar covers the input bar while it shows.
    if (m_editBottomMenuView)
        m_editBottomMenuView->raise();
    if (m_fullScreenStatusView)
        m_fullScreenStatusView->raise();
}

void QNMT_ScrollViewController::placeRunToBottomButton()
{
    if (!m_noRunToBottomMessageButton || !viewIfLoaded())
        return;
    const QRectF input = inputBarFrame();
    // Measured from the bar's bottom, so a bar that grows upwards does not move the button. With a
    // width of 375 and a bottom of 766 it lies at x = 323, y = 666.
    m_noRunToBottomMessageButton->setFrame(QRectF(viewIfLoaded()->width() - 16 - 36, input.bottom() - 67 - 33, 36, 33));
}

// The position counts from the container's top: 0 is fully out and -kBannerHeight is tucked away
// above. It is stored even when no banner exists, and both the animations and layoutViews go
// through here.
void QNMT_ScrollViewController::placeBanner(double top)
{
    m_bannerTop = top;
    if (m_chatReminderView && viewIfLoaded())
        m_chatReminderView->setFrame(QRectF(0, m_tableViewContainer ? m_tableViewContainer->frame().top() + top : top,
                                            viewIfLoaded()->width(), kBannerHeight));
}

void QNMT_ScrollViewController::viewDidLayoutSubviews()
{
    platform::ViewController::viewDidLayoutSubviews();
    layoutViews();
}

// MARK: - Appearance

void QNMT_ScrollViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    // The shared keyboard manager is off while this screen shows, and viewWillDisappear turns it
    // on again. The two calls have to stay a pair, or other screens would lose it.
    m_links.keyboardManager.setEnable(false);
    if (platform::NavigationController *nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        configTitleColor(nav, textBlackColor(), navBackgroundColor());
    }
    m_isViewWillDisappear = false;
}

void QNMT_ScrollViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    if (platform::NavigationController *nav = navigationController())
        configTitleColor(nav, textBlackColor(), navBackgroundColor());
    m_isViewDidAppear = true;
    // Done once per screen, however often it reappears.
    if (!m_isMoreMenuInit) {
        // The more panel itself waits until it is first shown.
        m_isMoreMenuInit = true;
        createSendImageForecastBackground();
        layoutViews();
    }
}

void QNMT_ScrollViewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    m_links.keyboardManager.setEnable(true);
    if (platform::NavigationController *nav = navigationController())
        configTitleColor(nav, textBlackColor(), navBackgroundColor());
    m_isViewWillDisappear = true;
}

void QNMT_ScrollViewController::viewDidDisappear(bool animated)
{
    platform::ViewController::viewDidDisappear(animated);
    m_isViewDidAppear = false;
}

void QNMT_ScrollViewController::setBackgroundColor(const QColor &color)
{
    if (auto *v = qobject_cast<platform::View *>(view()))
        v->setBackgroundColor(color);
    if (m_messageTableView)
        m_messageTableView->setBackgroundColor(color);
}

void QNMT_ScrollViewController::setBackgroundImage(const QImage &image)
{
    if (!m_messageTableView)
        return;
    // Removes the earlier background first, found by its object name among the direct children, so
    // that repeated calls don't stack pictures.
    const auto old = m_messageTableView->findChildren<platform::ImageView *>(QStringLiteral("chatBackgroundView"),
                                                                              Qt::FindDirectChildrenOnly);
    for (platform::ImageView *v : old)
        delete v;
    // A null image means no background: the old one is already deleted and the flag is cleared.
    if (image.isNull()) {
        m_isChatBackgroundSkinEnable = false;
        return;
    }
    m_isChatBackgroundSkinEnable = true;
    auto *background = new platform::ImageView(image, m_messageTableView);
    background->setObjectName(QStringLiteral("chatBackgroundView"));
    background->setContentMode(platform::ContentMode::AspectFill);
    background->setClipsToBounds(true);
    background->setFrame(QRectF(QPointF(0, 0), m_messageTableView->size()));
    // Kept behind the rows, which are also inside the table.
    background->lower();
    background->show();
}

void QNMT_ScrollViewController::backToRootViewController() { dismissViewControllerAnimated(true); }

// MARK: - History paging

void QNMT_ScrollViewController::freshMoreMessage()
{
    // The delegate has to finish with getMoreMsgDoneWithNeedRemeberContentOffset or hideFreshView.
    // Until one of them clears m_isLoading, no further page is asked for.
    if (m_scrollVCViewDelegate)
        m_scrollVCViewDelegate->freshMoreMessages();
}

void QNMT_ScrollViewController::hideFreshView()
{
    // The header may also be the label that says there are no more messages, so only the spinner's
    // own header is taken off.
    if (m_messageTableView && m_freshView && m_messageTableView->tableHeaderView() == m_freshView) {
        if (m_freshActiveView)
            m_freshActiveView->stopAnimating();
        m_messageTableView->setTableHeaderView(nullptr); // deletes the header; the next read makes a new one
    }
    if (m_freshActiveView)
        m_freshActiveView->stopAnimating();
    // Opens both ways of asking again, the band near the top and the pull past it.
    m_isLoading = false;
    m_isMeetFreshRequire = false;
}

void QNMT_ScrollViewController::getMoreMsgDoneWithNeedRemeberContentOffset(bool scrollToEnd)
{
    // The reading position is the one the triggers kept: the last scroll inside the top band,
    // the first one past the top (before the spinner header went in), or the wheel's turn.
    hideFreshView();
    // The spinner header is gone by this point, so the content height measured below counts rows
    // without it, like the height in the snapshot.
    m_isNeedFreshNow = false;
    if (!m_messageTableView)
        return;
    if (!m_isNoMoreChatMsg) {
        // One layout, at the kept position: none for the new rows that the move passes over.
        platform::TableView *table = m_messageTableView;
        table->performWithoutIntermediateLayout([this, table] {
            reloadMessageTableForOlderRows();
            const double H = table->contentSize().height();
            const double h = m_lastContentSize.height();
            // Nothing is moved when no rows were added, so the table then stays where the reload
            // leaves it.
            if (H > h) {
                // The new rows pushed the old ones down by H - h, so the offset grows by as much.
                // With h = 1000, H = 1600 and a kept offset of 30, the result is 630 less
                // kPrependOffsetAdjustment.
                m_lastContentOffset.setY(H - h - kPrependOffsetAdjustment + m_lastContentOffset.y());
                table->setContentOffset(m_lastContentOffset, false);
            }
        });
    }
    // Independent of the correction above and after it, so a request to go to the end wins.
    if (scrollToEnd && m_messageTableView->numberOfSections() > 0) {
        const qint64 rows = m_messageTableView->numberOfRowsInSection(0);
        if (rows > 0)
            m_messageTableView->scrollToRowAtIndexPath({0, rows - 1}, platform::TableView::ScrollPosition::Bottom,
                                                       false);
    }
}

void QNMT_ScrollViewController::reloadMessageTableForOlderRows()
{
    if (m_messageTableView)
        m_messageTableView->reloadData();
}

void QNMT_ScrollViewController::showNoMsgLabel()
{
    // As the header the label now belongs to the table, which the destructor recognises by its
    // parent.
    if (m_messageTableView)
        m_messageTableView->setTableHeaderView(noMessageLabel());
}

void QNMT_ScrollViewController::hideNoMsgLabel()
{
    if (m_messageTableView && m_noMessageLabel && m_messageTableView->tableHeaderView() == m_noMessageLabel)
        m_messageTableView->setTableHeaderView(nullptr);
    // If the label was the header, it went with it and the pointer is null by now. Otherwise it is
    // still without a parent and is deleted here.
    delete m_noMessageLabel;
    // Removes whatever other header remains, including the spinner's.
    if (m_messageTableView && m_messageTableView->tableHeaderView())
        m_messageTableView->setTableHeaderView(nullptr);
}

// Both values must come from the same moment, before the spinner or new rows change the table.
// getMoreMsgDoneWithNeedRemeberContentOffset works out the new offset from them.
void QNMT_ScrollViewController::snapshotForPaging(platform::ScrollView *table)
{
    m_lastContentSize = table->contentSize();
    m_lastContentOffset = table->contentOffset();
}

// MARK: - Scrolling

void QNMT_ScrollViewController::scrollViewDidScroll(platform::ScrollView *scrollView)
{
    // The side list comes into sight: it is made before the frame that shows it.
    if (scrollView == m_tableViewContainer && m_tableViewContainer->contentOffset().x() < kSideListWidth)
        chatlistTableView();
    // The finger's speed is followed only while the container is not coasting, so the value of the
    // last real movement is kept.
    if (scrollView == m_tableViewContainer && !m_tableViewContainer->isDecelerating())
        panGestureRecognized(m_tableViewContainer->panGestureRecognizer());

    const bool isMessageTable = scrollView == m_messageTableView;
    const double y = scrollView->contentOffset().y();
    bool nearTop = false;
    // Inside the band the snapshot is renewed on every scroll, so the kept place is the latest one
    // even while a request runs. The initial loading is left out, as its scrolling is not the
    // user's.
    if (isMessageTable && !m_isNoMoreChatMsg && y > 0 && y < kNearTopBand && !m_isFirstLoadData) {
        nearTop = true;
        snapshotForPaging(scrollView);
        // Only movement towards older messages counts. A drag that began at 200 and has come to a
        // point inside the band asks for a page, while one that began at 10 and moves down does
        // not.
        if (m_startY > y)
            m_isNeedFreshNow = true;
        if (m_isNeedFreshNow && !m_isLoading) {
            // Set before the call, since an immediate answer clears it again.
            m_isLoading = true;
            freshMoreMessage();
        }
    }
    // A pull of at least one point past the top shows the spinner and marks a page as wanted, but
    // does not ask for it. The request goes out in scrollViewDidEndDecelerating. The last
    // condition keeps the header from being put in again on each further scroll.
    if (!nearTop && !m_isNoMoreChatMsg && isMessageTable && y <= -1 && !m_isMeetFreshRequire) {
        // Taken before the header goes in, because the spinner's height would otherwise be part of
        // the kept size.
        snapshotForPaging(scrollView);
        m_isMeetFreshRequire = true;
        platform::View *header = freshView();
        m_messageTableView->setTableHeaderView(header);
        freshActiveView()->startAnimating();
        m_isNeedFreshNow = true;
    }
    if (isMessageTable) {
        // What remains below the visible part. With a content height of 2000, a table of 700 and
        // an offset of 1000, that is 300, and at an offset of 1300 it is 0.
        const double distance = scrollView->contentSize().height() - scrollView->height() - y;
        if (distance < kBottomTrackingDistance) {
            // The count of unseen messages is cleared together with the button that shows it.
            if (m_noRunToBottomMessageButton && !m_noRunToBottomMessageButton->isHidden()) {
                m_noRunToBottomMessageButton->hide();
                m_noRunBottomMessageNumber = 0;
            }
            m_isShouldRunToBottom = true;
        } else {
            m_isShouldRunToBottom = false;
        }
    }
    // The notification is sent only while a menu is open, which spares the many scroll steps
    // without one.
    if (menuCtlViewShowing())
        m_links.center.post(KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti);
    if (isMessageTable) {
        // Each step replaces the pending call, so the search for the top voice cell runs once,
        // after the table has been still for the delay.
        m_topAudioCellPending.cancel();
        QPointer<QNMT_ScrollViewController> self(this);
        m_topAudioCellPending = platform::mainQueue().after(kTopAudioCellDelay, [self] {
            if (self)
                self->calcuteCurrentUnReadTopAudioCell();
        });
    }
}

void QNMT_ScrollViewController::scrollViewWillBeginDragging(platform::ScrollView *scrollView)
{
    if (scrollView != m_messageTableView)
        return;
    m_isUserDidDragged = true;
    m_isUserScrolling = true;
    m_isFirstLoadData = false;
    // The starting point of the drag, against which the near-top band decides the direction.
    m_startY = scrollView->contentOffset().y();
}

void QNMT_ScrollViewController::scrollViewWillEndDragging(platform::ScrollView *scrollView, QPointF, QPointF *)
{
    // A last look at the speed before the finger lifts. The settling afterwards depends on it.
    if (scrollView == m_tableViewContainer)
        panGestureRecognized(m_tableViewContainer->panGestureRecognizer());
}

void QNMT_ScrollViewController::scrollViewDidEndDragging(platform::ScrollView *scrollView, bool)
{
    if (scrollView == m_messageTableView) {
        m_isUserScrolling = false;
        m_isFirstLoadData = false;
    } else if (scrollView == m_tableViewContainer) {
        // The container must not rest between its two places, so it is settled both here and after
        // coasting.
        adjustTableViewContainerOffsetIfNeeded();
    }
}

void QNMT_ScrollViewController::scrollViewDidEndDecelerating(platform::ScrollView *scrollView)
{
    if (scrollView == m_tableViewContainer) {
        adjustTableViewContainerOffsetIfNeeded();
    } else if (scrollView == m_messageTableView) {
        m_isFirstLoadData = false;
        // Sends the request that a pull past the top only marked. If the band already started one,
        // m_isLoading keeps it from being doubled.
        if (m_isNeedFreshNow && !m_isLoading) {
            m_isLoading = true;
            freshMoreMessage();
        }
    }
}

void QNMT_ScrollViewController::panGestureRecognized(platform::PanGestureRecognizer *recognizer)
{
    if (!recognizer)
        return;
    const auto state = recognizer->state();
    // Only live states are read, so after the end of the gesture the last measured speed stays for
    // adjustTableViewContainerOffsetIfNeeded.
    if (state == platform::GestureRecognizer::State::Began || state == platform::GestureRecognizer::State::Changed)
        m_velocityX = recognizer->velocityInView(view()).x();
}

void QNMT_ScrollViewController::adjustTableViewContainerOffsetIfNeeded()
{
    if (!m_tableViewContainer)
        return;
    bool open;
    // Moving left closes the list, however much of it is in sight. Otherwise an offset short of
    // kSideListWidth opens it fully, so a half-shown list with speed 0 opens too. At the closed
    // place with no movement to the left, nothing changes.
    if (m_velocityX < 0) {
        open = false;
        m_links.defaults.setValue(QNUserDefaultsKeyOfOpenChatSliderViewNotification, false);
        // Saved before the animation starts, so the choice is kept even if the screen closes
        // during it.
        m_links.defaults.synchronize();
        m_tableViewContainer->setContentOffset(QPointF(kSideListWidth, 0), true);
    } else if (m_tableViewContainer->contentOffset().x() < kSideListWidth) {
        open = true;
        m_links.defaults.setValue(QNUserDefaultsKeyOfOpenChatSliderViewNotification, true);
        m_links.defaults.synchronize();
        m_tableViewContainer->setContentOffset(QPointF(0, 0), true);
    } else {
        return;
    }
    // A selected button means the side list is open.
    QPointer<platform::Button> button = m_slidingBtn;
    platform::Animation::perform(0.3, [button, open] {
        if (button)
            button->setSelected(open);
    });
}

void QNMT_ScrollViewController::chatSlidingBtnClick(platform::Button *button)
{
    if (!button || !m_tableViewContainer)
        return;
    // The button's selected state is the record of open or closed here. It is flipped first, and
    // the offset and the picture follow from the new value. The destructor saves the state for the
    // next screen.
    button->setSelected(!button->isSelected());
    const bool open = button->isSelected();
    m_tableViewContainer->setContentOffset(QPointF(open ? 0 : kSideListWidth, 0), true);
    button->setImage(named(open ? QStringLiteral("btn_addressBook_left_expanded_close")
                                : QStringLiteral("btn_addressBook_left_expanded_open")));
    if (m_scrollVCViewDelegate)
        m_scrollVCViewDelegate->chatCtlDidSlideChangedWithExpanded(open);
}

// MARK: - Banner

void QNMT_ScrollViewController::showChatReminderView(const platform::AttributedString &text)
{
    // Makes the banner and its label on first use, which the lines below depend on.
    platform::Button *banner = mChatReminderView();
    banner->show();
    banner->raise();
    // A hide planned for the previous text would otherwise take the new one away too early.
    m_hideBannerPending.cancel();
    m_bannerMotion.cancel();
    m_chatReminderLabel->setAttributedText(text);
    // Set after the text, so the label's size is the same whatever font the attributed text
    // brings.
    m_chatReminderLabel->setFont(platform::systemFont(14));
    QPointer<QNMT_ScrollViewController> self(this);
    // Starts from the present position, so a banner caught while leaving turns round without a
    // jump. From -20, half the slide gives -20 + 20 * 0.5 = -10.
    const double from = m_bannerTop;
    m_bannerMotion = platform::Animation::animate(
        kBannerSlideSeconds,
        [self, from](double p) {
            if (self)
                self->placeBanner(from + (0 - from) * p);
        },
        [self](bool finished) {
            // A slide that was cancelled reports that it did not finish. It must not plan a hide,
            // because whoever cancelled it has taken over.
            if (!self || !finished)
                return;
            self->placeBanner(0);
            self->m_hideBannerPending = platform::mainQueue().after(kBannerStaySeconds, [self] {
                if (self)
                    self->hideChatReminderView();
            });
        });
}

void QNMT_ScrollViewController::hideChatReminderView()
{
    if (!m_chatReminderView)
        return;
    m_hideBannerPending.cancel();
    m_bannerMotion.cancel();
    QPointer<QNMT_ScrollViewController> self(this);
    // Also starts from where the banner is. At the end of the slide the formula gives
    // -kBannerHeight whatever the start was.
    const double from = m_bannerTop;
    m_bannerMotion = platform::Animation::animate(
        kBannerSlideSeconds,
        [self, from](double p) {
            if (self)
                self->placeBanner(from + (-kBannerHeight - from) * p);
        },
        [self](bool finished) {
            // The banner is hidden only after a completed slide. One that a new
            // showChatReminderView interrupted stays visible.
            if (!self || !finished)
                return;
            self->placeBanner(-kBannerHeight);
            if (self->m_chatReminderView)
                self->m_chatReminderView->hide();
        });
}

// Leaves without a slide. Stopping the timer and the motion first keeps them from moving the
// banner again afterwards.
void QNMT_ScrollViewController::hideChatReminderViewDirect()
{
    m_hideBannerPending.cancel();
    m_bannerMotion.cancel();
    if (!m_chatReminderView)
        return;
    placeBanner(-kBannerHeight);
    m_chatReminderView->hide();
}

void QNMT_ScrollViewController::didClickChatReminderView()
{
    if (m_scrollVCViewDelegate)
        m_scrollVCViewDelegate->didClickChatReminderView();
}

// MARK: - Buttons

void QNMT_ScrollViewController::didClickRunToBottomBtn()
{
    // The section count is checked before section 0 is asked for its rows, and an empty section is
    // not scrolled. The button itself goes when scrollViewDidScroll finds the table near its end.
    if (!m_messageTableView || m_messageTableView->numberOfSections() < 1)
        return;
    const qint64 rows = m_messageTableView->numberOfRowsInSection(0);
    if (rows > 0)
        m_messageTableView->scrollToRowAtIndexPath({0, rows - 1}, platform::TableView::ScrollPosition::Bottom, true);
}

void QNMT_ScrollViewController::didClickImageForecastBtn()
{
    if (m_scrollVCDelegate)
        m_scrollVCDelegate->didClickImageForecastBtn();
}

void QNMT_ScrollViewController::didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item)
{
    if (m_scrollVCDelegate)
        m_scrollVCDelegate->didClickMoreMenuFunctionItem(item);
}

void QNMT_ScrollViewController::hideSendImageForecastBackground()
{
    if (!m_sendImageForecastBackground)
        return;
    m_tipFade.cancel();
    QPointer<platform::Button> tip = m_sendImageForecastBackground;
    // Fades from the present alpha, so a second call during a fade goes on from there. Starting at
    // 0.8, halfway gives 0.4. The button is not hidden at the end, only fully transparent.
    const double from = tip->alpha();
    m_tipFade = platform::Animation::animate(0.3, [tip, from](double p) {
        if (tip)
            tip->setAlpha(from * (1 - p));
    });
}

// MARK: - Voice

void QNMT_ScrollViewController::registerVoice()
{
    // The audio backend loads when the sound first plays.
    m_sentSoundPath = platform::Bundle::main().pathForResource(QStringLiteral("voice_messageSend_done"),
                                                               QStringLiteral("wav"));
}

// Stops a message that is being played before the recorder starts.
void QNMT_ScrollViewController::voicePrepareBegin() { KVAudioPlayer::stopAudio(); }

void QNMT_ScrollViewController::voiceBegin()
{
    didUserTouchScreenForReCountTime();
    m_isRecordingVoice = true;
    // Keeps the screen on during the recording. The flag beside it tells the destructor that this
    // has to be undone.
    m_links.application.setIdleTimerDisabled(true);
    m_keepsScreenAwake = true;
    m_preCreatePending.cancel();
    QPointer<QNMT_ScrollViewController> self(this);
    // The placeholder row appears only after a delay. voiceFinish and voiceCancel stop the pending
    // call, so a recording that ends sooner inserts no row through it.
    m_preCreatePending = platform::mainQueue().after(kPlaceholderDelay, [self] {
        if (self)
            self->preCreateRecordingVoice();
    });
}

void QNMT_ScrollViewController::preCreateRecordingVoice()
{
    // The member keeps this message, which voiceFinish fills in or voiceCancel has removed.
    m_recordingVoiceMsg = KVMessageItem::factoryRecordingAudioMessageWithContactItem(m_chatUser);
    if (m_scrollVCDelegate && m_recordingVoiceMsg)
        m_scrollVCDelegate->insertOneDataMessage(m_recordingVoiceMsg, true);
}

void QNMT_ScrollViewController::voiceFinish(const QString &path, qint32 seconds)
{
    m_links.application.setIdleTimerDisabled(false);
    m_keepsScreenAwake = false;
    m_preCreatePending.cancel();
    m_isRecordingVoice = false;
    // The path is empty when the sound was not found in the bundle, and the message then goes
    // without a sound.
    if (!m_sentSoundPath.isEmpty()) {
        platform::playSoundFile(m_sentSoundPath);
        ++m_sentSoundPlays;
    }
    if (!m_recordingVoiceMsg) {
        // The panel refuses recordings under a second, so the placeholder exists; should one
        // still come without it, it is made now rather than the recording lost.
        m_recordingVoiceMsg = KVMessageItem::factoryRecordingAudioMessageWithContactItem(m_chatUser);
        if (m_scrollVCDelegate && m_recordingVoiceMsg)
            m_scrollVCDelegate->insertOneDataMessage(m_recordingVoiceMsg, true);
    }
    // Turns the placeholder itself into the outgoing message, so the row already in the table is
    // the one that gets sent. It is stored only if that succeeds, and before the delegate hears of
    // it, because didEndRecordingVoice does not store it again.
    if (KVMessageItem::outgoingAudioMessageWithAudioMsg(m_recordingVoiceMsg, m_chatUser, path, seconds))
        m_links.conversation.store->writeOutgoing(m_recordingVoiceMsg, m_chatUser);
    if (m_scrollVCDelegate)
        m_scrollVCDelegate->didEndRecordingVoice(m_recordingVoiceMsg);
    didUserTouchScreenForReCountTime();
}

void QNMT_ScrollViewController::voiceCancel()
{
    m_preCreatePending.cancel();
    m_isRecordingVoice = false;
    // The member still holds its message after a recording has ended, so the status check limits
    // the removal to one still marked as recording.
    if (m_recordingVoiceMsg && m_recordingVoiceMsg->audioStatus == KVAudioMessageStatusRecording && m_scrollVCDelegate)
        m_scrollVCDelegate->didCancelRecordingVoice(m_recordingVoiceMsg);
    // Undoes what voiceBegin did, whether or not a placeholder had been made.
    m_links.application.setIdleTimerDisabled(false);
    m_keepsScreenAwake = false;
    didUserTouchScreenForReCountTime();
}

// MARK: - Read state

void QNMT_ScrollViewController::readMessage(const KVMessageItemPtr &message, const platform::IndexPath &)
{
    // Only received messages in chats of type 1 are marked, and only once.
    if (!message || m_chatType != 1 || message->isMyMsg || message->isRead)
        return;
    // The flag is set first, so a second call for the same message stops at the check above.
    message->isRead = true;
    insertMessageForReadStatus(message);
}

void QNMT_ScrollViewController::insertMessageForReadStatus(const KVMessageItemPtr &message)
{
    m_links.account->markRead(message);
}

void QNMT_ScrollViewController::readChatUserAllMessage()
{
    if (m_chatUser)
        m_links.conversation.store->writeViewed(qint32(m_chatUser->groupId));
}

void QNMT_ScrollViewController::reqForReadChatUserAllMessage(qint64 messageId)
{
    // The contact is read once here; the caller may be on a background queue.
    const KVContactItemPtr user = m_chatUser;
    // The messages up to this point are acknowledged by the contact's group id. Without a contact
    // that is skipped, but the notification below is still posted.
    if (user)
        m_links.conversation.lines->acknowledge(qint32(user->groupId), messageId);
    // Posted on the main queue, since observers may touch views while this method may run
    // elsewhere.
    m_links.center.postOnMain(KVMessageCenterDidMessageReadNotification);
}

// Returns the position of the first match, or -1 if there is none. An empty guid is refused at
// once, as it would match the first message that has none.
qint64 QNMT_ScrollViewController::searchMessageIndexWithGuid(const QString &guid) const
{
    if (guid.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_messageArray.size(); ++i) {
        if (m_messageArray[i] && m_messageArray[i]->guid == guid)
            return i;
    }
    return -1;
}

// Finds the topmost fully visible voice message that was received and not yet read, and moves the
// translate hint to its cell. At most one cell is remembered as carrying it.
void QNMT_ScrollViewController::calcuteCurrentUnReadTopAudioCell()
{
    if (!m_messageTableView)
        return;
    const QList<platform::TableViewCell *> cells = m_messageTableView->visibleCells();
    const bool translating = m_scrollVCViewDelegate && m_scrollVCViewDelegate->isTranslating();
    // With nothing visible, a translation running or a current cell set, the hint is taken off and
    // forgotten.
    if (cells.isEmpty() || translating || m_currentCell) {
        if (m_topAudioCell)
            m_topAudioCell->hideTranslateStatusView();
        m_topAudioCell = nullptr;
        return;
    }
    const QRectF visible = m_messageTableView->visibleContentRect();
    // Visible cells in row order.
    QList<QPair<platform::IndexPath, QNMessageOfVoiceCell *>> candidates;
    for (platform::TableViewCell *cell : cells) {
        auto *voice = qobject_cast<QNMessageOfVoiceCell *>(cell);
        if (!voice)
            continue;
        const KVMessageItemPtr m = voice->message();
        if (!m || m->categoryType() != KVMessageCategoryTypeMessage || m->msgType != KVMessageTypeVoice || m->isMyMsg ||
            m->isRead)
            continue;
        // A cell may have no index path any more, and without one its row can't be measured.
        const auto ip = m_messageTableView->indexPathForCell(cell);
        if (!ip)
            continue;
        const QRectF rect = m_messageTableView->rectForRowAtIndexPath(*ip);
        // The whole row has to be in sight. With 0 to 700 visible, a row from 680 to 740 does not
        // count.
        if (!visible.contains(rect))
            continue;
        candidates.append({*ip, voice});
    }
    if (candidates.isEmpty())
        return;
    // The smallest index path is the row nearest the top.
    std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QNMessageOfVoiceCell *top = candidates.first().second;
    const QString oldGuid = m_topAudioCell && m_topAudioCell->message() ? m_topAudioCell->message()->guid : QString();
    // Compared by message and not by cell, since cells are reused for other rows. The second test
    // covers the case without an earlier cell, where an empty guid would look like a match.
    if (top->message()->guid != oldGuid || !m_topAudioCell) {
        // The old hint goes before the new one shows, so two cells never carry it at once through
        // this method.
        if (m_topAudioCell)
            m_topAudioCell->hideTranslateStatusView();
        top->showTranslateStatusView();
        m_topAudioCell = top;
    }
}
