// The speech SDK over the local engine: registrations found through the app's conversion, the
// words in batches, the failures, and the delivery rules, on the manual clock.
#include <LocalSpeechEngine.h>
#include <ScriptedRecognition.h>
#include <SphinxSpeechEngine.h>
#include <SpeechRecognizer.h>
#include <SpeechUtility.h>

#include <SpokenVoice.h>
#include <TestSupport.h>

#include <platform/DispatchQueue.h>

#include <ToneFile.h>
#include <platform/AudioFiles.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <thread>

using namespace speech;

namespace {

const QString kAppId = QStringLiteral("c7e2b09a");

// A tone of the given pitch, written as the recorder writes voices.
QString aacTone(const QString &name, double hz, double seconds = 1.0)
{
    return testsupport::writeToneAac(QDir(testsupport::testHome()).filePath(name), hz, seconds);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray wavOf(const QString &aac, int rate = 16000, int channels = 1)
{
    const QString wav = aac + QStringLiteral(".%1.%2.wav").arg(rate).arg(channels);
    EXPECT_EQ(platform::convertAudioToWav(aac, wav, rate, channels), 0);
    return readAll(wav);
}

struct Log : SpeechRecognizerDelegate {
    QStringList words;
    QList<bool> lastFlags;
    QList<int> codes;
    std::function<void()> onBatch;
    void onResults(const QList<QVariantMap> &results, bool isLast) override
    {
        for (const QVariantMap &r : results) {
            const QJsonObject o = QJsonDocument::fromJson(r.firstKey().toUtf8()).object();
            for (const QJsonValue &w : o.value(QStringLiteral("ws")).toArray())
                words.append(w.toObject().value(QStringLiteral("cw")).toArray().first().toObject().value(QStringLiteral("w")).toString());
        }
        lastFlags.append(isLast);
        if (onBatch)
            onBatch();
    }
    void onCompleted(const SpeechError &error) override { codes.append(error.code); }
};

class Speech : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->clear();
        SpeechUtility::setServiceAppId(kAppId);
        SpeechRecognizer::sharedInstance()->setDelegate(&log);
    }
    void TearDown() override
    {
        SpeechRecognizer::sharedInstance()->setDelegate(nullptr);
        SpeechUtility::destroy();
        engine->clear();
    }
    // One recognition of the data, as the app makes it.
    void recognize(const QByteArray &data, const QString &appId = kAppId)
    {
        SpeechUtility::createUtility(QStringLiteral("appid=") + appId);
        SpeechRecognizer *r = SpeechRecognizer::sharedInstance();
        r->setParameter(QStringLiteral("16000"), SpeechRecognizer::kSampleRate);
        r->setParameter(QStringLiteral("-1"), SpeechRecognizer::kAudioSource);
        r->startListening();
        r->writeAudio(data);
        r->stopListening();
    }
    testsupport::ManualClock clock;
    std::shared_ptr<LocalSpeechEngine> engine = LocalSpeechEngine::shared();
    Log log;
};

} // namespace

TEST_F(Speech, ARegisteredVoiceIsFoundThroughEveryConversionAndAnswersItsWordsInBatches)
{
    const QString voice = aacTone(QStringLiteral("voice.aac"), 440);
    const QString other = aacTone(QStringLiteral("other.aac"), 660);
    const QString text = QStringLiteral("明天上午十点可以吗");
    QString why;
    ASSERT_TRUE(engine->registerFile(voice, text, &why)) << why.toStdString();
    engine->setWordsPerBatch(3);

    struct Case {
        const char *name;
        QByteArray data;
        QString text;
    };
    // The app's conversion and a WAV made before (registered from the AAC, heard from either);
    // a voice never registered gives nothing, with success.
    const Case cases[] = {{"converted", wavOf(voice), text},
                          {"registered as WAV", {}, text},
                          {"unregistered", wavOf(other), QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data = c.data;
        if (data.isEmpty()) {
            engine->clear();
            const QString wav = QDir(testsupport::testHome()).filePath(QStringLiteral("voice.wav"));
            ASSERT_EQ(platform::convertAudioToWav(voice, wav, 16000, 1), 0);
            ASSERT_TRUE(engine->registerFile(wav, text, &why)) << why.toStdString();
            engine->setWordsPerBatch(3);
            data = wavOf(voice);
        }
        log = {};
        recognize(data);
        // Never inside the call.
        EXPECT_TRUE(log.codes.isEmpty());
        testsupport::drainEvents();
        EXPECT_EQ(log.words.join(QString()), c.text);
        EXPECT_EQ(log.codes, QList<int>{0});
        if (!c.text.isEmpty()) {
            EXPECT_EQ(log.words.size(), LocalSpeechEngine::wordsOf(text).size());
            EXPECT_GE(log.lastFlags.size(), 2); // over more than one batch
            EXPECT_EQ(log.lastFlags.last(), true);
            EXPECT_EQ(log.lastFlags.count(true), 1);
        } else {
            EXPECT_TRUE(log.lastFlags.isEmpty());
        }
    }
    // Words cut from a transcript give it back whole, spaces and punctuation included.
    for (const QString &t : {QStringLiteral("好的，明天见。"), QStringLiteral("see you at ten"), QString()}) {
        EXPECT_EQ(LocalSpeechEngine::wordsOf(t).join(QString()), t);
    }
}

TEST_F(Speech, WhatTheEngineCannotTakeCompletesWithAnErrorAndNoWords)
{
    const QString voice = aacTone(QStringLiteral("voice.aac"), 440);
    ASSERT_TRUE(engine->registerFile(voice, QStringLiteral("你好")));
    const QByteArray wav = wavOf(voice);
    struct Case {
        const char *name;
        QByteArray data;
        QString appId;
        bool utility;
        int code;
    };
    const Case cases[] = {{"no utility", wav, kAppId, false, kSpeechErrorNoUtility},
                          {"another app id", wav, QStringLiteral("00000000"), true, kSpeechErrorWrongAppId},
                          {"nothing written", QByteArray(), kAppId, true, kSpeechErrorNoAudio},
                          {"the AAC itself", readAll(voice), kAppId, true, kSpeechErrorBadAudio},
                          {"8 kHz", wavOf(voice, 8000, 1), kAppId, true, kSpeechErrorBadAudio},
                          {"stereo", wavOf(voice, 16000, 2), kAppId, true, kSpeechErrorBadAudio}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        recognize(c.data, c.appId);
        if (!c.utility)
            SpeechUtility::destroy();
        if (!c.utility) {
            // Listening again with the utility gone.
            SpeechRecognizer::sharedInstance()->startListening();
            SpeechRecognizer::sharedInstance()->writeAudio(c.data);
            SpeechRecognizer::sharedInstance()->stopListening();
        }
        testsupport::drainEvents();
        EXPECT_EQ(log.codes, QList<int>{c.code});
        EXPECT_TRUE(log.words.isEmpty());
    }
}

TEST_F(Speech, InjectedCodesAndLatencyAnswerOnThePlatformClock)
{
    const QString voice = aacTone(QStringLiteral("voice.aac"), 440);
    ASSERT_TRUE(engine->registerFile(voice, QStringLiteral("你好")));
    const QByteArray wav = wavOf(voice);
    testsupport::recognitionScript(*engine).setLatency(1.5);
    testsupport::recognitionScript(*engine).failNext(10114);
    recognize(wav);
    testsupport::drainEvents();
    clock.advance(1.4);
    testsupport::drainEvents();
    EXPECT_TRUE(log.codes.isEmpty());
    clock.advance(0.1);
    testsupport::drainEvents();
    EXPECT_EQ(log.codes, QList<int>{10114});
    EXPECT_TRUE(log.words.isEmpty());
    // The code was for one recognition only.
    recognize(wav);
    clock.advance(1.5);
    testsupport::drainEvents();
    EXPECT_EQ(log.codes, (QList<int>{10114, 0}));
    EXPECT_EQ(log.words.join(QString()), QStringLiteral("你好"));
}

// An engine asks its own hook only: beside an engine whose script fails and delays every answer,
// another engine knowing the same voice answers its words at once.
TEST_F(Speech, AnEnginesHookScriptsOnlyThatEngine)
{
    const QByteArray samples(3200, '\x11'); // a tenth of a second of 16 kHz mono samples
    auto scripted = std::make_shared<LocalSpeechEngine>();
    auto plain = std::make_shared<LocalSpeechEngine>();
    for (const auto &e : {scripted, plain})
        e->registerSamples(samples, QStringLiteral("你好"));
    testsupport::ScriptedRecognition &script = testsupport::recognitionScript(*scripted);
    script.setLatency(2);
    script.failNext(10114);
    EXPECT_EQ(plain->hook(), nullptr);

    std::optional<speech::Recognition> fromScripted;
    std::optional<speech::Recognition> fromPlain;
    scripted->recognize(samples, [&](speech::Recognition r) { fromScripted = r; });
    plain->recognize(samples, [&](speech::Recognition r) { fromPlain = r; });
    testsupport::drainEvents();
    ASSERT_TRUE(fromPlain.has_value()) << "no latency of the other engine's script";
    EXPECT_EQ(fromPlain->code, 0);
    EXPECT_EQ(fromPlain->words.join(QString()), QStringLiteral("你好"));
    EXPECT_FALSE(fromScripted.has_value());
    clock.advance(2);
    testsupport::drainEvents();
    ASSERT_TRUE(fromScripted.has_value());
    EXPECT_EQ(fromScripted->code, 10114);
    EXPECT_TRUE(fromScripted->words.isEmpty());
}

TEST_F(Speech, ACancelledRecognitionDeliversNothingToAnyone)
{
    const QString voice = aacTone(QStringLiteral("voice.aac"), 440);
    ASSERT_TRUE(engine->registerFile(voice, QStringLiteral("一二三四五六七八")));
    const QByteArray wav = wavOf(voice);
    testsupport::recognitionScript(*engine).setLatency(1.0);
    engine->setWordsPerBatch(2);
    SpeechRecognizer *r = SpeechRecognizer::sharedInstance();
    Log later;

    struct Case {
        const char *name;
        std::function<void()> stop;
    };
    const Case cases[] = {{"delegate removed", [&] { r->setDelegate(nullptr); }},
                          {"utility destroyed", [&] { SpeechUtility::destroy(); }},
                          {"cancelled", [&] { r->cancel(); }},
                          {"a later recognition", [&] { recognize(readAll(voice)); }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        later = {};
        r->setDelegate(&log);
        recognize(wav);
        clock.advance(0.5);
        c.stop();
        r->setDelegate(&later);
        clock.advance(1.0);
        testsupport::drainEvents();
        EXPECT_TRUE(log.words.isEmpty());
        EXPECT_TRUE(log.codes.isEmpty());
        EXPECT_TRUE(later.words.isEmpty());
        // Only the later recognition's own completion (the AAC is no WAV) may arrive.
        EXPECT_TRUE(later.codes.isEmpty() || later.codes == QList<int>{kSpeechErrorBadAudio});
        r->cancel();
    }

    // A delegate that cancels inside a batch gets no more of that recognition.
    log = {};
    r->setDelegate(&log);
    log.onBatch = [&] { r->cancel(); };
    recognize(wav);
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_EQ(log.lastFlags, QList<bool>{false});
    EXPECT_EQ(log.words.join(QString()), QStringLiteral("一二"));
    EXPECT_TRUE(log.codes.isEmpty());
}

TEST_F(Speech, RegistrationsComeFromAFileWithPathsFromItsFolder)
{
    const QString a = aacTone(QStringLiteral("a.aac"), 440);
    const QString b = aacTone(QStringLiteral("b.aac"), 550);
    const QString list = QDir(testsupport::testHome()).filePath(QStringLiteral("speech.json"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("voices"),
                                           QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("a.aac")}, {QStringLiteral("text"), QStringLiteral("甲")}},
                                                      QJsonObject{{QStringLiteral("file"), b}, {QStringLiteral("text"), QStringLiteral("乙")}},
                                                      QJsonObject{{QStringLiteral("file"), QStringLiteral("missing.aac")}, {QStringLiteral("text"), QStringLiteral("丙")}}}}})
                    .toJson());
    }
    EXPECT_EQ(engine->loadRegistrations(list), 2);
    for (const auto &[path, text] : {std::pair{a, QStringLiteral("甲")}, std::pair{b, QStringLiteral("乙")}}) {
        log = {};
        recognize(wavOf(path));
        testsupport::drainEvents();
        EXPECT_EQ(log.words.join(QString()), text);
    }
}

namespace {
// An engine standing behind the local one: answers its words from a thread of its own.
class OtherThreadEngine final : public SpeechEngine {
public:
    explicit OtherThreadEngine(QString text) : m_text(std::move(text)) {}
    void recognize(const QByteArray &, std::function<void(Recognition)> done) override
    {
        ++asked;
        std::thread([done = std::move(done), words = LocalSpeechEngine::wordsOf(m_text)] { done({0, words}); }).detach();
    }
    std::atomic<int> asked = 0;

private:
    QString m_text;
};
} // namespace

// What the local engine knows it answers itself; only what nobody registered goes to the engine
// behind it, and without one nothing is heard.
TEST_F(Speech, OnlyUnregisteredVoicesGoToTheFallbackEngine)
{
    const QString known = aacTone(QStringLiteral("known.aac"), 440);
    const QString unknown = aacTone(QStringLiteral("unknown.aac"), 660);
    QString why;
    ASSERT_TRUE(engine->registerFile(known, QStringLiteral("明天见"), &why)) << why.toStdString();
    const auto behind = std::make_shared<OtherThreadEngine>(QStringLiteral("see you"));
    struct Case {
        const char *name;
        QString file;
        bool fallback;
        int injected;
        QString text;
        int code;
        int asked;
    } cases[] = {
        {"registered, with a fallback", known, true, 0, QStringLiteral("明天见"), 0, 0},
        {"unregistered, with a fallback", unknown, true, 0, QStringLiteral("see you"), 0, 1},
        {"unregistered, without one", unknown, false, 0, QString(), 0, 0},
        {"an injected failure is the local engine's", unknown, true, 10114, QString(), 10114, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = Log{};
        behind->asked = 0;
        engine->setFallback(c.fallback ? behind : nullptr);
        if (c.injected)
            testsupport::recognitionScript(*engine).failNext(c.injected);
        recognize(wavOf(c.file));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !log.codes.isEmpty(); }));
        EXPECT_EQ(log.codes, QList<int>{c.code});
        EXPECT_EQ(log.words.join(QString()), c.text);
        EXPECT_EQ(behind->asked.load(), c.asked);
        SpeechUtility::destroy();
    }
    engine->clear();
    EXPECT_EQ(engine->fallback(), nullptr);
}

// The offline recogniser hears English spoken by espeak-ng, through the app's conversion of the
// voice file, off the main thread; its words come back in batches like any engine's. A synthetic
// voice is far from the speakers the model learnt from: the voices and speeds here are ones it
// hears (espeak-ng, the AAC encoder and the model are Debian's, so each run hears the same).
TEST_F(Speech, TheOfflineRecogniserHearsEnglishVoices)
{
    struct Case {
        const char *text;
        const char *voice;
        QStringList words;
    } cases[] = {
        {"hello world", "en-us -s 180", {QStringLiteral("hello"), QStringLiteral("world")}},
        {"please call me tomorrow morning", "en-us+f2", {QStringLiteral("call"), QStringLiteral("tomorrow"), QStringLiteral("morning")}},
    };
    std::atomic<bool> onMain = true;
    auto sphinx = SphinxSpeechEngine::shared();
    struct Watch final : SpeechEngine {
        std::shared_ptr<SpeechEngine> inner;
        std::atomic<bool> *onMain;
        void recognize(const QByteArray &samples, std::function<void(Recognition)> done) override
        {
            inner->recognize(samples, [this, done = std::move(done)](Recognition r) {
                *onMain = platform::isMainThread();
                done(std::move(r));
            });
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->inner = sphinx;
    watch->onMain = &onMain;
    engine->setFallback(watch);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const QString voice = testsupport::spokenVoiceFile(QString::fromLatin1(c.text), QString::fromLatin1(c.voice),
                                                           QStringLiteral("spoken"), &why);
        ASSERT_FALSE(voice.isEmpty()) << why.toStdString();
        log = Log{};
        recognize(wavOf(voice));
        // The model is read at the first recognition: that one takes seconds.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !log.codes.isEmpty(); }, 120000));
        EXPECT_EQ(log.codes, QList<int>{0});
        EXPECT_FALSE(onMain.load()) << "recognised off the main thread";
        const QString heard = log.words.join(QString());
        for (const QString &word : c.words)
            EXPECT_TRUE(heard.split(QLatin1Char(' ')).contains(word)) << heard.toStdString();
        SpeechUtility::destroy();
    }
}

// Without its model the recogniser hears nothing, as a recording without words.
TEST_F(Speech, TheOfflineRecogniserWithoutItsModelHearsNothing)
{
    engine->setFallback(std::make_shared<SphinxSpeechEngine>(QDir(testsupport::testHome()).filePath(QStringLiteral("no-model"))));
    recognize(wavOf(aacTone(QStringLiteral("tone.aac"), 440)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.codes.isEmpty(); }, 60000));
    EXPECT_EQ(log.codes, QList<int>{0});
    EXPECT_TRUE(log.words.isEmpty());
}

// A model that cannot be read is not read again at each recording: once the model is found
// missing from its folder, that folder is not looked at again for the process, even when the
// model comes into it later.
TEST_F(Speech, AModelThatCannotBeReadIsNotReadAgainAtTheNextRecording)
{
    const QString folder = QDir(testsupport::testHome()).filePath(QStringLiteral("model"));
    ASSERT_TRUE(QDir().mkpath(folder));
    engine->setFallback(std::make_shared<SphinxSpeechEngine>(folder));
    QString why;
    const QString voice = testsupport::spokenVoiceFile(QStringLiteral("hello world"), QStringLiteral("en-us -s 180"),
                                                       QStringLiteral("spoken"), &why);
    ASSERT_FALSE(voice.isEmpty()) << why.toStdString();
    const QByteArray wav = wavOf(voice);
    recognize(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.codes.isEmpty(); }, 60000));
    EXPECT_EQ(log.codes, QList<int>{0});
    EXPECT_TRUE(log.words.isEmpty());

    // The installed model (which hears this voice) comes into the folder.
    const QString installed = QString::fromLatin1(SphinxSpeechEngine::kDefaultModel);
    for (const char *name : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
        ASSERT_TRUE(QFile::link(installed + QLatin1Char('/') + QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name)));
    log = Log{};
    recognize(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.codes.isEmpty(); }, 60000));
    EXPECT_EQ(log.codes, QList<int>{0});
    EXPECT_TRUE(log.words.isEmpty()) << "the model was read again: " << log.words.join(QString()).toStdString();
}
