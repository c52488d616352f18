/*
 * Draws a voice message and the strip under it that shows its conversion to text. Binding a row
 * takes the icon set, the seconds and the bubble width from the message, then starts the pulse
 * (while recording, or while the file has yet to be fetched) or stops it, and rebuilds the
 * conversion box from the status. Frames are set in layoutBubbleContents, so the code that adds a
 * view also asks for a new layout. The dot, the button and the box come and go, and their pointers
 * are null while they are absent.
 */
#include "QNMessageOfVoiceCell.h"

#include "KVColorImage.h"
#include "KVChatCache.h"
#include "KVFileManagerHelper.h"
#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "QNMessageCellSupport.h"
#include "QNTableViewCellUtility.h"
#include "Theme.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>
#include <QPointer>

#include <cmath>

using qnmessagecell::imageNamed;

namespace {
// The target of the pulse step to come, flipped between 0.4 and 1 by the timer in pulseStep. It
// belongs to no single cell: a start in one cell resets it for the others too.
float g_pulseAlpha = 0.4f;

constexpr double kBoxGap = 4;         // box below the bubble
// Spinner, failure and retry boxes. The 98-point row (the bubble 8 from its top) leaves 9 points
// under such a box; the converted text's box keeps 12 under it.
constexpr double kBoxLineHeight = 37;
constexpr double kBoxMinWidth = 85;
constexpr double kBoxInset = 12;      // texts and pictures inside the box

// Upper limit of the failure, retry and converted boxes; the same limit does not apply to the
// spinner box, which follows the bubble's width.
double boxMaxWidth() { return qnmessagecell::screenWidth() - 121; }
} // namespace

QNMessageOfVoiceCell::QNMessageOfVoiceCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNBaseMessageCell(style, reuseIdentifier, parent)
{
    // The icon and the seconds are children of the bubble, so they fade with it and are placed in
    // its own coordinates; the dot, the button and the box are children of the content view.
    m_playAudioView = new platform::ImageView(messageBackgroudView());
    m_playAudioView->setAnimationDuration(kPlayFrameDuration);
    m_playAudioView->setAnimationRepeatCount(0);
    m_durationLabel = new platform::Label(messageBackgroudView());
    m_durationLabel->setTextAlignment(platform::TextAlignment::Left);
    m_durationLabel->setFont(platform::systemFont(14));
    m_durationLabel->setTextColor(textBlackColor());
}

QNMessageOfVoiceCell::~QNMessageOfVoiceCell()
{
    // Both halves of the pulse are dropped with the cell: the running fade and the timer that
    // would begin the next one.
    m_pulseAnimation.cancel();
    m_pulseNext.cancel();
}

float QNMessageOfVoiceCell::pulseAlpha() { return g_pulseAlpha; }

QList<QImage> QNMessageOfVoiceCell::leftAnimationImages()
{
    // Filled on the first call and then kept for this cell, so later bindings load no pictures.
    if (m_leftAnimationImages.isEmpty()) {
        for (const char *n : {"1", "3", "2"})
            m_leftAnimationImages << imageNamed(QStringLiteral("icon_message_audio_left_animation_") + QLatin1String(n));
    }
    return m_leftAnimationImages;
}

QList<QImage> QNMessageOfVoiceCell::rightAnimationImages()
{
    if (m_rightAnimationImages.isEmpty()) {
        for (const char *n : {"1", "3", "2"})
            m_rightAnimationImages << imageNamed(QStringLiteral("icon_message_audio_right_animation_") + QLatin1String(n));
    }
    return m_rightAnimationImages;
}

// Ends the playing frames and the pulse of the old row and drops its box, so none of them shows
// before the next binding.
void QNMessageOfVoiceCell::prepareForReuse()
{
    QNBaseMessageCell::prepareForReuse();
    m_playAudioView->stopAnimating();
    stopAnimation();
    removeTranslateBox();
}

double QNMessageOfVoiceCell::bubbleWidthForDuration(double duration)
{
    // The fraction is cut off first, so 1.9 s counts as 1 and gets the minimum of 65. On a
    // 375-point screen 30 s gives 29 / 59 * 198 + 65, about 162, and 60 s or more gives 263.
    const qint32 d = qint32(duration);
    if (d < 2)
        return 65;
    const qint32 n = qMin(d, 60);
    return double(n - 1) / 59.0 * (qnmessagecell::screenWidth() - 112 - 65) + 65;
}

void QNMessageOfVoiceCell::configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                                  qint64 chatType, bool isEditing)
{
    QNBaseMessageCell::configChateMessageCell(message, msgIndexPath, chatType, isEditing);
    // Without a message the base has been bound but the voice views stay as they were.
    if (!message)
        return;
    // An own voice has neither an unplayed dot nor a convert button, so both are removed in case
    // the cell last showed a received one.
    if (isMyMessage()) {
        m_durationLabel->setTextAlignment(platform::TextAlignment::Right);
        hideRedPointView();
        hideTranslateStatusView();
        m_playAudioView->setImage(imageNamed(QStringLiteral("icon_message_audio_right_animation_1")));
        m_playAudioView->setAnimationImages(rightAnimationImages());
    } else {
        m_durationLabel->setTextAlignment(platform::TextAlignment::Left);
        // The dot is made even for a played voice and then hidden. Setting the visibility here
        // matters because makeRedPoint shows a new dot.
        makeRedPoint()->setVisible(!message->isRead);
        m_playAudioView->setImage(imageNamed(QStringLiteral("icon_message_audio_left_animation_1")));
        m_playAudioView->setAnimationImages(leftAnimationImages());
        if (message->isRead)
            hideTranslateStatusView();
    }

    const qint32 d = qint32(message->duration);
    // A first value only: the branch for a file not yet fetched replaces it with a fixed 120.
    m_bubbleWidth = bubbleWidthForDuration(message->duration);
    // Uses the same whole seconds as the width, held between 1 and 60: 0.4 s reads 1'' and 75 s
    // reads 60''.
    m_durationLabel->setText(QString::asprintf("%d''", d < 2 ? 1 : qMin(d, 60)));

    const QString path = message->filepath();
    // Recording is tested before the file, since the later branches would otherwise judge a voice
    // still being made by whether its file exists.
    if (message->audioStatus == KVAudioMessageStatusRecording) {
        m_playAudioView->hide();
        m_durationLabel->hide();
        if (platform::Label *state = msgSendStateViewIfMade())
            state->hide();
        startAnimation();
    } else if (!KVFileManagerHelper::existsItemAtPath(path) && !message->fileurl.isEmpty()) {
        m_playAudioView->show();
        m_durationLabel->hide();
        if (platform::Label *state = msgSendStateViewIfMade())
            state->hide();
        startAnimation();
        m_durationLabel->setText(QString());
        m_bubbleWidth = 120;
    } else {
        m_playAudioView->show();
        m_durationLabel->show();
        if (isMyMessage() && message->status == KVMessageStatusSuccess) {
            const platform::ActivityIndicatorView *spinner = activityIndicatorViewIfMade();
            // The sent state gives way to a spinner that is still turning; with no spinner made,
            // the state is shown.
            msgSendStateView()->setHidden(spinner && spinner->isAnimating());
        } else if (platform::Label *state = msgSendStateViewIfMade()) {
            state->hide();
        }
        stopAnimation();
    }

    // The box is rebuilt at each binding instead of being updated, as its child views differ from
    // status to status.
    removeTranslateBox();
    if (message->voiceTranslateStatus != QNVoiceMessageTranslateStatusNone) {
        // Once a conversion has begun or ended, the box stands for it and the button is no longer
        // offered.
        hideTranslateStatusView();
        buildTranslateBox(message->voiceTranslateStatus);
    }
    setNeedsLayout();
}

void QNMessageOfVoiceCell::removeTranslateBox()
{
    if (m_translateContainerView) {
        // The spinner, the converted text and the state line live in the box and go with it.
        m_translateContainerView->hide();
        // Deletion waits for the event loop, because the retry tap and the double tap are handled
        // by recognizers on these very views. Hiding first takes the box off the screen at once.
        m_translateContainerView->deleteLater();
    }
    // The pointers are cleared together: layoutBubbleContents uses the container as the sign that
    // a box exists, and the other four point to its children.
    m_translateContainerView = nullptr;
    m_translateIndicatorView = nullptr;
    m_translateLabel = nullptr;
    m_stateImage = nullptr;
    m_stateLabel = nullptr;
}

// Makes the views for one status and leaves their frames to layout. The running box holds only a
// spinner; the others end in a picture and a state line, and the converted one also has the text
// above them.
void QNMessageOfVoiceCell::buildTranslateBox(qint64 status)
{
    KVLocalizedHelper &strings = KVLocalizedHelper::shared();
    m_translateContainerView = new platform::View(contentView());
    m_translateContainerView->setBackgroundColor(Qt::white);
    m_translateContainerView->setClipsToBounds(true);
    m_translateContainerView->setCornerRadius(5);
    m_translateContainerView->show();
    if (status == QNVoiceMessageTranslateStatusRunning) {
        m_translateIndicatorView = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Medium,
                                                                      m_translateContainerView);
        m_translateIndicatorView->setColor(Qt::gray);
        m_translateIndicatorView->startAnimating();
        m_translateIndicatorView->show();
        // Leaves the state picture and line null. Layout tells this box by the message's status,
        // so that status must still match the box that was built.
        return;
    }
    QString picture;
    QString text;
    QColor color;
    if (status == QNVoiceMessageTranslateStatusEmpty) {
        picture = QStringLiteral("icon_voice_translate_fail");
        text = strings.localizedStringForKey(QStringLiteral("转换失败"));
        color = colorWithHexString(QStringLiteral("FA5151"));
    } else if (status == QNVoiceMessageTranslateStatusFail) {
        auto *retry = new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) { retryTranslateMessage(); });
        platform::addGestureRecognizer(m_translateContainerView, retry);
        picture = QStringLiteral("icon_voice_translate_retry");
        text = strings.localizedStringForKey(QStringLiteral("点击重试"));
        color = colorWithHexString(QStringLiteral("#18B4ED"));
    } else {
        m_translateLabel = new platform::AttributedLabel(m_translateContainerView);
        platform::AttributedLabelStyle style = KVChatCache::labelStyleWithFont(16);
        style.emojiTopOffset = 4;
        style.linkHighlightInsets = platform::EdgeInsets{-3, -1, -3, -1};
        m_translateLabel->setStyle(style);
        // Link taps come back to attributedLabelDidSelectLink of this cell.
        m_translateLabel->setDelegate(this);
        m_translateLabel->setText(message() ? message()->voiceTranslateText : QString());
        platform::addGestureRecognizer(m_translateLabel, new platform::TapGestureRecognizer(
                                                             [this](platform::GestureRecognizer *) { doubleClickTranslateLabel(); }, 2));
        picture = QStringLiteral("icon_voice_translate_finish");
        text = strings.localizedStringForKey(QStringLiteral("转换成功"));
        color = colorWithHexString(QStringLiteral("B2B2B2"));
    }
    m_stateImage = new platform::ImageView(imageNamed(picture), m_translateContainerView);
    m_stateLabel = new platform::Label(text, m_translateContainerView);
    m_stateLabel->setTextColor(color);
    m_stateLabel->setFont(platform::systemFont(11));
}

double QNMessageOfVoiceCell::bubbleHeight(double rowHeight) const
{
    // With a box the bubble no longer takes its height from the row, which leaves space beneath
    // it. In a 98-point row that is 8 above, 40 of bubble, 4 of gap, 37 of box and 9 left over.
    if (message() && message()->voiceTranslateStatus != QNVoiceMessageTranslateStatusNone)
        return 40;
    return QNBaseMessageCell::bubbleHeight(rowHeight);
}

void QNMessageOfVoiceCell::layoutBubbleContents(const QRectF &bubble)
{
    // Mirrored by side: 15 points from the right edge for an own voice, 15 from the left for a
    // received one.
    const double iconX = isMyMessage() ? bubble.width() - 15 - 16.5 : 15;
    const QRectF icon(iconX, (bubble.height() - 24) / 2, 16.5, 24);
    m_playAudioView->setFrame(icon);
    // Up to 80 wide beside the icon, kept within the bubble.
    const double labelX = isMyMessage() ? qMax(0.0, icon.left() - 10 - 80) : icon.right() + 10;
    // In the narrowest bubble, 65 wide, both sides come to 23.5: an own label runs from 0 to 23.5,
    // ten short of the icon at 33.5, and a received one from 41.5 to 65.
    const double labelWidth = isMyMessage() ? icon.left() - 10 - labelX : qMin(80.0, bubble.width() - labelX);
    m_durationLabel->setFrame(QRectF(labelX, (bubble.height() - 20) / 2, qMax(0.0, labelWidth), 20));
    if (m_redPointView)
        m_redPointView->setFrame(QRectF(bubble.right() + 8, bubble.center().y() - 4, 8, 8));
    if (m_translateBtn) {
        // 53 wide, or as wide as the title needs in the interface language (inside the rounded
        // ends); a wide one moves left to stay on screen, but not over the unplayed dot.
        const QFontMetricsF metrics(m_translateBtn->titleLabel()->font());
        const double w = std::max(53.0, std::ceil(metrics.horizontalAdvance(m_translateBtn->titleForState(platform::ControlState::Normal))) + 16);
        // The dot ends 16 points right of the bubble, which is the lower limit here. With a
        // content width of 375, a button of 53 and a bubble ending at 300, the screen edge asks
        // for 314 but the dot's limit gives 316.
        const double x = std::max(bubble.right() + 16, std::min(bubble.right() + 24, double(contentView()->width()) - 8 - w));
        m_translateBtn->setFrame(QRectF(x, bubble.center().y() - 10, w, 20));
    }
    if (!m_translateContainerView)
        return;

    const double top = bubble.bottom() + kBoxGap;
    const qint64 status = message() ? qint64(message()->voiceTranslateStatus) : 0;
    if (status == QNVoiceMessageTranslateStatusRunning) {
        // Under the bubble, 6 points shorter on the avatar's side.
        const QRectF box = isMyMessage() ? QRectF(bubble.left(), top, bubble.width() - 6, kBoxLineHeight)
                                         : QRectF(bubble.left() + 6, top, bubble.width() - 6, kBoxLineHeight);
        m_translateContainerView->setFrame(box);
        m_translateIndicatorView->setFrame(QRectF(5, (box.height() - 20) / 2, 20, 20));
        return;
    }
    const QSizeF stateText = m_stateLabel->sizeThatFits(QSizeF(10000, 20));
    double width = 0;
    double height = kBoxLineHeight;
    double textHeight = 0;
    if (m_translateLabel) {
        const QSizeF text = KVChatCache::shared().sizeCacheWithFont(16, m_translateLabel->text(),
                                                                    QNTableViewCellUtility::voiceTextMaxWidth());
        textHeight = text.height();
        width = qMax(qMax(22.0, text.width()), stateText.width() + 15) + 2 * kBoxInset;
        height = 6 + textHeight + 6 + 12 + 10;
    } else {
        width = kBoxInset + 12 + 3 + stateText.width() + kBoxInset;
    }
    width = qBound(kBoxMinWidth, std::ceil(width), boxMaxWidth());
    // The box is set in by 6 points on the avatar's side, as the spinner box is, so it does not
    // jump there when the status changes.
    const double x = isMyMessage() ? bubble.right() - 6 - width : bubble.left() + 6;
    m_translateContainerView->setFrame(QRectF(x, top, width, height));
    if (m_translateLabel) {
        m_translateLabel->setFrame(QRectF(kBoxInset, 6, width - 2 * kBoxInset, textHeight));
        m_stateImage->setFrame(QRectF(kBoxInset, 6 + textHeight + 6, 12, 12));
    } else {
        m_stateImage->setFrame(QRectF(kBoxInset, (height - 12) / 2, 12, 12));
    }
    const QRectF image = m_stateImage->frame();
    m_stateLabel->setFrame(QRectF(image.right() + 3, image.center().y() - stateText.height() / 2,
                                  std::ceil(stateText.width()), stateText.height()));
}

// Returns the existing dot or makes a visible one. A new view has no frame yet, hence the layout
// request; the radius of 4 is half its 8-point side and makes it round.
platform::View *QNMessageOfVoiceCell::makeRedPoint()
{
    if (!m_redPointView) {
        m_redPointView = new platform::View(contentView());
        m_redPointView->setBackgroundColor(colorWithHexString(QStringLiteral("#FB4445")));
        m_redPointView->setClipsToBounds(true);
        m_redPointView->setCornerRadius(4);
        m_redPointView->show();
        setNeedsLayout();
    }
    return m_redPointView;
}

platform::Button *QNMessageOfVoiceCell::makeTranslateBtn()
{
    if (!m_translateBtn) {
        m_translateBtn = new platform::Button(platform::Button::Type::System, contentView());
        m_translateBtn->setBackgroundImage(kv_imageWithColor(colorWithHexString(QStringLiteral("E1E1E1"))));
        m_translateBtn->setTitleColor(colorWithHexString(QStringLiteral("8C8C8C")));
        m_translateBtn->setTitle(kvLocalized("转文字"));
        m_translateBtn->titleLabel()->setFont(platform::systemFont(12));
        m_translateBtn->setClipsToBounds(true);
        // Half of the 20-point height given in layout, for fully rounded ends.
        m_translateBtn->setCornerRadius(10);
        m_translateBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { clickTranslateBtn(); });
        m_translateBtn->show();
        setNeedsLayout();
    }
    return m_translateBtn;
}

void QNMessageOfVoiceCell::showTranslateStatusView()
{
    platform::Button *button = makeTranslateBtn();
    button->setAlpha(0);
    // The button can be removed by a tap or a new binding during the 0.15 s fade, so the animation
    // must not keep a plain pointer.
    QPointer<platform::Button> weak(button);
    platform::Animation::animate(0.15, [weak](double t) {
        if (weak)
            weak->setAlpha(t);
    });
}

void QNMessageOfVoiceCell::hideTranslateStatusView()
{
    if (m_translateBtn) {
        m_translateBtn->hide();
        // A click arrives here from inside the button's own action, so the button must outlive
        // this call.
        m_translateBtn->deleteLater();
        m_translateBtn = nullptr;
    }
}

void QNMessageOfVoiceCell::hideRedPointView()
{
    if (m_redPointView) {
        m_redPointView->hide();
        m_redPointView->deleteLater();
        m_redPointView = nullptr;
    }
}

void QNMessageOfVoiceCell::clickTranslateBtn()
{
    // The delegate is told first. If it rebinds this cell at once and the button goes, the call
    // below finds null and does nothing.
    if (gestureDelegate())
        gestureDelegate()->messageCellDidClickTranslateAudioMessage(message(), msgIndexPath());
    hideTranslateStatusView();
}

void QNMessageOfVoiceCell::retryTranslateMessage()
{
    if (gestureDelegate())
        gestureDelegate()->messageCellDidRetryTranslate(message(), msgIndexPath());
}

void QNMessageOfVoiceCell::doubleClickTranslateLabel()
{
    if (gestureDelegate())
        gestureDelegate()->messageCellDidDoubleTap(message(), true);
}

void QNMessageOfVoiceCell::attributedLabelDidSelectLink(platform::AttributedLabel *, const QString &link,
                                                        platform::LinkType type)
{
    // Only phone numbers open from a converted text.
    if (type == platform::LinkType::PhoneNumber)
        qnmessagecell::openPhoneLink(link);
}

// Cycles the frames given at binding. Binding does not start them itself, so whoever plays the
// voice calls this and stopPlayAudio.
void QNMessageOfVoiceCell::startPlayAudio() { m_playAudioView->startAnimating(); }

void QNMessageOfVoiceCell::stopPlayAudio() { m_playAudioView->stopAnimating(); }

void QNMessageOfVoiceCell::startAnimation()
{
    m_isAnimationStart = true;
    // The first step of a start fades down to 0.4, whatever the last chain was heading for.
    g_pulseAlpha = 0.4f;
    pulseStep();
}

void QNMessageOfVoiceCell::stopAnimation()
{
    // Cancelling comes before the alphas are restored; a fade still running would overwrite them.
    m_pulseAnimation.cancel();
    m_pulseNext.cancel();
    messageBackgroudView()->setAlpha(1);
    m_playAudioView->setAlpha(1);
    m_isAnimationStart = false;
}

void QNMessageOfVoiceCell::pulseStep()
{
    // A new chain interrupts the step in flight, which then ends its own chain.
    m_pulseAnimation.cancel();
    m_pulseNext.cancel();
    // Starts from the alpha on screen, so a restart in mid-fade goes on without a jump.
    const double from = messageBackgroudView()->alpha();
    // Copied for the whole step: another cell that flips the shared value changes only steps that
    // start later.
    const double to = g_pulseAlpha;
    QPointer<QNMessageOfVoiceCell> weak(this);
    m_pulseAnimation = platform::Animation::animate(
        kPulseStep,
        [weak, from, to](double t) {
            if (!weak)
                return;
            // From 1 towards 0.4, halfway through gives 0.7.
            const double a = from + (to - from) * t;
            weak->m_playAudioView->setAlpha(a);
            weak->messageBackgroudView()->setAlpha(a);
        },
        {}, platform::Animation::Curve::Linear);
    // The next step follows on the clock (not from within the step), so a chain never runs
    // ahead of time even where animations finish at once.
    m_pulseNext = platform::mainQueue().after(kPulseStep, [weak] {
        if (!weak)
            return;
        // Alternates the target, so one full fade down and up takes two steps. The test against
        // 0.9 avoids comparing floats for equality.
        g_pulseAlpha = g_pulseAlpha > 0.9f ? 0.4f : 1.0f;
        if (weak->m_isAnimationStart) {
            weak->pulseStep();
        } else {
            weak->messageBackgroudView()->setAlpha(1);
            weak->m_playAudioView->setAlpha(1);
        }
    });
}
