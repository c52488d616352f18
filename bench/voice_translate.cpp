// A 60 s voice (16 kHz mono AAC, as the recorder writes them) turned into text by
// KVVoiceTranslateManager, from its hand-in to the finished report: the ".wav" sibling converted,
// the whole file read and written to the recognizer, the local engine's answer (registered, no
// latency) in word batches, the words joined. The manual clock is advanced past the manager's
// delays (the 0.2 s set-up), so only the work is measured. Baseline: converting the same file
// alone (KVAudioConvertHelper, AAC to WAV). Goal: <= 1.3x the conversion. The ratio is printed
// at the end.
#include "KVAppSettings.h"
#include "KVAudioItem.h"
#include "KVVoiceRecorder.h"
#include "KVVoiceTranslateManager.h"

#include <LocalSpeechEngine.h>
#include <SpeechUtility.h>
#include <platform/AudioFiles.h>
#include <platform/Clock.h>
#include <platform/Paths.h>

#include "KeptRunsReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {
constexpr int kVoiceRate = 16000;
constexpr int kVoiceSeconds = 60;

QTemporaryDir &voiceFolder()
{
    static QTemporaryDir dir;
    return dir;
}

QString voicePath() { return voiceFolder().path() + QStringLiteral("/voice.aac"); }
QString wavSibling() { return voiceFolder().path() + QStringLiteral("/voice.wav"); }

// A voice-like minute: syllables of gliding pitch with short gaps, written by the recorder's
// encoder; registered with the engine under a transcript of some 300 characters.
bool makeVoice(QString *why)
{
    QByteArray pcm(kVoiceRate * kVoiceSeconds * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    double phase = 0;
    for (int i = 0; i < kVoiceRate * kVoiceSeconds; ++i) {
        const double t = double(i) / kVoiceRate;
        const double syllable = std::fmod(t, 0.35);
        if (syllable > 0.27)
            continue;
        phase += 2 * M_PI * (170 + 50 * std::sin(2 * M_PI * 0.7 * t)) / kVoiceRate;
        s[i] = qint16(9000 * std::sin(M_PI * syllable / 0.27) * (std::sin(phase) + 0.4 * std::sin(2 * phase)) / 1.4);
    }
    auto writer = platform::AudioFileWriter::createAac(voicePath(), platform::AudioFormat{kVoiceRate, 1}, why);
    if (!writer || !writer->write(pcm, why) || !writer->close(why))
        return false;
    QString transcript;
    for (int i = 0; transcript.size() < 300; ++i)
        transcript += QStringLiteral("明天上午十点在会议室见面，请带上合同和样品。");
    return speech::LocalSpeechEngine::shared()->registerFile(voicePath(), transcript, why);
}


void BM_managerHandInToFinishedReport(benchmark::State &state)
{
    KVVoiceTranslateManager manager;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(wavSibling()); // converted anew each time, as the baseline does
        auto item = std::make_shared<KVAudioItem>();
        item->filepath = voicePath();
        item->guid = QStringLiteral("bench-voice");
        item->duration = kVoiceSeconds;
        bool finished = false;
        qint64 last = -1;
        state.ResumeTiming();
        manager.translateVoiceWithList({item}, [&](bool finish, qint64 status, const KVAudioItemPtr &) {
            last = status;
            finished = finish && status == KVVoiceTranslateManager::Done;
        });
        while (!finished && last != KVVoiceTranslateManager::RecognitionFailed) {
            platform::Clock::advance(KVVoiceTranslateManager::kSetupDelaySeconds);
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        if (!finished || item->translateText.isEmpty()) {
            state.SkipWithError("the voice was not turned into its text");
            return;
        }
        // The run's end (the continuation after the item) is not part of the report's time.
        platform::Clock::advance(KVVoiceTranslateManager::kContinuationSeconds + 0.1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_baselineConvertAlone(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(wavSibling());
        state.ResumeTiming();
        if (KVAudioConvertHelper::convertAccToWavWithInputPath(voicePath(), wavSibling()) != 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
}

BENCHMARK(BM_managerHandInToFinishedReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineConvertAlone)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    platform::Paths::setHome(home.path());
    platform::Clock::setManual(true, QDateTime(QDate(2026, 12, 16), QTime(10, 0)).toMSecsSinceEpoch());
    speech::SpeechUtility::setServiceAppId(KVAppSettings::shared().speechAppId());
    QString why;
    if (!makeVoice(&why)) {
        std::fprintf(stderr, "bench_voice_translate: the voice could not be made: %s\n", qPrintable(why));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double manager = reporter.realTime("BM_managerHandInToFinishedReport"), convert = reporter.realTime("BM_baselineConvertAlone");
    if (manager > 0 && convert > 0)
        std::printf("60 s voice: hand-in to finished report %.1f ms, conversion alone %.1f ms, ratio %.2fx (goal <= 1.3x)\n",
                    manager, convert, manager / convert);
    benchmark::Shutdown();
    return 0;
}
