#include "AssetImageGenerator.h"
#include "AacFileWriter.h"
#include "AudioConverter.h"
#include "AudioDecoder.h"
#include "QtAudioDevices.h"
#include "MovieExport.h"
#include "MovieFileWriter.h"
#include "QtCameraDevice.h"
#include "QtMediaPlayer.h"

#include <platform/AudioFiles.h>
#include <platform/AudioIO.h>
#include <platform/Diagnostics.h>

#include <QSaveFile>
#include <QtEndian>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {
// FFmpeg's libraries speak at info level (the encoder's statistics at the end of every movie);
// the app's log takes only their warnings and errors. Set once, as the library loads.
const bool ffmpegQuietBelowWarnings = [] {
    av_log_set_level(AV_LOG_WARNING);
    return true;
}();
} // namespace

// The entries the platform's loader resolves when the first video frame or duration is asked
// for; programs that never ask never load this library or its decoders.
extern "C" Q_DECL_EXPORT bool lumora_media_copyFrame(const QString *path, double seconds, bool appliesTransform,
                                                     QImage *image, QString *error)
{
    if (!path || !image)
        return false;
    platform::AssetImageGenerator generator(*path);
    generator.setAppliesPreferredTrackTransform(appliesTransform);
    generator.setRequestedTimeToleranceBefore(0);
    generator.setRequestedTimeToleranceAfter(0);
    *image = generator.copyImageAtTime(seconds, nullptr, error);
    return !image->isNull();
}

// The container's duration, else the longest audio stream's; negative when unknown.
extern "C" Q_DECL_EXPORT double lumora_media_duration(const QString *filepath)
{
    if (!filepath)
        return -1;
    AVFormatContext *context = nullptr;
    const QByteArray path = QFile::encodeName(*filepath);
    if (avformat_open_input(&context, path.constData(), nullptr, nullptr) < 0)
        return -1;
    double seconds = -1;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
            seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
        } else {
            for (unsigned i = 0; i < context->nb_streams; ++i) {
                const AVStream *stream = context->streams[i];
                if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration != AV_NOPTS_VALUE)
                    seconds = std::max(seconds, stream->duration * av_q2d(stream->time_base));
            }
        }
    }
    avformat_close_input(&context);
    return seconds;
}

namespace {
// The player of each sound file, kept for the process (never destroyed): a player cannot be
// deleted once the application object is gone, and this Qt lets a stopped player's stream
// report to it after it was deleted. Main thread.
QHash<QString, QSoundEffect *> &soundPlayers()
{
    static auto *const players = new QHash<QString, QSoundEffect *>;
    return *players;
}
} // namespace

// Plays a short sound file (a WAV) once. Main thread.
extern "C" Q_DECL_EXPORT bool lumora_media_playSound(const QString *path)
{
    if (!path || path->isEmpty())
        return false;
    platform::prepareAudioDevices();
    QSoundEffect *&effect = soundPlayers()[*path];
    if (!effect) {
        effect = new QSoundEffect;
        effect->setSource(QUrl::fromLocalFile(*path));
    }
    effect->play();
    return true;
}

// Whether a kept player is still playing (see soundFilePlaying in VideoFrames.h). Main thread.
extern "C" Q_DECL_EXPORT bool lumora_media_soundPlaying()
{
    const QHash<QString, QSoundEffect *> &players = soundPlayers();
    return std::any_of(players.cbegin(), players.cend(), [](const QSoundEffect *effect) { return effect->isPlaying(); });
}

// The machine's microphone and output, on the audio session's devices; null with the reason
// when the machine has none. Main thread.
extern "C" Q_DECL_EXPORT platform::AudioSource *lumora_media_makeAudioSource(QString *error)
{
    const QAudioDevice device = platform::sessionInputDevice();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("the machine has no microphone");
        return nullptr;
    }
    return new platform::QtAudioSource(device);
}

extern "C" Q_DECL_EXPORT platform::AudioSink *lumora_media_makeAudioSink(QString *error)
{
    const QAudioDevice device = platform::sessionOutputDevice();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("the machine has no sound output");
        return nullptr;
    }
    return new platform::QtAudioSink(device, {}, true);
}

extern "C" Q_DECL_EXPORT void lumora_media_followHeadset() { platform::followHeadsetOutputs(); }

// A whole sound file (path non-empty) or sound bytes decoded to 16-bit PCM at the file's rate.
// Any thread.
extern "C" Q_DECL_EXPORT bool lumora_media_decodeAudio(const QString *path, const QByteArray *bytes, int *sampleRate,
                                                       int *channels, QByteArray *pcm, QString *error)
{
    platform::DecodedAudio decoded;
    if (!platform::decodeAudio(path ? *path : QString(), bytes ? *bytes : QByteArray(), &decoded, error))
        return false;
    *sampleRate = decoded.sampleRate;
    *channels = decoded.channels;
    *pcm = std::move(decoded.pcm);
    return true;
}

namespace {
// The platform's writer interface over the AAC writer.
class AacWriterEntry final : public platform::AudioFileWriter {
public:
    bool write(const QByteArray &pcm, QString *error) override { return writer.write(pcm.constData(), pcm.size(), error); }
    bool close(QString *error) override { return writer.close(error); }
    qint64 framesWritten() const override { return writer.framesWritten(); }
    platform::AacFileWriter writer;
};
} // namespace

// A new AAC (M4A) file; null with the reason. Any thread.
extern "C" Q_DECL_EXPORT platform::AudioFileWriter *lumora_media_createAacWriter(const QString *path, int sampleRate,
                                                                              int channels, QString *error)
{
    auto entry = std::make_unique<AacWriterEntry>();
    if (!path || !entry->writer.open(*path, sampleRate, channels, error))
        return nullptr;
    return entry.release();
}

// A sound file as 16-bit PCM WAV (platform::convertAudioToWav's codes). Any thread.
extern "C" Q_DECL_EXPORT int lumora_media_convertToWav(const QString *input, const QString *output, int sampleRate,
                                                       int channels)
{
    if (!input || !output || input->isEmpty() || output->isEmpty() || sampleRate <= 0 || channels <= 0 || channels > 8)
        return 2;
    platform::DecodedAudio decoded;
    QString why;
    // The caller has only the code; the reason goes to the log.
    if (!platform::decodeAudio(*input, {}, &decoded, &why)) {
        platform::reportProblem(QStringLiteral("no WAV made: ") + why);
        return 1;
    }
    QByteArray pcm = decoded.pcm;
    if (decoded.sampleRate != sampleRate || decoded.channels != channels) {
        platform::AudioConverter converter;
        if (!converter.open({decoded.sampleRate, decoded.channels, platform::AudioConverter::SampleType::Int16},
                            {sampleRate, channels, platform::AudioConverter::SampleType::Int16}))
            return 2;
        pcm = converter.convert(decoded.pcm.constData(), decoded.pcm.size()) + converter.flush();
    }
    QByteArray header;
    auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char *>(&v), 4);
    };
    auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char *>(&v), 2);
    };
    header += "RIFF";
    u32(quint32(36 + pcm.size()));
    header += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(quint16(channels));
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    header += "data";
    u32(quint32(pcm.size()));
    // A temporary file beside the output, renamed into place only once whole.
    QSaveFile file(*output);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() || file.write(pcm) != pcm.size()
        || !file.commit()) {
        platform::reportProblem(QStringLiteral("no WAV made at %1: %2").arg(*output, file.errorString()));
        return 3;
    }
    return 0;
}

// A writer for a new MPEG-4 movie; null with the reason when a file is already there. Any thread.
extern "C" Q_DECL_EXPORT platform::MovieWriter *lumora_media_createMovieWriter(const QString *path, QString *error)
{
    if (!path || path->isEmpty()) {
        if (error)
            *error = QStringLiteral("no movie path");
        return nullptr;
    }
    if (QFileInfo::exists(*path)) {
        if (error)
            *error = QStringLiteral("a file is already at %1").arg(*path);
        return nullptr;
    }
    return new platform::MovieFileWriter(*path);
}

// A stream copy of a movie with its index first. Any thread.
extern "C" Q_DECL_EXPORT bool lumora_media_exportMovie(const QString *source, const QString *destination, QString *error)
{
    return source && destination && platform::exportMovieStreamCopy(*source, *destination, error);
}

// A movie encoded again to fit a box (platform::exportMovieWithPreset). Any thread.
extern "C" Q_DECL_EXPORT bool lumora_media_exportMovieInBox(const QString *source, const QString *destination,
                                                           int boxWidth, int boxHeight, bool optimizeForNetworkUse,
                                                           const std::atomic<bool> *cancelled, QString *error)
{
    return source && destination
           && platform::exportMovieInBox(*source, *destination, QSize(boxWidth, boxHeight), optimizeForNetworkUse,
                                         cancelled, error);
}

// The first video track of a movie: size, matrix, duration, sound. Any thread.
extern "C" Q_DECL_EXPORT bool lumora_media_movieTrackInfo(const QString *path, platform::MovieTrackInfo *info, QString *error)
{
    return path && info && platform::readMovieTrackInfo(*path, info, error);
}

// The machine's cameras through Qt Multimedia (none: an empty list). Any thread.
extern "C" Q_DECL_EXPORT bool lumora_media_cameraDevices(QList<std::shared_ptr<platform::CaptureDevice>> *cameras,
                                                         QString *)
{
    if (!cameras)
        return false;
    *cameras = platform::QtCameraDevice::machineCameras();
    return true;
}

// The machine's media player (platform::MediaPlayer::make). Main thread.
extern "C" Q_DECL_EXPORT platform::MediaPlayer *lumora_media_makePlayer(QString *)
{
    return new platform::QtMediaPlayer;
}

