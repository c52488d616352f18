#pragma once

#include <platform/ui/View.h>

#include <QPointer>
#include <QString>

#include <functional>

namespace platform {
class Button;
class Label;
}

// The voice panel under the chat input: hold the button to talk, let go to send. Until the
// recorder of the voice screens comes, a recording writes a short AAC stand-in file (silent
// ADTS frames) in the current user's voice folder. Each block runs at most once per recording:
// prepare-begin and begin when the button goes down, finish (path, whole seconds) when it is let
// go after one second or more, fail when it is let go sooner (the panel then says "按键时间太短"
// on the window), cancel when cancelRecordVoice ends a running recording. Time is the platform
// clock's. Main thread.
class KVVoiceRecorderView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kLeastSeconds = 1.0;
    static constexpr double kTooShortTipSeconds = 1.5;

    explicit KVVoiceRecorderView(QWidget *parent = nullptr);

    std::function<void()> preparebeginRecordBlock;
    std::function<void()> beginRecordBlock;
    std::function<void(const QString &path, qint32 seconds)> finishRecordBlock;
    std::function<void()> cancelRecordBlock;
    std::function<void()> failRecordBlock;

    bool isRecording() const { return m_recording; }
    // The hold-to-talk button: pressed starts a recording, released ends it.
    platform::Button *recordButton() const { return m_recordButton; }
    platform::Label *tipLabel() const { return m_tipLabel; }

    void beginRecordVoice();
    void endRecordVoice();
    // Ends a running recording through the cancel block; nothing when none runs.
    void cancelRecordVoice();

    // Where recordings go: Documents/Voice of the app home.
    static QString voiceFolder();
    // Writes the stand-in AAC file of about the given length; answers its path, or an empty
    // text when the write failed.
    static QString writeStandInRecording(double seconds);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Button> m_recordButton;
    QPointer<platform::Label> m_tipLabel;
    bool m_recording = false;
    qint64 m_startMs = 0;
};
