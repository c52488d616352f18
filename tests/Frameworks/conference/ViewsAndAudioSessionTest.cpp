#include <ConferenceTestHooks.h>
#include <RTCAudioSession.h>
#include <RTCEAGLVideoView.h>
#include <RTCVideoSink.h>
#include <RTCP2pClient.h>
#include <TestSupport.h>

#include <platform/AudioSession.h>
#include <platform/CallObserver.h>

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class RecordingDelegate : public RTCAudioSessionDelegate {
public:
    QStringList seen;
    std::function<void()> onBegin;
    void audioSessionDidBeginInterruption(RTCAudioSession *) override
    {
        seen << QStringLiteral("begin");
        if (onBegin)
            onBegin();
    }
    void audioSessionDidEndInterruption(RTCAudioSession *, bool resume) override
    {
        seen << QStringLiteral("end %1").arg(resume);
    }
    void audioSessionDidChangeRoute(RTCAudioSession *, int reason, const QString &previous) override
    {
        seen << QStringLiteral("route %1 %2").arg(reason).arg(previous);
    }
    void audioSessionMediaServicesWereLost(RTCAudioSession *) override { seen << QStringLiteral("lost"); }
    void audioSessionMediaServicesWereReset(RTCAudioSession *) override { seen << QStringLiteral("reset"); }
};

} // namespace

// Every delegate hears each report once (added twice or not); a delegate that goes leaves the
// session's list by itself, even while a report is under way.
TEST(RTCAudioSessionTest, DelegatesAreWeakAndHearEveryReport)
{
    auto &session = RTCAudioSession::sharedInstance();
    RecordingDelegate first;
    auto second = std::make_unique<RecordingDelegate>();
    session.addDelegate(&first);
    session.addDelegate(&first);
    session.addDelegate(second.get());
    session.reportInterruption(true);
    session.reportInterruption(false, false);
    session.reportRouteChange(4, QStringLiteral("Receiver"));
    session.reportMediaServicesLost();
    session.reportMediaServicesReset();
    const QStringList all{QStringLiteral("begin"), QStringLiteral("end 0"), QStringLiteral("route 4 Receiver"),
                          QStringLiteral("lost"), QStringLiteral("reset")};
    EXPECT_EQ(first.seen, all);
    EXPECT_EQ(second->seen, all);

    // The first delegate's call destroys the second: the report skips it, nothing dangles.
    first.onBegin = [&] { second.reset(); };
    session.reportInterruption(true);
    EXPECT_EQ(first.seen.count(QStringLiteral("begin")), 2);
    first.onBegin = {};
    session.removeDelegate(&first);
    session.reportInterruption(true);
    EXPECT_EQ(first.seen.count(QStringLiteral("begin")), 2);
}

// The platform session's own reports reach the delegates: a phone call interrupts (and its end
// lets the call resume), and the loudspeaker switched on and off changes the route, each route
// change naming the route before it.
TEST(RTCAudioSessionTest, ThePlatformSessionsInterruptionsAndRouteChangesReachTheDelegates)
{
    RecordingDelegate delegate;
    RTCAudioSession::sharedInstance().addDelegate(&delegate);
    auto &platformSession = platform::AudioSession::sharedInstance();

    platform::CallObserver::setCalls({platform::CallObserver::Call{QUuid::createUuid()}});
    testsupport::drainEvents();
    EXPECT_EQ(delegate.seen, QStringList{QStringLiteral("begin")});
    platform::CallObserver::setCalls({});
    testsupport::drainEvents();
    platformSession.beginInterruption();
    platformSession.endInterruption(false);
    testsupport::drainEvents();

    RTCP2pClient::setLoudSpeaker(true);  // play-and-record (the earpiece), then the override
    RTCP2pClient::setLoudSpeaker(false);
    testsupport::drainEvents();
    const QStringList expected{QStringLiteral("begin"), QStringLiteral("end 1"), QStringLiteral("begin"), QStringLiteral("end 0"),
                               QStringLiteral("route 3 Speaker"), QStringLiteral("route 4 Receiver"), QStringLiteral("route 4 Speaker")};
    EXPECT_EQ(delegate.seen, expected);
    RTCAudioSession::sharedInstance().removeDelegate(&delegate);
}

// A headset plugged in and taken out, as the platform's device list reports it: the client
// answers it at once, the callback hears each change on the framework's thread, and the
// delegates hear the route change naming the route before it.
TEST(RTCAudioSessionTest, AHeadsetComingAndGoingReachesTheCallbackAndTheRoute)
{
    auto &platformSession = platform::AudioSession::sharedInstance();
    platformSession.reset();
    platformSession.setCategory(platform::AudioSession::Category::PlayAndRecord);
    testsupport::drainEvents();
    RecordingDelegate delegate;
    RTCAudioSession::sharedInstance().addDelegate(&delegate);
    std::mutex mutex;
    std::vector<bool> heard;
    bool offMain = true;
    const std::thread::id mainThread = std::this_thread::get_id();
    RTCP2pClient::setHeadsetCallback([&](bool plugged) {
        std::lock_guard lock(mutex);
        heard.push_back(plugged);
        offMain = offMain && std::this_thread::get_id() != mainThread;
    });
    EXPECT_FALSE(RTCP2pClient::hasHeadset());

    platformSession.setHeadsetPluggedIn(true);
    EXPECT_TRUE(RTCP2pClient::hasHeadset());
    testsupport::drainEvents();
    platformSession.setHeadsetPluggedIn(false);
    testsupport::drainEvents();
    ASSERT_TRUE(conference::testing::waitForFramework());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(heard, (std::vector<bool>{true, false}));
        EXPECT_TRUE(offMain);
    }
    EXPECT_FALSE(RTCP2pClient::hasHeadset());
    EXPECT_EQ(delegate.seen, (QStringList{QStringLiteral("route 1 Receiver"), QStringLiteral("route 2 Headphones")}));
    RTCP2pClient::setHeadsetCallback({});
    RTCAudioSession::sharedInstance().removeDelegate(&delegate);
    platformSession.reset();
}

// Views attached to a sink show every frame it gets, one attached later its latest at once; a
// view detached, or whose sink has gone, keeps what it shows and takes nothing more.
TEST(RTCEAGLVideoViewTest, ViewsAttachedToASinkShowItsFrames)
{
    auto sink = std::make_unique<RTCVideoSink>();
    RTCEAGLVideoView first, second;
    first.setSink(sink.get());
    second.setSink(sink.get());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    sink->setFrame(red);
    sink->setFrame(QImage()); // dropped
    EXPECT_EQ(first.frame(), red);
    EXPECT_EQ(second.frame(), red);
    EXPECT_EQ(sink->framesReceived(), 1u);
    RTCEAGLVideoView late;
    late.setSink(sink.get());
    EXPECT_EQ(late.frame(), red);
    second.setSink(nullptr);
    sink->setFrame(blue);
    EXPECT_EQ(first.frame(), blue);
    EXPECT_EQ(late.frame(), blue);
    EXPECT_EQ(second.frame(), red);
    EXPECT_EQ(second.framesShown(), 1u);
    sink.reset();
    EXPECT_EQ(first.sink(), nullptr);
    EXPECT_EQ(first.frame(), blue);
}

// The video view paints the latest frame filling the view with its aspect kept (the middle
// shows); empty frames are ignored.
TEST(RTCEAGLVideoViewTest, PaintsTheLatestFrameAspectFilled)
{
    RTCEAGLVideoView view;
    view.resize(100, 100);
    QImage frame(200, 100, QImage::Format_RGB32);
    frame.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 150; ++x)
            frame.setPixelColor(x, y, Qt::blue); // the middle half
    view.setFrame(frame);
    view.setFrame(QImage());
    EXPECT_EQ(view.framesShown(), 1u);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 50), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(95, 50), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(50, 5), QColor(Qt::blue));
}
