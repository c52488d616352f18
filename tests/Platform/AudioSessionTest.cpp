/*
 * Checks how AudioSession chooses its output port and device, announces route changes and
 * interruptions, and answers permission requests, plus the proximity reports of Device. The
 * session and the device are shared instances, so state carries from one step to the next and
 * several tests reset it or put it back. Listener collects notifications as they arrive, and the
 * tests call drainEvents before counting them, since some changes are made on other threads while
 * delivery is expected on the main one. Settings in environment variables are picked up at a
 * reset, so they are set before it and removed afterwards.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/AudioSession.h>
#include <platform/CallObserver.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <QObject>

#include <optional>
#include <thread>
#include <vector>

using namespace platform;
using Category = AudioSession::Category;
using Port = AudioSession::OutputPort;

namespace {
// onMain is recorded inside the callback, since the delivering thread can't be told afterwards.
struct Heard {
    QVariantMap userInfo;
    bool onMain = false;
};

// What the notification of this name brought, in order.
class Listener {
public:
    // The callback holds this, so the listener must stay where it was built; the QObject member
    // already prevents copying.
    explicit Listener(const QString &name)
    {
        NotificationCenter::defaultCenter().addObserver(
            name, [this](const Notification &n) { heard.push_back({n.userInfo, isMainThread()}); }, &m_owner);
    }
    std::vector<Heard> heard;

private:
    // Passed as the observer's owner. Declared after heard, so it is destroyed first, while the
    // vector still exists.
    QObject m_owner;
};
} // namespace

TEST(AudioSession, TheOutputPortFollowsCategoryOptionsAndOverride)
{
    struct Case {
        const char *name;
        Category category;
        unsigned options;
        AudioSession::PortOverride override_;
        Port port;
        bool headset = false;
    };
    // The rows fix an order of precedence: the speaker override beats a headset, a headset beats
    // DefaultToSpeaker, and after that the category decides. Play and record alone gives the
    // receiver, with DefaultToSpeaker the speaker, with a headset added the headphones, and with
    // the override the speaker again.
    const Case cases[] = {
        {"solo ambient", Category::SoloAmbient, 0, AudioSession::PortOverride::None, Port::Speaker},
        {"ambient", Category::Ambient, AudioSession::DuckOthers, AudioSession::PortOverride::None, Port::Speaker},
        {"playback", Category::Playback, 0, AudioSession::PortOverride::None, Port::Speaker},
        {"play and record", Category::PlayAndRecord, 0, AudioSession::PortOverride::None, Port::Receiver},
        {"play and record, ducking", Category::PlayAndRecord, AudioSession::DuckOthers, AudioSession::PortOverride::None,
         Port::Receiver},
        {"play and record, default to speaker", Category::PlayAndRecord, AudioSession::DefaultToSpeaker,
         AudioSession::PortOverride::None, Port::Speaker},
        {"play and record, overridden", Category::PlayAndRecord, 0, AudioSession::PortOverride::Speaker, Port::Speaker},
        {"record", Category::Record, 0, AudioSession::PortOverride::None, Port::Speaker},
        {"play and record, headset", Category::PlayAndRecord, 0, AudioSession::PortOverride::None, Port::Headphones, true},
        {"ambient, headset", Category::Ambient, 0, AudioSession::PortOverride::None, Port::Headphones, true},
        {"play and record, default to speaker, headset", Category::PlayAndRecord, AudioSession::DefaultToSpeaker,
         AudioSession::PortOverride::None, Port::Headphones, true},
        // The loudspeaker button still wins over a headset.
        {"play and record, overridden, headset", Category::PlayAndRecord, 0, AudioSession::PortOverride::Speaker,
         Port::Speaker, true},
    };
    AudioSession &session = AudioSession::sharedInstance();
    session.setDeviceIds("earpiece-id", "speaker-id", "mic-id");
    session.setHeadsetDeviceId("headset-id");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session.setHeadsetPluggedIn(c.headset);
        ASSERT_TRUE(session.setCategory(c.category, c.options));
        // Must follow setCategory, which clears the override; in the other order the overridden
        // rows would end on the receiver or the headset.
        session.overrideOutputAudioPort(c.override_);
        EXPECT_EQ(session.category(), c.category);
        EXPECT_EQ(session.categoryOptions(), c.options);
        EXPECT_EQ(session.outputPort(), c.port);
        const QByteArray device = c.port == Port::Receiver ? "earpiece-id" : c.port == Port::Speaker ? "speaker-id" : "headset-id";
        EXPECT_EQ(session.outputDeviceId(), device);
        EXPECT_EQ(session.inputDeviceId(), QByteArray("mic-id"));
    }
    // With the headset still in, the port would be the headphones and the receiver expected below
    // could not appear.
    session.setHeadsetPluggedIn(false);
    // A new category clears the override, as the phone does.
    session.setCategory(Category::PlayAndRecord);
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    ASSERT_EQ(session.outputPort(), Port::Speaker);
    // Setting the category it already has clears the override too.
    session.setCategory(Category::PlayAndRecord);
    EXPECT_EQ(session.outputPortOverride(), AudioSession::PortOverride::None);
    EXPECT_EQ(session.outputPort(), Port::Receiver);
}

TEST(AudioSession, TheSettingsNameTheDevicesOfThePorts)
{
    // Spaces around names and values are trimmed. The unknown name bogus and the entry novalue,
    // which has no equals sign, must not keep the four known names from being read.
    qputenv("LUMORA_AUDIO_DEVICES", " receiver = ear , speaker=loud,input=mic,headset=phones,bogus=1,novalue");
    AudioSession &session = AudioSession::sharedInstance();
    // reset reads the variable, so it can be removed straight after. The second reset below finds
    // it unset and must empty the ids.
    session.reset();
    qunsetenv("LUMORA_AUDIO_DEVICES");
    EXPECT_EQ(session.deviceIdForOutputPort(Port::Receiver), QByteArray("ear"));
    EXPECT_EQ(session.deviceIdForOutputPort(Port::Speaker), QByteArray("loud"));
    EXPECT_EQ(session.inputDeviceId(), QByteArray("mic"));
    EXPECT_EQ(session.deviceIdForOutputPort(Port::Headphones), QByteArray("phones"));
    EXPECT_EQ(session.headsetDeviceId(), QByteArray("phones"));
    session.reset();
    EXPECT_TRUE(session.headsetDeviceId().isEmpty());
    EXPECT_TRUE(session.deviceIdForOutputPort(Port::Receiver).isEmpty());
    EXPECT_TRUE(session.inputDeviceId().isEmpty());
}

TEST(AudioSession, RouteChangesAreAnnouncedOnTheMainThreadOnlyWhenThePortMoves)
{
    AudioSession &session = AudioSession::sharedInstance();
    Listener route(AudioSession::kRouteChangeNotification);
    session.setCategory(Category::Ambient);                  // speaker -> speaker: nothing
    session.setCategory(Category::PlayAndRecord);            // -> receiver (category)
    // Joined before the next call, so the two moves have a settled order. The notice must still
    // arrive on the main thread.
    std::thread([&] {                                        // -> speaker (override), from a thread
        session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    }).join();
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker); // no move
    testsupport::drainEvents();
    ASSERT_EQ(route.heard.size(), 2u);
    // Reason 3 goes with a category change and 4 with an override; port 0 is the receiver and 1
    // the speaker. Ambient and the repeated override leave the port in place, hence two notices
    // from four calls.
    EXPECT_EQ(route.heard[0].userInfo.value(AudioSession::kRouteChangeReasonKey).toInt(), 3);
    EXPECT_EQ(route.heard[0].userInfo.value(AudioSession::kRouteChangePortKey).toInt(), 0);
    EXPECT_EQ(route.heard[1].userInfo.value(AudioSession::kRouteChangeReasonKey).toInt(), 4);
    EXPECT_EQ(route.heard[1].userInfo.value(AudioSession::kRouteChangePortKey).toInt(), 1);
    EXPECT_TRUE(route.heard[0].onMain && route.heard[1].onMain);
}

// A headset coming or going is announced even when the loudspeaker override keeps the port, so
// the call screen can follow the headset itself.
TEST(AudioSession, AHeadsetComingAndGoingIsAnnouncedWithItsReason)
{
    AudioSession &session = AudioSession::sharedInstance();
    session.reset();
    session.setCategory(Category::PlayAndRecord);
    // Made after the category is set, so that the move to the receiver isn't among the notices
    // counted.
    Listener route(AudioSession::kRouteChangeNotification);
    std::thread([&] { session.setHeadsetPluggedIn(true); }).join();
    testsupport::drainEvents();
    session.setHeadsetPluggedIn(true); // no change: nothing
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    // The override holds the port at the speaker, so this changes the headset alone and is still
    // announced.
    session.setHeadsetPluggedIn(false);
    testsupport::drainEvents();
    struct Expected {
        int reason;
        int port;
    };
    // Reason and port: plugging in moves to the headphones (1, 2), the override moves to the
    // speaker (4, 1), unplugging leaves the speaker (2, 1). The repeated plug-in adds nothing.
    const Expected expected[] = {{1, 2}, {4, 1}, {2, 1}};
    ASSERT_EQ(route.heard.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(route.heard[i].userInfo.value(AudioSession::kRouteChangeReasonKey).toInt(), expected[i].reason);
        EXPECT_EQ(route.heard[i].userInfo.value(AudioSession::kRouteChangePortKey).toInt(), expected[i].port);
        EXPECT_TRUE(route.heard[i].onMain);
    }
    EXPECT_FALSE(session.isHeadsetPluggedIn());
    session.setHeadsetPluggedIn(true);
    testsupport::drainEvents();
    session.reset();
    EXPECT_FALSE(session.isHeadsetPluggedIn());
}

TEST(AudioSession, RouteSettersFromManyThreadsLeaveOneConsistentState)
{
    AudioSession &session = AudioSession::sharedInstance();
    session.setCategory(Category::PlayAndRecord);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Neighbouring threads start on opposite values because of i + t, so setters compete while
        // the getters read. Results inside the loop are ignored, as they depend on timing; the
        // checks come after the join.
        threads.emplace_back([&session, t] {
            for (int i = 0; i < 200; ++i) {
                session.overrideOutputAudioPort((i + t) % 2 ? AudioSession::PortOverride::Speaker
                                                            : AudioSession::PortOverride::None);
                (void)session.outputDeviceId();
                (void)session.outputPort();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // The threads may have ended on either value, so each check sets its own first.
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    EXPECT_EQ(session.outputPort(), Port::Speaker);
    session.overrideOutputAudioPort(AudioSession::PortOverride::None);
    EXPECT_EQ(session.outputPort(), Port::Receiver);
    testsupport::drainEvents();
}

TEST(AudioSession, APhoneCallInterruptsTheSessionUntilItEnds)
{
    AudioSession &session = AudioSession::sharedInstance();
    Listener interruptions(AudioSession::kInterruptionNotification);
    // Starts with no calls, since an ongoing one would make setActive fail.
    CallObserver::setCalls({});
    ASSERT_TRUE(session.setActive(true));

    CallObserver::setCalls({CallObserver::Call{QUuid::createUuid(), false, false}});
    testsupport::drainEvents();
    ASSERT_EQ(interruptions.heard.size(), 1u);
    EXPECT_TRUE(session.isInterrupted());
    // The interruption also deactivates the session, and activation is refused with a reason while
    // the call lasts.
    EXPECT_FALSE(session.isActive());
    QString why;
    EXPECT_FALSE(session.setActive(true, false, &why));
    EXPECT_FALSE(why.isEmpty());
    // A second call while the first lasts raises nothing new.
    CallObserver::setCalls({CallObserver::Call{QUuid::createUuid()}, CallObserver::Call{QUuid::createUuid()}});
    // Both calls have new ids, so it is the presence of a call that counts, not which one.
    testsupport::drainEvents();
    ASSERT_EQ(interruptions.heard.size(), 1u);
    // Type 1 marks the start of the interruption. The end below carries type 0 and option 1.
    EXPECT_EQ(interruptions.heard[0].userInfo.value(AudioSession::kInterruptionTypeKey).toInt(), 1);

    CallObserver::setCalls({});
    // Read before events are drained: the state has to change within setCalls, while the notice
    // may come later.
    EXPECT_FALSE(session.isInterrupted());
    EXPECT_TRUE(session.setActive(true));
    testsupport::drainEvents();
    ASSERT_EQ(interruptions.heard.size(), 2u);
    EXPECT_EQ(interruptions.heard[1].userInfo.value(AudioSession::kInterruptionTypeKey).toInt(), 0);
    EXPECT_EQ(interruptions.heard[1].userInfo.value(AudioSession::kInterruptionOptionKey).toInt(), 1);
    EXPECT_TRUE(interruptions.heard[0].onMain && interruptions.heard[1].onMain);

    // A call the settings start with holds the audio from the start, across a reset too.
    qputenv("LUMORA_PHONE_CALLS", "1");
    // The observer is reset first so that it picks up the call from the variable; the session's
    // reset must then keep the interruption instead of clearing it.
    CallObserver::reset();
    session.reset();
    EXPECT_TRUE(session.isInterrupted());
    EXPECT_FALSE(session.setActive(true));
    qunsetenv("LUMORA_PHONE_CALLS");
    CallObserver::reset();
    // Checked ahead of the session's own reset: the observer losing its call is enough to end the
    // interruption.
    EXPECT_FALSE(session.isInterrupted());
    session.reset();
    EXPECT_FALSE(session.isInterrupted());
}

TEST(AudioSession, CategoryFailureOtherAudioAndDeactivationAreKept)
{
    AudioSession &session = AudioSession::sharedInstance();
    session.setCategory(Category::Playback);
    // Makes setCategory fail with this message until it is cleared below.
    session.setCategoryFailure(QStringLiteral("busy"));
    QString why;
    EXPECT_FALSE(session.setCategory(Category::PlayAndRecord, AudioSession::DuckOthers, &why));
    EXPECT_EQ(why, QStringLiteral("busy"));
    EXPECT_EQ(session.category(), Category::Playback); // what it had reached stays
    session.setCategoryFailure(QString());
    EXPECT_TRUE(session.setCategory(Category::PlayAndRecord, AudioSession::DuckOthers));

    EXPECT_FALSE(session.isOtherAudioPlaying());
    session.setOtherAudioPlaying(true);
    EXPECT_TRUE(session.isOtherAudioPlaying());

    session.setActive(true);
    // The second argument is remembered on deactivation. Passing it with an activation, as happens
    // next, turns the flag back to false.
    session.setActive(false, true);
    EXPECT_TRUE(session.notifiedOthersOnDeactivation());
    session.setActive(true, true);
    EXPECT_FALSE(session.notifiedOthersOnDeactivation());

    qputenv("LUMORA_OTHER_AUDIO", "1");
    // reset takes the other-audio flag from the variable, while the category returns to
    // SoloAmbient.
    session.reset();
    qunsetenv("LUMORA_OTHER_AUDIO");
    EXPECT_TRUE(session.isOtherAudioPlaying());
    EXPECT_EQ(session.category(), Category::SoloAmbient);
}

TEST(AudioSession, TheRecordPermissionIsAnsweredAtOnceWhenDecidedAndLaterWhenAsked)
{
    struct Case {
        const char *name;
        AuthorizationStatus status;
        bool grants;
        AudioSession::RecordPermission before;
        bool answeredWithin;
        bool granted;
        int asked;
    };
    // For the decided statuses, grants is set against the expected answer: authorized has false
    // and is still granted, denied has true and is still refused. asked is 0 there, so a decided
    // status must not lead to a question.
    const Case cases[] = {
        {"authorized", AuthorizationStatus::Authorized, false, AudioSession::RecordPermission::Granted, true, true, 0},
        {"denied", AuthorizationStatus::Denied, true, AudioSession::RecordPermission::Denied, true, false, 0},
        {"restricted", AuthorizationStatus::Restricted, true, AudioSession::RecordPermission::Denied, true, false, 0},
        {"asked, granted", AuthorizationStatus::NotDetermined, true, AudioSession::RecordPermission::Undetermined, false,
         true, 1},
        {"asked, refused", AuthorizationStatus::NotDetermined, false, AudioSession::RecordPermission::Undetermined,
         false, false, 1},
    };
    AudioSession &session = AudioSession::sharedInstance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Also returns the asked counter to zero, which lets each row expect its own count.
        MediaAuthorization::reset();
        MediaAuthorization::setAuthorizationStatus(MediaType::Audio, c.status);
        MediaAuthorization::setGrantsWhenAsked(MediaType::Audio, c.grants);
        EXPECT_EQ(session.recordPermission(), c.before);
        std::optional<bool> answer;
        bool onMain = false;
        session.requestRecordPermission([&](bool granted) {
            answer = granted;
            onMain = isMainThread();
        });
        // Checked before waiting: a decided status has answered by the time the request returns,
        // an undecided one has not.
        EXPECT_EQ(answer.has_value(), c.answeredWithin);
        // The callback writes to locals by reference, so the answer has to arrive before this
        // round ends.
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.granted);
        EXPECT_TRUE(onMain);
        EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Audio), c.asked);
        EXPECT_EQ(session.recordPermission(), c.granted ? AudioSession::RecordPermission::Granted
                                                        : AudioSession::RecordPermission::Denied);
    }
}

TEST(Device, ProximityIsReportedOnlyWhileMonitoredOnAPhone)
{
    Device &device = Device::current();
    Listener changes(Device::kProximityStateDidChangeNotification);
    device.setProximityNear(true); // not monitored: nothing
    EXPECT_FALSE(device.proximityState());
    device.setProximityMonitoringEnabled(true); // already near: the state turns true
    EXPECT_TRUE(device.isProximityMonitoringEnabled());
    EXPECT_TRUE(device.proximityState());
    device.setProximityNear(true); // unchanged
    device.setProximityNear(false);
    EXPECT_FALSE(device.proximityState());
    device.setProximityNear(true);
    device.setProximityMonitoringEnabled(false); // reported false
    EXPECT_FALSE(device.proximityState());
    testsupport::drainEvents();
    // Enabling while near gives true, then come false and true, and disabling while near gives
    // false: four notices. The call before monitoring and the repeated value add none.
    ASSERT_EQ(changes.heard.size(), 4u);
    for (const Heard &h : changes.heard) {
        EXPECT_TRUE(h.onMain);
    }

    // A pad has no sensor: monitoring stays off.
    device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // The sensor value was left near above, so a false state here comes from monitoring staying
    // off, not from distance.
    device.setProximityMonitoringEnabled(true);
    EXPECT_FALSE(device.isProximityMonitoringEnabled());
    EXPECT_FALSE(device.proximityState());
    device.reset();
    EXPECT_FALSE(device.isProximityMonitoringEnabled());
}
