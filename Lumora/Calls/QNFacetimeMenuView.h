#pragma once

#include <platform/ui/View.h>

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>

class QNCenterMixButton;

// The panel of call buttons at the bottom of the call screen. Six states, one per phase of a
// call (0 outgoing voice, 1 incoming voice, 2 connected with the own camera off, 3 outgoing
// video, 4 incoming video, 5 connected with the own camera on): applying one removes the
// buttons it no longer shows and places those it shows. Every tap is reported through the
// button's callback with the state; the panel holds no call logic. Touches between the buttons
// pass through the panel. Buttons are made on first access and dropped when a state removes
// them; one made where no state places it has an empty frame (it shows nothing and takes no
// touch). Main thread, callbacks included.
class QNFacetimeMenuView : public platform::View {
    Q_OBJECT
public:
    using StateBlock = std::function<void(qint64 state)>;
    using ToggleBlock = std::function<void(qint64 state, bool selected)>;

    explicit QNFacetimeMenuView(QWidget *parent = nullptr);

    qint64 menuStatus() const { return m_status; }
    bool playbackEnable() const { return m_playbackEnable; }
    // The 12 frames of the answer buttons' waiting animation.
    QList<QImage> amimatedImages();

    QNCenterMixButton *changeVoiceBtn();
    QNCenterMixButton *voicePickupBtn();
    QNCenterMixButton *silenceBtn();
    QNCenterMixButton *hangupBtn();
    QNCenterMixButton *pickupBtn();
    QNCenterMixButton *videoPickupBtn();
    QNCenterMixButton *playbackBtn();
    QNCenterMixButton *changeCameraBtn();
    QNCenterMixButton *cameraOpenBtn();
    // Which buttons exist now, without making any.
    enum Btn { ChangeVoice, VoicePickup, Silence, Hangup, Pickup, VideoPickup, Playback, ChangeCamera, CameraOpen, BtnCount };
    QNCenterMixButton *existingButton(Btn which) const;

    StateBlock didChangeVoiceBtnClickBlock;
    StateBlock didVoicePickupBtnClickBlock;
    StateBlock didHangupBtnClickBlock;
    StateBlock didPickupBtnClickBlock;
    StateBlock didChangeCameraBtnClickBlock;
    ToggleBlock didSilenceBtnClickBlock;
    ToggleBlock didPlaybackBtnClickBlock;
    ToggleBlock didOpenCameraBtnClickBlock;

    void configMenuViewStatus(qint64 status, bool isMyCameraOpen, bool isOtherCameraOpen);
    void configPlaybackEnable(bool enable);
    void configPlaybackSelected(bool selected, bool callback);
    bool isPlaybackSelected();
    bool isSilenceSelected();

    // The gradient behind the buttons, in the panel's coordinates (fixed once set).
    void setGradient(const QRectF &frame, const QColor &top, const QColor &bottom);

    // The upper row stands out above the panel (23 points with the container's heights). A
    // widget draws nothing of its subviews outside its frame, so the container gives the panel
    // this much room above it: the frame then reaches that far up, the panel proper is the rest
    // (panelRect), and only the panel proper takes touches. 0 by default.
    void setHeadroom(double headroom);
    double headroom() const { return m_headroom; }
    QRectF panelRect() const { return QRectF(0, m_headroom, width(), height() - m_headroom); }
    // How far the upper row reaches above a panel of this height (0 when it does not).
    static double upperRowReach(double panelHeight);

    static constexpr double kButtonWidth = 90;
    static constexpr double kButtonHeight = 94;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where a button goes: a horizontal rule and a row.
    struct Placement {
        enum Horizontal { Left23, Left50, Right23, Right50, Centre, CentreOn } horizontal = Centre;
        Btn centreOn = Hangup;  // CentreOn
        bool upper = false;     // upper row, above `above`
        Btn above = Hangup;
    };
    QNCenterMixButton *button(Btn which);
    QNCenterMixButton *make(Btn which);
    void remove(Btn which);
    void place(Btn which, Placement placement);
    QRectF frameFor(Btn which, int depth = 0) const;
    void tapped(Btn which);
    // S: 60 on a phone with a home indicator, else 26.
    static double bottomMargin();

    qint64 m_status = 0;
    bool m_playbackEnable = true;
    double m_s = 26;
    double m_headroom = 0;
    QList<QImage> m_frames;
    QPointer<QNCenterMixButton> m_buttons[BtnCount];
    QHash<int, Placement> m_placements;
    QRectF m_gradientFrame;
    QColor m_gradientTop, m_gradientBottom;
};
