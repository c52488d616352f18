// Vector pictures are drawn by a module of their own (Qt SVG): a start that finds its pictures
// among the drawn ones kept on disk does not load it; one that has to draw a picture loads it then.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <platform/Bundle.h>
#include <platform/Paths.h>

#include <ProcessMemory.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

namespace {

bool svgMapped() { return testsupport::libraryMapped("libQt6Svg"); }

// The home and bundle the two runs share, named by the test that starts them.
QString sharedFolder() { return qEnvironmentVariable("LUMORA_TEST_SVG_FOLDER"); }

} // namespace

// Runs in a fresh process started by the test below (twice: the picture is drawn the first time,
// read back from the kept file the second), and saves the picture it got.
TEST(SvgModuleChild, DISABLED_LoadsThePicture)
{
    const QString folder = sharedFolder();
    ASSERT_FALSE(folder.isEmpty());
    platform::Paths::setHome(folder + QStringLiteral("/home"));
    const bool kept = !QDir(platform::Paths::caches() + QStringLiteral("/com.lumora.drawn")).isEmpty();
    EXPECT_FALSE(svgMapped()) << "at start";
    const QImage image = platform::Bundle(folder + QStringLiteral("/Pictures.app")).imageNamed(QStringLiteral("pic"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(svgMapped(), !kept) << (kept ? "read from the kept file" : "drawn");
    EXPECT_TRUE(image.save(folder + (kept ? QStringLiteral("/kept.png") : QStringLiteral("/drawn.png"))));
}

TEST(SvgModule, LoadedOnlyToDrawAPicture)
{
    const QString folder = testsupport::testHome() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Pictures.app")));
    QFile svg(folder + QStringLiteral("/Pictures.app/pic.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
              "<circle cx='20' cy='15' r='13' fill='#0a0'/><rect x='2' y='2' width='9' height='9' fill='#e00'/></svg>");
    svg.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMORA_TEST_SVG_FOLDER"), folder);
    for (const char *run : {"drawn", "kept"}) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("SvgModuleChild.*"), environment));
    }
    // The kept picture is the drawn one.
    const QImage drawn(folder + QStringLiteral("/drawn.png"));
    const QImage kept(folder + QStringLiteral("/kept.png"));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(kept.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
}
