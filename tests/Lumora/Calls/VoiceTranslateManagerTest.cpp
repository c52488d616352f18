// The voice-to-text queue over the speech SDK and its local engine, on the manual clock, with
// AAC voices written as the recorder writes them: the report sequences, the delays, the SDK's
// set-up per run, the WAV given to the recognizer, and the pause between items.
#include "KVAppSettings.h"
#include "KVVoiceTranslateManager.h"

#include <LocalSpeechEngine.h>
#include <ScriptedRecognition.h>
#include <SpeechRecognizer.h>
#include <SpeechUtility.h>
#include <TestSupport.h>

#include <ToneFile.h>
#include <platform/AudioFiles.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <memory>

using speech::LocalSpeechEngine;
using speech::SpeechUtility;

namespace {

class VoiceTranslate : public ::testing::Test {
public: // the cases of a table drive it
    void SetUp() override
    {
        engine->clear();
        SpeechUtility::setServiceAppId(KVAppSettings::shared().speechAppId());
        manager = std::make_unique<KVVoiceTranslateManager>();
    }
    void TearDown() override
    {
        manager.reset();
        engine->clear();
    }

    QString home(const QString &name) const { return QDir(testsupport::testHome()).filePath(name); }
    // A second of a tone at a pitch of its own, as the recorder writes voices.
    QString aac(const QString &name) { return testsupport::writeToneAac(home(name), 300 + 70 * tones++); }
    // A voice item whose file the engine hears as `text` (none: unregistered).
    KVAudioItemPtr voice(const QString &guid, const std::optional<QString> &text = std::nullopt)
    {
        auto item = std::make_shared<KVAudioItem>();
        item->guid = guid;
        item->filepath = aac(guid + QStringLiteral(".aac"));
        if (text) {
            QString why;
            EXPECT_TRUE(engine->registerFile(item->filepath, *text, &why)) << why.toStdString();
        }
        return item;
    }
    KVAudioItemCallback logger()
    {
        return [this](bool finish, qint64 status, const KVAudioItemPtr &item) {
            reports.append(QStringLiteral("%1:%2:%3").arg(item->guid).arg(int(finish)).arg(status));
        };
    }
    void hand(const QList<KVAudioItemPtr> &list) { manager->translateVoiceWithList(list, logger()); }
    // In steps of 10 ms, each followed by what it made due, so that work scheduled from a timer
    // runs at its own time.
    void advance(double seconds)
    {
        for (qint64 left = qRound64(seconds * 1000); left > 0; left -= 10) {
            clock.advanceMs(std::min<qint64>(10, left));
            testsupport::drainEvents();
        }
    }

    testsupport::ManualClock clock;
    std::shared_ptr<LocalSpeechEngine> engine = LocalSpeechEngine::shared();
    std::unique_ptr<KVVoiceTranslateManager> manager;
    QStringList reports;
    int tones = 0;
};

} // namespace

TEST_F(VoiceTranslate, ReportsFollowEachItemThroughARun)
{
    struct Case {
        const char *name;
        std::function<void(VoiceTranslate &)> drive;
        QStringList expected;
    };
    const Case cases[] = {
        {"one item",
         [](VoiceTranslate &t) {
             t.hand({t.voice(QStringLiteral("a"), QStringLiteral("你好"))});
             t.advance(3);
         },
         {"a:0:0", "a:1:1"}},
        {"two items",
         [](VoiceTranslate &t) {
             t.hand({t.voice(QStringLiteral("a"), QStringLiteral("一")), t.voice(QStringLiteral("b"), QStringLiteral("二"))});
             t.advance(3);
         },
         {"a:1:0", "a:0:1", "b:0:0", "b:1:1"}},
        {"busy hand-in: the first told, waiting duplicates dropped, the current one queued again",
         [](VoiceTranslate &t) {
             testsupport::recognitionScript(*t.engine).setLatency(1);
             const auto a = t.voice(QStringLiteral("a"), QStringLiteral("一"));
             const auto b = t.voice(QStringLiteral("b"), QStringLiteral("二"));
             t.hand({a, b});
             t.advance(0.5);
             auto b2 = std::make_shared<KVAudioItem>(*b);
             t.hand({a, b2, t.voice(QStringLiteral("c"), QStringLiteral("三"))});
             t.advance(10);
         },
         {"a:1:0", "a:0:0", "a:0:1", "b:1:0", "b:0:1", "a:1:0", "a:0:1", "c:0:0", "c:1:1"}},
        {"clear during the set-up",
         [](VoiceTranslate &t) {
             t.hand({t.voice(QStringLiteral("a"), QStringLiteral("一")), t.voice(QStringLiteral("b"), QStringLiteral("二"))});
             t.advance(0.1);
             t.manager->clearManager();
             t.advance(3);
         },
         {"a:1:0", "a:0:2" /* NO: b waited */}},
        {"clear during recognition, then a hand-in",
         [](VoiceTranslate &t) {
             testsupport::recognitionScript(*t.engine).setLatency(1);
             t.hand({t.voice(QStringLiteral("a"), QStringLiteral("一"))});
             t.advance(0.5);
             t.manager->clearManager();
             t.advance(3);
             testsupport::recognitionScript(*t.engine).setLatency(0);
             t.hand({t.voice(QStringLiteral("b"), QStringLiteral("二"))});
             t.advance(3);
         },
         {"a:0:0", "a:1:2", "a:0:2", "b:0:0", "b:1:1"}},
        {"an empty list", [](VoiceTranslate &t) {
             t.hand({});
             t.advance(3);
         }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        manager = std::make_unique<KVVoiceTranslateManager>();
        engine->clear();
        c.drive(*this);
        EXPECT_EQ(reports, c.expected);
        EXPECT_FALSE(manager->translating());
        EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
    }
}

TEST_F(VoiceTranslate, TheSdkIsSetUpOncePerRunAfterTheDelayAndReleasedAtItsEnd)
{
    const auto a = voice(QStringLiteral("a"), QStringLiteral("明天上午十点可以吗"));
    const auto b = voice(QStringLiteral("b"), QString());
    engine->setWordsPerBatch(2); // the text arrives over several batches
    const int before = SpeechUtility::creations();
    hand({a, b});
    EXPECT_TRUE(manager->translating());
    advance(KVVoiceTranslateManager::kSetupDelaySeconds - 0.01);
    EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
    advance(0.01);
    ASSERT_NE(SpeechUtility::getUtility(), nullptr);
    EXPECT_EQ(SpeechUtility::getUtility()->appId(), QStringLiteral("c7e2b09a"));
    EXPECT_EQ(speech::SpeechRecognizer::sharedInstance()->parameter(speech::SpeechRecognizer::kSampleRate), QStringLiteral("16000"));
    EXPECT_EQ(speech::SpeechRecognizer::sharedInstance()->parameter(speech::SpeechRecognizer::kAudioSource), QStringLiteral("-1"));
    EXPECT_EQ(reports, (QStringList{"a:1:0", "a:0:1"}));
    EXPECT_EQ(a->translateText, QStringLiteral("明天上午十点可以吗"));
    EXPECT_TRUE(manager->translating()); // b waits
    // The pause before the next item.
    advance(KVVoiceTranslateManager::kContinuationSeconds - 0.01);
    EXPECT_EQ(reports.size(), 2);
    advance(0.01);
    // b is recognised at once with the run's utility: nothing heard, with success.
    EXPECT_EQ(reports, (QStringList{"a:1:0", "a:0:1", "b:0:0", "b:1:1"}));
    EXPECT_TRUE(b->translateText.isEmpty());
    EXPECT_FALSE(manager->translating());
    EXPECT_NE(SpeechUtility::getUtility(), nullptr);
    advance(KVVoiceTranslateManager::kContinuationSeconds);
    EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
    EXPECT_EQ(SpeechUtility::creations(), before + 1);

    // The next run sets the SDK up again, after the delay again.
    hand({voice(QStringLiteral("c"), QStringLiteral("三"))});
    advance(0.1);
    EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
    advance(0.1);
    EXPECT_EQ(SpeechUtility::creations(), before + 2);
    advance(1);
    EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
}

TEST_F(VoiceTranslate, TheRecognizerGetsTheWavSiblingOrTheFileItself)
{
    const auto registered = voice(QStringLiteral("registered"), QStringLiteral("对的"));
    const auto other = voice(QStringLiteral("other"), QStringLiteral("另一条"));
    // An M4A whose sibling WAV is another voice's: the sibling is sent, not a fresh conversion.
    const QString m4a = home(QStringLiteral("reused.m4a"));
    ASSERT_TRUE(QFile::copy(registered->filepath, m4a));
    ASSERT_EQ(platform::convertAudioToWav(other->filepath, home(QStringLiteral("reused.wav")), 16000, 1), 0);
    // A WAV handed in as it is.
    const QString wav = home(QStringLiteral("plain.wav"));
    ASSERT_EQ(platform::convertAudioToWav(registered->filepath, wav, 16000, 1), 0);
    // Not sound: the conversion fails and the file itself is sent (which the engine refuses).
    const QString junk = home(QStringLiteral("junk.aac"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'z'));
    }

    struct Case {
        const char *name;
        QString path;
        QString report;
        QString text;
        QString sibling; // the WAV left beside (empty: none)
    };
    const Case cases[] = {
        {"converted", registered->filepath, "x:1:1", "对的", home(QStringLiteral("registered.wav"))},
        {"sibling reused", m4a, "x:1:1", "另一条", home(QStringLiteral("reused.wav"))},
        {"a WAV as it is", wav, "x:1:1", "对的", QString()},
        {"conversion failed", junk, "x:1:3", QString(), QString()},
        {"unreadable", home(QStringLiteral("gone.aac")), "x:1:3", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        auto item = std::make_shared<KVAudioItem>();
        item->guid = QStringLiteral("x");
        item->filepath = c.path;
        hand({item});
        advance(1);
        EXPECT_EQ(reports, (QStringList{"x:0:0", c.report}));
        EXPECT_EQ(item->translateText, c.text);
        if (!c.sibling.isEmpty()) {
            // 16-bit PCM, one channel, 16 kHz.
            QFile f(c.sibling);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray h = f.read(44);
            ASSERT_EQ(h.size(), 44);
            EXPECT_EQ(h.left(4), "RIFF");
            EXPECT_EQ(h.mid(8, 4), "WAVE");
            EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 20), 1);
            EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 22), 1);
            EXPECT_EQ(qFromLittleEndian<quint32>(h.constData() + 24), 16000u);
            EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 34), 16);
        }
    }
    // A failed conversion leaves nothing that could pass for a finished WAV later.
    EXPECT_FALSE(QFile::exists(home(QStringLiteral("junk.wav"))));
    EXPECT_FALSE(QFile::exists(home(QStringLiteral("gone.wav"))));
    EXPECT_EQ(KVVoiceTranslateManager::prepareAudioFile(junk), junk);
}

TEST_F(VoiceTranslate, AListHandedInDuringThePauseOwnsTheRunAndKeepsEachTextInItsRow)
{
    testsupport::recognitionScript(*engine).setLatency(0.5);
    const auto a = voice(QStringLiteral("a"), QStringLiteral("第一条"));
    const auto b = voice(QStringLiteral("b"), QStringLiteral("第二条"));
    const auto c = voice(QStringLiteral("c"), QStringLiteral("第三条"));
    hand({a});
    advance(0.2 + 0.5); // set up, recognised
    ASSERT_EQ(reports, (QStringList{"a:0:0", "a:1:1"}));
    EXPECT_FALSE(manager->translating());
    advance(0.1); // in the pause
    const int creations = SpeechUtility::creations();
    hand({b, c});
    EXPECT_TRUE(manager->translating());
    // The old continuation's time passes while b is being recognised: it neither starts another
    // item nor ends the run under b.
    advance(0.35);
    EXPECT_EQ(reports, (QStringList{"a:0:0", "a:1:1", "b:1:0"}));
    EXPECT_NE(SpeechUtility::getUtility(), nullptr);
    advance(0.15);
    EXPECT_EQ(reports, (QStringList{"a:0:0", "a:1:1", "b:1:0", "b:0:1"}));
    advance(0.4 + 0.5 + 0.4);
    EXPECT_EQ(reports, (QStringList{"a:0:0", "a:1:1", "b:1:0", "b:0:1", "c:0:0", "c:1:1"}));
    EXPECT_EQ(a->translateText, QStringLiteral("第一条"));
    EXPECT_EQ(b->translateText, QStringLiteral("第二条"));
    EXPECT_EQ(c->translateText, QStringLiteral("第三条"));
    // The old run's utility served the new run; the run's end released it.
    EXPECT_EQ(SpeechUtility::creations(), creations);
    EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
    EXPECT_FALSE(manager->translating());
}

TEST_F(VoiceTranslate, NothingArrivesAfterAClearOrTheManagersEnd)
{
    testsupport::recognitionScript(*engine).setLatency(1);
    const auto a = voice(QStringLiteral("a"), QStringLiteral("一"));
    hand({a});
    advance(0.5);
    manager->clearManager();
    EXPECT_EQ(reports, (QStringList{"a:0:0", "a:1:2"}));
    advance(5);
    EXPECT_EQ(reports.size(), 2);
    EXPECT_TRUE(a->translateText.isEmpty());

    // A clear in the pause: the continuation left over does nothing.
    testsupport::recognitionScript(*engine).setLatency(0);
    reports.clear();
    manager = std::make_unique<KVVoiceTranslateManager>();
    const auto b = voice(QStringLiteral("b"), QStringLiteral("二"));
    hand({b, voice(QStringLiteral("c"), QStringLiteral("三"))});
    advance(0.2);
    manager->clearManager();
    advance(5);
    EXPECT_EQ(reports, (QStringList{"b:1:0", "b:0:1"}));

    // The manager destroyed during recognition: no report, the SDK released.
    testsupport::recognitionScript(*engine).setLatency(1);
    reports.clear();
    hand({voice(QStringLiteral("d"), QStringLiteral("四"))});
    advance(0.5);
    manager.reset();
    advance(5);
    EXPECT_EQ(reports, QStringList{"d:0:0"});
    EXPECT_EQ(SpeechUtility::getUtility(), nullptr);
}
