// The voice player on the manual clock and the silent sink: the reports of lists, replacements
// and unplayable files, the session, the proximity switch and its tip.
#include "TestSupport.h"

#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "KVAudioPlayer.h"
#include "KVVoicePlayModeRemindView.h"

#include <platform/Application.h>
#include <platform/AudioFiles.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/Device.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Animation.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <memory>

using platform::AudioSession;

#include "QStringPrinter.h"

namespace {

// A voice of the given length, written as the recorder writes them.
QString voiceFile(const QString &name, double seconds)
{
    const QString path = QDir(testsupport::testHome()).filePath(name + QStringLiteral(".aac"));
    QString why;
    const platform::AudioFormat format{16000, 1};
    auto writer = platform::AudioFileWriter::createAac(path, format, &why);
    EXPECT_TRUE(writer) << why.toStdString();
    if (!writer)
        return path;
    const int frames = int(std::lround(seconds * 16000));
    QByteArray pcm(int(format.bytesForFrames(frames)), Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < frames; ++i)
        s[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    EXPECT_TRUE(writer->write(pcm, &why)) << why.toStdString();
    EXPECT_TRUE(writer->close(&why)) << why.toStdString();
    return path;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts as the Chinese interface shows them.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        // The app's window with its navigation, as the tips and alerts find the top screen.
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        window->setRootViewController(new KVNavigationController(root));
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
        start = clock.nowMs();
    }
    void TearDown() override
    {
        KVAudioPlayer::stopAudio();
        platform::Device::current().setProximityNear(false);
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
    }

    KVAudioItemPtr item(const QString &guid, double seconds)
    {
        auto a = std::make_shared<KVAudioItem>();
        a->guid = guid;
        a->filepath = seconds > 0 ? voiceFile(guid, seconds) : QDir(testsupport::testHome()).filePath(guid + ".aac");
        return a;
    }
    // Every report as "<finish>,<status>,<guid>@<tenths of a second since the start>". The
    // silent sink notices a voice's end within a buffer or two (20 ms each): an end at 1.04 s
    // reads 10, as a start 0.2 s after it reads 12.
    KVAudioPlayer::Callback logger()
    {
        return [this](bool finish, qint64 status, const KVAudioItemPtr &a) {
            log << QStringLiteral("%1,%2,%3@%4")
                       .arg(finish ? "Y" : "N")
                       .arg(status)
                       .arg(a->guid)
                       .arg((clock.nowMs() - start + 10) / 100);
        };
    }
    // Runs the clock in 20 ms steps.
    void run(double seconds)
    {
        for (qint64 ms = 0; ms < qint64(seconds * 1000); ms += 20)
            clock.advanceMs(20);
    }
    QList<KVVoicePlayModeRemindView *> tips() const { return root->view()->findChildren<KVVoicePlayModeRemindView *>(); }

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    qint64 start = 0;
    QStringList log;
};

TEST_F(AudioPlayerTest, AListPlaysInTurnWithTheDoneSoundAndAPauseThenStopsQuietly)
{
    const QList<KVAudioItemPtr> list{item("a", 1.0), item("b", 0.5), item("c", 0.5)};
    const int sounds = KVAudioPlayer::sharedPlayer().doneSoundPlays();
    KVAudioPlayer::playAudiosWithList(list, logger());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::Playback);
    EXPECT_TRUE(platform::Device::current().isProximityMonitoringEnabled());
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled()) << "a list leaves the idle timer";
    EXPECT_EQ(KVAudioPlayer::audioPlayerCurrentID(), QStringLiteral("a"));

    // Into a's end: the player is between items for 0.2 s, then b.
    run(1.1);
    EXPECT_EQ(KVAudioPlayer::sharedPlayer().doneSoundPlays(), sounds + 1);
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty()) << "nil in the pause";
    run(2.0);
    EXPECT_EQ(log, QStringList({"Y,0,a@0", "N,1,a@10", "Y,0,b@12", "N,1,b@17", "N,0,c@19", "Y,1,c@24"}));
    EXPECT_EQ(KVAudioPlayer::sharedPlayer().doneSoundPlays(), sounds + 3) << "after every item, the last too";
    // The last pause ends in a stop that reports nothing and undoes the request.
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty());
    EXPECT_EQ(KVAudioPlayer::sharedPlayer().player(), nullptr);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
    EXPECT_FALSE(AudioSession::sharedInstance().isActive());
    EXPECT_TRUE(AudioSession::sharedInstance().notifiedOthersOnDeactivation());
    EXPECT_FALSE(platform::Device::current().isProximityMonitoringEnabled());
}

TEST_F(AudioPlayerTest, ANewRequestReplacesWhatPlaysAndOwnsItsOwnPause)
{
    KVAudioPlayer::playAudiosWithList({item("a", 1.0), item("b", 1.0)}, logger());
    run(0.5);
    // Another bubble: a is stopped (not finished), b dropped, x plays alone.
    KVAudioPlayer::playAudioWithAudio(item("x", 0.5), logger());
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    run(0.52);
    EXPECT_EQ(log, QStringList({"Y,0,a@0", "N,2,a@5", "N,0,x@5", "Y,1,x@10"}));

    // A request in the pause after an item: the pending continuation is the old run's and does
    // not cut the new one short.
    log.clear();
    start = clock.nowMs();
    KVAudioPlayer::playAudiosWithList({item("p", 0.5), item("q", 1.0)}, logger());
    run(0.52);
    ASSERT_EQ(log.last(), QStringLiteral("N,1,p@5"));
    run(0.1); // in the pause
    KVAudioPlayer::playAudiosWithList({item("r", 0.5), item("s", 0.5)}, logger());
    run(1.5);
    EXPECT_EQ(log, QStringList({"Y,0,p@0", "N,1,p@5", "Y,0,r@6", "N,1,r@11", "N,0,s@13", "Y,1,s@18"}));
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
}

TEST_F(AudioPlayerTest, UnplayableFilesAreReportedAndSkippedAndTheStopUndoesTheRequest)
{
    const int sounds = KVAudioPlayer::sharedPlayer().doneSoundPlays();
    // A missing file, then one that holds no sound, then a voice: the voice plays at once.
    auto broken = std::make_shared<KVAudioItem>();
    broken->guid = QStringLiteral("broken");
    broken->filepath = QDir(testsupport::testHome()).filePath(QStringLiteral("broken.aac"));
    QFile f(broken->filepath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a voice");
    f.close();
    KVAudioPlayer::playAudiosWithList({item("missing", 0), broken, item("ok", 0.5)}, logger());
    EXPECT_EQ(log, QStringList({"Y,3,missing@0", "Y,3,broken@0", "N,0,ok@0"}));
    run(0.8);
    EXPECT_EQ(KVAudioPlayer::sharedPlayer().doneSoundPlays(), sounds + 1) << "no sound for a failed item";

    // One item that cannot be opened: reported failed, then once more as stopped by the final
    // stop; the session, proximity and idle timer are undone even so.
    log.clear();
    start = clock.nowMs();
    KVAudioPlayer::playAudioWithAudio(item("gone", 0), logger());
    EXPECT_EQ(log, QStringList({"N,3,gone@0", "Y,2,gone@0"}));
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
    EXPECT_FALSE(platform::Device::current().isProximityMonitoringEnabled());
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty());

    // A stop while idle: nothing is reported; then the player plays again as usual.
    log.clear();
    KVAudioPlayer::stopAudio();
    EXPECT_TRUE(log.isEmpty());
    KVAudioPlayer::playAudioWithAudio(item("after", 0.5), logger());
    EXPECT_EQ(log, QStringList({"N,0,after@0"}));
}

TEST_F(AudioPlayerTest, AnInterruptionStopsTheListAsAWhole)
{
    KVAudioPlayer::playAudiosWithList({item("a", 1.0), item("b", 1.0)}, logger());
    run(0.3);
    AudioSession::sharedInstance().beginInterruption();
    testsupport::drainEvents();
    EXPECT_EQ(log, QStringList({"Y,0,a@0", "Y,2,a@3"}));
    EXPECT_TRUE(KVAudioPlayer::sharedPlayer().dataList().isEmpty());
    AudioSession::sharedInstance().endInterruption();
    run(1.5);
    EXPECT_EQ(log.size(), 2) << "b never plays";
}

TEST_F(AudioPlayerTest, ThePlayModeAndTheProximitySensorChooseTheEarpieceOrTheSpeaker)
{
    platform::Device &device = platform::Device::current();
    // Earpiece mode: play-and-record from the start, and the sensor changes nothing.
    platform::UserDefaults::standard().setValue(KVAudioPlayer::kPlayStateKey, true);
    KVAudioPlayer::playAudioWithAudio(item("e", 3.0), logger());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(AudioSession::sharedInstance().outputPort(), AudioSession::OutputPort::Receiver);
    device.setProximityNear(true);
    device.setProximityNear(false);
    testsupport::drainEvents();
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::PlayAndRecord);
    EXPECT_TRUE(tips().isEmpty());
    KVAudioPlayer::stopAudio();

    // Speaker mode: to the ear moves the sound to the earpiece, away brings it back with the tip.
    platform::UserDefaults::standard().setValue(KVAudioPlayer::kPlayStateKey, false);
    KVAudioPlayer::playAudioWithAudio(item("s", 5.0), logger());
    EXPECT_EQ(AudioSession::sharedInstance().outputPort(), AudioSession::OutputPort::Speaker);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        device.setProximityNear(true);
        testsupport::drainEvents();
        EXPECT_EQ(AudioSession::sharedInstance().outputPort(), AudioSession::OutputPort::Receiver);
        EXPECT_TRUE(tips().isEmpty());
        device.setProximityNear(false);
        testsupport::drainEvents();
        EXPECT_EQ(AudioSession::sharedInstance().outputPort(), AudioSession::OutputPort::Speaker);
        ASSERT_EQ(tips().size(), 1);
        EXPECT_EQ(tips().first()->titleLabel()->text(), QStringLiteral("已从听筒切换回扬声器播放"));
        EXPECT_EQ(tips().first()->imageText(), QStringLiteral("icon_audioPlay_status_playback_mode"));
        if (round == 0)
            testsupport::screenshot(window.get(), QStringLiteral("voice_play_mode_tip"));
        clock.advance(1.9);
        testsupport::drainEvents();
        EXPECT_EQ(tips().size(), 1) << "shown for 2 s";
        clock.advance(0.2);
        testsupport::drainEvents();
        EXPECT_TRUE(tips().isEmpty());
    }
    EXPECT_EQ(KVAudioPlayer::audioPlayerCurrentID(), QStringLiteral("s")) << "the voice plays on through the switches";
    // Once stopped the sensor is no longer watched.
    KVAudioPlayer::stopAudio();
    device.setProximityNear(true);
    testsupport::drainEvents();
    EXPECT_FALSE(device.proximityState());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
}

TEST_F(AudioPlayerTest, ATipAtATimeAlongTheTopAndATapHidesItEarly)
{
    QWidget *view = root->view();
    auto *first = new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playback_mode"), QStringLiteral("一"));
    first->showWithSuperView(view, 2.0);
    QPointer<KVVoicePlayModeRemindView> firstAlive(first);
    auto *second = new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playrecord_mode"), QStringLiteral("二"));
    second->showWithSuperView(view, 2.0);
    EXPECT_FALSE(firstAlive) << "the first is removed at once";
    ASSERT_EQ(tips().size(), 1);
    EXPECT_EQ(second->frame(), QRectF(0, 0, view->width(), 45));
    EXPECT_EQ(second->property("tag").toInt(), KVVoicePlayModeRemindView::kTag);
    second->layoutIfNeeded();
    EXPECT_EQ(second->imageView()->frame().size(), QSizeF(18, 18));
    EXPECT_DOUBLE_EQ(second->imageView()->frame().left(), 16);
    EXPECT_NEAR(second->imageView()->frame().center().y(), 22.5, 0.5);
    EXPECT_EQ(second->closeView()->frame(), QRectF(view->width() - 30, 15, 15, 15));
    EXPECT_DOUBLE_EQ(second->titleLabel()->frame().left(), 46);
    EXPECT_NEAR(second->titleLabel()->frame().center().y(), 22.5, 0.5);

    // A tap hides it before its time; its own timer later finds nothing to do.
    testsupport::tap(second);
    clock.advance(0.4);
    testsupport::drainEvents();
    EXPECT_TRUE(tips().isEmpty());
    clock.advance(2.0);
    testsupport::drainEvents();
    EXPECT_TRUE(tips().isEmpty());

    // Fading in and out on the clock.
    platform::Animation::setAnimationsEnabled(true);
    auto *third = new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playback_mode"), QStringLiteral("三"));
    QPointer<KVVoicePlayModeRemindView> thirdAlive(third);
    third->showWithSuperView(view, 1.0);
    EXPECT_DOUBLE_EQ(third->alpha(), 0);
    clock.advance(0.4);
    EXPECT_DOUBLE_EQ(third->alpha(), 1);
    clock.advance(0.8);
    EXPECT_GT(third->alpha(), 0);
    EXPECT_LT(third->alpha(), 1);
    clock.advance(0.3);
    testsupport::drainEvents();
    EXPECT_FALSE(thirdAlive);
    platform::Animation::setAnimationsEnabled(false);
}

TEST(AudioItem, TheFactoryTakesTheMessagesIdentityButNotItsAddressAndAWorkerReplacesTheCallback)
{
    auto message = std::make_shared<KVMessageItem>();
    message->guid = QStringLiteral("g-1");
    message->msgid = 42;
    message->duration = 7;
    message->fileurl = QStringLiteral("http://127.0.0.1/files/v.aac");
    message->setFilepath(QDir(testsupport::testHome()).filePath(QStringLiteral("v.aac")));
    const KVAudioItemPtr a = KVAudioItem::factoryAudioWithMessage(message);
    const KVAudioItemPtr b = KVAudioItem::factoryAudioWithMessage(message);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->guid, b->guid);
    EXPECT_EQ(a->msgid, 42);
    EXPECT_DOUBLE_EQ(a->duration, 7);
    EXPECT_EQ(a->filepath, message->filepath());
    EXPECT_TRUE(a->fileurl.isEmpty()) << "the one-message player sets the address itself";
    EXPECT_FALSE(a->callbackHandle);

    // A worker sets its caller's callback on the items it accepts, replacing an earlier one.
    QStringList heard;
    a->callbackHandle = [&](bool, qint64, const KVAudioItemPtr &) { heard << QStringLiteral("old"); };
    KVAudioPlayer::playAudioWithAudio(a, [&](bool, qint64 status, const KVAudioItemPtr &) {
        heard << QStringLiteral("new:%1").arg(status);
    });
    EXPECT_EQ(heard, QStringList({"new:3", "new:2"})) << "the file is missing: failed, then stopped";
}

} // namespace
