/*
 * Checks camera and microphone permission, and the list of phone calls, against state that belongs
 * to the process rather than to an object. Tests fill that state through setters or environment
 * variables; reset() drops it and reads the variables again, so a variable counts only once
 * reset() has run after it was set. A permission request returns before its answer, which comes
 * through the main queue, so the tests run the event loop until the callback has written its
 * result.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/CallObserver.h>
#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace platform;

namespace {
// Sets an environment variable for a scope. The destructor removes it without putting back an
// earlier value, and state already read from it stays until the next reset().
struct EnvVar {
    EnvVar(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    ~EnvVar() { qunsetenv(m_name); }
    const char *m_name;
};
} // namespace

TEST(MediaAuthorization, AskingAnswersLaterOnTheMainQueueAndOnlyAsksWhenNotDetermined)
{
    struct Case {
        const char *name;
        AuthorizationStatus before;
        bool grants;
        bool answer;
        AuthorizationStatus after;
        int asked;
    };
    // In the last three rows the grant setting is the opposite of the answer, so a request that
    // consulted it for an already decided status would fail the case.
    const Case cases[] = {
        {"not determined, granted", AuthorizationStatus::NotDetermined, true, true, AuthorizationStatus::Authorized, 1},
        {"not determined, refused", AuthorizationStatus::NotDetermined, false, false, AuthorizationStatus::Denied, 1},
        {"authorized", AuthorizationStatus::Authorized, false, true, AuthorizationStatus::Authorized, 0},
        {"denied", AuthorizationStatus::Denied, true, false, AuthorizationStatus::Denied, 0},
        {"restricted", AuthorizationStatus::Restricted, true, false, AuthorizationStatus::Restricted, 0},
    };
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(type == MediaType::Video ? "camera" : "microphone", c.name).toStdString());
            // Has to come before the setters; it also takes the count of asks back to zero, as
            // each case expects only its own 0 or 1.
            MediaAuthorization::reset();
            MediaAuthorization::setAuthorizationStatus(type, c.before);
            MediaAuthorization::setGrantsWhenAsked(type, c.grants);
            std::optional<bool> answer;
            bool onMain = false;
            MediaAuthorization::requestAccessForMediaType(type, [&](bool granted) {
                answer = granted;
                onMain = isMainThread();
            });
            EXPECT_FALSE(answer.has_value()); // never within the call
            EXPECT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, c.answer);
            EXPECT_TRUE(onMain);
            EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(type), c.after);
            EXPECT_EQ(MediaAuthorization::timesAsked(type), c.asked);
        }
    }
    // The other medium is left alone.
    MediaAuthorization::reset();
    // There is no callback to wait for here, so the event queue is drained before the microphone
    // is looked at.
    MediaAuthorization::requestAccessForMediaType(MediaType::Video, {});
    testsupport::drainEvents();
    EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio), AuthorizationStatus::NotDetermined);
}

TEST(MediaAuthorization, ARequestFromAnotherThreadIsAnsweredOnTheMainThread)
{
    MediaAuthorization::reset();
    std::optional<bool> onMain;
    std::thread worker([&] {
        MediaAuthorization::requestAccessForMediaType(MediaType::Audio, [&](bool) { onMain = isMainThread(); });
    });
    // The main thread runs no events while it joins, so an answer from the main queue comes after
    // the worker has ended.
    worker.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return onMain.has_value(); }));
    EXPECT_TRUE(*onMain);
}

TEST(MediaAuthorization, TheSettingsGiveTheStartingStatesAndAnswers)
{
    {
        // Entries are split at commas, and a space after one is allowed. The ":refuse" part sets
        // the answer to a later request while the status stays undetermined.
        EnvVar env("LUMORA_PERMISSIONS", "camera=denied, microphone=notDetermined:refuse");
        MediaAuthorization::reset();
        EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Video), AuthorizationStatus::Denied);
        EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio), AuthorizationStatus::NotDetermined);
        std::optional<bool> answer;
        MediaAuthorization::requestAccessForMediaType(MediaType::Audio, [&](bool granted) { answer = granted; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
    }
    {
        // The unknown name and the last entry, which has no value, are passed over: the camera
        // keeps the state of the first entry.
        EnvVar env("LUMORA_PERMISSIONS", "camera=restricted,microphone=authorized,bogus=1,camera");
        MediaAuthorization::reset();
        EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Video), AuthorizationStatus::Restricted);
        EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio), AuthorizationStatus::Authorized);
    }
    MediaAuthorization::reset(); // no settings: not determined, granted when asked
    EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Video), AuthorizationStatus::NotDetermined);
    EXPECT_EQ(authorizationStatusName(AuthorizationStatus::Restricted), "restricted");
}

TEST(CallObserver, ListsTheCallsTheSettingsOrTestsGiveIt)
{
    CallObserver observer;
    CallObserver::reset();
    EXPECT_TRUE(observer.calls().isEmpty());
    CallObserver::setCalls({CallObserver::Call{QUuid::createUuid(), true, false}});
    EXPECT_EQ(observer.calls().size(), 1);
    // A new observer sees the same list, as the calls are shared and not held by one observer.
    EXPECT_TRUE(CallObserver().calls().first().outgoing);
    {
        EnvVar env("LUMORA_PHONE_CALLS", "2");
        CallObserver::reset();
        // The number in the variable becomes the count of calls, replacing the one set above.
        EXPECT_EQ(observer.calls().size(), 2);
    }
    CallObserver::reset();
    EXPECT_TRUE(observer.calls().isEmpty());
}
