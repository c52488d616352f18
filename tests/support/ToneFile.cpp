/*
 * Synthesizes a sine tone and encodes it through the platform's AAC writer, reporting each failure
 * as a non-fatal test failure.
 */
#include "ToneFile.h"

#include <platform/AudioFiles.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>

namespace testsupport {

QString writeToneAac(const QString &path, double hz, double seconds)
{
    QString why;
    const platform::AudioFormat format{16000, 1};
    auto writer = platform::AudioFileWriter::createAac(path, format, &why);
    EXPECT_TRUE(writer) << why.toStdString();
    if (!writer)
        return path;
    const int frames = int(seconds * 16000);
    QByteArray pcm(int(format.bytesForFrames(frames)), Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    // At 1000 Hz a cycle takes 16 samples, so sample 4 is the peak, 8000, well inside the 16-bit
    // range.
    for (int i = 0; i < frames; ++i)
        samples[i] = qint16(8000 * std::sin(2 * M_PI * hz * i / 16000.0));
    EXPECT_TRUE(writer->write(pcm, &why)) << why.toStdString();
    EXPECT_TRUE(writer->close(&why)) << why.toStdString();
    return path;
}

} // namespace testsupport
