/*
 * Checks writing voice audio to AAC files and converting them to WAV. writeVoice pushes a
 * generated sine through AudioFileWriter in small buffers, and probe then reads the result with
 * libavformat, so the writer is judged by a separate reader rather than by its own report.
 * AudioPlayer and mediaDurationSeconds must agree with that reading. The conversion test starts
 * from a file made the same way, reads fields of the WAV header, and compares folder listings to
 * see that failed conversions leave nothing behind.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/AudioFiles.h>
#include <platform/AudioPlayer.h>
#include <platform/VideoFrames.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace platform;

namespace {
QByteArray tone(int frames, int rate)
{
    QByteArray out(frames * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(out.data());
    for (int i = 0; i < frames; ++i)
        s[i] = qint16(std::lround(10000 * std::sin(2 * M_PI * 440.0 * i / rate)));
    return out;
}

struct Probe {
    QString container;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int profile = -1;
    int rate = 0;
    int channels = 0;
    qint64 durationSamples = -1; // the stream's duration in samples
};

// What libavformat reads of the file, by its content.
bool probe(const QString &path, Probe *out)
{
    AVFormatContext *format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // On failure avformat_open_input frees the context itself, so the early return has nothing to
    // close.
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1;
    if (ok) {
        const AVStream *s = format->streams[0];
        out->container = QString::fromLatin1(format->iformat->name);
        out->codec = s->codecpar->codec_id;
        out->profile = s->codecpar->profile;
        out->rate = s->codecpar->sample_rate;
        out->channels = s->codecpar->ch_layout.nb_channels;
        // Converts from the stream's time base to units of 1/rate. With a time base of 1/1000, a
        // duration of 1300 at 16000 Hz gives 20800 samples. The rate must be read first, and a
        // stream without a duration leaves -1.
        if (s->duration != AV_NOPTS_VALUE)
            out->durationSamples = av_rescale_q(s->duration, s->time_base, AVRational{1, out->rate});
    }
    avformat_close_input(&format);
    return ok;
}

// Returns an empty string on success, or the step that failed, with the writer's own reason in
// why.
QString writeVoice(const QString &path, int frames, QString *why)
{
    std::unique_ptr<AudioFileWriter> writer = AudioFileWriter::createAac(path, AudioFormat{16000, 1}, why);
    if (!writer)
        return QStringLiteral("not made");
    const QByteArray pcm = tone(frames, 16000);
    // In the 20 ms buffers a source gives.
    for (qsizetype at = 0; at < pcm.size(); at += 640) {
        // 640 bytes are 320 mono samples, 20 ms at 16000 Hz. mid() clips the last piece: 500
        // frames are 1000 bytes, written as 640 and then 360.
        if (!writer->write(pcm.mid(at, 640), why))
            return QStringLiteral("not written");
    }
    if (writer->framesWritten() != frames)
        return QStringLiteral("miscounted");
    if (!writer->close(why))
        return QStringLiteral("not closed");
    return QString();
}
} // namespace

TEST(AudioFiles, VoiceFilesAreAacLcInMpeg4WithTheExactDuration)
{
    // 20800, 500 and 48007 frames. AAC LC codes 1024 samples to a frame, and none of these is a
    // multiple of that, so a duration rounded up to whole frames would fail the exact comparison
    // below.
    for (int frames : {16000 * 13 / 10, 500, 16000 * 3 + 7}) {
        SCOPED_TRACE(frames);
        const QString path = testsupport::testHome() + QStringLiteral("/voice-%1.aac").arg(frames);
        QString why;
        ASSERT_EQ(writeVoice(path, frames, &why), QString()) << why.toStdString();
        Probe p;
        ASSERT_TRUE(probe(path, &p));
        EXPECT_TRUE(p.container.contains(QStringLiteral("mp4"))) << p.container.toStdString();
        EXPECT_EQ(p.codec, AV_CODEC_ID_AAC);
        EXPECT_EQ(p.profile, FF_PROFILE_AAC_LOW);
        EXPECT_EQ(p.rate, 16000);
        EXPECT_EQ(p.channels, 1);
        EXPECT_EQ(p.durationSamples, frames);
        EXPECT_NEAR(mediaDurationSeconds(path), frames / 16000.0, 1e-3);

        // The player reads it back whole, by its content, at its rate.
        std::unique_ptr<AudioPlayer> player = AudioPlayer::withContentsOfFile(path, &why);
        ASSERT_NE(player, nullptr) << why.toStdString();
        EXPECT_EQ(player->format(), (AudioFormat{16000, 1}));
        EXPECT_NEAR(player->duration(), frames / 16000.0, 1e-3);
    }
}

TEST(AudioFiles, AWriterThatCannotMakeItsFileSaysWhy)
{
    QString why;
    EXPECT_EQ(AudioFileWriter::createAac(QStringLiteral("/nonexistent/folder/v.aac"), AudioFormat{16000, 1}, &why), nullptr);
    EXPECT_FALSE(why.isEmpty());
    why.clear();
    // Zero channels in a folder that exists, so it is the format that is refused, not the path.
    EXPECT_EQ(AudioFileWriter::createAac(testsupport::testHome() + QStringLiteral("/v.aac"), AudioFormat{16000, 0}, &why),
              nullptr);
    EXPECT_FALSE(why.isEmpty());
}

TEST(AudioFiles, ConvertingToWavWritesTheAskedFormatOrLeavesNoFile)
{
    const QString folder = testsupport::testHome() + QStringLiteral("/convert");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString voice = folder + QStringLiteral("/voice.aac");
    QString why;
    ASSERT_EQ(writeVoice(voice, 16000, &why), QString()) << why.toStdString();

    struct Case {
        int rate;
        int channels;
    };
    for (const Case &c : {Case{16000, 1}, Case{8000, 2}}) {
        SCOPED_TRACE(c.rate);
        const QString wav = folder + QStringLiteral("/out-%1.wav").arg(c.rate);
        ASSERT_EQ(convertAudioToWav(voice, wav, c.rate, c.channels), 0);
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_GE(bytes.size(), 44);
        EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
        EXPECT_EQ(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        // Fixed offsets of the 44-byte PCM header: format tag at 20 (1 is PCM), channels at 22,
        // rate at 24, bits per sample at 34, data size at 40.
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), 1);
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 22), c.channels);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 24), quint32(c.rate));
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 34), 16);
        // Two bytes per sample per channel turn this into frames: 8000 Hz stereo should hold about
        // 32000 bytes, 32000 / 4 = 8000 frames, with 80 allowed either way.
        const quint32 dataBytes = qFromLittleEndian<quint32>(bytes.constData() + 40);
        EXPECT_EQ(dataBytes, quint32(bytes.size() - 44));
        // One second of sound, give or take the resampler's edge.
        EXPECT_NEAR(double(dataBytes) / (2 * c.channels), double(c.rate), c.rate * 0.01);
    }

    // Failures leave nothing in the folder: no output, no temporary.
    const QString junk = folder + QStringLiteral("/junk.aac");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'j'));
    }
    // Taken after the junk file is closed and the good conversions are done, so those files belong
    // to the expected listing.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    struct Bad {
        const char *name;
        QString input, output;
        int rate, channels, code;
    };
    // The last number is the expected code: 1 for input that can't be read, 2 for an unusable
    // argument, 3 for an output that can't be made.
    const Bad bad[] = {
        {"junk input", junk, folder + QStringLiteral("/junk.wav"), 16000, 1, 1},
        {"missing input", folder + QStringLiteral("/none.aac"), folder + QStringLiteral("/none.wav"), 16000, 1, 1},
        {"no rate", voice, folder + QStringLiteral("/norate.wav"), 0, 1, 2},
        {"no output", voice, QString(), 16000, 1, 2},
        {"unwritable output", voice, folder + QStringLiteral("/missing-folder/x.wav"), 16000, 1, 3},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(convertAudioToWav(b.input, b.output, b.rate, b.channels), b.code);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
}
