/*
 * Binds a message to a table row, draws the parts that chat rows share around the bubble and
 * passes touches on to the gesture delegate. configChateMessageCell stores the message, chat type
 * and editing flag first, because the picture, avatar and send-state helpers read those fields,
 * and then asks for a layout. layoutSubviews works outwards from the avatar's frame to the
 * bubble's and then to the side parts, before the subclass places its contents. Side parts made on
 * demand go through the same frame code, so they stand in place before the next layout pass.
 */
#include "QNBaseMessageCell.h"

#include "KVAccountManager.h"
#include "KVChatCache.h"
#include "KVContactItem.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "QNMessageCellSupport.h"
#include "QNNameUtility.h"
#include "QNSendMessageManager.h"

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QHash>

using qnmessagecell::imageNamed;

namespace {
QColor grey170() { return QColor(170, 170, 170); }

// A bubble picture, stretching between its corners and the tail; made once per name, so that
// binding a row copies no pixels.
QImage bubblePicture(const QString &name, bool own)
{
    // The cache key is the name alone, so the caps of the first request for a name stay for the
    // life of the process. A name must therefore always come with the same value of own, as it
    // does for the names chosen in configMessageBackgroundImageView. The table has no lock and
    // relies on the main thread. The returned QImage shares its pixels with the cached one.
    static QHash<QString, QImage> made;
    auto it = made.find(name);
    if (it == made.end()) {
        // The caps 12 and 20 trade places between own and received bubbles, since the two kinds
        // are mirror images with the avatar on opposite sides.
        const platform::EdgeInsets caps = own ? platform::EdgeInsets{22, 12, 12, 20} : platform::EdgeInsets{22, 20, 12, 12};
        it = made.insert(name, platform::resizableImageWithCapInsets(imageNamed(name), caps));
    }
    return *it;
}
} // namespace

QNBaseMessageCell::QNBaseMessageCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::transparent);
    setSelectionStyle(SelectionStyle::None);
    // The huge inset pushes the separator line out of the row, so no line shows between messages.
    setSeparatorInset(platform::EdgeInsets{0, 0, 0, 100000});

    // The avatar is made before the bubble, so the bubble lies above it. AspectFill lets a picture
    // that is not square run past its frame; clipping cuts that off and gives the rounded corners.
    m_avatorView = new platform::ImageView(contentView());
    m_avatorView->setContentMode(platform::ContentMode::AspectFill);
    m_avatorView->setCornerRadius(6);
    m_avatorView->setClipsToBounds(true);

    m_messageBackgroudView = new platform::ImageView(contentView());
    m_messageBackgroudView->setBackgroundColor(Qt::transparent);

    // Both steps use the avatar view, and addGesture the bubble view too, so they come after the
    // two are made.
    addLayout();
    addGesture();
}

QNBaseMessageCell::~QNBaseMessageCell() = default;

// Two calls are needed to put the part directly above the bubble without moving the bubble past
// other views. From bottom to top, bubble, X, part first becomes part, bubble, X and then bubble,
// part, X. The second call alone would give X, bubble, part, with the bubble covering X. The part
// must be a sibling of the bubble, that is, a child of contentView().
void QNBaseMessageCell::addAboveBubble(QWidget *part)
{
    part->stackUnder(m_messageBackgroudView);
    m_messageBackgroudView->stackUnder(part);
    placeLatePart();
}

platform::Label *QNBaseMessageCell::makeSideLabel(double fontSize, platform::TextAlignment alignment, const QColor &color)
{
    auto *label = new platform::Label(contentView());
    label->setFont(platform::systemFont(fontSize));
    label->setTextAlignment(alignment);
    label->setTextColor(color);
    label->hide();
    return label;
}

// This reaches the virtual bubbleWidth() through bubbleFrame(). When a part is first made inside
// configChateMessageCell, that happens before the subclass has bound its own contents, so an
// override must cope with the new message while the subclass's own fields still belong to the
// previous one.
void QNBaseMessageCell::placeLatePart()
{
    // Where the last layout would have put it.
    placeSideParts();
}

platform::Label *QNBaseMessageCell::nameLabel()
{
    if (!m_nameLabel) {
        m_nameLabel = makeSideLabel(13, platform::TextAlignment::Left, grey170());
        m_nameLabel->stackUnder(m_messageBackgroudView);
        placeLatePart();
    }
    return m_nameLabel;
}

platform::Button *QNBaseMessageCell::messageResendBtn()
{
    if (!m_messageResendBtn) {
        m_messageResendBtn = new platform::Button(platform::Button::Type::Custom, contentView());
        // The pictures are given in this order on purpose: the pressed button looks lighter.
        m_messageResendBtn->setImage(imageNamed(QStringLiteral("icon_chat_message_resent_high")));
        m_messageResendBtn->setImage(imageNamed(QStringLiteral("icon_chat_message_resent_normal")),
                                     platform::ControlState::Highlighted);
        m_messageResendBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { didClickResendBtn(); });
        m_messageResendBtn->hide();
        addAboveBubble(m_messageResendBtn);
    }
    return m_messageResendBtn;
}

platform::ActivityIndicatorView *QNBaseMessageCell::activityIndicatorView()
{
    if (!m_activityIndicatorView) {
        m_activityIndicatorView = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Medium, contentView());
        m_activityIndicatorView->setColor(Qt::gray);
        m_activityIndicatorView->hide();
        addAboveBubble(m_activityIndicatorView);
    }
    return m_activityIndicatorView;
}

// Nothing in the base class shows this label or msgReadTimeLabel(), and configBaseMessageSendState
// hides both on every bind. Code that wants them visible has to show them after the base bind.
platform::Label *QNBaseMessageCell::msgSendStateView()
{
    if (!m_msgSendStateView) {
        m_msgSendStateView = makeSideLabel(12, platform::TextAlignment::Left, grey170());
        addAboveBubble(m_msgSendStateView);
    }
    return m_msgSendStateView;
}

platform::Label *QNBaseMessageCell::msgReadTimeLabel()
{
    if (!m_msgReadTimeLabel) {
        m_msgReadTimeLabel = makeSideLabel(11, platform::TextAlignment::Right, QColor(182, 181, 188));
        addAboveBubble(m_msgReadTimeLabel);
    }
    return m_msgReadTimeLabel;
}

platform::ImageView *QNBaseMessageCell::checkBoxImageView()
{
    if (!m_checkBoxImageView) {
        // Out of sight to the left until multi-select slides it in.
        m_checkBoxImageView = new platform::ImageView(contentView());
        m_checkBoxImageView->show();
        addAboveBubble(m_checkBoxImageView);
    }
    return m_checkBoxImageView;
}

// A new child widget starts on top of its siblings, so no restacking is done here. Its frame comes
// from the layout pass requested below rather than at once.
platform::Button *QNBaseMessageCell::messageCancelBtn()
{
    if (!m_messageCancelBtn) {
        m_messageCancelBtn = new platform::Button(platform::Button::Type::Custom, contentView());
        m_messageCancelBtn->setImage(imageNamed(QStringLiteral("icon_message_cell_cancel")));
        m_messageCancelBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { didClickCancelBtn(); });
        m_messageCancelBtn->hide();
        setNeedsLayout();
    }
    return m_messageCancelBtn;
}

void QNBaseMessageCell::addLayout()
{
    // Placeholders until a message is bound; layoutSubviews places everything from then on.
    m_avatorView->setFrame(QRectF(0, kAvatarInset, kAvatarSize, kAvatarSize));
}

void QNBaseMessageCell::addGesture()
{
    m_avatorView->setUserInteractionEnabled(true);
    m_messageBackgroudView->setUserInteractionEnabled(true);

    platform::addGestureRecognizer(m_avatorView, new platform::TapGestureRecognizer(
                                                     [this](platform::GestureRecognizer *) { didTapAvator(); }));
    platform::addGestureRecognizer(m_avatorView, new platform::LongPressGestureRecognizer(
                                                     [this](platform::GestureRecognizer *g) { didAvatorLongGes(g); }));

    // The two taps are kept as members because shouldRecognizeSimultaneouslyWithGestureRecognizer
    // tells them from other recognizers by pointer. Both need the cell as delegate for that
    // question to reach it.
    m_contentTap = new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) { contentTapGes(); });
    m_contentTap->setCancelsTouchesInView(false);
    m_contentTap->setDelegate(this);
    platform::addGestureRecognizer(m_messageBackgroudView, m_contentTap);
    m_contentDoubleTap = new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) { contentDoubleTap(); }, 2);
    m_contentDoubleTap->setDelegate(this);
    platform::addGestureRecognizer(m_messageBackgroudView, m_contentDoubleTap);
    platform::addGestureRecognizer(m_messageBackgroudView, new platform::LongPressGestureRecognizer(
                                                               [this](platform::GestureRecognizer *g) { contentLongGes(g); }));
}

bool QNBaseMessageCell::shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer *gesture,
                                                                           platform::GestureRecognizer *other)
{
    // Both recognizers must be content taps. A tap paired with the long press gets false, so this
    // method does not let a press that opens a menu also count as a tap.
    const auto isTap = [this](platform::GestureRecognizer *g) { return g == m_contentTap || g == m_contentDoubleTap; };
    return isTap(gesture) && isTap(other);
}

// Own messages in a group chat show the name label but never set its text, so without the emptying
// here a reused row could show the name of an earlier sender. The message itself stays bound until
// the next configChateMessageCell.
void QNBaseMessageCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_avatorView->setImage(QImage());
    if (m_nameLabel)
        m_nameLabel->setText(QString());
}

void QNBaseMessageCell::configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                               qint64 chatType, bool isEditing)
{
    m_chatType = chatType;
    m_message = message;
    m_isEditing = isEditing;
    m_isMyMessage = message && message->isMyMsg;
    m_msgIndexPath = msgIndexPath;

    // The helpers from here on take no arguments and read the fields set above, so those
    // assignments must stay first. A null message counts as received, and the picture and avatar
    // helpers then leave their views as they are.
    configMessageBackgroundImageView();
    configChatMessageCellAvator();
    if (chatType == 2)
        nameLabel()->show();
    else if (m_nameLabel)
        m_nameLabel->hide();

    // The check box is asked for only while editing, so rows that never enter multi-select do not
    // make one. On leaving multi-select it keeps its last picture and the next layout moves it out
    // of sight.
    if (isEditing)
        configEditSelectViewState(message && message->isSelectedWhenEditing);
    configBaseMessageSendState();
    // The row takes touches exactly when not editing. Setting it walks every view of the row,
    // so it is set when it changes, and always while editing (for views made since), after the
    // parts this message shows are made.
    if (isEditing || !contentView()->isUserInteractionEnabled())
        contentView()->setUserInteractionEnabled(!isEditing);
    // The side, the editing indent and the bubble's width can all differ from the previous
    // message, even when the row keeps its size.
    setNeedsLayout();
}

void QNBaseMessageCell::setProgress(double progress, bool animated)
{
    Q_UNUSED(progress);
    Q_UNUSED(animated);
}

void QNBaseMessageCell::configMessageBackgroundImageView()
{
    if (!m_message)
        return;
    QString normal;
    QString high;
    switch (m_message->msgType) {
    case KVMessageTypeText:
    case KVMessageTypeVoice:
        normal = m_isMyMessage ? QStringLiteral("icon_image_my_message_bg_normal") : QStringLiteral("icon_image_you_message_bg_normal");
        high = m_isMyMessage ? QStringLiteral("icon_image_my_message_bg_high") : QStringLiteral("icon_image_you_message_bg_high");
        break;
    case KVMessageTypeLocation:
    case KVMessageTypeFile:
        normal = m_isMyMessage ? QStringLiteral("icon_file_my_message_bg_normal") : QStringLiteral("icon_image_you_message_bg_normal");
        high = m_isMyMessage ? QStringLiteral("icon_file_my_message_bg_high") : QStringLiteral("icon_image_you_message_bg_high");
        break;
    // Other types leave both names empty, and the bubble view then keeps the pictures it has.
    // Bubbles of those types are for the subclass to fill.
    default:
        break;
    }
    if (!normal.isEmpty())
        m_messageBackgroudView->setImage(bubblePicture(normal, m_isMyMessage));
    if (!high.isEmpty())
        m_messageBackgroudView->setHighlightedImage(bubblePicture(high, m_isMyMessage));
}

void QNBaseMessageCell::configChatMessageCellAvator()
{
    if (!m_message)
        return;
    const QImage placeholder = imageNamed(QStringLiteral("icon_avatar_default"));
    // Starts loading the sender's picture and returns the contact, so that the group case can take
    // the name from the same lookup. An unknown contact gives an empty URL, and the result may be
    // null.
    const auto contactAvatar = [this](const QImage &placeholderImage) {
        const KVContactItemPtr contact = KVChatCache::shared().chatUserCacheWithMessage(m_message);
        qnmessagecell::loadWebImage(m_avatorView, QUrl(contact ? contact->avatarUrl : QString()), placeholderImage);
        return contact;
    };
    if (m_isMyMessage) {
        if (m_chatType == 3) {
            // The view may still be loading a picture for the message it showed before. Without
            // the cancel, that load could finish later and replace the local picture set next.
            kv_cancelCurrentImageLoad(m_avatorView);
            m_avatorView->setImage(imageNamed(QStringLiteral("my_device_mob")));
        } else {
            const KVAccountPtr account = KVAccountManager::currentAccount();
            qnmessagecell::loadWebImage(m_avatorView, QUrl(account ? account->avatarUrl : QString()), placeholder);
        }
        return;
    }
    switch (m_chatType) {
    case 1:
        contactAvatar(placeholder);
        if (m_nameLabel)
            m_nameLabel->setText(QString());
        break;
    case 3:
        kv_cancelCurrentImageLoad(m_avatorView);
        m_avatorView->setImage(imageNamed(QStringLiteral("头像_我的电脑")));
        break;
    case 2:
        // Here the sender is the chat itself and not a member, so a fixed picture and a looked-up
        // title take the place of a contact's.
        if (m_message->chatId == m_message->fromId) {
            kv_cancelCurrentImageLoad(m_avatorView);
            m_avatorView->setImage(imageNamed(QStringLiteral("头像_讨论组")));
            nameLabel()->setText(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("讨论组")));
        } else {
            nameLabel()->setText(QNNameUtility::selectCompanyListNameShow(contactAvatar(QImage())));
        }
        break;
    default:
        break;
    }
}

// Chooses the control beside an own message from its status. A failed one gets the resend button.
// A sending or queued one gets the spinner, except that a short video never starts it and offers
// the cancel button only while queued. Other statuses, received messages and a null message show
// none of them.
void QNBaseMessageCell::configBaseMessageSendState()
{
    // A part never made is not shown: hiding it needs no part.
    const auto stopSpinner = [this] {
        if (m_activityIndicatorView) {
            m_activityIndicatorView->stopAnimating();
            m_activityIndicatorView->hide();
        }
    };
    const auto startSpinner = [this] {
        platform::ActivityIndicatorView *spinner = activityIndicatorView();
        // Binding the same row again must not start a running animation afresh.
        if (!spinner->isAnimating())
            spinner->startAnimating();
        spinner->show();
    };
    const auto hideCancel = [this] {
        if (m_messageCancelBtn)
            m_messageCancelBtn->hide();
    };
    const auto hideResend = [this] {
        if (m_messageResendBtn)
            m_messageResendBtn->hide();
    };
    if (m_msgSendStateView)
        m_msgSendStateView->hide();
    if (m_msgReadTimeLabel)
        m_msgReadTimeLabel->hide();
    if (!m_message || !m_isMyMessage) {
        hideResend();
        stopSpinner();
        hideCancel();
        return;
    }
    const bool video = m_message->msgType == KVMessageTypeShortVideo;
    switch (m_message->status) {
    case KVMessageStatusFail:
        messageResendBtn()->show();
        stopSpinner();
        hideCancel();
        break;
    case KVMessageStatusSending:
        hideResend();
        if (video)
            messageCancelBtn()->hide();
        else
            startSpinner();
        break;
    case KVMessageStatusQueued:
        hideResend();
        if (video)
            messageCancelBtn()->show();
        else
            startSpinner();
        break;
    default:
        hideResend();
        stopSpinner();
        hideCancel();
        break;
    }
}

void QNBaseMessageCell::configEditSelectViewState(bool selected)
{
    Q_UNUSED(selected);
    QString name;
    // Being selectable is tested first, so a message that cannot be selected shows the disabled
    // picture even if its selected flag is set. A null message is treated the same way.
    if (!m_message || !m_message->isEnableSelected())
        name = QStringLiteral("icon_common_roundselect_unableSelect_unselect");
    else if (m_message->isSelectedWhenEditing)
        name = QStringLiteral("icon_common_roundselect_selected");
    else
        name = QStringLiteral("icon_common_roundselect_normal");
    checkBoxImageView()->setImage(imageNamed(name));
}

void QNBaseMessageCell::configCellHighLighted(bool highlighted)
{
    setBackgroundColor(highlighted ? QColor(255, 255, 255, 128) : QColor(Qt::transparent));
}

// Shares the background colour with configCellHighLighted, so the later call wins, and passing
// false to either clears the highlight of both.
void QNBaseMessageCell::configCellPositionHighLighted(bool highlighted)
{
    setBackgroundColor(highlighted ? QColor(246, 229, 160) : QColor(Qt::transparent));
}

// In a row 320 wide, an own avatar starts at 320 - 8 - 40 = 272 and a received one at 8.
// Multi-select moves only the received one, to 40, which clears the check box that then spans 8 to
// 32.
QRectF QNBaseMessageCell::avatarFrame() const
{
    const double w = contentView()->width();
    double x = kAvatarInset;
    if (m_isMyMessage)
        x = w - kAvatarInset - kAvatarSize;
    else if (m_isEditing)
        x = kEditingAvatarInset;
    return QRectF(x, kAvatarInset, kAvatarSize, kAvatarSize);
}

// The clamp keeps a row shorter than the two margins from giving a negative height, for example
// before the row has its real size.
double QNBaseMessageCell::bubbleHeight(double rowHeight) const
{
    return qMax(0.0, rowHeight - kBubbleBottom - qnmessagecell::bubbleTopInset(m_isMyMessage, m_chatType));
}

QRectF QNBaseMessageCell::bubbleFrame() const
{
    const QRectF avatar = avatarFrame();
    const double width = bubbleWidth();
    const double top = qnmessagecell::bubbleTopInset(m_isMyMessage, m_chatType);
    // With a bubble 100 wide in a row 320 wide, an own bubble starts at 272 - 5 - 100 = 167, a
    // received one at 48 + 5 = 53, and a received one in multi-select at 80 + 5 = 85. A wider own
    // bubble therefore grows to the left and a received one to the right.
    const double x = m_isMyMessage ? avatar.left() - kBubbleGap - width : avatar.right() + kBubbleGap;
    return QRectF(x, top, width, bubbleHeight(contentView()->height()));
}

void QNBaseMessageCell::layoutSubviews()
{
    // The base class lays out first because the frames below are computed from the content view's
    // size. The subclass comes last and gets the final bubble frame.
    TableViewCell::layoutSubviews();
    m_avatorView->setFrame(avatarFrame());
    const QRectF bubble = bubbleFrame();
    m_messageBackgroudView->setFrame(bubble);
    placeSideParts();
    if (m_sendStatusLabel)
        m_sendStatusLabel->setFrame(QRectF(bubble.right() - 4, bubble.bottom() - 3 - 15, 40, 15));
    layoutBubbleContents(bubble);
}

void QNBaseMessageCell::placeSideParts()
{
    const double h = contentView()->height();
    const QRectF avatar = avatarFrame();
    if (m_nameLabel) {
        if (m_chatType == 2) {
            // The name keeps 12 from the avatar on the bubble's side. In a row 320 wide that is
            // 272 - 12 - 200 = 60 for an own message and 48 + 12 = 60 for a received one.
            const double x = m_isMyMessage ? avatar.left() - 12 - 200 : avatar.right() + 12;
            m_nameLabel->setFrame(QRectF(x, 5, 200, 20));
        } else {
            m_nameLabel->setFrame(QRectF(avatar.right() + 12, 5, 200, 0));
        }
    }
    // Outside multi-select the box spans -24 to 0, just past the row's left edge.
    if (m_checkBoxImageView)
        m_checkBoxImageView->setFrame(QRectF(m_isEditing ? 8 : -24, 16, 24, 24));

    const QRectF bubble = bubbleFrame();
    // The controls stand to the left of the bubble, where own messages have free space. For a
    // bubble starting at 167 in a row 64 high, the resend button is at (139, 32). The cancel
    // button shares its centre (149, 42) but is 28 wide, so it starts at (135, 28). The spinner is
    // at (142, 35), and its lower edge at 52 matches the resend button's.
    const QRectF resend(bubble.left() - 8 - 20, h - kBubbleBottom - 20, 20, 20);
    if (m_messageResendBtn)
        m_messageResendBtn->setFrame(resend);
    if (m_messageCancelBtn)
        m_messageCancelBtn->setFrame(QRectF(resend.center().x() - 14, resend.center().y() - 14, 28, 28));
    if (m_activityIndicatorView)
        m_activityIndicatorView->setFrame(QRectF(bubble.left() - 8 - 17, h - kBubbleBottom - 17, 17, 17));
    const QRectF state(bubble.left() - 5 - 25, bubble.bottom() - 15, 25, 15);
    if (m_msgSendStateView)
        m_msgSendStateView->setFrame(state);
    // The read time sits directly above the state label and ends at the same right edge. Its text
    // is right-aligned, so a short time still lines up with that edge.
    if (m_msgReadTimeLabel)
        m_msgReadTimeLabel->setFrame(QRectF(state.right() - 100, state.top() - 15, 100, 15));
}

// A layout is requested only when the label is made; later calls just change the text. Binding a
// message does not hide this label, so the subclass has to call removeSendStatusLabel when the new
// row needs none.
void QNBaseMessageCell::showSendStatus(bool sending)
{
    if (!m_sendStatusLabel) {
        m_sendStatusLabel = new platform::Label(contentView());
        m_sendStatusLabel->setTextAlignment(platform::TextAlignment::Left);
        m_sendStatusLabel->setTextColor(grey170());
        m_sendStatusLabel->setFont(platform::systemFont(10));
        m_sendStatusLabel->show();
        setNeedsLayout();
    }
    m_sendStatusLabel->setText(sending ? QStringLiteral("发送中")
                                       : KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("排队")));
}

std::optional<double> QNBaseMessageCell::knownUploadProgress() const
{
    if (!m_message)
        return std::nullopt;
    // This test comes before the one for the current upload, so a message that already has its URL
    // reports 0.99 even while the sender still names it.
    if (!QNSendMessageManager::messageHasNoUrl(*m_message))
        return 0.99;
    QNSendMessageManager &sender = QNSendMessageManager::shared();
    // The check for an empty guid keeps a message without one from matching a sender that has no
    // upload in hand, since two empty strings compare equal.
    if (!m_message->guid.isEmpty() && sender.uploadGuid() == m_message->guid)
        return sender.uploadPercent();
    return std::nullopt;
}

// Call this after the new message is bound, or the picture is attached to the previous one.
// Replacing m_thumbnail drops the cell's hold on the old picture, so the message shown before may
// lose its placeholder. A null image clears both pointers.
void QNBaseMessageCell::keepThumbnail(const QImage &image)
{
    m_thumbnail = image.isNull() ? nullptr : std::make_shared<QImage>(image);
    if (m_message)
        m_message->thumbnailForCell = m_thumbnail;
}

void QNBaseMessageCell::removeSendStatusLabel()
{
    if (m_sendStatusLabel) {
        // deleteLater removes the label only once control is back in the event loop, so it is
        // hidden at once. Clearing the pointer keeps layoutSubviews away from it and lets
        // showSendStatus make a new one.
        m_sendStatusLabel->hide();
        m_sendStatusLabel->deleteLater();
        m_sendStatusLabel = nullptr;
    }
}

void QNBaseMessageCell::didTapAvator()
{
    if (m_gestureDelegate)
        m_gestureDelegate->messageCellDidClickAvatorView(m_isMyMessage, m_chatType, m_message);
}

void QNBaseMessageCell::didAvatorLongGes(platform::GestureRecognizer *recognizer)
{
    // A long press goes through several states; answering only Began gives the delegate one call
    // for each press.
    if (recognizer->state() == platform::GestureRecognizer::State::Began && m_gestureDelegate)
        m_gestureDelegate->messageCellDidLongPressAvatorView(m_message, m_chatType);
}

void QNBaseMessageCell::didClickResendBtn()
{
    if (m_gestureDelegate)
        m_gestureDelegate->messageCellDidClickResendBtn(m_message);
}

void QNBaseMessageCell::didClickCancelBtn()
{
    if (m_gestureDelegate)
        m_gestureDelegate->messageCellDidClicCancelBtn(m_message);
}

void QNBaseMessageCell::contentTapGes()
{
    if (m_gestureDelegate)
        m_gestureDelegate->messageCellDidSingleTap(m_message, this);
}

void QNBaseMessageCell::contentDoubleTap()
{
    if (m_gestureDelegate)
        m_gestureDelegate->messageCellDidDoubleTap(m_message, false);
}

void QNBaseMessageCell::contentLongGes(platform::GestureRecognizer *recognizer)
{
    switch (recognizer->state()) {
    case platform::GestureRecognizer::State::Began:
        // The bubble is highlighted before the delegate is told and stays so until the finger
        // lifts or the press is cancelled. The frame passed on is in the content view's
        // coordinates, so the receiver has to convert it before using it in another view.
        m_messageBackgroudView->setHighlighted(true);
        if (m_gestureDelegate)
            m_gestureDelegate->messageCellDidLongPress(this, m_msgIndexPath, m_messageBackgroudView->frame());
        break;
    case platform::GestureRecognizer::State::Ended:
    case platform::GestureRecognizer::State::Cancelled:
        m_messageBackgroudView->setHighlighted(false);
        break;
    default:
        break;
    }
}
