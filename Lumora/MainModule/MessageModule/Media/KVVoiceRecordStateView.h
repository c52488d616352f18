#pragma once

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QString>

namespace platform {
class ActivityIndicatorView;
class ImageView;
class Label;
}

// The one line above the voice panel's button: a hint while ready, a spinner while the recorder
// gets ready, the level meter and the time while recording, "松开取消发送" over them while the
// finger is on the bin. The panel places it and drives it. Main thread.
class KVVoiceRecordStateView : public platform::View {
    Q_OBJECT
public:
    enum Status : quint32 { Ready = 0, Preparing = 1, Recording = 2, ReleaseToCancel = 3 };

    explicit KVVoiceRecordStateView(QWidget *parent = nullptr);

    // Values above 3 are kept and change nothing else.
    void updateVoiceRecorderViewStatus(quint32 status);
    quint32 voiceRecorderViewStatus() const { return m_status; }
    // Whole seconds, shown as m:ss while recording (or over the bin); nothing otherwise.
    void updateVoiceRecorderViewDuration(qint32 seconds);
    // A level from 0 to 1, shown on the meter while recording (or over the bin).
    void updateVoiceRecorderViewPeakPowerForChannel(double level);

    // The meter's picture for a level: "icon_chat_recorder_volume" and a digit from 1 to 6. The
    // meter never drops as the level rises: (0.4, 0.5] shows 5, as above 0.5 does.
    static QString levelImageName(double level);

    platform::Label *stateLabel() const { return m_stateLabel; }
    // Made when first needed; null before.
    platform::ActivityIndicatorView *indicatorViewIfMade() const { return m_indicatorView; }
    platform::ImageView *levelViewIfMade() const { return m_levelView; }
    platform::Label *durationLabelIfMade() const { return m_durationLabel; }
    // Present only while the status is 3.
    platform::Label *cancelLabelIfMade() const { return m_cancelLabel; }
    QString levelImage() const { return m_levelImage; }

protected:
    void layoutSubviews() override;

private:
    platform::ActivityIndicatorView *indicatorView();
    platform::ImageView *levelView();
    platform::Label *durationLabel();
    void dropCancelLabel();

    quint32 m_status = Ready;
    bool m_stateLabelShifted = false;
    QPointer<platform::Label> m_stateLabel;
    QPointer<platform::ActivityIndicatorView> m_indicatorView;
    QPointer<platform::ImageView> m_levelView;
    QPointer<platform::Label> m_durationLabel;
    QPointer<platform::Label> m_cancelLabel;
    QString m_levelImage = QStringLiteral("icon_chat_recorder_volume1");
};
