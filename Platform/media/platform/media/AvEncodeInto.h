#pragma once

#include "AvErrorText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {

// Sends a frame to the encoder (null: the end) and writes every packet it gives back into the
// movie, in the stream's time base, through the packet given. False with the reason.
inline bool avEncodeInto(AVFormatContext *format, AVCodecContext *encoder, AVStream *stream, AVFrame *frame,
                         AVPacket *packet, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0)
        return fail(QStringLiteral("the encoder refused a frame: ") + avErrorText(rc));
    for (;;) {
        rc = avcodec_receive_packet(encoder, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail(QStringLiteral("the encoder failed: ") + avErrorText(rc));
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if ((rc = av_interleaved_write_frame(format, packet)) < 0)
            return fail(QStringLiteral("cannot write to the movie: ") + avErrorText(rc));
    }
}

} // namespace platform
