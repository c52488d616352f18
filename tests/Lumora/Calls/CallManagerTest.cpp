#include "KVFaceTimeManager.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"
#include "QNCenterMixButton.h"
#include "KVSystemSettings.h"

#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVNotificationNames.h"

#include <NotificationLog.h>
#include <TestSupport.h>

#include <platform/Application.h>
#include <platform/CallObserver.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Label.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;
using testsupport::ManualClock;
using testsupport::NotificationLog;

namespace {
using S = AuthorizationStatus;

struct CallManager : ::testing::Test {
    Window window;
    ViewController *root = new ViewController;
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();

    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        Window::setAppDelegateWindow(&window);
    }
    void TearDown() override
    {
        manager.hideFacetimeViewWithDelay(false);
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewControllerAnimated(false);
        Window::setAppDelegateWindow(nullptr);
        testsupport::drainEvents();
    }
    AlertController *shownAlert() const { return qobject_cast<AlertController *>(root->presentedViewController()); }
};
} // namespace

TEST_F(CallManager, ThePreCallCheckAnswersOnceWithTheRightAlert)
{
    struct Case {
        const char *name;
        bool phoneCall;
        S camera;
        bool cameraGrants;
        S microphone;
        bool microphoneGrants;
        qint64 status;
        bool answeredAtOnce;
        QString alert; // title, empty: none
        int cameraAsked, microphoneAsked;
    };
    const Case cases[] = {
        {"both allowed", false, S::Authorized, true, S::Authorized, true, 0, true, "", 0, 0},
        {"phone call first, camera denied", true, S::Denied, true, S::Authorized, true, 2, true, "电话通话中，请结束后再拨打", 0, 0},
        {"camera denied", false, S::Denied, true, S::Authorized, true, 1, true, "相机权限未开启", 0, 0},
        {"camera restricted counts as allowed", false, S::Restricted, true, S::Authorized, true, 0, true, "", 0, 0},
        {"microphone restricted counts as allowed", false, S::Authorized, true, S::Restricted, true, 0, true, "", 0, 0},
        {"microphone denied", false, S::Authorized, true, S::Denied, true, 1, true, "麦克风权限未开启", 0, 0},
        {"camera asked and granted", false, S::NotDetermined, true, S::Authorized, true, 0, false, "", 1, 0},
        {"camera asked and refused", false, S::NotDetermined, false, S::NotDetermined, true, 1, false, "相机权限未开启", 1, 0},
        {"camera granted, microphone denied", false, S::NotDetermined, true, S::Denied, true, 1, false, "麦克风权限未开启", 1, 0},
        {"both asked and granted", false, S::NotDetermined, true, S::NotDetermined, true, 0, false, "", 1, 1},
        {"microphone asked and refused", false, S::Authorized, true, S::NotDetermined, false, 1, false, "麦克风权限未开启", 0, 1},
    };
    for (const bool displayError : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1%2").arg(c.name, displayError ? "" : ", no alerts").toStdString());
            MediaAuthorization::reset();
            CallObserver::setCalls(c.phoneCall ? QList<CallObserver::Call>{CallObserver::Call{QUuid::createUuid()}}
                                               : QList<CallObserver::Call>{});
            MediaAuthorization::setAuthorizationStatus(MediaType::Video, c.camera);
            MediaAuthorization::setGrantsWhenAsked(MediaType::Video, c.cameraGrants);
            MediaAuthorization::setAuthorizationStatus(MediaType::Audio, c.microphone);
            MediaAuthorization::setGrantsWhenAsked(MediaType::Audio, c.microphoneGrants);

            QList<qint64> answers;
            bool alertBeforeAnswer = false;
            manager.configAuthStatusWithComplite(
                [&](qint64 status) {
                    answers << status;
                    alertBeforeAnswer = shownAlert() != nullptr;
                },
                displayError);
            EXPECT_EQ(answers.size(), c.answeredAtOnce ? 1 : 0);
            testsupport::waitUntil([&] { return !answers.isEmpty(); });
            testsupport::drainEvents();
            ASSERT_EQ(answers, QList<qint64>{c.status});
            EXPECT_FALSE(alertBeforeAnswer);
            AlertController *alert = shownAlert();
            if (displayError && !c.alert.isEmpty()) {
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), c.alert);
                alert->dismissViewControllerAnimated(false);
            } else {
                EXPECT_FALSE(alert);
            }
            EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Video), c.cameraAsked);
            EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Audio), c.microphoneAsked);
        }
    }
}

TEST_F(CallManager, ThePermissionAlertOffersTheSettingsPage)
{
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, S::Denied);
    manager.configAuthStatusWithComplite({}, true);
    AlertController *alert = shownAlert();
    ASSERT_TRUE(alert);
    QStringList titles;
    for (AlertAction *a : alert->actions())
        titles << a->title();
    EXPECT_EQ(titles, QStringList({"我知道了", "前往设置"}));
    EXPECT_FALSE(alert->message().isEmpty());
    alert->tapAction(alert->actions()[1]);
    EXPECT_EQ(Application::shared().openedURLs(), QList<QUrl>{appSettingsURL()});

    // A phone call in progress: one "好的".
    CallObserver::setCalls({CallObserver::Call{QUuid::createUuid()}});
    manager.configAuthStatusWithComplite({}, true);
    ASSERT_TRUE(shownAlert());
    ASSERT_EQ(shownAlert()->actions().size(), 1);
    EXPECT_EQ(shownAlert()->actions()[0]->title(), "好的");
}

TEST_F(CallManager, AnOpenedCallShowsItsScreenAndHangingUpAnnouncesTheListChange)
{
    NotificationLog notes({KVMessageCenterOfRefreshCallListNotification});
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    const KVFaceTimeConfig config{"801", "100801", "127.0.0.1:7100"};
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, config);
    EXPECT_TRUE(manager.isFacetimeDisplaying());
    KVSuspendFaceTimeWindow *callWindow = manager.curFaceTimeWindow();
    ASSERT_TRUE(callWindow);
    // A layer of the app's one window, with the call screen as its root.
    EXPECT_EQ(callWindow->parentWidget(), &window);
    KVFaceTimeController *screen = manager.currentController();
    ASSERT_TRUE(screen);
    EXPECT_EQ(manager.currentConfig(), config);
    EXPECT_EQ(screen->facetimeType(), 1);
    EXPECT_TRUE(screen->isOriginator());
    EXPECT_EQ(screen->infoView()->statusLabel()->text(), "正在连接翻译官...");
    // The caller's window slides down over the screen in 0.3 s; then its recognizers are off
    // and the screen has its window.
    EXPECT_LT(callWindow->y(), 0);
    EXPECT_EQ(screen->faceTimeWindow(), nullptr);
    clock.advance(0.15);
    EXPECT_LT(callWindow->y(), 0);
    EXPECT_GT(callWindow->y(), -812);
    clock.advance(0.2);
    EXPECT_EQ(callWindow->geometry(), window.rect());
    EXPECT_EQ(screen->faceTimeWindow(), callWindow);
    EXPECT_FALSE(callWindow->panGesture()->isEnabled());
    EXPECT_FALSE(callWindow->tapGesture()->isEnabled());

    // Asked again while it shows: the same window and screen, the arguments ignored, full screen.
    screen->setIsSpreadFullScreen(false);
    manager.showFacetimeViewWithChatUser(nullptr, true, 0, KVFaceTimeConfig{"1", "2", "3"});
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    EXPECT_EQ(manager.currentController(), screen);
    EXPECT_EQ(manager.currentConfig(), config);
    EXPECT_TRUE(screen->isSpreadFullScreen());
    clock.advance(0.6);

    // Hang-up: the call ends at once, the window slides up a second later and goes.
    testsupport::tap(screen->menuView()->hangupBtn());
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    clock.advance(1.0);
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    clock.advance(0.15);
    EXPECT_LT(callWindow->y(), 0);
    clock.advance(0.2);
    EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
    testsupport::drainEvents();
    ASSERT_EQ(notes.named(KVMessageCenterOfRefreshCallListNotification).size(), 1);
    EXPECT_TRUE(notes.all().first().onMain);
}

TEST_F(CallManager, ASignOutEndsTheCallAtOnce)
{
    for (const QString &signOut : {KVUserDidUDPExistSuccessNotification, KVUserDidExistForReqErrorNotification}) {
        SCOPED_TRACE(signOut.toStdString());
        NotificationLog notes({KVMessageCenterOfRefreshCallListNotification});
        manager.showFacetimeViewWithChatUser(nullptr, false, 1, KVFaceTimeConfig{"1", "2", "3"});
        ASSERT_TRUE(manager.curFaceTimeWindow());
        NotificationCenter::defaultCenter().post(signOut);
        EXPECT_FALSE(manager.isFacetimeDisplaying());
        EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
        testsupport::drainEvents();
        EXPECT_EQ(notes.named(KVMessageCenterOfRefreshCallListNotification).size(), 1);
    }
}
