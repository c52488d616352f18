#include "AudioFiles.h"

#include "PlatformModules.h"

namespace platform {

namespace {
using CreateAac = AudioFileWriter *(*)(const QString *, int, int, QString *);
using ToWav = int (*)(const QString *, const QString *, int, int);
} // namespace

std::unique_ptr<AudioFileWriter> AudioFileWriter::createAac(const QString &path, const AudioFormat &format, QString *error)
{
    static const auto create = reinterpret_cast<CreateAac>(moduleFunction(
        QStringLiteral("PlatformMedia"), "lumora_media_createAacWriter", QStringLiteral("no voice can be written")));
    if (!create) {
        if (error)
            *error = QStringLiteral("the media library could not be loaded");
        return nullptr;
    }
    return std::unique_ptr<AudioFileWriter>(create(&path, format.sampleRate, format.channels, error));
}

int convertAudioToWav(const QString &inputPath, const QString &outputPath, int sampleRate, int channels)
{
    static const auto convert = reinterpret_cast<ToWav>(moduleFunction(
        QStringLiteral("PlatformMedia"), "lumora_media_convertToWav", QStringLiteral("no sound can be converted")));
    if (!convert)
        return 4;
    return convert(&inputPath, &outputPath, sampleRate, channels);
}

} // namespace platform
