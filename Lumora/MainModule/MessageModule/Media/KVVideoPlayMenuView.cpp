/*
 * Turns the player's state into a play image, two time texts and a slider position, and turns
 * button clicks and slider drags into calls on m_delegate. The page calls videoPreparing first,
 * then videoReadyPlayWithTotalTime, then sends time and status updates. m_totalTime serves both
 * directions: it scales seconds to the slider's 0 to 1 and back again, and 0 means that no length
 * is known yet. With no delegate set, the user's actions go nowhere, though a play click still
 * changes the button.
 */
#include "KVVideoPlayMenuView.h"

#include <platform/Bundle.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Style.h>

#include <cmath>

namespace {
// The first image goes with m_isPlayStatus true and the second with false; each place that changes
// the flag sets the matching image too.
const QString kVideoMenuPlayImage = QStringLiteral("icon_asset_browser_menu_play");
const QString kVideoMenuPauseImage = QStringLiteral("icon_asset_browser_menu_pause");

platform::Button *videoMenuButton(QWidget *parent, const QString &image)
{
    auto *button = new platform::Button(platform::Button::Type::System, parent);
    button->setImage(platform::Bundle::main().imageNamed(image), platform::ControlState::Normal);
    return button;
}

platform::Label *videoMenuTimeLabel(QWidget *parent)
{
    auto *label = new platform::Label(parent);
    label->setFont(platform::systemFont(14));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTextColor(Qt::white);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(QStringLiteral("00:00"));
    return label;
}
} // namespace

KVVideoPlayMenuView::KVVideoPlayMenuView(QWidget *parent) : platform::View(parent)
{
    // Added in this order: play, close, more, elapsed, total, slider.
    m_playBtn = videoMenuButton(this, kVideoMenuPauseImage);
    // The button already got this image when it was made, so only the name is recorded here.
    m_playImageName = kVideoMenuPauseImage;
    m_playBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { didClickPlayBtn(); });
    m_closeBtn = videoMenuButton(this, QStringLiteral("icon_asset_browser_menu_close"));
    m_closeBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { didClickCloseBtn(); });
    m_moreBtn = videoMenuButton(this, QStringLiteral("icon_asset_browser_menu_more"));
    m_moreBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { didClickMoreBtn(); });
    m_currentTimeLabel = videoMenuTimeLabel(this);
    m_totalTimeLabel = videoMenuTimeLabel(this);
    m_slider = new KVVideoSlider(this);
    // KVVideoSliderDelegate is a private base, so this conversion compiles only inside the class.
    m_slider->setDelegate(this);
}

// The slider takes what the two time labels leave. At a width of 375 the elapsed label spans 62 to
// 117 and the total label starts at 301, so the slider starts at 119 and is 180 wide. At 195 or
// less nothing is left and qMax holds its width at 0.
void KVVideoPlayMenuView::layoutSubviews()
{
    const double w = width();
    m_playBtn->setFrame(QRectF(10, 0, 50, 50));
    m_closeBtn->setFrame(QRectF(10, 54, 50, 50));
    m_moreBtn->setFrame(QRectF(w - 10 - 50, 54, 50, 50));
    const double centreY = 25;
    const QRectF elapsed(60 + 2, centreY - 10, 55, 20);
    const QRectF total(w - 19 - 55, centreY - 10, 55, 20);
    m_currentTimeLabel->setFrame(elapsed);
    m_totalTimeLabel->setFrame(total);
    const double sliderLeft = elapsed.right() + 2;
    m_slider->setFrame(QRectF(sliderLeft, centreY - 20, qMax(0.0, total.left() - 2 - sliderLeft), 40));
}

void KVVideoPlayMenuView::setPlayImage(const QString &name)
{
    m_playImageName = name;
    m_playBtn->setImage(platform::Bundle::main().imageNamed(name), platform::ControlState::Normal);
}

QString KVVideoPlayMenuView::timeFormatted(qint32 seconds)
{
    // The remainder by 60 drops the hours: 3725 seconds are 62 minutes, shown as "02:05".
    const int minutes = (seconds / 60) % 60;
    return QString::asprintf("%02d:%02d", minutes, seconds % 60);
}

void KVVideoPlayMenuView::videoPreparing()
{
    m_totalTime = 0;
    m_isPlayStatus = false;
    setPlayImage(kVideoMenuPauseImage);
    m_slider->setValue(0);
    // No seeking until the length is known, since a drag would map to 0 seconds.
    m_slider->setSliderEnabel(false);
    m_currentTimeLabel->setText(timeFormatted(0));
    m_totalTimeLabel->setText(timeFormatted(0));
}

void KVVideoPlayMenuView::videoReadyPlayWithTotalTime(double seconds)
{
    m_totalTime = seconds;
    m_isPlayStatus = true;
    m_slider->setSliderEnabel(true);
    setPlayImage(kVideoMenuPlayImage);
    m_totalTimeLabel->setText(timeFormatted(qint32(seconds)));
}

void KVVideoPlayMenuView::videoDidUpldateCurrentTime(double seconds)
{
    // Avoids dividing by zero when a time arrives before the length.
    if (m_totalTime == 0) {
        m_slider->setValue(0);
    } else {
        // At 30 of 120 seconds the slider goes to 0.25.
        const double value = seconds / m_totalTime;
        // The animation may outlive the slider, so it holds a guarded pointer instead of this.
        QPointer<KVVideoSlider> slider = m_slider;
        platform::Animation::perform(0.1, [slider, value] {
            if (slider)
                slider->setValue(value);
        });
    }
    // The cast cuts the fraction, so 59.9 still shows "00:59".
    m_currentTimeLabel->setText(timeFormatted(qint32(seconds)));
}

void KVVideoPlayMenuView::videoStatusChanged(bool playing)
{
    m_isPlayStatus = playing;
    setPlayImage(playing ? kVideoMenuPlayImage : kVideoMenuPauseImage);
}

void KVVideoPlayMenuView::didClickPlayBtn()
{
    // The flag and image flip before the delegate is told, so it receives the new state. A later
    // videoStatusChanged sets the state outright and corrects the button if the player did not
    // follow.
    m_isPlayStatus = !m_isPlayStatus;
    setPlayImage(m_isPlayStatus ? kVideoMenuPlayImage : kVideoMenuPauseImage);
    if (m_delegate)
        m_delegate->playMenuDidClickPlayBtn(m_isPlayStatus);
}

void KVVideoPlayMenuView::didClickCloseBtn()
{
    if (m_delegate)
        m_delegate->playMenuDidClickCloseBtn();
}

void KVVideoPlayMenuView::didClickMoreBtn()
{
    if (m_delegate)
        m_delegate->playMenuDidClickMoreBtn();
}

void KVVideoPlayMenuView::didClickListBtn()
{
    if (m_delegate)
        m_delegate->playMenuDidClickListBtn();
}

void KVVideoPlayMenuView::sliderValueDidBegin()
{
    if (m_delegate)
        m_delegate->playMenuSliderValueDidBegin();
}

void KVVideoPlayMenuView::sliderValueDidChanged(double value)
{
    // The reverse of the scaling in videoDidUpldateCurrentTime: 0.25 of 120 seconds asks for
    // second 30.
    if (m_delegate)
        m_delegate->playMenuDidPlayToTime(m_totalTime * value);
}

void KVVideoPlayMenuView::sliderValueDidEnd()
{
    if (m_delegate)
        m_delegate->playMenuSliderValueDidEnd();
}
