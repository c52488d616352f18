// The incoming path of the call manager against the in-process server's room service: the
// question to the room service, the pre-call check, the callee's window and its banner.
#include "KVAccountCalls.h"
#include "SignedInFixture.h"

#include "KVCallMiniView.h"
#include "KVCallMiniViewPopup.h"
#include "KVFaceTimeController.h"
#include "KVSuspendFaceTimeWindow.h"

#include <FrameworkWaits.h>
#include <RTCSettings.h>
#include <RoomService.h>

#include <platform/Bundle.h>
#include <platform/Clock.h>

using namespace platform;

namespace {
constexpr qint64 kAnnouncingCaller = 7101;

class IncomingCall : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        show(new ViewController);
    }
    void TearDown() override
    {
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        KVIMClientManager::shared().logout();
        RTCSettings::setSession(0, QString());
        SignedInFixture::TearDown();
    }

    // Steps the manual clock 20 ms at a time, letting the framework act on each step, until the
    // condition holds (false when 15 s of clock time pass first).
    bool stepUntil(const testsupport::ManualClock &clock, const std::function<bool()> &condition)
    {
        for (int spent = 0; spent <= 15000; spent += 20) {
            if (testsupport::waitUntil(condition, 4))
                return true;
            clock.advanceMs(20);
            if (!testsupport::FrameworkWaits().frameworkCaughtUp())
                return false;
        }
        return condition();
    }
    // The room service's answer is acted on: a call screen, or the alert that refuses one. The
    // question and its answer go over the loopback without the clock; stepping it meanwhile would
    // only bring the time-outs closer on a slow machine, so this waits on the event alone.
    bool waitForTheAnswer()
    {
        return testsupport::waitUntil([&] { return KVAccountCalls::currentController() != nullptr || alert() != nullptr; });
    }
    // The messaging channel signed in with the account's session, which is what lets the room
    // service believe the uid it is asked about.
    void signInMessaging(const testsupport::ManualClock &clock)
    {
        KVIMClientManager::shared().loginWithUid(uid, KVAccountManager::currentAccount()->sessionId);
        ASSERT_TRUE(stepUntil(clock, [&] { return server->isSignedIn(uid); }));
    }

    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
};
} // namespace

TEST_F(IncomingCall, AWaitingCallOpensAsTheCalleeUnderTheBanner)
{
    testsupport::ManualClock clock(Clock::nowMs());
    signInMessaging(clock);
    struct Case {
        const char *name;
        bool video;
        AuthorizationStatus microphone;
        QString guid;
        bool opens;
    };
    const Case cases[] = {
        {"a voice call", false, AuthorizationStatus::Authorized, QStringLiteral("guid-1"), true},
        {"a video call", true, AuthorizationStatus::Authorized, QStringLiteral("guid-2"), true},
        {"no guid: nothing kept", false, AuthorizationStatus::Authorized, QString(), true},
        {"microphone denied", false, AuthorizationStatus::Denied, QStringLiteral("guid-3"), false},
    };
    QList<QJsonObject> announced = manager.callList();
    quint32 room = 6100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaAuthorization::setAuthorizationStatus(MediaType::Audio, c.microphone);
        ++room;
        ASSERT_TRUE(server->rooms().openRoom(room, kAnnouncingCaller, uid, c.video).has_value());
        callFactory.clear();
        ASSERT_EQ(KVAccountCalls::currentController(), nullptr); // what the answer's wait looks for is not there yet
        manager.checkFacetimeStatusWithGuid(c.guid, 4200 + room);
        // Kept at once, before the room service answers; never removed.
        if (!c.guid.isEmpty())
            announced << QJsonObject{{"guid", c.guid}, {"msgid", QString::number(4200 + room)}};
        EXPECT_EQ(manager.callList(), announced);

        ASSERT_TRUE(waitForTheAnswer());
        if (c.opens) {
            ASSERT_TRUE(stepUntil(clock, [&] { return manager.callMiniView() != nullptr; }));
            KVFaceTimeController *screen = KVAccountCalls::currentController();
            ASSERT_TRUE(screen);
            EXPECT_TRUE(manager.isFacetimeDisplaying());
            EXPECT_FALSE(screen->call().isOriginator());
            EXPECT_EQ(screen->call().facetimeType(), c.video ? KVFaceTimeManager::FacetimeTypeVideo : KVFaceTimeManager::FacetimeTypeVoice);
            ASSERT_TRUE(screen->call().chatUser());
            EXPECT_EQ(screen->call().chatUser()->contactId, kAnnouncingCaller);
            EXPECT_EQ(manager.curFaceTimeWindow()->frame(), QRectF(0, -812, 375, 812)); // above the screen
            const QString pick = c.video ? QStringLiteral("btn_videochat_callmini_videoPick_normal")
                                         : QStringLiteral("btn_videochat_callmini_audioPick_normal");
            EXPECT_EQ(manager.callMiniView()->pickupBtn()->imageForState(ControlState::Normal),
                      Bundle::main().imageNamed(pick, QSizeF(40, 40)));
            // The callee joins no room: the call screen made no client join.
            EXPECT_TRUE(callFactory.log().filter(QStringLiteral("join")).isEmpty()) << qPrintable(callFactory.log().join(u", "));
            manager.hideFacetimeViewWithDelay(false);
            testsupport::drainEvents();
        } else {
            ASSERT_TRUE(stepUntil(clock, [&] { return alert() != nullptr; }));
            EXPECT_EQ(alert()->title(), "麦克风权限未开启");
            // The check answered in the step that showed the alert, and no call opened from it.
            testsupport::drainEvents();
            EXPECT_FALSE(manager.isFacetimeDisplaying());
            EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
            EXPECT_EQ(manager.miniPopView(), nullptr);
            alert()->dismissViewControllerAnimated(false);
        }
        server->rooms().closeRoom(room);
    }
}

// While the last call's window is still leaving, the announced call opens a second after the
// answer, replacing that window.
TEST_F(IncomingCall, AWindowStillLeavingGetsItsSecond)
{
    testsupport::ManualClock clock(Clock::nowMs());
    signInMessaging(clock);
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, KVFaceTimeConfig{"1", "2", "3"});
    QPointer<KVFaceTimeController> leaving = KVAccountCalls::currentController();
    ASSERT_TRUE(leaving);
    leaving->call().didHangupCall(); // its window goes a second later
    ASSERT_FALSE(manager.isFacetimeDisplaying());
    ASSERT_TRUE(manager.curFaceTimeWindow());

    // The camera is asked for when the answer comes: that marks the moment.
    MediaAuthorization::reset();
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, AuthorizationStatus::NotDetermined);
    MediaAuthorization::setGrantsWhenAsked(MediaType::Video, true);
    MediaAuthorization::setAuthorizationStatus(MediaType::Audio, AuthorizationStatus::Authorized);
    ASSERT_TRUE(server->rooms().openRoom(6200, kAnnouncingCaller, uid, false).has_value());
    manager.checkFacetimeStatusWithGuid(QStringLiteral("guid-late"), 1);
    ASSERT_TRUE(stepUntil(clock, [] { return MediaAuthorization::timesAsked(MediaType::Video) == 1; }));
    testsupport::drainEvents(); // the user's grant
    const auto calleeShown = [&] {
        KVFaceTimeController *screen = KVAccountCalls::currentController();
        return screen && !screen->call().isOriginator();
    };
    clock.advance(0.95);
    testsupport::drainEvents();
    EXPECT_FALSE(calleeShown());
    clock.advance(0.1);
    testsupport::drainEvents();
    EXPECT_TRUE(calleeShown());
    EXPECT_FALSE(leaving);
    EXPECT_TRUE(manager.callMiniView());
    server->rooms().closeRoom(6200);
}
