/*
 * Encodes a movie again into an MP4 of limited picture size: packets are read one at a time,
 * decoded, scaled or resampled, and encoded into the new file. One job struct owns the FFmpeg
 * objects of a run, and exportMovieInBox takes it through a fixed order: input, decoders, encoders
 * with their output tracks, file and header, then the packet loop. At the end the decoders are
 * drained before the encoders, and the trailer comes last. Both tracks are measured from the same
 * movie start, which keeps them in step. A failure travels up as false, with its text kept in the
 * job until the driver passes it on.
 */
#include "MovieExport.h"

#include "AvEncodeInto.h"
#include "AvErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// Rates the AAC encoder takes as they come; others are converted to 44.1 kHz.
bool aacTakesRate(int rate)
{
    static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

// Everything FFmpeg of one export, freed together.
struct MovieExportJob {
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    // An index of -1 means no such track. The sound index also goes back to -1 when its decoder
    // cannot be opened, so its packets are then skipped.
    int videoIndex = -1;
    int audioIndex = -1;
    AVCodecContext *videoDecoder = nullptr;
    AVCodecContext *videoEncoder = nullptr;
    AVCodecContext *audioDecoder = nullptr;
    AVCodecContext *audioEncoder = nullptr;
    AVStream *videoOut = nullptr;
    AVStream *audioOut = nullptr;
    SwsContext *scaler = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    // Shared by both decoders. That works because a frame is used up and unreferenced before the
    // next one is received.
    AVFrame *decoded = nullptr;
    AVFrame *scaled = nullptr;
    AVFrame *sound = nullptr;
    AVPacket *packet = nullptr;
    AVPacket *encoded = nullptr;
    int64_t videoOffset = 0; // the movie's start in each input stream's time base
    int64_t audioOffset = 0;
    // In the encoder's time base, with the movie's start already taken off. If it is still unset
    // at the end, no picture was decoded and the export fails.
    int64_t lastVideoPts = AV_NOPTS_VALUE;
    // Counted in output samples: the first sound frame sets it, and from then on it moves by the
    // number of samples sent.
    int64_t audioNextPts = -1;
    QString why;

    // Runs after success and after a failure at any step, so members may still be null here. The
    // file handle is closed before the context that holds it is freed; a good run has already
    // closed it and set it to null, so it is not closed twice.
    ~MovieExportJob()
    {
        av_packet_free(&packet);
        av_packet_free(&encoded);
        av_frame_free(&decoded);
        av_frame_free(&scaled);
        av_frame_free(&sound);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        sws_freeContext(scaler);
        avcodec_free_context(&videoDecoder);
        avcodec_free_context(&videoEncoder);
        avcodec_free_context(&audioDecoder);
        avcodec_free_context(&audioEncoder);
        if (output) {
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }

    // Returns false in every case, so a step can store its reason and leave in one return
    // statement.
    bool failWith(const QString &text)
    {
        why = text;
        return false;
    }

    // On failure the context may already be allocated and stays in the caller's pointer. The
    // destructor frees it, or the caller does when it wants to go on without that track.
    bool openDecoder(int index, AVCodecContext **context)
    {
        const AVStream *stream = input->streams[index];
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return failWith(QStringLiteral("no decoder for %1").arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id))));
        *context = avcodec_alloc_context3(codec);
        if (!*context || avcodec_parameters_to_context(*context, stream->codecpar) < 0)
            return failWith(QStringLiteral("cannot set up the %1 decoder").arg(QString::fromUtf8(codec->name)));
        (*context)->pkt_timebase = stream->time_base;
        (*context)->thread_count = 2;
        // The time base and the thread count must be set before this call, as the decoder reads
        // them when it opens.
        const int rc = avcodec_open2(*context, codec, nullptr);
        if (rc < 0)
            return failWith(QStringLiteral("cannot open the %1 decoder: %2").arg(QString::fromUtf8(codec->name), avErrorText(rc)));
        return true;
    }

    // Opens the encoder, then adds the output track from the opened encoder, because the codec
    // headers exist only after opening. The size must have even sides, which exportedFrameSize
    // sees to.
    bool openVideoEncoder(const QSize &size)
    {
        const AVStream *from = input->streams[videoIndex];
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return failWith(QStringLiteral("FFmpeg has no libx264 encoder"));
        videoEncoder = avcodec_alloc_context3(codec);
        videoEncoder->width = size.width();
        videoEncoder->height = size.height();
        videoEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
        // The encoder counts in the input track's own units, so picture times need only the start
        // offset taken off and no rescaling.
        videoEncoder->time_base = from->time_base;
        // The rate is a hint for the encoder and is left unset when FFmpeg cannot guess one; the
        // frames' own times decide when they are shown.
        const AVRational rate = av_guess_frame_rate(input, const_cast<AVStream *>(from), nullptr);
        if (rate.num > 0 && rate.den > 0)
            videoEncoder->framerate = rate;
        // Both sides shrink by the same factor, so the shape of a pixel stays as it was.
        videoEncoder->sample_aspect_ratio = from->codecpar->sample_aspect_ratio;
        // A ceiling on the rate, so that a busy clip stays a size to send.
        videoEncoder->rc_max_rate = 3000000;
        // Two seconds' worth at the ceiling of 3000000 bits a second: short bursts may go above
        // the rate while the average over the buffer may not.
        videoEncoder->rc_buffer_size = 6000000;
        videoEncoder->thread_count = 2;
        // MP4 keeps the codec headers once in the track description instead of in the stream. The
        // flag has to be set before the encoder opens, or the track would be written without them.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Opening takes out the options it knows and leaves the others in the dictionary, so it is
        // freed whether or not the call succeeds.
        AVDictionary *options = nullptr;
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "profile", "main", 0);
        av_dict_set(&options, "crf", "23", 0);
        const int rc = avcodec_open2(videoEncoder, codec, &options);
        av_dict_free(&options);
        if (rc < 0)
            return failWith(QStringLiteral("cannot open the H.264 encoder: ") + avErrorText(rc));
        videoOut = avformat_new_stream(output, nullptr);
        if (!videoOut || avcodec_parameters_from_context(videoOut->codecpar, videoEncoder) < 0)
            return failWith(QStringLiteral("cannot add the video track"));
        videoOut->time_base = videoEncoder->time_base;
        // The display matrix goes along; its translation follows the new frame size.
        size_t matrixSize = 0;
        const uint8_t *matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        // A display matrix is nine 32-bit numbers; anything shorter is ignored rather than read
        // past its end.
        if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
            auto *copy = reinterpret_cast<int32_t *>(av_stream_new_side_data(videoOut, AV_PKT_DATA_DISPLAYMATRIX, matrixSize));
            if (!copy)
                return failWith(QStringLiteral("no room for the track matrix"));
            std::memcpy(copy, matrix, matrixSize);
            // Only the translation is in pixels; the turning part has no size. A 1920x1080 picture
            // turned by a translation of 1080 and shrunk to 640x360 gets the factor 1/3, so the
            // translation becomes 360. The factor from the width serves both axes, as they shrink
            // alike up to the rounding to even sides.
            const double scale = double(size.width()) / std::max(1, from->codecpar->width);
            copy[6] = int32_t(std::lround(copy[6] * scale));
            copy[7] = int32_t(std::lround(copy[7] * scale));
        }
        // One frame is filled again for each picture, so its buffer is allocated once here at the
        // output size.
        scaled = av_frame_alloc();
        scaled->format = videoEncoder->pix_fmt;
        scaled->width = size.width();
        scaled->height = size.height();
        if (av_frame_get_buffer(scaled, 0) < 0)
            return failWith(QStringLiteral("no memory for a video frame"));
        return true;
    }

    // Needs an open sound decoder, as channels and rate are taken from it. Also prepares the queue
    // and the frame that writeSound cuts encoder-sized pieces with.
    bool openAudioEncoder()
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return failWith(QStringLiteral("FFmpeg has no AAC encoder"));
        // More than two channels are mixed down by the resampler: a 5.1 track has 6 channels and
        // becomes stereo, which then gets 128000 bits a second.
        const int channels = std::clamp(audioDecoder->ch_layout.nb_channels, 1, 2);
        // A 48000 Hz track keeps its rate, while 96000 Hz is not in the list and becomes 44100 Hz.
        const int rate = aacTakesRate(audioDecoder->sample_rate) ? audioDecoder->sample_rate : 44100;
        audioEncoder = avcodec_alloc_context3(codec);
        audioEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audioEncoder->sample_rate = rate;
        av_channel_layout_default(&audioEncoder->ch_layout, channels);
        audioEncoder->bit_rate = 64000 * channels;
        // One tick is one sample, so a sound time is simply a count of samples.
        audioEncoder->time_base = AVRational{1, rate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int rc = avcodec_open2(audioEncoder, codec, nullptr);
        if (rc < 0)
            return failWith(QStringLiteral("cannot open the AAC encoder: ") + avErrorText(rc));
        audioOut = avformat_new_stream(output, nullptr);
        if (!audioOut || avcodec_parameters_from_context(audioOut->codecpar, audioEncoder) < 0)
            return failWith(QStringLiteral("cannot add the sound track"));
        audioOut->time_base = audioEncoder->time_base;
        // Only the starting capacity: the queue grows by itself when a decoded frame brings more.
        fifo = av_audio_fifo_alloc(audioEncoder->sample_fmt, channels, std::max(1, audioEncoder->frame_size) * 4);
        sound = av_frame_alloc();
        sound->format = audioEncoder->sample_fmt;
        sound->sample_rate = rate;
        av_channel_layout_copy(&sound->ch_layout, &audioEncoder->ch_layout);
        sound->nb_samples = audioEncoder->frame_size;
        if (!fifo || av_frame_get_buffer(sound, 0) < 0)
            return failWith(QStringLiteral("no memory for sound frames"));
        return true;
    }

    // The end of a track is marked by a null frame, which makes the encoder give back what it
    // still holds. The reason for a failure lands in the job's text.
    bool encode(AVCodecContext *encoder, AVStream *stream, AVFrame *frame)
    {
        return avEncodeInto(output, encoder, stream, frame, encoded, &why);
    }

    bool writePicture(AVFrame *frame)
    {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = lastVideoPts == AV_NOPTS_VALUE ? 0 : lastVideoPts + 1;
        // Pictures from before the movie's start are moved to 0. If several lie there, the first
        // takes time 0 and the test below drops the others.
        pts = std::max<int64_t>(0, pts - videoOffset);
        // The encoder and the muxer need times that rise strictly. With the last picture at 1000,
        // another at 1000 is skipped and one at 1001 goes in.
        if (lastVideoPts != AV_NOPTS_VALUE && pts <= lastVideoPts)
            return true; // not after the frame before: not part of the movie
        // Gives back the same scaler while size and pixel format stay the same, and builds a new
        // one when they change in the middle of the movie.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), scaled->width,
                                      scaled->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler)
            return failWith(QStringLiteral("no scaler for %1x%2").arg(frame->width).arg(frame->height));
        // The encoder may still hold the previous picture's buffer. Without this step the next
        // picture would be drawn over one that is yet to be encoded.
        if (av_frame_make_writable(scaled) < 0)
            return failWith(QStringLiteral("no memory for a video frame"));
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
        scaled->pts = pts;
        lastVideoPts = pts;
        return encode(videoEncoder, videoOut, scaled);
    }

    // Converted sound into the queue; whole encoder frames out (all that is left at the end).
    bool writeSound(AVFrame *frame, bool last)
    {
        if (frame) {
            // Built from the first decoded frame, since some decoders know their sample format and
            // layout only by then.
            if (!resampler) {
                AVChannelLayout layout;
                // A layout that gives just a number of channels cannot be mixed, so the usual
                // layout for that number is taken instead.
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
                else
                    av_channel_layout_copy(&layout, &frame->ch_layout);
                const int rc = swr_alloc_set_opts2(&resampler, &audioEncoder->ch_layout, audioEncoder->sample_fmt,
                                                   audioEncoder->sample_rate, &layout, AVSampleFormat(frame->format),
                                                   frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&layout);
                if (rc < 0 || swr_init(resampler) < 0)
                    return failWith(QStringLiteral("no resampler for %1 Hz").arg(frame->sample_rate));
                // Only this first time is read from the input; afterwards the track's time is the
                // count of samples sent. A start of 24000 ticks of 1/48000 is half a second in, so
                // the track begins at sample 22050 of a 44100 Hz encoder.
                const int64_t start = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp - audioOffset;
                audioNextPts = std::max<int64_t>(0, av_rescale_q(start, input->streams[audioIndex]->time_base,
                                                                audioEncoder->time_base));
            }
        }
        if (resampler) {
            // An upper bound that includes what the resampler still holds from earlier calls, so
            // the buffer is large enough. With no frame it covers the held samples alone.
            const int room = swr_get_out_samples(resampler, frame ? frame->nb_samples : 0);
            if (room > 0) {
                uint8_t **converted = nullptr;
                if (av_samples_alloc_array_and_samples(&converted, nullptr, audioEncoder->ch_layout.nb_channels, room,
                                                       audioEncoder->sample_fmt, 0) < 0)
                    return failWith(QStringLiteral("no memory for sound"));
                // A null input makes the resampler give out its last held samples; without that
                // the end of the sound would be lost.
                const int made = swr_convert(resampler, converted, room,
                                             frame ? (const uint8_t **)(frame->extended_data) : nullptr,
                                             frame ? frame->nb_samples : 0);
                if (made > 0)
                    av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted), made);
                // The channels share one block that the first pointer owns, so that block goes
                // first and the array of pointers after it.
                av_freep(&converted[0]);
                av_freep(&converted);
            }
        }
        // The encoder takes frames of a fixed size, and only the last may be shorter. With frames
        // of 1024 and 2500 samples queued, two frames go out and 452 samples wait for the next
        // call, or go out as the short last frame.
        while (av_audio_fifo_size(fifo) >= audioEncoder->frame_size || (last && av_audio_fifo_size(fifo) > 0)) {
            const int take = std::min(audioEncoder->frame_size, av_audio_fifo_size(fifo));
            if (av_frame_make_writable(sound) < 0)
                return failWith(QStringLiteral("no memory for sound"));
            sound->nb_samples = take;
            av_audio_fifo_read(fifo, reinterpret_cast<void **>(sound->data), take);
            sound->pts = audioNextPts;
            audioNextPts += take;
            if (!encode(audioEncoder, audioOut, sound))
                return false;
        }
        return true;
    }

    // A packet (null: the end) through its decoder, and what comes out to the encoders.
    bool decode(AVCodecContext *decoder, const AVPacket *in)
    {
        int rc = avcodec_send_packet(decoder, in);
        if (rc < 0 && rc != AVERROR_EOF) {
            // A damaged packet: what the decoder can still make of the rest is kept.
            if (rc == AVERROR_INVALIDDATA)
                return true;
            return failWith(QStringLiteral("the decoder refused the movie: ") + avErrorText(rc));
        }
        for (;;) {
            rc = avcodec_receive_frame(decoder, decoded);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return failWith(QStringLiteral("cannot decode the movie: ") + avErrorText(rc));
            // The decoder itself tells which track the frame belongs to.
            const bool written = decoder == videoDecoder ? writePicture(decoded) : writeSound(decoded, false);
            // Released before the result is looked at, so the shared frame is empty on both ways
            // out.
            av_frame_unref(decoded);
            if (!written)
                return false;
        }
    }
};

} // namespace

// Works out one factor for both sides, never above 1. With a box of 640x480, a stored 1920x1080
// gives min(1, 0.333, 0.444) and so 640x360, while 1080x1920 is held against 480x640 and gives
// 360x640. An empty size on either side gives an empty result, which the exporter treats as a
// failure.
QSize exportedFrameSize(const QSize &stored, const QSize &box)
{
    if (stored.isEmpty() || box.isEmpty())
        return {};
    // The box lies as the stored picture does: a tall picture fits the box turned.
    const bool tall = stored.height() > stored.width();
    const int boxLong = std::max(box.width(), box.height()), boxShort = std::min(box.width(), box.height());
    const QSize fit = tall ? QSize(boxShort, boxLong) : QSize(boxLong, boxShort);
    const double scale = std::min({1.0, double(fit.width()) / stored.width(), double(fit.height()) / stored.height()});
    // Even sides for 4:2:0, at least 2.
    const int width = std::max(2, int(std::lround(stored.width() * scale)) & ~1);
    // Clearing the lowest bit rounds down to even: 719 becomes 718. Rounding down also keeps the
    // side inside the box.
    const int height = std::max(2, int(std::lround(stored.height() * scale)) & ~1);
    return {width, height};
}

// Runs the whole export in an inner function, so that the job is destroyed, and the file closed,
// before a partial file is removed below.
bool exportMovieInBox(const QString &source, const QString &destination, const QSize &box,
                           bool optimizeForNetworkUse, const std::atomic<bool> *cancelled, QString *error)
{
    auto setError = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (destination.isEmpty())
        return setError(QStringLiteral("no destination for the movie"));
    if (QFileInfo::exists(destination))
        return setError(QStringLiteral("a file is already at %1").arg(destination));
    const QByteArray in = QFile::encodeName(source), out = QFile::encodeName(destination);
    // Turns true only once the file has been opened for writing, so an earlier failure removes
    // nothing.
    bool created = false;
    const bool ok = [&] {
        MovieExportJob job;
        auto fail = [&](const QString &text) {
            setError(text);
            return false;
        };
        int rc = avformat_open_input(&job.input, in.constData(), nullptr, nullptr);
        if (rc < 0)
            return fail(QStringLiteral("cannot open %1: %2").arg(source, avErrorText(rc)));
        if ((rc = avformat_find_stream_info(job.input, nullptr)) < 0)
            return fail(QStringLiteral("cannot read %1: %2").arg(source, avErrorText(rc)));
        job.videoIndex = av_find_best_stream(job.input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (job.videoIndex < 0)
            return fail(QStringLiteral("%1 has no video track").arg(source));
        // The video index is given as the related track, so sound that belongs to the same
        // programme is preferred.
        job.audioIndex = av_find_best_stream(job.input, AVMEDIA_TYPE_AUDIO, -1, job.videoIndex, nullptr, 0);
        const AVStream *videoIn = job.input->streams[job.videoIndex];
        const QSize size = exportedFrameSize(QSize(videoIn->codecpar->width, videoIn->codecpar->height), box);
        if (size.isEmpty())
            return fail(QStringLiteral("%1 has no picture size").arg(source));
        // One start for the whole file rather than one for each track, so sound that begins later
        // than the picture still does. A start of 1.4 seconds is 126000 ticks in a 1/90000 time
        // base.
        const int64_t start = job.input->start_time == AV_NOPTS_VALUE ? 0 : job.input->start_time;
        job.videoOffset = av_rescale_q(start, AV_TIME_BASE_Q, videoIn->time_base);
        if (!job.openDecoder(job.videoIndex, &job.videoDecoder))
            return fail(job.why);
        // A sound track that cannot be decoded is left out rather than losing the picture.
        if (job.audioIndex >= 0 && !job.openDecoder(job.audioIndex, &job.audioDecoder)) {
            // The half-made context must go, because the steps below take a non-null sound decoder
            // to mean that there is sound.
            avcodec_free_context(&job.audioDecoder);
            job.audioIndex = -1;
        }
        if (job.audioIndex >= 0)
            job.audioOffset = av_rescale_q(start, AV_TIME_BASE_Q, job.input->streams[job.audioIndex]->time_base);
        // The format is named outright, so the destination's file extension does not choose it.
        if ((rc = avformat_alloc_output_context2(&job.output, nullptr, "mp4", out.constData())) < 0 || !job.output)
            return fail(QStringLiteral("no MP4 muxer: ") + avErrorText(rc));
        job.packet = av_packet_alloc();
        job.encoded = av_packet_alloc();
        job.decoded = av_frame_alloc();
        if (!job.packet || !job.encoded || !job.decoded)
            return fail(QStringLiteral("no memory for the export"));
        // Both tracks must be in the output before the header is written, as MP4 takes no new ones
        // afterwards. Opening the encoders before the file also means that a failure here leaves
        // nothing on disk.
        if (!job.openVideoEncoder(size) || (job.audioDecoder && !job.openAudioEncoder()))
            return fail(job.why);
        if ((rc = avio_open(&job.output->pb, out.constData(), AVIO_FLAG_WRITE)) < 0)
            return fail(QStringLiteral("cannot create %1: %2").arg(destination, avErrorText(rc)));
        created = true;
        AVDictionary *options = nullptr;
        // The index is known only at the end; this option makes the muxer move it in front of the
        // media when the trailer is written, at the cost of a second pass over the file.
        if (optimizeForNetworkUse)
            av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(job.output, &options);
        av_dict_free(&options);
        if (rc < 0)
            return fail(QStringLiteral("cannot start the movie: ") + avErrorText(rc));
        while ((rc = av_read_frame(job.input, job.packet)) >= 0) {
            // Looked at once for each packet, so a cancel takes effect after the packet in hand
            // and not during the final drain.
            if (cancelled && cancelled->load()) {
                av_packet_unref(job.packet);
                return fail(QStringLiteral("the export was cancelled"));
            }
            bool decoded = true;
            if (job.packet->stream_index == job.videoIndex)
                decoded = job.decode(job.videoDecoder, job.packet);
            else if (job.packet->stream_index == job.audioIndex)
                decoded = job.decode(job.audioDecoder, job.packet);
            av_packet_unref(job.packet);
            if (!decoded)
                return fail(job.why);
        }
        // The loop ends on any error; only the end of the file counts as having read the whole
        // movie.
        if (rc != AVERROR_EOF)
            return fail(QStringLiteral("cannot read %1: %2").arg(source, avErrorText(rc)));
        // The decoders hold back frames, so they are drained first; those last frames must reach
        // the encoders before the encoders are told of the end.
        if (!job.decode(job.videoDecoder, nullptr) || (job.audioDecoder && !job.decode(job.audioDecoder, nullptr)))
            return fail(job.why);
        if (job.lastVideoPts == AV_NOPTS_VALUE)
            return fail(QStringLiteral("%1 has no picture that can be decoded").arg(source));
        if (!job.encode(job.videoEncoder, job.videoOut, nullptr))
            return fail(job.why);
        // The resampler and the queue are emptied into the encoder before the encoder itself is
        // ended, since it takes no frames after its null frame.
        if (job.audioEncoder && (!job.writeSound(nullptr, true) || !job.encode(job.audioEncoder, job.audioOut, nullptr)))
            return fail(job.why);
        if ((rc = av_write_trailer(job.output)) < 0)
            return fail(QStringLiteral("cannot close the movie: ") + avErrorText(rc));
        // The last buffered bytes are written here, so a full disk may show up only now; the
        // result is therefore checked.
        if ((rc = avio_closep(&job.output->pb)) < 0)
            return fail(QStringLiteral("cannot close the movie file: ") + avErrorText(rc));
        return true;
    }();
    if (!ok && created)
        QFile::remove(destination);
    return ok;
}

} // namespace platform
