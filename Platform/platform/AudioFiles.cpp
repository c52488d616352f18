/*
 * Bridges to the media library and picks samples out of WAV bytes. The writer and the converter
 * are looked up by symbol in PlatformMedia at first use and forward their arguments by pointer,
 * while the WAV parser works on its bytes alone, without that library.
 */
#include "AudioFiles.h"

#include "PlatformModules.h"

#include <QtEndian>

#include <algorithm>

namespace platform {

namespace {
using CreateAac = AudioFileWriter *(*)(const QString *, int, int, QString *);
using ToWav = int (*)(const QString *, const QString *, int, int);
} // namespace

std::unique_ptr<AudioFileWriter> AudioFileWriter::createAac(const QString &path, const AudioFormat &format, QString *error)
{
    // A function static, so the lookup runs once per process and a null result is kept too: later
    // calls fail at once without trying again.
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
    // 4 is the header's code for a media library that cannot be loaded.
    if (!convert)
        return 4;
    return convert(&inputPath, &outputPath, sampleRate, channels);
}

bool samplesOfWav(const QByteArray &wav, const AudioFormat &format, QByteArray *samples)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return false;
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    bool formatOk = false;
    // Walks the chunks after the 12-byte RIFF header; unknown ones are skipped, and fewer than 8
    // bytes left cannot hold another chunk header.
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qint64 size = u32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > wav.size())
                return false;
            formatOk = u16(body) == 1 && u16(body + 2) == format.channels && u32(body + 4) == quint32(format.sampleRate)
                && u16(body + 14) == 16;
            if (!formatOk)
                return false;
        } else if (id == "data") {
            if (!formatOk)
                return false;
            // A size larger than the file is cut to what is there, then rounded down to whole
            // samples: size 100 with 7 bytes left gives 6.
            const qint64 n = std::min<qint64>(size, wav.size() - body) & ~qint64(1);
            *samples = wav.mid(body, n);
            return true;
        }
        // Chunks are padded to even length: a body at 20 with size 3 puts the next header at 24.
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace platform
