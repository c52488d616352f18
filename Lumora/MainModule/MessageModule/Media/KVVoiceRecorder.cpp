#include "KVVoiceRecorder.h"

#include <QFile>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

// The container's duration, else the longest audio stream's; negative when unknown.
double readDuration(const QString &filepath)
{
    AVFormatContext *context = nullptr;
    const QByteArray path = QFile::encodeName(filepath);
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

} // namespace

qint32 KVVoiceRecorder::audioDurationWithFilepath(const QString &filepath)
{
    if (filepath.isEmpty())
        return 1;
    const double seconds = readDuration(filepath);
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return 1;
    if (seconds >= 2147483647.0)
        return 2147483647;
    const qint64 rounded = std::llround(seconds);
    return rounded < 2 ? 1 : static_cast<qint32>(rounded);
}
