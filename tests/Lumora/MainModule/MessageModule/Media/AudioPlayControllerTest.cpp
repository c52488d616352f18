// The one-voice player screen over the chat: its times, slider, pause and resume, interruption,
// the end, zero-length voices, unplayable files, and downloads from the in-process server.
#include "KVApp.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "KVAudioPlayController.h"
#include "KVAudioPlayer.h"
#include "KVFileManagerHelper.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "QNSlider.h"
#include "QStringPrinter.h"

#include <platform/Application.h>
#include <platform/AudioFiles.h>
#include <platform/AudioSession.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

using platform::AudioSession;

namespace {

// Makes a 440 Hz mono tone, encodes it to AAC through a file in the test home and returns that
// file's bytes. The file name holds the length, so calls with the same length share one path. If
// no writer can be made, the result is empty and the test is already marked failed.
QByteArray toneAac(double seconds)
{
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("tone-%1.aac").arg(seconds));
    QString why;
    const platform::AudioFormat format{16000, 1};
    auto writer = platform::AudioFileWriter::createAac(path, format, &why);
    EXPECT_TRUE(writer) << why.toStdString();
    if (!writer)
        return {};
    // Rounded, so that a product just under a whole number loses no frame: 7.4 seconds give 118400
    // frames.
    const int frames = int(std::lround(seconds * 16000));
    // The buffer may start uninitialized because the loop below writes a sample for each frame.
    QByteArray pcm(int(format.bytesForFrames(frames)), Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    // The peak of 8000 lies well inside the qint16 range of 32767, so the cast cannot overflow.
    for (int i = 0; i < frames; ++i)
        s[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    // The writer has to be closed before the file is read back; a failed write skips the close and
    // fails the expectation.
    EXPECT_TRUE(writer->write(pcm, &why) && writer->close(&why)) << why.toStdString();
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Writes the bytes under the test home and returns the full path. The QFile closes when it goes
// out of scope, so the bytes are flushed by the time the caller uses the path. A failed open marks
// the test failed but still returns the path.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(testsupport::testHome()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(AudioPlayControllerTime, TimesReadAsMinutesAndSecondsThenWholeHours)
{
    // The rows sit on both sides of each change of form. Exactly 3600 seconds still reads as 60
    // minutes; above that only whole hours are shown, so 7300 / 3600 = 2.03 reads as 2.
    const struct {
        qint32 seconds;
        const char *text;
    } rows[] = {{0, "00:00"},   {9, "00:09"},   {10, "00:10"},  {59, "00:59"},  {60, "01:00"},
                {599, "09:59"}, {600, "10:00"}, {3600, "60:00"}, {3601, "1小时"}, {7300, "2小时"}};
    for (const auto &r : rows) {
        EXPECT_EQ(KVAudioPlayController::calculateTime(r.seconds), QString::fromUtf8(r.text)) << r.seconds;
    }
}

// Gives each test a key window with a root controller to present the player over, and a manual
// clock that moves playback and timers. The clock is declared before the window, so it is created
// first and destroyed last.
class AudioPlayControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts as the Chinese interface shows them.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        window->setRootViewController(new KVNavigationController(root));
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Playback started through the static player is not owned by the window, so it is stopped
        // here and cannot run on into the next test.
        KVAudioPlayer::stopAudio();
        // The app-wide pointer is cleared before the window is destroyed, so it never points at a
        // dead window.
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
    }

    // Presented; with `settle` the loop then runs what the opening queued (a download's answer
    // may come then), else the caller sees the screen as it opened.
    KVAudioPlayController *open(const KVAudioItemPtr &audio, bool settle = true)
    {
        auto *player = new KVAudioPlayController(KVApp::shared().chatLinks());
        // The voice is set before presenting, so that the screen has it when it opens.
        player->setAudio(audio);
        root->presentViewController(player, false);
        if (settle)
            testsupport::drainEvents();
        return player;
    }
    void run(double seconds)
    {
        // Goes in steps of 20 ms instead of one jump, so that playback and the progress timer
        // advance together as they would in use. A length that is no multiple of 20 ms is rounded
        // up to the next step.
        for (qint64 ms = 0; ms < qint64(seconds * 1000); ms += 20)
            clock.advanceMs(20);
    }
    QStringList toasts() const
    {
        QStringList texts;
        // Collects the messages visible in this window, title and detail joined without a
        // separator. Callers use contains() on the list, which compares whole entries, so a
        // message matches only if nothing else stands in the same HUD.
        for (platform::ProgressHUD *hud : window->findChildren<platform::ProgressHUD *>())
            if (hud->isVisible())
                texts << hud->label()->text() + hud->detailsLabel()->text();
        return texts;
    }

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
};

TEST_F(AudioPlayControllerTest, ALocalVoicePlaysAtOnceWithItsTimesSliderPauseAndEnd)
{
    // The chat's own playback is stopped when the screen starts.
    auto chatVoice = std::make_shared<KVAudioItem>();
    chatVoice->guid = QStringLiteral("chat");
    chatVoice->filepath = writeFile(QStringLiteral("chat.aac"), toneAac(3));
    QStringList chatReports;
    // Records each report as "finish,status"; the last one tells how the chat's playback ended
    // when the screen opened.
    KVAudioPlayer::playAudioWithAudio(chatVoice, [&](bool finish, qint64 status, const KVAudioItemPtr &) {
        chatReports << QStringLiteral("%1,%2").arg(finish).arg(status);
    });
    const bool idleBefore = false;
    // Starts from a known value, so that the later checks show the screen turning the idle timer
    // off and then putting it back.
    platform::Application::shared().setIdleTimerDisabled(idleBefore);

    auto audio = std::make_shared<KVAudioItem>();
    audio->filepath = writeFile(QStringLiteral("seven.aac"), toneAac(7.4));
    KVAudioPlayController *player = open(audio);
    EXPECT_EQ(player->modalPresentationStyle(), platform::ModalPresentationStyle::OverFullScreen);
    EXPECT_TRUE(root->view()->isVisible()) << "the screen below shows through the page";
    EXPECT_EQ(chatReports.last(), QStringLiteral("1,2"));
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty());
    ASSERT_TRUE(player->audioPlayer());
    EXPECT_FALSE(player->playerContainerView()->isHidden());
    EXPECT_EQ(player->totalTimeLabel()->text(), QStringLiteral("00:07"));
    EXPECT_EQ(player->currentTimeLabel()->text(), QStringLiteral("00:00"));
    // The length is cut to whole seconds, 7.4 to 7. The slider and seeking below are worked out
    // from that 7.
    EXPECT_DOUBLE_EQ(audio->duration, 7);
    EXPECT_EQ(player->playerBtnImage(), QStringLiteral("btn_pause_voice"));
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::Playback);
    EXPECT_EQ(AudioSession::sharedInstance().outputPort(), AudioSession::OutputPort::Speaker);
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    // The bar: full width, 80 high, 150 above the bottom of the safe area.
    EXPECT_EQ(player->playerContainerView()->frame(), QRectF(0, 812 - 34 - 150 - 80, 375, 80));
    EXPECT_EQ(player->playerBtn()->frame(), QRectF(20, 20, 40, 40));

    run(2.1);
    EXPECT_EQ(player->currentTimeLabel()->text(), QStringLiteral("00:02"));
    // The tolerance of 0.02 is 0.14 seconds of a 7-second voice, which leaves room for several 20
    // ms steps between the last progress tick and the check.
    EXPECT_NEAR(player->sliderView()->value(), 2.1 / 7, 0.02);
    testsupport::screenshot(window.get(), QStringLiteral("voice_player_bar"));

    // Pause: the time stands, the session is let go; the slider still seeks.
    testsupport::tap(player->playerBtn());
    EXPECT_EQ(player->playerBtnImage(), QStringLiteral("btn_play_voice"));
    EXPECT_FALSE(player->isProgressRunning());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
    EXPECT_EQ(platform::Application::shared().isIdleTimerDisabled(), idleBefore);
    // The clock goes on for a second while paused; an unchanged position shows that playback
    // itself stopped and not just the icon.
    const double pausedAt = player->audioPlayer()->currentTime();
    run(1);
    EXPECT_DOUBLE_EQ(player->audioPlayer()->currentTime(), pausedAt);
    // To the very end: one second before it, so the end is still heard.
    player->sliderView()->setValue(1.0);
    // The test calls the handler itself after setting the value. Full right would be 1.0 * 7 = 7
    // and is held at 6, while 0.5 below gives 3.5 unchanged.
    player->sliderValueChanged();
    EXPECT_DOUBLE_EQ(player->audioPlayer()->currentTime(), 6);
    EXPECT_EQ(player->currentTimeLabel()->text(), QStringLiteral("00:06"));
    player->sliderView()->setValue(0.5);
    player->sliderValueChanged();
    EXPECT_DOUBLE_EQ(player->audioPlayer()->currentTime(), 3.5);

    // Resume and play to the end: back at the start with the play icon; a tap starts again.
    testsupport::tap(player->playerBtn());
    EXPECT_EQ(player->playerBtnImage(), QStringLiteral("btn_pause_voice"));
    EXPECT_TRUE(player->isProgressRunning());
    // From 3.5 in a 7.4-second file about 3.9 seconds remain, so 4.2 runs past the end.
    run(4.2);
    EXPECT_EQ(player->currentTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_DOUBLE_EQ(player->sliderView()->value(), 0);
    EXPECT_EQ(player->playerBtnImage(), QStringLiteral("btn_play_voice"));
    EXPECT_FALSE(player->isProgressRunning());
    EXPECT_EQ(platform::Application::shared().isIdleTimerDisabled(), idleBefore);
    // After the end, the same button starts the voice from zero, so 1.1 seconds later the label
    // reads 00:01.
    testsupport::tap(player->playerBtn());
    run(1.1);
    EXPECT_EQ(player->currentTimeLabel()->text(), QStringLiteral("00:01"));

    // A tap on the page closes the screen and lets the session go.
    testsupport::tap(player->bgView(), QPointF(20, 100));
    testsupport::drainEvents();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
}

TEST_F(AudioPlayControllerTest, AnInterruptionOrTheBackgroundPausesAndATapResumesWithProgress)
{
    auto audio = std::make_shared<KVAudioItem>();
    audio->filepath = writeFile(QStringLiteral("five.aac"), toneAac(5));
    KVAudioPlayController *player = open(audio);
    run(1.1);
    // The queue is drained after each session event, so that handlers queued by it have run before
    // the screen is checked.
    AudioSession::sharedInstance().beginInterruption();
    testsupport::drainEvents();
    EXPECT_EQ(player->playerBtnImage(), QStringLiteral("btn_play_voice"));
    EXPECT_FALSE(player->isProgressRunning());
    AudioSession::sharedInstance().endInterruption();
    testsupport::drainEvents();
    // The button toggles, so progress running after this tap also shows that the end of the
    // interruption did not resume playback by itself.
    testsupport::tap(player->playerBtn());
    EXPECT_TRUE(player->isProgressRunning());
    run(1.1);
    // 1.1 seconds before the interruption and 1.1 after it make 2.2: playback went on from where
    // it paused and did not restart.
    EXPECT_EQ(player->currentTimeLabel()->text(), QStringLiteral("00:02"));

    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidEnterBackgroundNotification);
    testsupport::drainEvents();
    EXPECT_EQ(player->playerBtnImage(), QStringLiteral("btn_play_voice"));
    EXPECT_FALSE(player->audioPlayer()->isPlaying());
}

TEST_F(AudioPlayControllerTest, AVoiceUnderASecondHasNoLengthToDivideBy)
{
    auto audio = std::make_shared<KVAudioItem>();
    // 0.6 seconds are cut to a length of 0, the value the progress would otherwise be divided by.
    audio->filepath = writeFile(QStringLiteral("short.aac"), toneAac(0.6));
    KVAudioPlayController *player = open(audio);
    EXPECT_DOUBLE_EQ(audio->duration, 0);
    EXPECT_EQ(player->totalTimeLabel()->text(), QStringLiteral("00:00"));
    run(0.04);
    EXPECT_DOUBLE_EQ(player->sliderView()->value(), 1.0) << "the first tick moves the slider to its end";
    // Seeking keeps it at the start.
    player->sliderView()->setValue(0.7);
    // With a length of 0, neither the slider's share nor "one second before the end" gives a
    // usable position; the result has to be 0 and not -1.
    player->sliderValueChanged();
    EXPECT_DOUBLE_EQ(player->audioPlayer()->currentTime(), 0);
}

TEST_F(AudioPlayControllerTest, AFileThatCannotBePlayedClosesTheScreen)
{
    auto audio = std::make_shared<KVAudioItem>();
    // The file exists but holds no audio, so this takes the path of a failed player and not that
    // of a download.
    audio->filepath = writeFile(QStringLiteral("broken.aac"), QByteArray("not a voice"));
    KVAudioPlayController *player = open(audio);
    EXPECT_EQ(player->audioPlayer(), nullptr);
    EXPECT_TRUE(toasts().contains(QStringLiteral("播放失败")));
    // The screen stays up while its message can be read and closes by a delay on the manual clock,
    // so advancing 1.2 seconds is enough without real waiting.
    EXPECT_EQ(root->presentedViewController(), player);
    clock.advance(1.2);
    testsupport::drainEvents();
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(AudioPlayControllerTest, AMissingVoiceIsDownloadedIntoTheVoiceFolderUnderASafeName)
{
    testsupport::TestServer server;
    const QByteArray voice = toneAac(2.2);
    const QString stored = QStringLiteral("0123456789abcdef0123456789abcdef.aac");
    ASSERT_TRUE(server->addServerFile(stored, voice));
    const QString voiceFolder = KVFileManagerHelper::voiceDirectoryPathOfCurrentUser();

    struct Case {
        const char *name;
        QString url;
        QString expectedName; // empty: a name made of the time
        bool plays;
    };
    // Both bad addresses are made from the good one by replacing its last part, with ".." or with
    // nothing. Neither may be used as a file name, so the screen makes up a name of digits, a dot
    // and digits.
    const QList<Case> cases{
        {"the address's name", server->fileUrl(stored), stored, true},
        {"a name that climbs out", server->fileUrl(stored).replace(stored, QStringLiteral("..")), QString(), false},
        {"no name at all", server->fileUrl(stored).replace(stored, QString()), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = std::make_shared<KVAudioItem>();
        // Only the address is set; opening the screen fills in filepath, which the checks below
        // read back from the same shared item.
        audio->fileurl = c.url;
        // The answer is handed to the main thread, so the screen is seen downloading first.
        KVAudioPlayController *player = open(audio, false);
        EXPECT_TRUE(toasts().contains(QStringLiteral("正在下载")));
        EXPECT_TRUE(player->playerContainerView()->isHidden());
        // The folder is checked in all the cases, so a ".." taken over from the address would show
        // up here as a different parent.
        EXPECT_EQ(QFileInfo(audio->filepath).absolutePath(), QFileInfo(voiceFolder).absoluteFilePath());
        if (!c.expectedName.isEmpty()) {
            EXPECT_EQ(QFileInfo(audio->filepath).fileName(), c.expectedName);
        }
        else
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(QFileInfo(audio->filepath).fileName()).hasMatch())
                << audio->filepath.toStdString();
        if (c.plays) {
            // The answer comes from a real server, not from the manual clock, so the test waits
            // for the player to appear.
            ASSERT_TRUE(testsupport::waitUntil([&] { return player->audioPlayer() != nullptr; }));
            EXPECT_FALSE(player->playerContainerView()->isHidden());
            EXPECT_EQ(player->totalTimeLabel()->text(), QStringLiteral("00:02"));
            EXPECT_FALSE(toasts().contains(QStringLiteral("正在下载")));
            QFile f(audio->filepath);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), voice);
        } else {
            // The server has no such file: the message, the bar hidden, the page open.
            ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("语音下载失败，请稍后重试")); }));
            EXPECT_EQ(player->audioPlayer(), nullptr);
            EXPECT_TRUE(player->playerContainerView()->isHidden());
            // Unlike an unplayable file, a failed download leaves the screen open, so the test has
            // to close it itself below.
            EXPECT_EQ(root->presentedViewController(), player);
        }
        player->didTapBgView();
        testsupport::drainEvents();
        EXPECT_FALSE(root->presentedViewController());
        // Gives a message still on screen time to go, because the cases share one window and the
        // next one reads toasts() again.
        clock.advance(1.5);
        testsupport::drainEvents();
    }
}

} // namespace
