#include "SpokenVoice.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include <platform/AudioFiles.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

namespace testsupport {

QByteArray wavSamples(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (id == "data")
            return wav.mid(at + 8, std::min<qsizetype>(size, wav.size() - at - 8));
        at += 8 + size + (size & 1);
    }
    return {};
}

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
    const QByteArray samples = wavSamples(wav.readAll());
    auto writer = platform::AudioFileWriter::createAac(voiceFile, platform::AudioFormat{16000, 1}, error);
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
