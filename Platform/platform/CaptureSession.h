#pragma once

#include <platform/PlatformExport.h>

#include "CaptureDevice.h"
#include "DispatchQueue.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform PLATFORM_EXPORT {

class CaptureSession;

// The way from the session's input of one media type to an output, with what is done to the
// pictures on it (photos turn and mirror as the connection says). Any thread.
class CaptureConnection {
public:
    // The phone's video orientations: 1 portrait, 2 portrait upside down, 3 landscape right (the
    // camera's own, unturned picture), 4 landscape left.
    enum class VideoOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
    enum class StabilizationMode { Off = 0, Standard = 1, Cinematic = 2, Auto = -1 };

    explicit CaptureConnection(CaptureMediaType type) : m_type(type) {}
    CaptureMediaType mediaType() const { return m_type; }

    bool isVideoOrientationSupported() const { return m_type == CaptureMediaType::Video; }
    VideoOrientation videoOrientation() const { return m_orientation.load(); }
    void setVideoOrientation(VideoOrientation orientation) { m_orientation = orientation; }
    bool isVideoMirrored() const { return m_mirrored.load(); }
    void setVideoMirrored(bool mirrored) { m_mirrored = mirrored; }
    double videoScaleAndCropFactor() const { return m_scaleAndCrop.load(); }
    void setVideoScaleAndCropFactor(double factor) { m_scaleAndCrop = factor < 1 ? 1 : factor; }
    bool isVideoStabilizationSupported() const { return m_type == CaptureMediaType::Video; }
    StabilizationMode preferredVideoStabilizationMode() const { return m_stabilization.load(); }
    void setPreferredVideoStabilizationMode(StabilizationMode mode) { m_stabilization = mode; }

    // A camera frame as this connection delivers it: cropped by the scale-and-crop factor,
    // turned upright for the orientation, mirrored when asked.
    QImage applyTo(const QImage &frame) const;

private:
    CaptureMediaType m_type;
    std::atomic<VideoOrientation> m_orientation{VideoOrientation::LandscapeRight};
    std::atomic<bool> m_mirrored{false};
    std::atomic<double> m_scaleAndCrop{1.0};
    std::atomic<StabilizationMode> m_stabilization{StabilizationMode::Off};
};

// Something the session delivers to. Made and added on any thread; delivery from the devices'
// threads.
class CaptureOutput {
public:
    virtual ~CaptureOutput();
    // The connection of a media type while the session has an input of it; null otherwise.
    std::shared_ptr<CaptureConnection> connectionWithMediaType(CaptureMediaType type) const;
    // Whether the output takes samples of the type.
    virtual bool acceptsMediaType(CaptureMediaType type) const = 0;

protected:
    friend class CaptureSession;
    virtual void deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection) = 0;
    void setConnection(CaptureMediaType type, std::shared_ptr<CaptureConnection> connection);

private:
    mutable std::mutex m_connectionsMutex;
    std::shared_ptr<CaptureConnection> m_video, m_audio;
};

// Receives a data output's samples on the queue given with it.
class CaptureSampleBufferDelegate {
public:
    virtual ~CaptureSampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(CaptureOutput *output, const SampleBufferRef &sample,
                                                    const std::shared_ptr<CaptureConnection> &connection) = 0;
};

// Shared by the video and audio data outputs: the delegate and its queue. A sample reaches the
// delegate through the queue; the delegate read when it runs there, so clearing it (delegate
// null) stops later deliveries. Whoever clears it must still let the queue finish.
class CaptureDataOutput : public CaptureOutput {
public:
    void setSampleBufferDelegate(CaptureSampleBufferDelegate *delegate, DispatchQueue *queue);
    // Samples delivered since the output was made, and those dropped because the delegate's
    // queue had not taken the previous one yet (late frames, when discarding).
    qint64 deliveredCount() const { return m_delivered.load(); }
    qint64 droppedCount() const { return m_dropped.load(); }

protected:
    void deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection) override;
    virtual bool discardsLate() const { return false; }

private:
    struct Target;
    std::shared_ptr<Target> target() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<Target> m_target;
    std::atomic<qint64> m_delivered{0}, m_dropped{0};
    std::atomic<int> m_inFlight{0};
};

class CaptureVideoDataOutput final : public CaptureDataOutput {
public:
    bool acceptsMediaType(CaptureMediaType type) const override { return type == CaptureMediaType::Video; }
    // True: a frame arriving while the previous one waits on the delegate's queue is dropped.
    bool alwaysDiscardsLateVideoFrames() const { return m_discards.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { m_discards = discards; }

protected:
    bool discardsLate() const override { return m_discards.load(); }

private:
    std::atomic<bool> m_discards{true};
};

class CaptureAudioDataOutput final : public CaptureDataOutput {
public:
    bool acceptsMediaType(CaptureMediaType type) const override { return type == CaptureMediaType::Audio; }
    // Settings of an AAC track in an MPEG-4 file for the microphone's sound, keys "formatID"
    // ("aac "), "sampleRate", "channels", "bitRate"; empty while no sound has come.
    QVariantMap recommendedAudioSettingsForAssetWriter() const;

protected:
    void deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection) override;

private:
    mutable std::mutex m_formatMutex;
    AudioFormat m_lastFormat{0, 0};
};

// Takes the next frame of the camera as a photo.
class CaptureStillImageOutput final : public CaptureOutput {
public:
    // The still (its image turned and mirrored by the connection), or the error; on the output's
    // own serial queue, exactly once.
    using Completion = std::function<void(const SampleBufferRef &still, const QString &error)>;

    CaptureStillImageOutput();
    ~CaptureStillImageOutput() override;
    bool acceptsMediaType(CaptureMediaType type) const override { return type == CaptureMediaType::Video; }
    // The next frame that reaches this output through the connection becomes the still. Fails at
    // once (on the queue) when the connection is null or not this output's.
    void captureStillImageAsynchronouslyFromConnection(const std::shared_ptr<CaptureConnection> &connection,
                                                       Completion completion);
    // A still as JPEG bytes (quality 0.9); empty for a sample without a picture.
    static QByteArray jpegStillImageDataRepresentation(const SampleBufferRef &still);
    bool isCapturingStillImage() const;

protected:
    void deliver(const SampleBufferRef &sample, const std::shared_ptr<CaptureConnection> &connection) override;

private:
    mutable std::mutex m_mutex;
    QList<Completion> m_waiting;
    std::unique_ptr<SerialQueue> m_queue;
};

// Inputs to outputs. Configuration (inputs, outputs, preset) may change at any time on any thread,
// inside begin/commitConfiguration or not; a running session streams from its inputs' devices
// and delivers each sample to every output that takes its type. startRunning and stopRunning
// block until the devices have started or stopped (the phone's do too): call them off the main
// thread where the Parts do.
class CaptureSession {
public:
    static const QString kPresetHigh;    // "AVCaptureSessionPresetHigh"
    static const QString kPresetPhoto;
    static const QString kPreset1280x720;

    CaptureSession();
    ~CaptureSession(); // stops it

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput> &input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput> &input); // ignored when it cannot
    void removeInput(const std::shared_ptr<CaptureDeviceInput> &input);
    QList<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<CaptureOutput> &output) const;
    void addOutput(const std::shared_ptr<CaptureOutput> &output);
    void removeOutput(const std::shared_ptr<CaptureOutput> &output);
    QList<std::shared_ptr<CaptureOutput>> outputs() const;

    // Changes between these take effect together at the commit.
    void beginConfiguration();
    void commitConfiguration();

    bool canSetSessionPreset(const QString &preset) const;
    void setSessionPreset(const QString &preset);
    QString sessionPreset() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Called with every video frame as the camera gives it (the preview); on the camera's thread.
    // The token removes it.
    using FrameObserver = std::function<void(const SampleBufferRef &frame, CaptureDevice::Position position)>;
    int addFrameObserver(FrameObserver observer);
    void removeFrameObserver(int token);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace platform
