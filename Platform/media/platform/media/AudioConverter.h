#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// Converts interleaved PCM between rates, channel counts and sample types (libswresample), for
// devices that cannot take the caller's format. One converter belongs to one thread at a time.
class AudioConverter {
public:
    enum class SampleType { UInt8, Int16, Int32, Float };
    struct Pcm {
        int sampleRate = 16000;
        int channels = 1;
        SampleType type = SampleType::Int16;
        int bytesPerFrame() const;
        bool operator==(const Pcm &) const = default;
    };

    AudioConverter();
    ~AudioConverter();
    AudioConverter(const AudioConverter &) = delete;
    AudioConverter &operator=(const AudioConverter &) = delete;

    bool open(const Pcm &from, const Pcm &to, QString *error = nullptr);
    Pcm from() const { return m_from; }
    Pcm to() const { return m_to; }
    // Whole frames of `from` in; whatever the resampler has ready of `to` out (it keeps a few
    // frames back to filter across calls).
    QByteArray convert(const char *data, qint64 bytes);
    // What it kept back, at the end of the stream.
    QByteArray flush();

private:
    QByteArray run(const char *data, int frames);

    struct Swr;
    std::unique_ptr<Swr> m_swr;
    Pcm m_from, m_to;
};

} // namespace platform
