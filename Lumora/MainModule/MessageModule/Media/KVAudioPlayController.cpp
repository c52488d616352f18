/*
 * Shows one voice in a bar over a dimmed page and drives its own player, separate from the chat's.
 * viewDidLoad builds the widgets, then plays the local file at once or downloads it and plays from
 * the completion. While it plays, a repeating timer copies the player's position to the time
 * labels and the slider; the button, the slider and the system notifications act on the same
 * player. Playing also claims the audio session and keeps the screen awake; pausing, reaching the
 * end and disappearing with a player hand both back.
 */
#include "KVAudioPlayController.h"

#include "InterfaceOrientationsConfig.h"

#include "KVAudioPlayer.h"
#include "KVFileManagerHelper.h"
#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "KVNetwork.h"
#include "KVProgressHUD.h"
#include "QNSlider.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/Clock.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace platform;

namespace {
// The bar is 80 high, with a gap of 150 between its bottom and the safe area.
constexpr double kBarHeight = 80;
constexpr double kBarBottom = 150;

// Gives both time labels the same look; their frames come later from viewDidLayoutSubviews,
// because their widths follow the text.
Label *timeLabel(QWidget *parent, TextAlignment alignment)
{
    auto *label = new Label(parent);
    label->setFont(systemFont(13));
    label->setTextColor(textDarkGrayColor());
    label->setTextAlignment(alignment);
    label->setNumberOfLines(0);
    return label;
}
} // namespace

// No widget exists yet after construction. The item must be set before the view loads, since
// viewDidLoad decides there whether to play or to download.
KVAudioPlayController::KVAudioPlayController(const KVChatLinks &links, QObject *parent)
    : ViewController(parent), m_links(links)
{
    // Over the screen below, whatever the app's rule for presented screens says.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setKv_automaticallySetModalPresentationStyle(this, false);
}

KVAudioPlayController::~KVAudioPlayController()
{
    // The timer and the finish callback are cut off first, so neither can reach an object being
    // destroyed. This also covers a controller destroyed without viewDidDisappear having released
    // the player.
    m_countTimer.cancel();
    if (m_audioPlayer)
        m_audioPlayer->didFinishPlaying = nullptr;
    restoreIdleTimer();
}

QString KVAudioPlayController::calculateTime(qint32 n)
{
    // Exactly 3600 still passes below as "60:00"; from 3601 on only whole hours remain, so 7300
    // gives 2.
    if (n >= 3601)
        return QStringLiteral("%1小时").arg(n / 3600);
    // For 65, m is 1 and s is 5, which gives "01:05"; for 754 they are 12 and 34, which gives
    // "12:34".
    const qint32 m = n / 60;
    const qint32 s = n % 60;
    const QString sec = s == 0 ? QStringLiteral("00") : s < 10 ? QStringLiteral("0%1").arg(s) : QString::number(s);
    if (n >= 60) {
        // Up to 599 the minutes have one digit and need the leading zero.
        const QString min = n <= 599 ? QStringLiteral("0%1").arg(m) : QString::number(m);
        return min + QLatin1Char(':') + sec;
    }
    return QStringLiteral("00:") + sec;
}

void KVAudioPlayController::loadView()
{
    // The root stays transparent so that the screen below shows through; the darkening comes from
    // m_bgView alone.
    auto *root = new View;
    root->setBackgroundColor(Qt::transparent);
    setView(root);
}

void KVAudioPlayController::viewDidLoad()
{
    // Read before playAudio can change it, so that restoreIdleTimer returns to the opener's
    // setting and not simply to false.
    m_preIdleTimerDisabled = m_links.application.isIdleTimerDisabled();
    QWidget *root = view();
    // The lambdas hold a guarded pointer, because a tap, a timer tick or a download may arrive
    // after the controller is gone.
    QPointer<KVAudioPlayController> self(this);

    m_bgView = new View(root);
    m_bgView->setObjectName(QStringLiteral("audioPlayBackground"));
    // An opacity of 0.3 as a colour byte: 76.5 plus 0.5 for rounding gives 77.
    m_bgView->setBackgroundColor(QColor(0, 0, 0, int(0.3 * 255 + 0.5)));
    addGestureRecognizer(m_bgView, new TapGestureRecognizer([self](GestureRecognizer *) {
                             if (self)
                                 self->didTapBgView();
                         }));

    // Hidden until playAudio shows it, so during a download only the dimmed page and the activity
    // message are seen. The button, labels and slider are its children and appear with it.
    m_playerContainerView = new ImageView(root);
    m_playerContainerView->setBackgroundColor(Qt::white);
    m_playerContainerView->setUserInteractionEnabled(true);
    m_playerContainerView->hide();

    m_playerBtn = new Button(Button::Type::Custom, m_playerContainerView);
    configPlayBtnStateWithPause(true);
    m_playerBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->didClickPlayBtn();
    });
    m_currentTimeLabel = timeLabel(m_playerContainerView, TextAlignment::Right);
    m_totalTimeLabel = timeLabel(m_playerContainerView, TextAlignment::Left);
    m_sliderView = new QNSlider(m_playerContainerView);
    m_sliderView->setSliderHeight(4);
    // The slider holds a fraction of the voice, not seconds: updateProgress writes position
    // divided by duration, and sliderValueChanged multiplies it back.
    m_sliderView->setMinimumValue(0);
    m_sliderView->setMaximumValue(1);
    m_sliderView->setThumbImage(Bundle::main().imageNamed(QStringLiteral("btn_slide_voice")));
    m_sliderView->setMinimumTrackTintColor(textGreenColor());
    m_sliderView->setMaximumTrackTintColor(colorWithHexString(QStringLiteral("E5E5E5")));
    m_sliderView->addAction(ControlEvent::ValueChanged, [self](Control *) {
        if (self)
            self->sliderValueChanged();
    });

    // The rest of the class uses m_audio without a null check, so an opener that set none gets an
    // empty item here.
    if (!m_audio)
        m_audio = std::make_shared<KVAudioItem>();
    // isFile also refuses a directory, which would pass a plain existence test.
    if (!m_audio->filepath.isEmpty() && QFileInfo(m_audio->filepath).isFile()) {
        playAudio();
    } else {
        // A path that was given but has no file yet is kept as the download target; only an empty
        // path gets a name made here. An address without a slash is taken whole, as lastIndexOf
        // gives -1 and the cut starts at 0.
        if (m_audio->filepath.isEmpty()) {
            // A name from outside may not climb out of the voice folder: a refused one counts
            // as none.
            const QString fromUrl = m_audio->fileurl.mid(m_audio->fileurl.lastIndexOf(QLatin1Char('/')) + 1);
            QString name = KVFileManagerHelper::safeFileName(fromUrl);
            // Seconds with six decimals: a clock of 1700000000123 ms gives "1700000000.123000".
            if (name.isEmpty())
                name = QString::number(double(Clock::nowMs()) / 1000.0, 'f', 6);
            // Stored on the item, because both the download and playAudio read the path from
            // there.
            m_audio->filepath = QDir(KVFileManagerHelper::voiceDirectoryPathOfCurrentUser()).filePath(name);
        }
        downloadVoice();
    }
    m_links.center.addObserver(
        ApplicationDidEnterBackgroundNotification,
        [self](const Notification &) {
            if (self)
                self->didEnterBackgroundNoti();
        },
        this);
    // Only type 1 pauses the voice. Other interruption types are ignored, so playback never
    // resumes by itself; the user taps the button.
    m_links.center.addObserver(
        AudioSession::kInterruptionNotification,
        [self](const Notification &n) {
            if (self && n.userInfo.value(AudioSession::kInterruptionTypeKey).toInt() == 1)
                self->audioPlayerBeginInterruption();
        },
        this);
}

void KVAudioPlayController::viewDidLayoutSubviews()
{
    // Besides the normal layout pass, configTimeLabel and stopAudio call this directly after
    // changing a label's text, so it must stay cheap and repeatable.
    QWidget *root = view();
    const double w = root->width();
    const double h = root->height();
    m_bgView->setFrame(QRectF(0, 0, w, h));
    const double bottomInset = safeAreaInsets().bottom;
    // With a height of 800 and a bottom inset of 34, the bar's top is at 800 - 34 - 150 - 80 =
    // 536.
    m_playerContainerView->setFrame(QRectF(0, h - bottomInset - kBarBottom - kBarHeight, w, kBarHeight));
    const double mid = kBarHeight / 2;
    m_playerBtn->setFrame(QRectF(20, mid - 20, 40, 40));
    // With fromRight set, the parameter left is really the right edge. A current time 35 wide is
    // passed 100 and lands at 65, so it always starts 5 past the button however wide the text is.
    const auto place = [&](Label *label, double left, bool fromRight) {
        const QSizeF fits = label->sizeThatFits(QSizeF(80, 20));
        const double width = std::min(80.0, fits.width());
        label->setFrame(QRectF(fromRight ? left - width : left, mid - 10, width, 20));
    };
    // Right-aligned just right of the button; left edge 40 in from the bar's right.
    place(m_currentTimeLabel, 60 + 5 + std::min(80.0, m_currentTimeLabel->sizeThatFits(QSizeF(80, 20)).width()), true);
    place(m_totalTimeLabel, w - 40, false);
    // Runs from 110 to 52 short of the right edge: 213 wide on a bar of 375. The lower bound of 0
    // keeps a very narrow bar from giving a negative width.
    m_sliderView->setFrame(QRectF(60 + 50, mid - 2, std::max(0.0, w - 52 - (60 + 50)), 4));
}

// The picture shows what a tap will do, so a paused voice gets the play picture. The name is
// recorded even when the button does not exist.
void KVAudioPlayController::configPlayBtnStateWithPause(bool pause)
{
    m_playerBtnImage = pause ? QStringLiteral("btn_play_voice") : QStringLiteral("btn_pause_voice");
    if (m_playerBtn)
        m_playerBtn->setImage(Bundle::main().imageNamed(m_playerBtnImage), ControlState::Normal);
}

void KVAudioPlayController::configAudioSessionCategoryWithPlaying(bool playing)
{
    AudioSession &session = AudioSession::sharedInstance();
    // Errors are ignored: the session keeps its earlier category.
    if (playing) {
        session.setCategory(AudioSession::Category::Playback);
        return;
    }
    session.setCategory(AudioSession::Category::SoloAmbient);
    session.setActive(false, true);
}

// Writes the saved value and clears nothing, so pausing, stopping, disappearing and the destructor
// may each call it in turn.
void KVAudioPlayController::restoreIdleTimer() { m_links.application.setIdleTimerDisabled(m_preIdleTimerDisabled); }

void KVAudioPlayController::startProgress()
{
    // playAudio and replayAudio both come here; cancelling first keeps a single timer running.
    m_countTimer.cancel();
    QPointer<KVAudioPlayController> self(this);
    m_countTimer = mainQueue().every(kProgressInterval, [self] {
        if (self)
            self->updateProgress();
    });
}

void KVAudioPlayController::downloadVoice()
{
    kv_showActivityMessage(view(), kvLocalized(QStringLiteral("正在下载")));
    QPointer<KVAudioPlayController> self(this);
    // The request is held in m_download until its completion drops it.
    m_download = KVNetwork::reqForDownloadWithUrl(
        m_audio->fileurl, m_audio->filepath, {}, [self](bool success, const QByteArray &, const KVRequestError &error) {
            if (!self)
                return;
            self->m_download.reset();
            if (success) {
                kv_hideHUD(self->view());
                self->playAudio();
                return;
            }
            platform::reportProblem(QStringLiteral("the voice could not be downloaded: ") + error.message);
            // The bar is still hidden at this point, so tapping the page is how the user leaves.
            kv_showError(self->view(), kvLocalized(QStringLiteral("语音下载失败，请稍后重试")), kMessageSeconds);
        });
}

void KVAudioPlayController::playAudio()
{
    m_playerContainerView->show();
    // Must come before the session and idle timer are set below: stopping the chat's player undoes
    // its own settings for both and would otherwise overwrite these.
    KVAudioPlayer::stopAudio();
    if (m_audioPlayer) {
        // Detached before the stop, so that the old player's end cannot run stopAudio against the
        // new one.
        m_audioPlayer->didFinishPlaying = nullptr;
        m_audioPlayer->stop();
        m_audioPlayer.reset();
    }
    configAudioSessionCategoryWithPlaying(true);
    m_links.application.setIdleTimerDisabled(true);
    QFile file(m_audio->filepath);
    QString why;
    // The file is read whole into memory, so the player does not depend on it staying on disk.
    if (file.open(QIODevice::ReadOnly))
        m_audioPlayer = AudioPlayer::withData(file.readAll(), &why);
    else
        why = file.errorString();
    if (!m_audioPlayer) {
        platform::reportProblem(QStringLiteral("the voice cannot be played: ") + why);
        // The message goes on the app's window, or failing that the view's own window, because
        // this page closes after the same 1.2 s.
        QWidget *host = Window::appDelegateWindow() ? static_cast<QWidget *>(Window::appDelegateWindow()) : view()->window();
        kv_showError(host, kvLocalized(QStringLiteral("播放失败")), kMessageSeconds);
        QPointer<KVAudioPlayController> self(this);
        mainQueue().after(kMessageSeconds, [self] {
            if (self)
                self->didTapBgView();
        });
        return;
    }
    QPointer<KVAudioPlayController> self(this);
    // At the natural end the player is rewound but kept, so the next tap goes through replayAudio
    // without reading the file again.
    m_audioPlayer->didFinishPlaying = [self](bool, const QString &) {
        if (self)
            self->stopAudio();
    };
    if (!m_audioPlayer->play(&why))
        platform::reportProblem(QStringLiteral("the voice could not start: ") + why);
    configPlayBtnStateWithPause(false);
    // The first call sets the item's duration from the player. updateProgress divides by it, so
    // this comes before the timer starts.
    configTimeLabel();
    startProgress();
}

void KVAudioPlayController::didClickPlayBtn()
{
    // No player means that none could be created or it was released, so the file is loaded afresh.
    if (!m_audioPlayer) {
        playAudio();
        configPlayBtnStateWithPause(false);
        return;
    }
    if (m_audioPlayer->isPlaying())
        pauseAudio();
    else
        replayAudio();
}

void KVAudioPlayController::pauseAudio()
{
    configPlayBtnStateWithPause(true);
    if (m_audioPlayer)
        m_audioPlayer->pause();
    // The player keeps its position; only the timer, the session and the idle timer are given up,
    // and replayAudio takes them back.
    m_countTimer.cancel();
    configAudioSessionCategoryWithPlaying(false);
    restoreIdleTimer();
}

void KVAudioPlayController::replayAudio()
{
    configPlayBtnStateWithPause(false);
    QString why;
    // Continues from the player's current position: where pauseAudio left it, or 0 after
    // stopAudio.
    if (m_audioPlayer && !m_audioPlayer->play(&why))
        platform::reportProblem(QStringLiteral("the voice could not resume: ") + why);
    startProgress();
    configAudioSessionCategoryWithPlaying(true);
    m_links.application.setIdleTimerDisabled(true);
}

void KVAudioPlayController::stopAudio()
{
    if (m_audioPlayer) {
        m_audioPlayer->stop();
        m_audioPlayer->setCurrentTime(0);
    }
    m_countTimer.cancel();
    configAudioSessionCategoryWithPlaying(false);
    restoreIdleTimer();
    m_currentTimeLabel->setText(QStringLiteral("00:00"));
    // Needed explicitly, since updateProgress only ever moves the slider forward.
    m_sliderView->setValue(0);
    configPlayBtnStateWithPause(true);
    viewDidLayoutSubviews();
}

void KVAudioPlayController::updateProgress()
{
    if (!m_audioPlayer)
        return;
    // A voice under a second has duration 0: the slider goes to its end, nothing is divided by it.
    const double p = m_audio->duration > 0 ? m_audioPlayer->currentTime() / m_audio->duration : 1.0;
    // Moving only forward keeps a slider dropped at the very end from jumping back when the seek
    // lands a second earlier. The cap matters because the duration is rounded down: a voice of 7.8
    // s counts as 7, so at 7.4 s the fraction is about 1.06.
    if (p > m_sliderView->value())
        m_sliderView->setValue(std::min(1.0, p), true);
    configTimeLabel();
}

void KVAudioPlayController::configTimeLabel()
{
    if (!m_audioPlayer)
        return;
    // An empty total label marks the first call. The duration that came with the item is then
    // replaced by the player's own in whole seconds, and later calls leave it alone.
    if (m_totalTimeLabel->text().isEmpty()) {
        m_audio->duration = std::floor(m_audioPlayer->duration());
        m_totalTimeLabel->setText(calculateTime(qint32(m_audio->duration)));
    }
    m_currentTimeLabel->setText(calculateTime(qint32(std::floor(m_audioPlayer->currentTime()))));
    viewDidLayoutSubviews();
}

void KVAudioPlayController::sliderValueChanged()
{
    if (!m_audioPlayer)
        return;
    const double max = m_sliderView->maximumValue();
    // For a duration of 10, a slider at 0.5 seeks to 5, while 0.95 gives 9.5, which is past 9 and
    // becomes 9. A duration of 0 gives -1, which is raised to 0.
    const double t = max > 0 ? m_audio->duration * m_sliderView->value() / max : 0;
    // The end itself is never sought, so the voice's last second is still heard; a voice under
    // a second stays at its start.
    const double position = std::max(0.0, t >= m_audio->duration - 1 ? m_audio->duration - 1 : t);
    m_audioPlayer->setCurrentTime(position);
    // Refreshes the time at once, since no timer runs while the voice is paused.
    configTimeLabel();
}

void KVAudioPlayController::didTapBgView()
{
    // Stops only the chat's player; this page's own player is released in viewDidDisappear. The
    // failure path in playAudio closes the page through here too.
    KVAudioPlayer::stopAudio();
    if (presentingViewController())
        dismissViewControllerAnimated(false);
}

void KVAudioPlayController::didEnterBackgroundNoti()
{
    if (m_audioPlayer && m_audioPlayer->isPlaying())
        pauseAudio();
}

void KVAudioPlayController::audioPlayerBeginInterruption()
{
    // As a pause: the button offers play, and a tap resumes with the progress running.
    if (m_audioPlayer && m_audioPlayer->isPlaying())
        pauseAudio();
}

void KVAudioPlayController::viewDidDisappear(bool)
{
    // Also makes a second call harmless: the first one has already released the player.
    if (!m_audioPlayer)
        return;
    restoreIdleTimer();
    // Cleared before the stop, so that closing the page does not run stopAudio and its label
    // updates.
    m_audioPlayer->didFinishPlaying = nullptr;
    m_audioPlayer->stop();
    m_audioPlayer.reset();
    m_countTimer.cancel();
    // The desktop's session answers at once; no background hop is needed.
    AudioSession::sharedInstance().setCategory(AudioSession::Category::SoloAmbient);
    AudioSession::sharedInstance().setActive(false, true);
}
