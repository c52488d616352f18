/*
 * Turns a text into a recorded-voice file in three stages, each reading what the one before it
 * wrote in the test's home: espeak-ng speaks to a WAV, the platform converts that to 16 kHz mono,
 * and the samples are encoded as AAC. A stage that fails fills `error` and ends the run with a
 * null string.
 */
#include "SpokenVoice.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include <platform/AudioFiles.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

namespace testsupport {

// `error` must point to a string, empty on entry: the last stage adds its own reason only if it is
// still empty. Reusing a `name` reuses its three paths.
QString spokenVoiceFile(const QString &text, const QString &voice, const QString &name, QString *error)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty()) {
        *error = QStringLiteral("espeak-ng is not installed (scripts/install-deps installs it)");
        return {};
    }
    const QDir home(testHome());
    const QString spoken = home.filePath(name + QStringLiteral(".spoken.wav"));
    const QString converted = home.filePath(name + QStringLiteral(".16k.wav"));
    const QString voiceFile = home.filePath(name + QStringLiteral(".aac"));
    // The voice's name, then any further options of espeak-ng ("en-us -s 150").
    QStringList arguments = voice.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // With "en-us -s 150" the command becomes -v en-us -s 150 -w, the WAV's path, then the text.
    arguments.insert(0, QStringLiteral("-v"));
    arguments << QStringLiteral("-w") << spoken << text;
    ChildProcess process;
    if (!process.start(espeak, arguments, QProcessEnvironment::systemEnvironment(), ChildProcess::Output::CollectStderr)) {
        *error = QStringLiteral("espeak-ng cannot start: ") + process.errorString();
        return {};
    }
    if (!process.waitForFinished(60000) || process.crashed() || process.exitCode() != 0 || !QFile::exists(spoken)) {
        *error = QStringLiteral("espeak-ng failed: ") + QString::fromLocal8Bit(process.readAllOutput());
        return {};
    }
    if (const int code = platform::convertAudioToWav(spoken, converted, 16000, 1); code != 0) {
        *error = QStringLiteral("the spoken voice cannot be converted (%1)").arg(code);
        return {};
    }
    QFile wav(converted);
    if (!wav.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the converted voice cannot be read");
        return {};
    }
    QByteArray samples;
    platform::samplesOfWav(wav.readAll(), platform::AudioFormat{16000, 1}, &samples);
    auto writer = platform::AudioFileWriter::createAac(voiceFile, platform::AudioFormat{16000, 1}, error);
    // Closing is part of the test, so a file that could not be finished is not returned.
    if (!writer || samples.isEmpty() || !writer->write(samples, error) || !writer->close(error)) {
        if (error->isEmpty())
            *error = QStringLiteral("the spoken voice has no sound");
        return {};
    }
    QFile::remove(spoken);
    QFile::remove(converted);
    return voiceFile;
}

} // namespace testsupport
