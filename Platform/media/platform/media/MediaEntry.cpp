#include "AssetImageGenerator.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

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

// Plays a short sound file (a WAV) once; the player of each file is kept for the next time.
// Main thread.
extern "C" Q_DECL_EXPORT bool lumora_media_playSound(const QString *path)
{
    // Kept for the process (never destroyed, so the players stay reachable): a player cannot
    // be deleted once the application object is gone.
    static auto *const players = new QHash<QString, QSoundEffect *>;
    if (!path || path->isEmpty())
        return false;
    QSoundEffect *&effect = (*players)[*path];
    if (!effect) {
        effect = new QSoundEffect;
        effect->setSource(QUrl::fromLocalFile(*path));
    }
    effect->play();
    return true;
}
