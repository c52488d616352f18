#pragma once

#include "KVVoiceRecordStateView.h"
#include "KVVoiceRecorder.h"

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QString>

#include <functional>

namespace platform {
class GestureRecognizer;
class ImageView;
class Label;
class LongPressGestureRecognizer;
class PanGestureRecognizer;
class TapGestureRecognizer;
}


// The panel a voice message is recorded from, one round button two ways: tap to start and tap
// again to send, or hold to talk and let go to send, where letting go on the bin cancels. It
// drives its own KVVoiceRecorder (it is the recorder's delegate), shows the recording in its
// state line, dims the window above itself while recording and reports through five blocks, each
// called only when set: prepare-begin (about to record; the chat stops voice playback there),
// begin (the recorder started), finish (path, whole seconds; at least 1), cancel (cancelled, also
// while the microphone permission is being asked for) and fail (under one second). Touches are
// refused from a release, a second tap or a bin tap until the recorder reports the outcome.
//
// Threads: main thread; the recorder reports there. Time (the long press, the tap debounce, the
// button's spring) is the platform clock's.
class KVVoiceRecorderView : public platform::View, private KVVoiceRecorderDelegate {
    Q_OBJECT
public:
    enum RecordState { Idle = 0, HoldRecording = 1, TapRecording = 2 };
    // A release this close to the bin's centre (or closer) cancels; the bin grows from 50.
    static constexpr double kCancelDistance = 30;
    static constexpr double kApproachDistance = 50;
    static constexpr double kTapDebounceSeconds = 1.0;
    static constexpr double kMessageSeconds = 1.2;

    explicit KVVoiceRecorderView(QWidget *parent = nullptr);
    ~KVVoiceRecorderView() override;

    std::function<void()> preparebeginRecordBlock;
    std::function<void()> beginRecordBlock;
    std::function<void(const QString &path, qint32 seconds)> finishRecordBlock;
    std::function<void()> cancelRecordBlock;
    std::function<void()> failRecordBlock;

    // Cancels a running recording (the outcome comes as the cancel report); nothing when idle.
    void cancelRecordVoice();
    // Stops a running recording (it is delivered or reported short) and goes idle at once.
    void finishRecordVoice();
    void viewStatusChangedWithEnd();

    int voiceRecordState() const { return m_state; }
    KVVoiceRecorder *recorder() const { return m_recorder; }
    bool isTapDebouncing() const { return m_tapping; }

    platform::ImageView *recordView() const { return m_recordView; }
    platform::ImageView *deleteLineView() const { return m_deleteLineView; }
    platform::ImageView *rubishView() const { return m_rubishView; }
    platform::ImageView *rubishCenterView() const { return m_rubishCenterView; }
    platform::ImageView *tapRubishViewIfMade() const { return m_tapRubishView; }
    KVVoiceRecordStateView *stateView() const { return m_stateView; }
    platform::View *hudShadowViewIfMade() const { return m_hudShadowView; }
    platform::Label *hudTitleLabelIfMade() const { return m_hudTitleLabel; }
    platform::PanGestureRecognizer *panGesture() const { return m_pan; }
    // The button's size now, over its resting size (the spring when recording begins).
    double recordViewScale() const { return m_scale; }
    // The name of the picture an image view of the panel shows.
    static QString imageNameOf(const platform::ImageView *view);

protected:
    void layoutSubviews() override;

private:
    // KVVoiceRecorderDelegate
    void voiceRecorderStopWithPermissionDenied() override;
    void voiceRecorderWillRecord() override;
    void voiceRecorderStartFailWithError(const KVVoiceRecorderError &error) override;
    void voiceRecorderStartFailWithLastRunning() override;
    void voiceRecorderDidVoiceDurationChanged(double seconds) override;
    void voiceRecorderPeakPowerForChannel(double level) override;
    void voiceRecorderFailWithRecordVoiceShort() override;
    void voiceRecorderDidFinishRecordWithPath(const QString &path, qint32 duration) override;
    void voiceRecorderDidCancelRecord() override;

    void didTapRecordView();
    void didLongPressRecordView(platform::GestureRecognizer *gesture);
    void didTapRubishView();
    void viewStatusChangedWithLongPressMove(const QPointF &location);
    void viewStatusChangedWithRecordPrepareBegin();
    void viewStatusChangedWithRecordBegin();
    void viewStatusChangedWithNormalState();
    void setRubish(double side, bool dark);
    void showHud(bool shown);
    void springRecordView();
    void showMicrophoneAlert();
    double distanceToRubish(const QPointF &location);
    QWidget *appWindow() const;

    QPointer<platform::ImageView> m_recordView;
    QPointer<platform::ImageView> m_deleteLineView;
    QPointer<platform::ImageView> m_rubishView;
    QPointer<platform::ImageView> m_rubishCenterView;
    QPointer<platform::ImageView> m_tapRubishView;
    QPointer<KVVoiceRecordStateView> m_stateView;
    QPointer<platform::View> m_hudShadowView;
    QPointer<platform::Label> m_hudTitleLabel;
    platform::TapGestureRecognizer *m_tap = nullptr;
    platform::LongPressGestureRecognizer *m_longPress = nullptr;
    platform::PanGestureRecognizer *m_pan = nullptr;
    KVVoiceRecorder *m_recorder = nullptr;
    int m_state = Idle;
    bool m_tapping = false;
    double m_rubishSide = 40;
    QPointF m_binCentre; // where the bin stands, whatever its size (frames fall on whole points)
    double m_scale = 1.0;
    platform::Cancelable m_tapReset;
    platform::Cancelable m_spring;
};
