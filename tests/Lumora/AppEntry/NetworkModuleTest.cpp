// Qt Network (and the TLS backend, Kerberos and the proxy resolver it brings) comes in the
// platform's network module, which the first use of the network loads: the real program, with a
// stored account, loads none of it before its first frame, loads it once it goes on to its
// requests, and a launch that quits at its first frame, sending nothing, never loads it.
#include "ShellFixture.h"

#include "KVAppSettings.h"

#include <ChildProcess.h>
#include <TestSupport.h>

#include <platform/Paths.h>

#include <QCoreApplication>
#include <QFile>

namespace {

// What a launch must not load before its first frame: the module and what comes with Qt Network.
const char *const kNetworkLibraries[] = {"libPlatformNetwork", "libQt6Network", "libgssapi_krb5", "libkrb5",
                                         "libproxy", "libresolv"};

class NetworkModuleTest : public ShellTest {
protected:
    // The program on this test's home (a stored signed-in account) and server, with the loader
    // reporting each library as it loads it (LD_DEBUG=files) in the program's own output, merged,
    // so that a library loaded before the first frame is reported before its line.
    bool start(testsupport::ChildProcess &app, const QStringList &arguments)
    {
        storeSignedInAccount();
        if (!platform::UserDefaults::standard().synchronize())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_HOME"), platform::Paths::home());
        env.insert(QStringLiteral("LUMORA_SETTINGS"), KVAppSettings::settingsPath());
        env.insert(QStringLiteral("LUMORA_KEYCHAIN"), QStringLiteral("file"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        // The held work waits for the frame itself, however slowly a loaded or sanitizer build
        // draws it, rather than running after the usual second.
        env.insert(QStringLiteral("LUMORA_FIRST_FRAME_WAIT"), QStringLiteral("600"));
        env.remove(QStringLiteral("LD_DEBUG_OUTPUT"));
        const bool started = app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Lumora"), arguments, env,
                                       testsupport::ChildProcess::Output::MergeStderr);
        EXPECT_TRUE(started) << qPrintable(app.errorString());
        return started;
    }

    // The loader's report of a library as it maps it (its "file=" line), anywhere in output.
    static bool reportsLoading(const QByteArray &output, const char *library)
    {
        return output.contains(QByteArray("file=") + library) || output.contains(QByteArray("/") + library);
    }
};

} // namespace

TEST_F(NetworkModuleTest, NothingOfQtNetworkBeforeTheFirstFrameAndTheModuleAfterIt)
{
    testsupport::ChildProcess app;
    ASSERT_TRUE(start(app, {QStringLiteral("--report-first-frame")}));
    QByteArray output;
    const QByteArray frameLine = "lumora: first frame";
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output += app.readAllOutput();
            return output.contains(frameLine);
        },
        30000))
        << "no first frame";
    // Once drawn it goes on: it signs the stored account in, and its first use of the network
    // loads the module.
    const bool wentOn = testsupport::waitUntil(
        [&] {
            output += app.readAllOutput();
            return server->isSignedIn(uid) && reportsLoading(output, "libPlatformNetwork.so")
                   && reportsLoading(output, "libQt6Network.so");
        },
        30000);
    EXPECT_TRUE(wentOn) << "the launch did not sign in and load the network module after its first frame";

    const QByteArray beforeFrame = output.left(output.indexOf(frameLine));
    ASSERT_TRUE(reportsLoading(beforeFrame, "libQt6Widgets.so")) << "the loader reported nothing";
    for (const char *library : kNetworkLibraries) {
        SCOPED_TRACE(library);
        EXPECT_FALSE(reportsLoading(beforeFrame, library)) << "loaded before the first frame";
    }
}

TEST_F(NetworkModuleTest, ALaunchThatSendsNothingNeverLoadsIt)
{
    // The screenshot run quits at its first frame: the work held for after it (reachability,
    // the sign-in, requests) never runs.
    const QString shot = platform::Paths::tmp() + QStringLiteral("/shot.png");
    testsupport::ChildProcess app;
    ASSERT_TRUE(start(app, {QStringLiteral("--screenshot"), shot, QStringLiteral("--quit-after"), QStringLiteral("0")}));
    QByteArray output;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output += app.readAllOutput();
            return !app.isRunning();
        },
        30000));
    output += app.readAllOutput();
    EXPECT_FALSE(app.crashed());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(shot));
    EXPECT_EQ(loginsOf(uid), 0) << "it signed in";
    ASSERT_TRUE(reportsLoading(output, "libQt6Widgets.so")) << "the loader reported nothing";
    for (const char *library : kNetworkLibraries) {
        SCOPED_TRACE(library);
        EXPECT_FALSE(reportsLoading(output, library));
    }
}

// Calls' voice codec is opened at a call's first media, never by a launch: the program with a
// signed-in account, gone on past its first frame to its requests (its settings handed to the
// call framework among them), has mapped no libopus.
TEST_F(NetworkModuleTest, ALaunchMapsNoVoiceCodec)
{
    testsupport::ChildProcess app;
    ASSERT_TRUE(start(app, {QStringLiteral("--report-first-frame")}));
    QByteArray output;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output += app.readAllOutput();
            return server->isSignedIn(uid) && reportsLoading(output, "libPlatformNetwork.so");
        },
        30000))
        << "the launch did not go on to sign in";
    output += app.readAllOutput();
    ASSERT_TRUE(reportsLoading(output, "libQt6Widgets.so")) << "the loader reported nothing";
    EXPECT_FALSE(reportsLoading(output, "libopus"));
}

// The platform's positioning (Qt Positioning, in the maps layer's module) is loaded when a map
// screen first asks for a position, never by a launch, not even one gone on to its requests.
TEST_F(NetworkModuleTest, ALaunchMapsNoPositioning)
{
    testsupport::ChildProcess app;
    ASSERT_TRUE(start(app, {QStringLiteral("--report-first-frame")}));
    QByteArray output;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output += app.readAllOutput();
            return server->isSignedIn(uid) && reportsLoading(output, "libPlatformNetwork.so");
        },
        30000))
        << "the launch did not go on to sign in";
    output += app.readAllOutput();
    ASSERT_TRUE(reportsLoading(output, "libQt6Widgets.so")) << "the loader reported nothing";
    EXPECT_FALSE(reportsLoading(output, "libQt6Positioning"));
    EXPECT_FALSE(reportsLoading(output, "libMapsPositioning"));
}
