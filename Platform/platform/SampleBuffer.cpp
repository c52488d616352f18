/*
 * Builds video and audio samples with their format descriptions: each is filled while still
 * mutable, then returned as a pointer to const, so holders can share it without copying.
 */
#include "SampleBuffer.h"

namespace platform {

SampleBufferRef makeVideoSampleBuffer(const QImage &image, qint64 presentationTimeUs)
{
    auto sample = std::make_shared<SampleBuffer>();
    sample->mediaType = CaptureMediaType::Video;
    sample->presentationTimeUs = presentationTimeUs;
    sample->image = image;
    auto format = std::make_shared<FormatDescription>();
    format->mediaType = CaptureMediaType::Video;
    format->dimensions = image.size();
    sample->formatDescription = std::move(format);
    return sample;
}

SampleBufferRef makeAudioSampleBuffer(const QByteArray &pcm, const AudioFormat &audio, qint64 presentationTimeUs)
{
    auto sample = std::make_shared<SampleBuffer>();
    sample->mediaType = CaptureMediaType::Audio;
    sample->presentationTimeUs = presentationTimeUs;
    sample->pcm = pcm;
    auto format = std::make_shared<FormatDescription>();
    format->mediaType = CaptureMediaType::Audio;
    // audioFrameCount() divides the bytes by this format's frame size: at 4 bytes a frame, 960
    // bytes of PCM count as 240 frames.
    format->audio = audio;
    sample->formatDescription = std::move(format);
    return sample;
}

} // namespace platform
