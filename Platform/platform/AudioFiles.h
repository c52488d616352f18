#pragma once

#include <platform/PlatformExport.h>

#include "AudioIO.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform PLATFORM_EXPORT {

// A recording being written: AAC-LC in an MPEG-4 audio (M4A) file whatever its name says (voice
// files keep ".aac"), through the media library. Its duration is exactly the samples written.
// One thread at a time (the recorder's encoding queue); nothing is shared between writers.
class AudioFileWriter {
public:
    // Null with the reason when the library cannot be loaded or the file cannot be made.
    static std::unique_ptr<AudioFileWriter> createAac(const QString &path, const AudioFormat &format,
                                                      QString *error = nullptr);
    virtual ~AudioFileWriter() = default;
    // Samples in the writer's format, whole frames.
    virtual bool write(const QByteArray &pcm, QString *error = nullptr) = 0;
    // The file is complete (index written, closed) only when this answers true.
    virtual bool close(QString *error = nullptr) = 0;
    virtual qint64 framesWritten() const = 0;
};

// Reads a sound file (any container the media library knows: the voice recordings' M4A, ADTS,
// WAV) and writes it as 16-bit PCM WAV at the rate and channel count asked for. The WAV is
// written beside the output under a temporary name and renamed into place on success only, so a
// failure leaves no file there. 0 on success; 1 the input cannot be read, 2 the arguments are
// wrong, 3 the output cannot be written, 4 the media library cannot be loaded. Any thread.
int convertAudioToWav(const QString &inputPath, const QString &outputPath, int sampleRate, int channels);

// The samples (the "data" chunk, whole 16-bit samples) of a 16-bit PCM WAV in the format given,
// as convertAudioToWav writes them; false when the bytes are not such a WAV. Any thread.
bool samplesOfWav(const QByteArray &wav, const AudioFormat &format, QByteArray *samples);

} // namespace platform
