// The main of every test binary: an offscreen application and, around each test, a fresh app
// home and fresh platform state.
#include "SoundServer.h"

#include <platform/Application.h>
#include <platform/AudioIO.h>
#include <platform/CaptureDevice.h>
#include <platform/DisplayLink.h>
#include <platform/TestPatternCamera.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/CallObserver.h>
#include <platform/ClockAudio.h>
#include <platform/Clock.h>
#include <platform/DesktopApps.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/Device.h>
#include <platform/Keychain.h>
#include <platform/MediaAuthorization.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>
#include <platform/net/HttpTransport.h>
#include <platform/ui/Animation.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace testsupport {

// Stands in for the desktop's browser: what the app asks it to open is kept, nothing starts.
class DesktopBrowser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

namespace {
std::unique_ptr<QTemporaryDir> g_home;
DesktopBrowser *g_browser = nullptr;
platform::AudioBackend g_audioBackend = platform::AudioBackend::Clock; // LUMORA_AUDIO's, else the clock
} // namespace

QString currentHomeForTests() { return g_home ? g_home->path() : QString(); }

QList<QUrl> desktopOpenedURLs() { return g_browser ? g_browser->opened : QList<QUrl>(); }

class FreshPlatform : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        g_home = std::make_unique<QTemporaryDir>();
        platform::Paths::setHome(g_home->path() + QStringLiteral("/home"));
        platform::Clock::setManual(false);
        platform::Clock::resetTimeZone();
        platform::UserDefaults::standard().reload();
        platform::Keychain::shared().reload();
        platform::Device::current().reset();
        platform::Application::shared().reset();
        // The desktop's applications are looked up in empty folders of the test's own: an
        // address a test opens never starts a program of the machine (TemporaryDesktop fills one).
        const QString desktop = g_home->path() + QStringLiteral("/desktop");
        platform::DesktopApps::setFolders(platform::DesktopFolders{{desktop + QStringLiteral("/config")},
                                                                   {desktop + QStringLiteral("/data")}, {}});
        platform::Paths::setDesktopPictures(desktop + QStringLiteral("/Pictures"));
        if (g_browser)
            g_browser->opened.clear();
        platform::AudioSession::sharedInstance().reset();
        platform::Bundle::clearCaches();
        platform::MediaAuthorization::reset();
        platform::CallObserver::reset();
        // Sound comes from the tone source and goes to the silent sink, on the clock, unless a
        // test asks for the devices.
        platform::setAudioBackend(g_audioBackend);
        platform::ToneAudioSource::resetDefaults();
        // Cameras are the test pattern's, at the display's default rate.
        platform::setCaptureBackend(platform::CaptureBackend::TestPattern);
        platform::setMachineCameras(std::nullopt);
        platform::TestPatternCamera::reset();
        platform::DisplayLink::setRefreshRate(0);
        // Transitions and fades complete at once unless a test turns animations on.
        platform::Animation::setAnimationsEnabled(false);
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        // Problems reported while no receiver was set are kept for the first one set: hand them
        // to the log now, so the next case of a binary run whole does not receive this one's.
        platform::setProblemSink([](const QString &text) { qWarning("%s", qPrintable(text)); });
        platform::setProblemSink({});
        platform::Clock::setManual(false);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_home.reset();
    }
};

} // namespace testsupport

int main(int argc, char **argv)
{
    // ctest lists the cases of each binary before it runs them: nothing of the platform is made
    // for that (faster, and nothing there for a sanitizer to report).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Secrets stay in each test's own home: the suite never touches the desktop's keyring. The
    // keychain's secret-service test sets its own value in the process it starts.
    if (qEnvironmentVariableIsEmpty("LUMORA_KEYCHAIN"))
        qputenv("LUMORA_KEYCHAIN", "file");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    // Tests make certificates and start HTTPS servers before any transport: the TLS library is
    // told first that it stays until the process is gone.
    platform::keepTlsLibraryThroughExit();
    // No test opens the desktop's browser, or its application for a file.
    testsupport::DesktopBrowser browser;
    testsupport::g_browser = &browser;
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");
    // The machine's audio devices are reached only through a sound server: a private one is
    // started before the first Qt Multimedia call when the machine has none.
    platform::setAudioDevicesPreparation([] { testsupport::ensureSoundServer(); });
    if (!qEnvironmentVariableIsEmpty("LUMORA_AUDIO"))
        testsupport::g_audioBackend = platform::audioBackend();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::FreshPlatform);
    const int result = RUN_ALL_TESTS();
    // What the last test left to be deleted later (a web page, a screen) goes while the
    // application and the engines it uses are still there, not during their own teardown.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    testsupport::g_browser = nullptr;
    // While the event loop can still run: Qt Multimedia ends its connections to the private sound
    // server before main returns rather than at exit (SoundServer.h).
    testsupport::stopSoundServer();
    // What the last test left on the background queues (a picture going into the cache) ends
    // before exit() destroys what it uses.
    if (!platform::finishBackgroundWork(std::chrono::seconds(10)))
        return 1;
    return result;
}

#include "TestMain.moc"
