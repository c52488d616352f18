// The crash reporter's local engine: the calls it keeps and the report a fatal signal leaves.
#include <CrashReporter.h>

#include <platform/Paths.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

using crashreport::CrashReporter;

namespace {

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override { CrashReporter::shared().reset(); }
    void TearDown() override { CrashReporter::shared().reset(); }
};

} // namespace

TEST_F(CrashReporterTest, KeepsEveryCallAndStartsOnce)
{
    auto &reporter = CrashReporter::shared();
    reporter.setUserIdentifier("0");
    EXPECT_FALSE(reporter.isStarted());
    reporter.startWithAppId("7a3c51d8e2");
    reporter.setAppVersion("1.2.3");
    reporter.startWithAppId("another");
    reporter.setUserIdentifier("5");
    EXPECT_TRUE(reporter.isStarted());
    EXPECT_EQ(reporter.appId(), "7a3c51d8e2") << "a second start changes nothing";
    EXPECT_EQ(reporter.appVersion(), "1.2.3");
    EXPECT_EQ(reporter.userIdentifier(), "5");
    const QList<CrashReporter::Call> expected{
        {"userIdentifier", "0"}, {"start", "7a3c51d8e2"}, {"appVersion", "1.2.3"}, {"start", "another"},
        {"userIdentifier", "5"}};
    EXPECT_EQ(reporter.calls(), expected);
}

// A child process (a death test, re-run from the start of the test) crashes with the signal;
// both processes work in one home, named through the environment. Answers the reports it left.
QStringList crashInChild(int signal, bool start)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray variable =
        "LUMORA_CRASH_TEST_HOME_" + QByteArray(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (qEnvironmentVariableIsEmpty(variable.constData()))
        qputenv(variable.constData(), QFile::encodeName(platform::Paths::home()));
    platform::Paths::setHome(qEnvironmentVariable(variable.constData()));
    EXPECT_EXIT(
        {
            auto &reporter = CrashReporter::shared();
            if (start)
                reporter.startWithAppId("7a3c51d8e2");
            reporter.setAppVersion("1.2.3");
            reporter.setUserIdentifier("42");
            std::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    QStringList reports;
    for (const QString &name : QDir(CrashReporter::reportsFolder()).entryList({"crash-*.txt"}, QDir::Files))
        reports << CrashReporter::reportsFolder() + "/" + name;
    return reports;
}

void expectReport(const QStringList &reports, int signal, const char *name)
{
    ASSERT_EQ(reports.size(), 1);
    const QString path = reports.first();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("Lumora crash report\napp id: 7a3c51d8e2\nversion: 1.2.3\nuser: 42\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("signal: %1 (%2)").arg(signal).arg(name))) << qPrintable(text);
    EXPECT_TRUE(text.contains("backtrace:\n")) << qPrintable(text);
    // The frames follow, one a line with its address: the unwinder loaded at start walks the
    // stack inside the handler, across the signal's frame.
    const QStringList frames = text.section("backtrace:\n", 1).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(frames.filter(QRegularExpression(QStringLiteral("\\[0x[0-9a-f]+\\]$"))).size(), 3) << qPrintable(text);
}

TEST_F(CrashReporterTest, ASegmentationFaultLeavesAnOwnerOnlyReportAndStillEndsTheProcess)
{
    expectReport(crashInChild(SIGSEGV, true), SIGSEGV, "SIGSEGV");
}

TEST_F(CrashReporterTest, AnAbortLeavesAReport)
{
    expectReport(crashInChild(SIGABRT, true), SIGABRT, "SIGABRT");
}

TEST_F(CrashReporterTest, NothingIsWrittenBeforeStart)
{
    EXPECT_EQ(crashInChild(SIGSEGV, false), QStringList());
}
