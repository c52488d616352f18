#pragma once

#include "KVVideoSlider.h"

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>

#include <QPointer>

// What the user did on the video menu. Main thread.
class KVVideoPlayMenuViewDelegate {
public:
    virtual ~KVVideoPlayMenuViewDelegate() = default;
    // playing: the state the button now shows.
    virtual void playMenuDidClickPlayBtn(bool playing) = 0;
    virtual void playMenuSliderValueDidBegin() = 0;
    virtual void playMenuDidPlayToTime(double seconds) = 0;
    virtual void playMenuSliderValueDidEnd() = 0;
    virtual void playMenuDidClickListBtn() = 0;
    virtual void playMenuDidClickCloseBtn() = 0;
    virtual void playMenuDidClickMoreBtn() = 0;
};

// The control bar over the bottom of a video page, 104 points high: play/pause, elapsed time,
// seek slider and total time above; close on the left and more on the right below. It knows no
// player: the page reports the player's state, the menu reports the user's actions. Main thread.
class KVVideoPlayMenuView : public platform::View, private KVVideoSliderDelegate {
    Q_OBJECT
public:
    static constexpr double kHeight = 104;

    explicit KVVideoPlayMenuView(QWidget *parent = nullptr);

    KVVideoSlider *slider() const { return m_slider; }
    platform::Button *playBtn() const { return m_playBtn; }
    platform::Button *closeBtn() const { return m_closeBtn; }
    platform::Button *moreBtn() const { return m_moreBtn; }
    platform::Label *currentTimeLabel() const { return m_currentTimeLabel; }
    platform::Label *totalTimeLabel() const { return m_totalTimeLabel; }
    // Not owned; the owner clears it before it goes.
    KVVideoPlayMenuViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVVideoPlayMenuViewDelegate *delegate) { m_delegate = delegate; }

    bool isPlayStatus() const { return m_isPlayStatus; }
    double totalTime() const { return m_totalTime; }
    // The image name the play button shows now.
    QString playImageName() const { return m_playImageName; }

    // From the page.
    void videoPreparing();
    void videoReadyPlayWithTotalTime(double seconds);
    void videoDidUpldateCurrentTime(double seconds);
    void videoStatusChanged(bool playing);
    // "mm:ss" of whole seconds; hours are dropped.
    static QString timeFormatted(qint32 seconds);

    // The user's actions (the buttons call them).
    void didClickPlayBtn();
    void didClickCloseBtn();
    void didClickMoreBtn();
    void didClickListBtn();

protected:
    void layoutSubviews() override;

private:
    void sliderValueDidBegin() override;
    void sliderValueDidChanged(double value) override;
    void sliderValueDidEnd() override;
    void setPlayImage(const QString &name);

    QPointer<KVVideoSlider> m_slider;
    QPointer<platform::Button> m_playBtn;
    QPointer<platform::Button> m_closeBtn;
    QPointer<platform::Button> m_moreBtn;
    QPointer<platform::Label> m_currentTimeLabel;
    QPointer<platform::Label> m_totalTimeLabel;
    KVVideoPlayMenuViewDelegate *m_delegate = nullptr;
    bool m_isPlayStatus = false;
    double m_totalTime = 0;
    QString m_playImageName;
};
