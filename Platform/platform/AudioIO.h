#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Linear PCM as sources give it and sinks take it: signed 16-bit samples, channels interleaved,
// at the rate and channel count the caller chooses (voice: 16 kHz mono; calls: 48 kHz mono).
struct AudioFormat {
    int sampleRate = 16000;
    int channels = 1;

    bool isValid() const { return sampleRate > 0 && channels > 0 && channels <= 8; }
    int bytesPerFrame() const { return 2 * channels; }
    qint64 framesForMs(qint64 ms) const { return qint64(sampleRate) * ms / 1000; }
    qint64 bytesForFrames(qint64 frames) const { return frames * bytesPerFrame(); }
    bool operator==(const AudioFormat &) const = default;
};

// Sound coming in (the microphone, or a tone on the platform clock).
//
// Thread contract: made, started, stopped and destroyed on the main thread. Its handlers run on
// the main thread, one at a time, never within start() or stop(); none runs once stop() has
// returned or the source is destroyed. A handler may stop or destroy the source.
class AudioSource {
public:
    // Each buffer holds whole frames in the started format. Buffers come some 10 to 40 ms
    // apart (devices) or every 20 ms of the platform clock (the tone source).
    using BufferHandler = std::function<void(const QByteArray &pcm)>;
    // The device failed or went away while running; nothing follows (the source has stopped).
    using ErrorHandler = std::function<void(const QString &reason)>;

    virtual ~AudioSource() = default;
    // False with the reason when the format is invalid or the device cannot start.
    virtual bool start(const AudioFormat &format, BufferHandler onBuffer, ErrorHandler onError,
                       QString *error = nullptr) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Sound going out (the session's output device, or nowhere on the platform clock). The sink pulls
// what it plays.
//
// Thread contract: made, started, paused, stopped and destroyed on the main thread; its handlers
// run on the main thread, never within start() or stop(), none once stop() has returned.
class AudioSink {
public:
    // Fills up to maxBytes (a multiple of the frame size) and answers how many bytes it gave,
    // whole frames. 0 ends the stream: the sink plays what it holds, then calls the finished
    // handler. Must not block (a caller whose data is late gives silence).
    using PullHandler = std::function<qint64(char *data, qint64 maxBytes)>;
    // The stream ended (error empty: played to the end) or the device failed (the reason).
    using FinishedHandler = std::function<void(const QString &error)>;

    virtual ~AudioSink() = default;
    virtual bool start(const AudioFormat &format, PullHandler pull, FinishedHandler onFinished,
                       QString *error = nullptr) = 0;
    // While paused nothing is pulled and the played count stands still.
    virtual void setPaused(bool paused) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Frames the sink has taken for playing since start (devices: given to the device).
    virtual qint64 framesPulled() const = 0;
};

// Where makeAudioSource and makeAudioSink send sound. Devices: Qt Multimedia on the session's
// devices (through the media library, loaded then). Clock: the tone source and the silent sink.
// Automatic (the default, else LUMORA_AUDIO=devices|clock): devices when the media library
// loads and the machine has a device of the kind, the clock otherwise. Any thread.
enum class AudioBackend { Automatic, Devices, Clock };
AudioBackend audioBackend();
void setAudioBackend(AudioBackend backend);

// A source or sink of the backend; main thread. Null only when Devices is asked and the media
// library cannot be loaded (the reason in error, reported once).
std::unique_ptr<AudioSource> makeAudioSource(QString *error = nullptr);
std::unique_ptr<AudioSink> makeAudioSink(QString *error = nullptr);

// Runs, once per process and before the first use of the machine's audio devices (the media
// library's sources, sinks and sound effects), what the composition root installed: the tests
// start a private sound server there when the machine has none. Any thread; the hook runs on
// the first caller's, the others wait for it.
void setAudioDevicesPreparation(std::function<void()> hook);
void prepareAudioDevices();

// Reads the system's output list (on the main thread, soon after the call): the session's headset
// (AudioSession::headsetDeviceId) is plugged in while its device is listed. From the first call
// on, the list's change reports are followed too where the system sends them (the sound server's
// Qt backend here sends none: callers that must notice a change ask again from time to time).
// Loads the media library; does nothing when no headset device is set or the clock backend is
// chosen. Any thread.
void followHeadsetDevice();

} // namespace platform
