#pragma once

#include <platform/PlatformExport.h>

#include "AudioIO.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

namespace platform PLATFORM_EXPORT {

enum class CaptureMediaType { Video, Audio };

// What a run of samples holds: a video frame's size, or a sound's rate and channels. Shared,
// never changed once made, so it is handed between queues as it stands.
struct FormatDescription {
    CaptureMediaType mediaType = CaptureMediaType::Video;
    QSize dimensions;   // video
    AudioFormat audio;  // audio: 16-bit interleaved PCM
    bool operator==(const FormatDescription &) const = default;
};
using FormatDescriptionRef = std::shared_ptr<const FormatDescription>;

// One frame of a camera or one stretch of sound, stamped on the platform clock (microseconds),
// so that video and sound of one capture share a time line. Shared and immutable: holding the
// reference keeps it alive ("retained") until the last holder drops it.
struct SampleBuffer {
    CaptureMediaType mediaType = CaptureMediaType::Video;
    qint64 presentationTimeUs = 0;
    QImage image;     // video: the frame as the camera gives it (a 32-bit RGB format)
    QByteArray pcm;   // audio: whole frames in formatDescription->audio
    FormatDescriptionRef formatDescription;

    qint64 audioFrameCount() const
    {
        return formatDescription && formatDescription->audio.isValid()
                   ? pcm.size() / formatDescription->audio.bytesPerFrame()
                   : 0;
    }
};
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

// A video sample of a picture, with its format description.
SampleBufferRef makeVideoSampleBuffer(const QImage &image, qint64 presentationTimeUs);
// An audio sample of PCM in the format, with its format description.
SampleBufferRef makeAudioSampleBuffer(const QByteArray &pcm, const AudioFormat &format, qint64 presentationTimeUs);

} // namespace platform
