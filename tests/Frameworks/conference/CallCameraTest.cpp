// The call's camera: the platform's capture devices (a camera of the test's own through the
// platform's list of the machine's cameras), the moving pattern without one, and the switch
// between two devices; alone and through a whole call to the peer's view.
#include "CallFixture.h"

#include "CameraVideoSource.h"

#include <TestPatternSource.h>

#include <platform/CaptureDevice.h>
#include <platform/MediaAuthorization.h>
#include <platform/TestPatternCamera.h>

#include <atomic>
#include <mutex>

using conference::detail::CameraVideoSource;
using platform::CaptureDevice;
using Position = platform::CaptureDevice::Position;

namespace {

// A camera of the test's own: shows one picture, handed to the streaming handler when the test
// says so (and at each start, as a camera's first frame).
class FakeCamera final : public CaptureDevice {
public:
    FakeCamera(QString name, Position position, QColor colour, bool opens = true)
        : m_name(std::move(name)), m_position(position), m_colour(colour), m_opens(opens) {}
    // A program of the machine lets the camera go (or takes it).
    void setOpens(bool opens) { m_opens = opens; }

    QString uniqueID() const override { return m_name; }
    QString localizedName() const override { return m_name; }
    platform::CaptureMediaType mediaType() const override { return platform::CaptureMediaType::Video; }
    Position position() const override { return m_position; }

    bool open(QString *error) override
    {
        if (!m_opens && error)
            *error = QStringLiteral("held by another program");
        return m_opens;
    }
    void startStreaming(SampleHandler handler) override
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
        ++m_starts;
        deliver();
    }
    void stopStreaming() override
    {
        std::lock_guard lock(m_mutex);
        m_handler = {};
    }
    bool isStreaming() const
    {
        std::lock_guard lock(m_mutex);
        return bool(m_handler);
    }
    int starts() const
    {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    QColor colour() const { return m_colour; }

private:
    void deliver()
    {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(m_colour);
        if (m_handler)
            m_handler(platform::makeVideoSampleBuffer(picture, 0));
    }

    QString m_name;
    Position m_position;
    QColor m_colour;
    std::atomic<bool> m_opens;
    mutable std::mutex m_mutex;
    SampleHandler m_handler;
    int m_starts = 0;
};

std::shared_ptr<FakeCamera> camera(const char *name, Position position, QColor colour = Qt::red, bool opens = true)
{
    return std::make_shared<FakeCamera>(QString::fromLatin1(name), position, colour, opens);
}

// Whether a picture is, at its centre, near a colour (JPEG moves it a little).
bool showsColour(const QImage &picture, QColor colour)
{
    if (picture.isNull())
        return false;
    const QColor seen = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return std::abs(seen.red() - colour.red()) < 24 && std::abs(seen.green() - colour.green()) < 24
           && std::abs(seen.blue() - colour.blue()) < 24;
}

// The machine's cameras are the test's; cameras come through the machine's list when it has one.
struct MachineCameras {
    explicit MachineCameras(QList<std::shared_ptr<CaptureDevice>> cameras)
    {
        platform::setCaptureBackend(platform::CaptureBackend::Automatic);
        platform::setMachineCameras(std::move(cameras));
    }
    ~MachineCameras()
    {
        platform::setMachineCameras(std::nullopt);
        platform::setCaptureBackend(platform::CaptureBackend::TestPattern);
    }
};

bool listed(CameraVideoSource &source)
{
    // The cameras are listed on the main thread, queued there as the source is made.
    return testsupport::waitUntil([&] { return source.streamingCamera() || source.showsPattern(); });
}

} // namespace

TEST(CallCamera, TheCameraForEachSideOfAListIsThePlatformsOneRule)
{
    const auto front = camera("front", Position::Front), back = camera("back", Position::Back);
    const auto a = camera("a", Position::Unspecified), b = camera("b", Position::Unspecified);
    struct Case {
        const char *name;
        QList<std::shared_ptr<CaptureDevice>> cameras;
        std::shared_ptr<CaptureDevice> forFront, forBack;
    } cases[] = {
        {"placed front and back", {back, front}, front, back},
        {"two placed nowhere: the first faces the user", {a, b}, a, b},
        {"a front one and one placed nowhere", {a, front}, front, a},
        {"one camera stands for both", {a}, a, a},
        {"a back one only", {back}, back, back},
        {"none", {}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureDevice::deviceForPosition(c.cameras, Position::Front), c.forFront);
        EXPECT_EQ(CaptureDevice::deviceForPosition(c.cameras, Position::Back), c.forBack);
        // The chat's camera screen opens the back one by the same rule.
        MachineCameras machine(c.cameras);
        platform::setCaptureBackend(platform::CaptureBackend::Devices);
        EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(platform::CaptureMediaType::Video), c.forBack);
    }
}

// A camera of the machine gives the call its pictures while they are wanted, the switch moves to
// the other device, and a source let go stops its camera.
TEST(CallCamera, FramesComeFromTheMachinesCameraAndTheSwitchChangesDevices)
{
    const auto front = camera("Built-in", Position::Unspecified, Qt::red);
    const auto back = camera("USB", Position::Unspecified, Qt::blue);
    MachineCameras machine({front, back});
    {
        std::atomic<bool> asked = false;
        CameraVideoSource source([&asked] {
            asked = true;
            return CaptureDevice::devicesWithMediaType(platform::CaptureMediaType::Video);
        });
        testsupport::drainEvents();
        EXPECT_FALSE(asked) << "the cameras are listed when pictures are first wanted, not before";
        EXPECT_FALSE(front->isStreaming()) << "no camera runs while no picture is wanted";
        EXPECT_TRUE(source.grab(0).isNull());

        source.setActive(true);
        ASSERT_TRUE(listed(source));
        EXPECT_TRUE(asked);
        EXPECT_EQ(source.streamingCamera(), front);
        const QImage picture = source.grab(0);
        EXPECT_EQ(picture.size(), QSize(320, 240)) << "scaled to the call's frame size, its shape kept";
        EXPECT_TRUE(showsColour(picture, Qt::red));

        source.useBackCamera(true);
        EXPECT_EQ(source.streamingCamera(), back);
        EXPECT_FALSE(front->isStreaming());
        EXPECT_TRUE(showsColour(source.grab(66), Qt::blue));

        source.useBackCamera(false);
        EXPECT_TRUE(showsColour(source.grab(133), Qt::red));
        EXPECT_FALSE(back->isStreaming());

        source.setActive(false);
        EXPECT_FALSE(front->isStreaming());
        EXPECT_EQ(source.streamingCamera(), nullptr);
        source.setActive(true);
        EXPECT_TRUE(front->isStreaming());
    }
    EXPECT_FALSE(front->isStreaming()) << "the source let go stops its camera";
    EXPECT_FALSE(back->isStreaming());
}

// Without a camera to have, the moving pattern: the platform's pattern cameras where the machine
// has none (as the camera screen), the call's own pattern when no camera can be had at all.
TEST(CallCamera, WithoutACameraThePatternMoves)
{
    testsupport::ManualClock clock;
    {
        MachineCameras machine({});
        CameraVideoSource source;
        source.setActive(true);
        ASSERT_TRUE(listed(source));
        EXPECT_TRUE(platform::TestPatternCamera::cameras().contains(source.streamingCamera()))
            << "the platform's pattern camera, as the camera screen has it";
        source.useBackCamera(true);
        EXPECT_EQ(source.streamingCamera()->position(), Position::Back);
    }
    struct Case {
        const char *name;
        QList<std::shared_ptr<CaptureDevice>> cameras;
    } cases[] = {
        {"no camera and the machine's cameras insisted on", {}},
        {"the only camera cannot be opened", {camera("held", Position::Front, Qt::red, false)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MachineCameras machine(c.cameras);
        platform::setCaptureBackend(platform::CaptureBackend::Devices);
        CameraVideoSource source;
        source.setActive(true);
        ASSERT_TRUE(listed(source));
        EXPECT_TRUE(source.showsPattern());
        conference::TestPatternSource pattern;
        EXPECT_EQ(source.grab(500), pattern.grab(500));
        EXPECT_NE(source.grab(1500), source.grab(500)) << "the pattern moves";
        source.useBackCamera(true);
        pattern.useBackCamera(true);
        EXPECT_EQ(source.grab(500), pattern.grab(500)) << "the back side's pattern";
    }
}

// A camera the user has not allowed gives no pictures from it.
TEST(CallCamera, ACameraTheUserRefusedIsNotOpened)
{
    const auto front = camera("Built-in", Position::Front);
    MachineCameras machine({front});
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Video, platform::AuthorizationStatus::Denied);
    CameraVideoSource source;
    source.setActive(true);
    ASSERT_TRUE(listed(source));
    EXPECT_EQ(front->starts(), 0);
    EXPECT_TRUE(source.showsPattern());
}

// A camera that cannot be opened gives way to another; with none to open, the pattern stands in
// until one can be had again, and no longer.
TEST(CallCamera, ACameraThatDoesNotOpenGivesWayAndIsTriedAgain)
{
    const auto held = camera("Built-in", Position::Front, Qt::red, false);
    const auto usb = camera("USB", Position::Back, Qt::blue);
    {
        MachineCameras machine({held, usb});
        platform::setCaptureBackend(platform::CaptureBackend::Devices);
        CameraVideoSource source;
        source.setActive(true);
        ASSERT_TRUE(listed(source));
        EXPECT_EQ(source.streamingCamera(), usb) << "the front camera is held: the other one gives the pictures";
        EXPECT_FALSE(source.showsPattern());
        EXPECT_TRUE(showsColour(source.grab(0), Qt::blue));
    }
    usb->setOpens(false);
    std::atomic<int> listings = 0;
    MachineCameras machine({held, usb});
    platform::setCaptureBackend(platform::CaptureBackend::Devices);
    CameraVideoSource source([&listings] {
        ++listings;
        return CaptureDevice::devicesWithMediaType(platform::CaptureMediaType::Video);
    });
    source.setActive(true);
    ASSERT_TRUE(listed(source));
    EXPECT_TRUE(source.showsPattern()) << "neither camera opens";
    EXPECT_EQ(listings, 1);

    // Frames go on with the pattern; a while of them later the cameras are listed and tried again.
    source.grab(0);
    source.grab(CameraVideoSource::kRetryMs - 1);
    testsupport::drainEvents();
    EXPECT_EQ(listings, 1) << "tried again too soon";
    source.grab(CameraVideoSource::kRetryMs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listings == 2; }));
    testsupport::drainEvents();
    EXPECT_TRUE(source.showsPattern()) << "still none opens";

    // The program that held the front camera lets it go: the next try takes it.
    held->setOpens(true);
    source.grab(2 * CameraVideoSource::kRetryMs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return source.streamingCamera() == held; }));
    EXPECT_FALSE(source.showsPattern());
    EXPECT_TRUE(showsColour(source.grab(2 * CameraVideoSource::kRetryMs + 66), Qt::red));

    // A switch or a new start tries at once.
    held->setOpens(false);
    source.setActive(false);
    source.setActive(true);
    EXPECT_EQ(source.streamingCamera(), nullptr);
    EXPECT_TRUE(source.showsPattern());
    usb->setOpens(true);
    source.useBackCamera(true);
    EXPECT_EQ(source.streamingCamera(), usb);
}

// Through a whole call on the platform's own devices: the peer sees the caller's camera, then
// the other camera once the caller switches.
class CallCameraTest : public CallTest {};

TEST_F(CallCameraTest, ThePeerSeesTheCallersCameraAndItsSwitch)
{
    const auto front = camera("Built-in", Position::Front, Qt::red);
    const auto back = camera("Rear", Position::Back, Qt::blue);
    MachineCameras machine({front, back});
    const auto inv = open(kRoom, true);
    // No voice given: each client takes the platform's devices, its camera included.
    const std::shared_ptr<testsupport::PeerVoice> platformDevices; // no voice of its own
    caller = std::make_unique<testsupport::ConferenceTestPeer>(inv.callerService, kCaller, qint32(kRoom), platformDevices);
    callee = std::make_unique<testsupport::ConferenceTestPeer>(inv.calleeService, kCallee, qint32(kRoom), platformDevices);
    caller->run({QStringLiteral("join")});
    callee->run({QStringLiteral("join")});
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onJoin 0")) && callee->has(QStringLiteral("onJoin 0")); }))
        << qPrintable(caller->events().join(u", ")) << " / " << qPrintable(callee->events().join(u", "));
    EXPECT_FALSE(front->isStreaming()) << "the camera waits for the own video";

    caller->run({QStringLiteral("video on 0")});
    ASSERT_TRUE(runUntil([&] { return showsColour(callee->renderer().frame(), Qt::red); }))
        << "frames shown: " << callee->renderer().framesShown();
    EXPECT_TRUE(front->isStreaming());

    caller->client().useBackCamera(true);
    ASSERT_TRUE(runUntil([&] { return showsColour(callee->renderer().frame(), Qt::blue); }));
    EXPECT_FALSE(front->isStreaming());

    caller->run({QStringLiteral("video off 0")});
    ASSERT_TRUE(runUntil([&] { return !back->isStreaming(); }));
}
