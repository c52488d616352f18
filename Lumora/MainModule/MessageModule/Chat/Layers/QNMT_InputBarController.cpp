/*
 * Places the chat's input bar, its panels and the tables' bottom insets as the keyboard and the
 * panels come and go. The input view type is the shared state: 0 for nothing, 1 for the keyboard,
 * 2 for emoji, 3 for the more menu and 4 for voice. The input bar's events set the type first and
 * then call layoutOtherMenuViewHiden, which reads it to show one panel and hide the others.
 * Keyboard steps arrive through keyboardMoved while observers are on. Insets are set before a
 * scroll, since the end offset is worked out from them.
 */
#include "QNMT_InputBarController.h"

#include "KVVoiceRecorderView.h"
#include "QNMoreMenuView.h"

#include "QNEmojiMenuView.h"

#include <platform/Application.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TextView.h>

#include <QPointer>

#include <cmath>

namespace {
// One value for every chat screen of the process (main thread).
double g_rememberedKeyboardHeight = 0;
} // namespace

// Posted when the status bar's frame changes (a call banner, a rotation); the chat places its
// input bar again.
inline const QString ApplicationDidChangeStatusBarFrameNotification =
    QStringLiteral("UIApplicationDidChangeStatusBarFrameNotification");

QNMT_InputBarController::QNMT_InputBarController(const KVChatLinks &links, QObject *parent)
    : QNMT_ScrollViewController(links, parent)
{
}

QNMT_InputBarController::~QNMT_InputBarController()
{
    // Gives back the status bar observer and the keyboard tracking, if they are on; the
    // application observers have their own list, emptied further down.
    removeObservers();
    m_switchAnimation.cancel();
    m_photoTipRequest.cancel();
    // The text view goes with the view, after this layer: it tells this layer nothing more.
    disconnect(m_textSizeConnection);
    for (platform::ObserverToken token : std::as_const(m_appObservers))
        links().center.removeObserver(token);
    // viewDidLoad made this object its own scroll layer's delegate. The base part is destroyed
    // after this one, so the pointer is cleared while both still exist.
    setMt_ScrollVCDelegate(nullptr);
    // Asks for the panel only if it was made, so that tearing down does not create one.
    if (QNEmojiMenuView *emoji = emojiMenuViewIfMade())
        emoji->setDelegate(nullptr);
}

double QNMT_InputBarController::rememberedKeyboardHeight() { return g_rememberedKeyboardHeight; }

void QNMT_InputBarController::emojiMenuViewDidMake(QNEmojiMenuView *panel)
{
    QNMT_ScrollViewController::emojiMenuViewDidMake(panel);
    panel->setDelegate(this);
    // An empty optional means nobody has chosen yet, and the panel keeps its own starting state.
    if (m_emojiDeleteButtonShown)
        panel->configEmojiDeleteBtnShow(*m_emojiDeleteButtonShown);
}

// setTableViewInsetsTopValue reaches the side table only if it exists at that moment, so a table
// made later has to copy the current inset here.
void QNMT_InputBarController::chatlistTableViewDidMake(platform::TableView *side)
{
    QNMT_ScrollViewController::chatlistTableViewDidMake(side);
    // The same bottom inset as the message table.
    if (messageTableView())
        side->setContentInset(messageTableView()->contentInset());
}

void QNMT_InputBarController::setEmojiDeleteButtonShown(bool shown)
{
    // Kept for a panel made later, which starts as a panel made at once would stand now.
    m_emojiDeleteButtonShown = shown;
    if (QNEmojiMenuView *panel = emojiMenuViewIfMade())
        panel->configEmojiDeleteBtnShow(shown);
}

// MARK: - Lifecycle

void QNMT_InputBarController::viewDidLoad()
{
    QNMT_ScrollViewController::viewDidLoad();
    m_isFirstInit = true;
    // Starting as "in background" lets the first didEnterForeground, called from viewWillAppear,
    // pass its guard and add the observers.
    m_isDidEnterBackgroundOrDisappear = true;
    setMt_ScrollVCDelegate(this);
    messageInputView()->setDelegate(this);
    view()->updateGeometry();
    layoutViews();
    // Drops the height left by an earlier chat screen. It comes before the next call, which would
    // use that height if the type were 1.
    g_rememberedKeyboardHeight = 0;
    configToolbarBottomLayoutGuide();

    // The text view's content height, however it changes: typed keys, faces from the panel, a
    // break from the edit menu, a draft put back, the input emptied after sending.
    if (platform::TextView *textView = messageInputView()->inputTextView()) {
        m_textSizeConnection = connect(textView, &platform::TextView::contentSizeDidChange, this,
                                       [this](const QSizeF &oldSize, const QSizeF &newSize) {
                                           inputTextViewContentSizeChanged(oldSize.height(), newSize.height());
                                       });
    }
    // Opens the screen on the voice panel without the switch animation. The first call lays out
    // before the panel is marked as shown, so a second layout follows to bring the panel into
    // place.
    if (m_isShowVoiceDefalut) {
        setToolbarBottomLayoutGuideConstant(kPanelHeight, false);
        setTextViewInputViewType(4);
        setPanelShown(voiceRecordView(), true);
        layoutViews();
    }
}

void QNMT_InputBarController::viewWillAppear(bool animated)
{
    QNMT_ScrollViewController::viewWillAppear(animated);
    didEnterForeground();
    if (m_isFirstInit) {
        m_isFirstInit = false;
        firstScrollToBottomAnimated(false);
        // The starting height that keepTableEndOnResize compares later heights with.
        m_tableHeight = messageTableView() ? messageTableView()->height() : 0;
    }
}

// A pushed screen gets its size, and then the reach of the bars, after it was told it will
// appear, so the first scroll is made with an earlier table height. A table that showed its end
// keeps showing it when its height changes; else the newest rows would stand above an empty
// stretch or under the input bar.
void QNMT_InputBarController::keepTableEndOnResize()
{
    platform::TableView *table = messageTableView();
    if (!table || table->height() == m_tableHeight)
        return;
    const double before = m_tableHeight;
    m_tableHeight = table->height();
    // A height of 0 means there was no earlier end to keep; the new height is only recorded.
    if (before <= 0)
        return;
    // The offset at which the old height showed the end. With content 1000, bottom inset 90 and an
    // old height of 600 it is 490. A table standing at 490 that shrinks to 500 is then scrolled to
    // 1000 - 500 + 90 = 590. The half point below absorbs rounding.
    const double endBefore = table->contentSize().height() + table->contentInset().bottom - before;
    if (table->contentOffset().y() >= endBefore - 0.5)
        firstScrollToBottomAnimated(false);
}

void QNMT_InputBarController::viewDidLayoutSubviews()
{
    // The rows are laid out once, where the kept end puts them, not first at the old offset.
    withTableLayoutHeld([this] {
        QNMT_ScrollViewController::viewDidLayoutSubviews();
        keepTableEndOnResize();
    });
}

void QNMT_InputBarController::viewSafeAreaInsetsDidChange()
{
    // The bar and panel frames are measured from above the home-indicator strip, so they are laid
    // out anew before the table's height is compared.
    withTableLayoutHeld([this] {
        QNMT_ScrollViewController::viewSafeAreaInsetsDidChange();
        layoutViews();
        keepTableEndOnResize();
    });
}

void QNMT_InputBarController::withTableLayoutHeld(const std::function<void()> &changes)
{
    if (platform::TableView *table = messageTableView())
        table->performWithoutIntermediateLayout(changes);
    else
        changes();
}

void QNMT_InputBarController::viewDidAppear(bool animated)
{
    QNMT_ScrollViewController::viewDidAppear(animated);
    if (m_isBecomeFirstResponder) {
        // The request is served once; coming back to the screen does not repeat it unless the flag
        // is set again.
        m_isBecomeFirstResponder = false;
        if (messageInputView() && messageInputView()->inputTextView())
            messageInputView()->inputTextView()->becomeFirstResponder();
    }
}

void QNMT_InputBarController::viewWillDisappear(bool animated)
{
    QNMT_ScrollViewController::viewWillDisappear(animated);
    didEnterBackGround();
}

// Reached both when the screen disappears and when the application resigns active; a second call
// is harmless because removeObservers checks its flag. With the keyboard tracking gone, a keyboard
// closing from now on does not reset type 1 to 0, and that is how didEnterForeground knows to
// bring the keyboard back.
void QNMT_InputBarController::didEnterBackGround()
{
    m_isDidEnterBackgroundOrDisappear = true;
    removeObservers();
}

void QNMT_InputBarController::didReceiveEnterBackGroundNoti() { didEnterBackGround(); }

// Several events lead here for one return (the view appearing, the application entering the
// foreground, then becoming active). The flag lets the first do the work and turns the rest away.
void QNMT_InputBarController::didEnterForeground()
{
    if (!m_isDidEnterBackgroundOrDisappear)
        return;
    m_isDidEnterBackgroundOrDisappear = false;
    // keyboardMoved ignores keyboard steps until this is set again, for instance when editing
    // begins or a panel is switched.
    m_isUserOperateWithKeyboard = false;
    // Comes before the text view is made first responder, so that the tracking is in place when
    // the keyboard opens.
    addObservers();
    if (textViewInputViewType() == 1) {
        if (messageInputView() && messageInputView()->inputTextView())
            messageInputView()->inputTextView()->becomeFirstResponder();
        // The remembered height already leaves out the home-indicator inset.
        if (inputViewBottomLayoutConstraint() != g_rememberedKeyboardHeight) {
            setToolbarBottomLayoutGuideConstant(g_rememberedKeyboardHeight, false);
            scrollThroughDelegate(false);
        }
    }
}

// These registrations last until the destructor, unlike those of addObservers: the foreground
// notices must still arrive while the others are removed. There is no check for a repeat, so each
// call adds three more.
void QNMT_InputBarController::addForeBackgroundChangeNoti()
{
    auto &center = links().center;
    // The callbacks hold a guarded pointer and do nothing once the controller is gone.
    QPointer<QNMT_InputBarController> self(this);
    m_appObservers << center.addObserver(
        platform::ApplicationWillResignActiveNotification,
        [self](const platform::Notification &) {
            if (self)
                self->didReceiveEnterBackGroundNoti();
        },
        this);
    for (const QString &name : {platform::ApplicationWillEnterForegroundNotification,
                                platform::ApplicationDidBecomeActiveNotification}) {
        m_appObservers << center.addObserver(
            name,
            [self](const platform::Notification &) {
                if (self)
                    self->didEnterForeground();
            },
            this);
    }
}

void QNMT_InputBarController::addObservers()
{
    // A second registration would overwrite the two tokens, and the first pair could no longer be
    // removed.
    if (m_isObserving)
        return;
    QPointer<QNMT_InputBarController> self(this);
    m_statusBarObserver = links().center.addObserver(
        ApplicationDidChangeStatusBarFrameNotification,
        [self](const platform::Notification &n) {
            if (self)
                self->handleDidChangeStatusBarFrameNotification(n);
        },
        this);
    m_keyboardTracking = links().keyboard.addTracking(
        view(), [self](const QRectF &frame, bool opening, bool closing) {
            if (self)
                self->keyboardMoved(frame, opening, closing);
        });
    m_isObserving = true;
}

void QNMT_InputBarController::removeObservers()
{
    if (!m_isObserving)
        return;
    links().center.removeObserver(m_statusBarObserver);
    links().keyboard.removeTracking(m_keyboardTracking);
    m_statusBarObserver = 0;
    m_keyboardTracking = 0;
    m_isObserving = false;
}

void QNMT_InputBarController::handleDidChangeStatusBarFrameNotification(const platform::Notification &)
{
    configToolbarBottomLayoutGuide();
}

void QNMT_InputBarController::keyboardMoved(const QRectF &frameInView, bool opening, bool closing)
{
    if (!m_isUserOperateWithKeyboard)
        return;
    double height;
    if (opening) {
        // The inset is taken off because inputBarFrame subtracts it again: a keyboard 336 high
        // over a 34 strip gives 302.
        height = frameInView.height() - chatHomeIndicatorInset();
    } else if (closing) {
        // A keyboard that goes away under a panel (its later steps included) leaves the bar
        // on the panel, where the panel switch put it.
        const quint64 type = textViewInputViewType();
        if (type == 2 || type == 3 || type == 4)
            return;
        // The keyboard was closed with no panel taking its place, so the bar goes back to the
        // bottom.
        if (type == 1)
            setTextViewInputViewType(0);
        height = 0;
    } else {
        return;
    }
    // The maximum keeps the full height: the lower steps of an opening keyboard and the 0 of a
    // closing one do not reduce it.
    g_rememberedKeyboardHeight = std::max(g_rememberedKeyboardHeight, height);
    setToolbarBottomLayoutGuideConstant(height, false);
    // The flag is set by the first panel or keyboard switch. Before that this layer scrolls the
    // table itself; afterwards the layer above is asked.
    if (m_isShouldScrollWithDelegateMethod)
        scrollThroughDelegate(false);
    else
        firstScrollToBottomAnimated(false);
}

void QNMT_InputBarController::scrollThroughDelegate(bool animated)
{
    if (m_inputBarDelegate)
        m_inputBarDelegate->scrollToBottomAnimated(animated);
}

// MARK: - Placing the input bar

QRectF QNMT_InputBarController::inputBarFrame() const
{
    const QWidget *root = viewIfLoaded();
    if (!root)
        return {};
    // With a view 800 high, a strip of 34 and a constant of 240, the bar's bottom is at 526; a bar
    // 60 high then starts at 466. In full-screen input the bottom stays at 526 and the top moves
    // up to the status bar, so the height is what lies between, never below 0.
    const double bottom = root->height() - chatHomeIndicatorInset() - inputViewBottomLayoutConstraint();
    if (m_fullScreenTopAtStatusBar) {
        const double top = statusBarHeight();
        return QRectF(0, top, root->width(), std::max(0.0, bottom - top));
    }
    const double h = std::max(inputBarLeastHeight(), inputTextViewConstraintHeight());
    return QRectF(0, bottom - h, root->width(), h);
}

QRectF QNMT_InputBarController::panelFrame(QWidget *panel) const
{
    const QWidget *root = viewIfLoaded();
    if (!root)
        return {};
    // A panel with no entry counts as hidden. A shown panel's top is exactly the bar's bottom when
    // the constant is kPanelHeight, so the two meet without a gap.
    if (m_panelShown.value(panel, false))
        return QRectF(0, root->height() - chatHomeIndicatorInset() - kPanelHeight, root->width(), kPanelHeight);
    return QRectF(0, root->height(), root->width(), kPanelHeight);
}

// Records the state and sets the opacity but moves nothing: panelFrame reads the record, so a
// layoutViews call has to follow.
void QNMT_InputBarController::setPanelShown(QWidget *panel, bool shown)
{
    if (!panel)
        return;
    m_panelShown[panel] = shown;
    if (auto *v = qobject_cast<platform::View *>(panel))
        v->setAlpha(shown ? 1 : 0);
}

void QNMT_InputBarController::setToolbarBottomLayoutGuideConstant(double constant, bool forceLayout)
{
    // forceLayout is for callers that changed the bar's height while the constant stayed the same;
    // without it the new height would not be laid out.
    if (constant != inputViewBottomLayoutConstraint() || forceLayout) {
        setInputViewBottomLayoutConstraintValue(constant);
        layoutViews();
    }
    // Done even when nothing was laid out. The home-indicator inset is not part of this sum,
    // because the callee adds it: a bar of 60 on a constant of 302 passes 362, and a strip of 34
    // makes the inset 396.
    setTableViewInsetsTopValue(0, inputBarFrame().height() + constant);
}

// Works the constant out from the type alone, for moments without a keyboard step to measure. For
// type 1 it is the remembered height, which is 0 after a view load until keyboardMoved reports an
// opening.
void QNMT_InputBarController::configToolbarBottomLayoutGuide()
{
    const quint64 type = textViewInputViewType();
    double constant = 0;
    if (type == 2 || type == 3 || type == 4)
        constant = kPanelHeight;
    else if (type == 1)
        constant = g_rememberedKeyboardHeight;
    setToolbarBottomLayoutGuideConstant(constant, false);
}

// The top value is ignored; the tables get a top inset of 0.
void QNMT_InputBarController::setTableViewInsetsTopValue(double, double bottom)
{
    const double inset = chatHomeIndicatorInset();
    if (platform::Button *sliding = mSlidingBtn(); sliding && tableViewContainer()) {
        const QRectF f = tableViewContainer()->contentGeometry(sliding);
        // Centres the button in the height left free. With a screen of 844, a status bar of 47, a
        // strip of 34 and a bottom of 363, the centre is at (844 - 47 - 34 - 363) / 2 = 200, and a
        // button 40 high starts at 180.
        const double centreY = (platform::Device::current().screen().size.height() - statusBarHeight() - inset - bottom) * 0.5;
        tableViewContainer()->setContentGeometry(sliding, QRectF(f.x(), centreY - f.height() / 2, f.width(), f.height()));
    }
    // The tables run under the input bar; their last rows stay clear of it and of the
    // home-indicator strip below it.
    const platform::EdgeInsets insets{0, 0, bottom + inset, 0};
    if (messageTableView())
        messageTableView()->setContentInset(insets);
    if (platform::TableView *side = chatlistTableViewIfMade())
        side->setContentInset(insets);
}

void QNMT_InputBarController::firstScrollToBottomAnimated(bool animated)
{
    platform::TableView *table = messageTableView();
    if (!table || table->numberOfSections() == 0)
        return;
    const double contentHeight = table->contentSize().height();
    const double margin = kFirstScrollMargin + statusBarHeight();
    // Short content stays at the top. With a table 600 high and a margin of 100, content of 450 is
    // left alone, while 520 is scrolled: an inset of 90 gives 520 - 600 + 90 = 10. The lower bound
    // of 0 keeps content that only just passes the test from being pushed down.
    if (contentHeight + margin > table->height()) {
        // The largest offset: the content's end just above the input bar.
        const double y = contentHeight - table->height() + table->contentInset().bottom;
        table->setContentOffset(QPointF(0, std::max(0.0, y)), animated);
    }
}

void QNMT_InputBarController::refreshInputMenuViewStatus()
{
    QNMessageInputView *input = messageInputView();
    if (!input)
        return;
    // Read on both sides of the configuration call, which may show or hide the top row; the bar's
    // height changes only if the answer does.
    const bool before = input->topMenuDisplay();
    input->configInputTopMenuList({});
    if (QNMoreMenuView *more = moreMenuViewIfMade())
        more->update();
    const bool after = input->topMenuDisplay();
    if (before == after)
        return;
    setInputTextViewConstraintHeight(inputTextViewConstraintHeight() + (after ? kTopMenuRowHeight : -kTopMenuRowHeight));
    // Forced, since only the bar's height changed and the constant is the same.
    setToolbarBottomLayoutGuideConstant(inputViewBottomLayoutConstraint(), true);
    // A row that appears covers the end of the messages, so the table follows, but not if the user
    // has dragged it.
    if (!isUserDidDragged() && after)
        scrollThroughDelegate(false);
}

void QNMT_InputBarController::inputTextViewContentSizeChanged(double oldHeight, double newHeight)
{
    const double delta = newHeight - oldHeight;
    // Small changes are dropped, not added up: each signal is judged by its own old and new
    // height.
    if (std::abs(delta) <= kGrowthThreshold)
        return;
    const bool topMenu = messageInputView() && messageInputView()->topMenuDisplay();
    const double least = topMenu ? kLeastHeightWithTopMenu : kInputBarLeastHeight;
    // The bar grows or shrinks by the same amount as the text, down to the least height. With the
    // top row shown, a bar of 100 losing 20 would be 80 and is held at 93.
    double height = inputTextViewConstraintHeight() + delta;
    if (height < least)
        height = least;
    setInputTextViewConstraintHeight(height);
    setToolbarBottomLayoutGuideConstant(inputViewBottomLayoutConstraint(), true);
    scrollThroughDelegate(false);
}

// The chat user's groupId narrowed to 32 bits, or 0 when there is no chat user.
qint32 QNMT_InputBarController::currentUserID() const { return chatUser() ? qint32(chatUser()->groupId) : 0; }

bool QNMT_InputBarController::isVoiceRead(const KVMessageItemPtr &message) const { return message && message->isRead; }

// MARK: - Panel switching

void QNMT_InputBarController::resetInputView()
{
    // With nothing open there is nothing to close, and the animation and scroll are spared. The
    // type is not cleared here: layoutOtherMenuViewHiden still needs it to find the panel to hide.
    if (textViewInputViewType() == 0)
        return;
    if (messageInputView())
        messageInputView()->resetAllButtonSelectStates();
    layoutOtherMenuViewHiden(true);
}

void QNMT_InputBarController::panelStep(QWidget *panel, bool hide)
{
    if (!panel)
        return;
    setPanelShown(panel, !hide);
    layoutViews();
}

void QNMT_InputBarController::morePanelStep(QWidget *panel, bool hide)
{
    panelStep(panel, hide);
    // The recent-photo tip follows the more panel, made or not.
    if (sendImageForecastBackground())
        readPhotoFromSystemPhotoGroupWithHidden(hide);
}

// Moves the bar without touching the tables' insets; layoutOtherMenuViewHiden brings those up to
// date afterwards through configToolbarBottomLayoutGuide.
void QNMT_InputBarController::inputStep(bool hide)
{
    // The bar stands on the panel (or on the bottom): the same place as the constant gives it.
    setInputViewBottomLayoutConstraintValue(hide ? 0 : kPanelHeight);
    layoutViews();
}

// With false, shows what the current type names, so callers set the type first. With true, hides
// the panel of the current type, lowers the bar and only then sets the type to 0.
void QNMT_InputBarController::layoutOtherMenuViewHiden(bool hidden)
{
    didUserTouchScreenForReCountTime();
    m_isUserOperateWithKeyboard = true;
    m_isShouldScrollWithDelegateMethod = true;

    // A panel is made when it is first shown; one never made has nothing to hide.
    const quint64 showing = hidden ? 0 : textViewInputViewType();
    QWidget *emoji = showing == 2 ? emojiPanelWidget() : emojiPanelWidgetIfMade();
    QWidget *more = showing == 3 ? moreMenuView() : moreMenuViewIfMade();
    QWidget *voice = showing == 4 ? voiceRecordView() : voiceRecordViewIfMade();
    platform::TextView *textView = messageInputView() ? messageInputView()->inputTextView() : nullptr;

    // One 0.3 s animation; the frames are set at once and the clock ends it.
    m_switchAnimation.cancel();
    m_switchAnimation = platform::Animation::perform(kSwitchAnimationSeconds, [&] {
        if (hidden) {
            switch (textViewInputViewType()) {
            case 2: panelStep(emoji, true); break;
            case 3: morePanelStep(more, true); break;
            case 4: panelStep(voice, true); break;
            default: break;
            }
            inputStep(true);
            if (textView)
                textView->resignFirstResponder();
            setTextViewInputViewType(0);
        } else {
            const quint64 type = textViewInputViewType();
            // The panels to hide are handled before the one to show, and a hidden panel that was
            // never made arrives as null and is skipped by panelStep.
            if (type == 1) {
                panelStep(emoji, true);
                morePanelStep(more, true);
                panelStep(voice, true);
            } else if (type == 2) {
                morePanelStep(more, true);
                panelStep(voice, true);
                panelStep(emoji, false);
            } else if (type == 3) {
                panelStep(emoji, true);
                panelStep(voice, true);
                morePanelStep(more, false);
            } else if (type == 4) {
                panelStep(emoji, true);
                morePanelStep(more, true);
                panelStep(voice, false);
            }
            if (type == 1) {
                // When editing has just begun the text view already is first responder and must
                // not be asked again. When a panel button was turned off it is not, and this call
                // raises the keyboard.
                if (textView && !textView->isFirstResponder())
                    textView->becomeFirstResponder();
            } else {
                // For type 1 the bar is not moved here, as keyboardMoved does that. For a panel
                // the type is already 2, 3 or 4 when the keyboard is dismissed, which makes
                // keyboardMoved leave the bar on the panel.
                inputStep(false);
                if (textView)
                    textView->resignFirstResponder();
            }
        }
    });
    // Skipped for the keyboard, whose own steps set the constant; the remembered height would move
    // the bar ahead of them.
    if (textViewInputViewType() != 1)
        configToolbarBottomLayoutGuide();
    scrollThroughDelegate(false);
}

// MARK: - Input bar delegate (layout)

void QNMT_InputBarController::inputTextViewWillBeginEditing(platform::TextView *)
{
    if (m_inputBarDelegate)
        m_inputBarDelegate->chatCtlShouldReconfigMenuItems();
    // Both values are set before the keyboard moves: without the flag keyboardMoved would ignore
    // its steps, and inputTextViewDidBeginEditing relies on the type being 1.
    m_isUserOperateWithKeyboard = true;
    setTextViewInputViewType(1);
}

void QNMT_InputBarController::inputTextViewDidBeginEditing(platform::TextView *) { layoutOtherMenuViewHiden(false); }

void QNMT_InputBarController::didSendVoiceAction(bool on)
{
    // Turning the button off returns to the keyboard, not to a bare input bar; the more and emoji
    // buttons below do the same.
    setTextViewInputViewType(on ? 4 : 1);
    voiceRecordView()->show();
    layoutOtherMenuViewHiden(false);
}

void QNMT_InputBarController::didSelectedMultipleMediaAction(bool on)
{
    setTextViewInputViewType(on ? 3 : 1);
    layoutOtherMenuViewHiden(false);
}

void QNMT_InputBarController::didSendFaceAction(bool on)
{
    setTextViewInputViewType(on ? 2 : 1);
    layoutOtherMenuViewHiden(false);
}

void QNMT_InputBarController::inputTextViewDidFullScreenInputChanged(bool fullScreen)
{
    m_isFullScreenInputState = fullScreen;
    platform::NavigationController *nav = navigationController();
    if (fullScreen) {
        setInteractivePopDisabled(true);
        setPrefersNavigationBarHidden(true);
        if (nav)
            nav->setNavigationBarHidden(true, true);
        // Makes inputBarFrame stretch the bar up to the status bar, so it is set before the layout
        // below.
        m_fullScreenTopAtStatusBar = true;
        fullScreenStatusView()->show();
        layoutViews();
    } else {
        setInteractivePopDisabled(false);
        setPrefersNavigationBarHidden(false);
        if (nav)
            nav->setNavigationBarHidden(false, true);
        // Cleared before the layout and the inset sum below; otherwise inputBarFrame would still
        // give the full-screen height and the tables would get far too large an inset.
        m_fullScreenTopAtStatusBar = false;
        layoutViews();
        fullScreenStatusView()->hide();
        QPointer<QNMT_InputBarController> self(this);
        platform::Animation::perform(kSwitchAnimationSeconds, [self] {
            if (!self)
                return;
            // The same sum as in setToolbarBottomLayoutGuideConstant, now with the bar's ordinary
            // height. The scroll comes after it, so that the end is measured with the new inset.
            self->setTableViewInsetsTopValue(0, self->inputViewBottomLayoutConstraint() + self->inputBarFrame().height());
            self->scrollThroughDelegate(false);
        });
    }
}

void QNMT_InputBarController::didContentConstantlyChange(platform::TextView *textView)
{
    // This layer does nothing with the change itself; without a delegate it is dropped.
    if (m_inputBarDelegate)
        m_inputBarDelegate->inputBarContentConstantlyChange(textView);
}

void QNMT_InputBarController::didRecentEmotionViewShow(bool show)
{
    if (m_inputBarDelegate)
        m_inputBarDelegate->inputBarClickResentEmojiShow(show);
}
