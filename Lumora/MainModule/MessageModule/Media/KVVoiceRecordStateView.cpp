/*
 * Shows the stages of a voice recording: a hint, a preparing text with a spinner, a level meter
 * with the time, and a cover asking to release to cancel. updateVoiceRecorderViewStatus picks the
 * stage and stores it in m_status, which decides whether duration and level updates are accepted.
 * The spinner, meter and time label are made on first use by their accessors, and the cover exists
 * only while it is needed.
 */
#include "KVVoiceRecordStateView.h"

#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
const QColor kGray(128, 128, 128);
const QString kReadyText = QStringLiteral("长按说话/点击录音");
constexpr double kStateLabelWidth = 200;
constexpr double kStateLabelHeight = 20;
constexpr double kLevelWidth = 131;
constexpr double kLevelHeight = 14;
} // namespace

KVVoiceRecordStateView::KVVoiceRecordStateView(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("voiceRecordStateView"));
    m_stateLabel = new Label(kReadyText, this);
    m_stateLabel->setFont(systemFont(16));
    m_stateLabel->setTextColor(kGray);
    m_stateLabel->setTextAlignment(TextAlignment::Center);
    setNeedsLayout();
}

// Everything is placed from the centre, and views not yet made are skipped. At a width of 300 the
// state label spans 50 to 250, or 65 to 265 when shifted, and the spinner spans 112.5 to 127.5.
void KVVoiceRecordStateView::layoutSubviews()
{
    const QPointF c(width() / 2.0, height() / 2.0);
    const double shift = m_stateLabelShifted ? 15 : 0;
    m_stateLabel->setFrame(QRectF(c.x() + shift - kStateLabelWidth / 2, c.y() - kStateLabelHeight / 2, kStateLabelWidth,
                                  kStateLabelHeight));
    if (m_indicatorView)
        m_indicatorView->setFrame(QRectF(c.x() - 30 - 7.5, c.y() - 7.5, 15, 15));
    if (m_levelView)
        m_levelView->setFrame(QRectF(c.x() - kLevelWidth / 2, c.y() - kLevelHeight / 2, kLevelWidth, kLevelHeight));
    if (m_durationLabel)
        m_durationLabel->setFrame(QRectF(c.x() - 25, c.y() - 6.5, 50, 13));
    if (m_cancelLabel)
        m_cancelLabel->setFrame(QRectF(0, 0, width(), height()));
}

ActivityIndicatorView *KVVoiceRecordStateView::indicatorView()
{
    if (!m_indicatorView) {
        m_indicatorView = new ActivityIndicatorView(ActivityIndicatorView::Style::Medium, this);
        m_indicatorView->setColor(kGray);
        m_indicatorView->setHidesWhenStopped(true);
        m_indicatorView->show();
        // A view made late has no frame yet, so its accessor asks for a layout pass.
        setNeedsLayout();
    }
    return m_indicatorView;
}

ImageView *KVVoiceRecordStateView::levelView()
{
    if (!m_levelView) {
        // Starts with the image name last stored in m_levelImage.
        m_levelView = new ImageView(Bundle::main().imageNamed(m_levelImage), this);
        m_levelView->setContentMode(ContentMode::ScaleToFill);
        m_levelView->show();
        setNeedsLayout();
    }
    return m_levelView;
}

Label *KVVoiceRecordStateView::durationLabel()
{
    if (!m_durationLabel) {
        m_durationLabel = new Label(QStringLiteral("0:00"), this);
        m_durationLabel->setFont(systemFont(14));
        m_durationLabel->setTextColor(kGray);
        m_durationLabel->setTextAlignment(TextAlignment::Center);
        m_durationLabel->show();
        // Drawn over the meter's middle.
        m_durationLabel->raise();
        setNeedsLayout();
    }
    return m_durationLabel;
}

// Deletes the cover at once instead of hiding it, because a non-null m_cancelLabel tells the
// Recording case that the cover was up.
void KVVoiceRecordStateView::dropCancelLabel()
{
    if (m_cancelLabel) {
        delete m_cancelLabel.data();
        m_cancelLabel = nullptr;
    }
}

void KVVoiceRecordStateView::updateVoiceRecorderViewStatus(quint32 status)
{
    m_status = status;
    switch (status) {
    case Ready:
        m_stateLabelShifted = false;
        m_stateLabel->show();
        m_stateLabel->setText(kReadyText);
        // The accessors create the meter and the time label if needed, already shown, so they are
        // hidden explicitly.
        levelView()->hide();
        durationLabel()->hide();
        indicatorView()->stopAnimating();
        dropCancelLabel();
        break;
    case Preparing:
        // The shift makes room for the spinner left of the text. The meter and time are hidden by
        // Ready, not here, so Ready has to come between two recordings.
        m_stateLabelShifted = true;
        m_stateLabel->show();
        m_stateLabel->setText(QStringLiteral("准备中..."));
        indicatorView()->startAnimating();
        dropCancelLabel();
        break;
    case Recording:
        // Tells a return from ReleaseToCancel from a fresh start, which resets the time to "0:00"
        // below.
        if (m_cancelLabel) {
            // Back from the bin: the meter and the time stand as they were.
            dropCancelLabel();
            break;
        }
        indicatorView()->stopAnimating();
        m_stateLabel->hide();
        levelView()->show();
        durationLabel()->show();
        durationLabel()->setText(QStringLiteral("0:00"));
        break;
    case ReleaseToCancel:
        if (!m_cancelLabel) {
            m_cancelLabel = new Label(QStringLiteral("松开取消发送"), this);
            // The cover fills the whole view with the chat background colour, while the meter and
            // time stay in place beneath it and go on updating.
            m_cancelLabel->setBackgroundColor(chatBackgroundColor());
            m_cancelLabel->setFont(systemFont(16));
            m_cancelLabel->setTextColor(kGray);
            m_cancelLabel->setTextAlignment(TextAlignment::Center);
        }
        m_cancelLabel->show();
        m_cancelLabel->raise();
        break;
    default:
        // An unknown status leaves the screen as it was, but it is already in m_status, so
        // duration and level updates are then ignored.
        return;
    }
    setNeedsLayout();
    // Applies the new frames now, so the text and its shift change together.
    layoutIfNeeded();
}

void KVVoiceRecordStateView::updateVoiceRecorderViewDuration(qint32 seconds)
{
    // A tick arriving after the recording must not change the time, or create a visible time label
    // through the accessor.
    if (m_status != Recording && m_status != ReleaseToCancel)
        return;
    const qint32 s = seconds % 60;
    // Tens and units are written separately to keep the leading zero: 65 gives "1:05" and 605
    // gives "10:05".
    durationLabel()->setText(QStringLiteral("%1:%2%3").arg(seconds / 60).arg(s / 10).arg(s % 10));
}

QString KVVoiceRecordStateView::levelImageName(double level)
{
    // The bounds are strict and uneven: 0.35 gives 4, 0.8 still gives 5, and 0.1 or less,
    // negatives included, gives 1.
    int digit = 1;
    if (level > 0.8)
        digit = 6;
    else if (level > 0.4)
        digit = 5;
    else if (level > 0.3)
        digit = 4;
    else if (level > 0.2)
        digit = 3;
    else if (level > 0.1)
        digit = 2;
    return QStringLiteral("icon_chat_recorder_volume%1").arg(digit);
}

void KVVoiceRecordStateView::updateVoiceRecorderViewPeakPowerForChannel(double level)
{
    if (m_status != Recording && m_status != ReleaseToCancel)
        return;
    const QString name = levelImageName(level);
    // Levels arriving within one step keep the image and skip loading it again; without a meter
    // the code goes on, so that one is made.
    if (name == m_levelImage && m_levelView)
        return;
    // Stored before levelView() is called, so a meter made there starts with the new image.
    m_levelImage = name;
    levelView()->setImage(Bundle::main().imageNamed(name));
}
