#pragma once

#include "AudioConverter.h"

#include <platform/AudioIO.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <QPointer>

#include <optional>

class QAudioSink;
class QAudioSource;

namespace platform {

// The microphone through Qt Multimedia. The device takes the caller's format when it can;
// otherwise it runs at its preferred format and the sound is converted (libswresample). A device
// that stops with an error, or leaves the machine's list, is reported through the error handler.
// Threads: as AudioSource (main thread; Qt delivers the device's data through its event loop).
class QtAudioSource final : public QObject, public AudioSource {
public:
    // The device's format is chosen at start unless `deviceFormat` fixes it.
    explicit QtAudioSource(const QAudioDevice &device, std::optional<QAudioFormat> deviceFormat = {});
    ~QtAudioSource() override;

    bool start(const AudioFormat &format, BufferHandler onBuffer, ErrorHandler onError,
               QString *error = nullptr) override;
    void stop() override;
    bool isRunning() const override { return m_source != nullptr; }

    QAudioFormat deviceFormat() const { return m_deviceFormat; }

private:
    void readAvailable();
    void fail(const QString &reason);

    QAudioDevice m_device;
    std::optional<QAudioFormat> m_fixedFormat;
    QAudioFormat m_deviceFormat;
    AudioFormat m_format;
    BufferHandler m_onBuffer;
    ErrorHandler m_onError;
    QAudioSource *m_source = nullptr;
    QPointer<QIODevice> m_io;
    std::unique_ptr<AudioConverter> m_converter;
    QByteArray m_partial; // bytes of a frame split across reads
};

// The output device through Qt Multimedia, pulling from the caller (Qt's pull mode), converting
// when the device cannot take the caller's format. One that follows the route moves to the audio
// session's output device when the route changes while it plays (the speaker override of a
// call, say), going on from the same sample. Threads: as AudioSink (main thread).
class QtAudioSink final : public QObject, public AudioSink {
public:
    explicit QtAudioSink(const QAudioDevice &device, std::optional<QAudioFormat> deviceFormat = {},
                         bool followsRoute = false);
    ~QtAudioSink() override;

    bool start(const AudioFormat &format, PullHandler pull, FinishedHandler onFinished,
               QString *error = nullptr) override;
    void setPaused(bool paused) override;
    void stop() override;
    bool isRunning() const override { return m_sink != nullptr; }
    qint64 framesPulled() const override { return m_frames; }

    QAudioFormat deviceFormat() const { return m_deviceFormat; }
    QByteArray deviceId() const { return m_device.id(); }

private:
    class Feed;
    bool openDevice(QString *error);
    void routeChanged();
    qint64 fill(char *data, qint64 maxBytes);
    void stateChanged();
    void finish(const QString &error);

    QAudioDevice m_device;
    std::optional<QAudioFormat> m_fixedFormat;
    QAudioFormat m_deviceFormat;
    AudioFormat m_format;
    PullHandler m_pull;
    FinishedHandler m_onFinished;
    QAudioSink *m_sink = nullptr;
    Feed *m_feed = nullptr;
    std::unique_ptr<AudioConverter> m_converter;
    QByteArray m_converted; // converted sound not yet taken by the device
    qint64 m_frames = 0;
    bool m_ended = false;
    bool m_paused = false;
};

// The device of the kind the audio session names (its id), else the system's default; null when
// the machine has none.
QAudioDevice sessionInputDevice();
QAudioDevice sessionOutputDevice();

// Sets the session's headset plugged in when the system lists its device, now and on the list's
// change reports (see followHeadsetDevice in AudioIO.h). Any thread; the list is read on the main
// thread.
void followHeadsetOutputs();

} // namespace platform
