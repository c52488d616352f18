// The modal recording screen: the panel at its bottom, the five events passed on, the idle timer,
// the page that closes it, and the decoration of type 1.
#include "KVApp.h"
#include "TestSupport.h"

#include "KVNavigationController.h"
#include "KVVoiceRecorderController.h"
#include "QStringPrinter.h"

#include <platform/Application.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class VoiceRecorderControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                             platform::AuthorizationStatus::Authorized);
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        window->setRootViewController(new KVNavigationController(root));
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
    }

    KVVoiceRecorderController *open(quint64 type, bool withBlocks = true)
    {
        auto *screen = new KVVoiceRecorderController(KVApp::shared().screenLinks());
        screen->recorderVCType = type;
        if (withBlocks) {
            screen->preparebeginRecordBlock = [this] { events << QStringLiteral("prepare"); };
            screen->beginRecordBlock = [this] { events << QStringLiteral("begin"); };
            screen->finishRecordBlock = [this](const QString &, qint32 s) { events << QStringLiteral("finish:%1").arg(s); };
            screen->cancelRecordBlock = [this] { events << QStringLiteral("cancel"); };
            screen->failRecordBlock = [this] { events << QStringLiteral("fail"); };
        }
        root->presentViewController(screen, false);
        testsupport::drainEvents();
        return screen;
    }
    void hold(KVVoiceRecorderController *screen)
    {
        testsupport::press(screen->voiceRecordView()->recordView());
        clock.advance(0.1);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return screen->voiceRecordView()->recorder()->recorderStatus() == KVVoiceRecorder::Recording;
        }));
    }

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    QStringList events;
};

TEST_F(VoiceRecorderControllerTest, ThePanelsEventsReachThePresenterAndTheScreenStaysAwakeMeanwhile)
{
    KVVoiceRecorderController *screen = open(0);
    EXPECT_EQ(screen->modalPresentationStyle(), platform::ModalPresentationStyle::OverFullScreen);
    EXPECT_TRUE(root->view()->isVisible()) << "the screen below shows through the page";
    // On a phone with a home indicator the panel is 274 high, at the bottom; the page above it.
    EXPECT_EQ(screen->voiceRecordView()->frame(), QRectF(0, 812 - 274, 375, 274));
    EXPECT_EQ(screen->backGroudView()->frame(), QRectF(0, 0, 375, 812 - 274));
    EXPECT_TRUE(screen->decorations().isEmpty());

    hold(screen);
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    clock.advance(1.2);
    testsupport::release(screen->voiceRecordView()->recordView());
    EXPECT_EQ(events, QStringList({"prepare", "begin", "finish:1"}));
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());

    // Too short: the fail block, the setting back.
    events.clear();
    hold(screen);
    clock.advance(0.2);
    testsupport::release(screen->voiceRecordView()->recordView());
    EXPECT_EQ(events, QStringList({"prepare", "begin", "fail"}));
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    clock.advance(1.5);

    // The page's action during a recording (the dimmed window lies over the page then, so it
    // is called as its gestures call it) cancels the recording and closes the screen.
    events.clear();
    hold(screen);
    clock.advance(0.5);
    screen->didHideVoiceRecorderView();
    EXPECT_EQ(events.last(), QStringLiteral("cancel"));
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(VoiceRecorderControllerTest, APageTapWhileIdleClosesQuietlyAndAClosedScreenPutsTheSettingBack)
{
    KVVoiceRecorderController *screen = open(0);
    testsupport::tap(screen->backGroudView(), QPointF(100, 100));
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(events.isEmpty()) << "no block is called";

    // Unset blocks are skipped; the idle timer is still handled, and the screen's end puts it
    // back when the presenter takes it away mid-recording.
    platform::Application::shared().setIdleTimerDisabled(false);
    QPointer<KVVoiceRecorderController> quiet = open(0, false);
    hold(quiet);
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    delete quiet.data();
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(VoiceRecorderControllerTest, TypeOneDimsThePageAndDecoratesIt)
{
    KVVoiceRecorderController *screen = open(1);
    const QList<platform::ImageView *> d = screen->decorations();
    ASSERT_EQ(d.size(), 3);
    const double panelTop = 812 - 274;
    EXPECT_EQ(d[0]->objectName(), QStringLiteral("连接竖线"));
    EXPECT_EQ(d[0]->frame(), QRectF(52, panelTop - 21, 7, 21));
    EXPECT_EQ(d[1]->objectName(), QStringLiteral("语音祝福2"));
    EXPECT_NEAR(d[1]->frame().center().x(), d[0]->frame().center().x(), 0.5);
    EXPECT_DOUBLE_EQ(d[1]->frame().bottom(), d[0]->frame().top());
    EXPECT_EQ(d[1]->frame().size(), QSizeF(35, 35));
    EXPECT_EQ(d[2]->objectName(), QStringLiteral("关闭叉"));
    EXPECT_EQ(d[2]->frame(), QRectF(375 - 23 - 19, panelTop - 8 - 19, 19, 19));
    EXPECT_EQ(screen->backGroudView()->backgroundColor().alpha(), 128);
    testsupport::screenshot(window.get(), QStringLiteral("voice_recorder_screen_type1"));
    // The cross has no action: a tap on it reaches the page, which closes the screen.
    testsupport::tap(d[2]);
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_FALSE(root->presentedViewController());
}

} // namespace
