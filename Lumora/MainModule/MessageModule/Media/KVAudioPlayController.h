#pragma once

#include "KVChatLinks.h"
#include "KVAudioItem.h"
#include "QNSlider.h"

#include <platform/AudioPlayer.h>
#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <memory>

namespace platform {
class Button;
class ImageView;
class Label;
class View;
}
class KVBaseRequest;

// One voice message in a player bar over a darkened page: play/pause, elapsed and total time and
// a position slider. Opened over the chat (presented without animation) with an item carrying
// the message's download address and local path; a missing file is downloaded first into the
// user's voice folder. It always plays through the speaker and stops the chat's own voice
// playback when it starts. A tap on the page closes it.
//
// Sound decisions: a duration of 0 is never divided by (the slider goes to its end); positions
// are kept within [0, duration); an interruption (a phone call) pauses, so a tap resumes with the
// progress running; a name taken from the address passes KVFileManagerHelper::safeFileName, a
// refused one counting as none (a time-based name), so the file stays in the voice folder.
//
// Threads: main thread; the progress runs every 0.02 s of the platform clock.
class KVAudioPlayController : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr double kProgressInterval = 0.02;
    static constexpr double kMessageSeconds = 1.2;

    explicit KVAudioPlayController(const KVChatLinks &links, QObject *parent = nullptr);
    ~KVAudioPlayController() override;

    KVAudioItemPtr audio() const { return m_audio; }
    // Set by the opener before presenting.
    void setAudio(const KVAudioItemPtr &audio) { m_audio = audio; }

    // "00:00" ... "59:59", "60:00" at 3600, then whole hours ("1小时").
    static QString calculateTime(qint32 seconds);

    platform::View *bgView() const { return m_bgView; }
    platform::ImageView *playerContainerView() const { return m_playerContainerView; }
    platform::Button *playerBtn() const { return m_playerBtn; }
    platform::Label *currentTimeLabel() const { return m_currentTimeLabel; }
    platform::Label *totalTimeLabel() const { return m_totalTimeLabel; }
    QNSlider *sliderView() const { return m_sliderView; }
    platform::AudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    // The name of the play button's picture now ("btn_play_voice" or "btn_pause_voice").
    QString playerBtnImage() const { return m_playerBtnImage; }
    bool isProgressRunning() const { return m_countTimer.isValid() && !m_countTimer.isCancelled(); }

    void didTapBgView();
    void didClickPlayBtn();
    void sliderValueChanged();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

private:
    const KVChatLinks m_links;
    void playAudio();
    void replayAudio();
    void pauseAudio();
    void stopAudio();
    void downloadVoice();
    void updateProgress();
    void configTimeLabel();
    void configPlayBtnStateWithPause(bool pause);
    void configAudioSessionCategoryWithPlaying(bool playing);
    void startProgress();
    void restoreIdleTimer();
    void didEnterBackgroundNoti();
    void audioPlayerBeginInterruption();

    KVAudioItemPtr m_audio;
    bool m_preIdleTimerDisabled = false;
    QPointer<platform::View> m_bgView;
    QPointer<platform::ImageView> m_playerContainerView;
    QPointer<platform::Button> m_playerBtn;
    QPointer<platform::Label> m_currentTimeLabel;
    QPointer<platform::Label> m_totalTimeLabel;
    QPointer<QNSlider> m_sliderView;
    QString m_playerBtnImage = QStringLiteral("btn_play_voice");
    std::unique_ptr<platform::AudioPlayer> m_audioPlayer;
    platform::Cancelable m_countTimer;
    std::shared_ptr<KVBaseRequest> m_download;
};
