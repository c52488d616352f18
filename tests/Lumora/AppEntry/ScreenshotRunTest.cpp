// The program itself asked for a screenshot and to quit at once (`Lumora --screenshot FILE
// --quit-after 0`): the picture is written while the app winds down, and the program still ends
// only once it is on disk, or with exit code 1 and the reason when it cannot be written. And the
// program run a little longer: what its launch does after the first frame.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

namespace {

struct AppRun {
    int exitCode = -1;
    QString errors;
};

// A fresh home (unless the test made one); the server named is a port where nothing answers.
AppRun runApp(const QTemporaryDir &dir, const QStringList &arguments, const QString &languages = {})
{
    QFile settings(dir.filePath(QStringLiteral("settings.json")));
    if (!settings.open(QIODevice::WriteOnly))
        return {};
    settings.write(R"({"environment": 0, "server": {"host": "127.0.0.1", "port": 9}})");
    settings.close();
    testsupport::ChildProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("LUMORA_SETTINGS"), settings.fileName());
    env.insert(QStringLiteral("LUMORA_KEYCHAIN"), QStringLiteral("file"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!languages.isEmpty())
        env.insert(QStringLiteral("LUMORA_LANGUAGES"), languages);
    if (!app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Lumora"), arguments, env,
                   testsupport::ChildProcess::Output::CollectStderr))
        return {-1, app.errorString()};
    if (!app.waitForFinished(60000) || app.crashed())
        return {-1, QString::fromLocal8Bit(app.readAllOutput())};
    return {app.exitCode(), QString::fromLocal8Bit(app.readAllOutput())};
}

AppRun runScreenshot(const QTemporaryDir &dir, const QString &screenshot)
{
    return runApp(dir, {QStringLiteral("--screenshot"), screenshot, QStringLiteral("--quit-after"), QStringLiteral("0")});
}

} // namespace

TEST(ScreenshotRunTest, ThePictureIsOnDiskWhenTheProgramEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    const AppRun run = runScreenshot(dir, path);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(375, 812));
    // The first run's screen, not an empty window: many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

TEST(ScreenshotRunTest, APictureThatCannotBeWrittenEndsTheProgramWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("no/such/folder/shot.png"));
    const AppRun run = runScreenshot(dir, path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("could not write ") + path)) << run.errors.toStdString();
}

// The command line: help ends the program at once with what it takes, an unknown or malformed
// option ends it with the reason and no window.
TEST(ScreenshotRunTest, HelpAndBadOptionsEndTheProgramAtOnce)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        QString said; // on standard error for a failure, on standard output for help
    };
    const QList<Case> cases = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("--quit-after <SECONDS>")},
        {{QStringLiteral("--no-such-option")}, 2, QStringLiteral("Unknown option 'no-such-option'")},
        {{QStringLiteral("--quit-after"), QStringLiteral("soon")}, 2, QStringLiteral("--quit-after needs a number of seconds")},
        {{QStringLiteral("--tap"), QStringLiteral("12")}, 2, QStringLiteral("--tap")},
        {{QStringLiteral("--hold"), QStringLiteral("12,30,0")}, 2, QStringLiteral("--hold needs a point")},
        {{QStringLiteral("--hold"), QStringLiteral("12,30,2,9")}, 2, QStringLiteral("--hold needs a point")},
        {{QStringLiteral("--drag"), QStringLiteral("12,30,40")}, 2, QStringLiteral("--drag needs two points")},
        {{QStringLiteral("--key"), QStringLiteral("NoSuchKey")}, 2, QStringLiteral("--key needs a key's name")},
        {{QStringLiteral("--pick-file"), QStringLiteral("/no/such/file.pdf")}, 2, QStringLiteral("--pick-file: no such file: /no/such/file.pdf")},
        {{QStringLiteral("--tap-text"), QStringLiteral(" ")}, 2, QStringLiteral("--tap-text needs the text of a control")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::ChildProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ASSERT_TRUE(app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Lumora"), c.arguments, env,
                              testsupport::ChildProcess::Output::MergeStderr))
            << app.errorString().toStdString();
        ASSERT_TRUE(app.waitForFinished(60000));
        ASSERT_FALSE(app.crashed());
        const QString output = QString::fromLocal8Bit(app.readAllOutput());
        EXPECT_EQ(app.exitCode(), c.exitCode) << output.toStdString();
        EXPECT_TRUE(output.contains(c.said)) << output.toStdString();
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("home"))).exists()) << "nothing was started";
    }
}

TEST(ScreenshotRunTest, ALaunchThatHasDrawnClearsWhatAKilledDownloadLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A partial download without its resume record, as a killed run leaves one.
    const QString incomplete = dir.filePath(QStringLiteral("home/Library/Private/Incomplete"));
    ASSERT_TRUE(QDir().mkpath(incomplete));
    QFile leftover(incomplete + QStringLiteral("/0123456789abcdef"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("partial");
    leftover.close();
    const AppRun run = runApp(dir, {QStringLiteral("--quit-after"), QStringLiteral("1.5")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(leftover.exists());
}

// The README's first run, as written, on a fresh home in each of the three languages: the
// notification question allowed, the guide's pages, "Get started", and the consent's agreement,
// both answers tapped by their text, which sits elsewhere in each language. Both are then stored
// as given. `--quit-after 0` ends the run only once its steps are done, however long the machine
// takes over them.
TEST(ScreenshotRunTest, TheFirstRunWalkAgreesInEachLanguage)
{
    for (const char *languages : {"zh-Hans", "en", "th"}) {
        SCOPED_TRACE(languages);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString shot = dir.filePath(QStringLiteral("home.png"));
        const AppRun run = runApp(dir,
                                  {QStringLiteral("--tap-text"), QStringLiteral("允许"), QStringLiteral("--tap"),
                                   QStringLiteral("250,768"), QStringLiteral("--tap"),
                                   QStringLiteral("250,768"), QStringLiteral("--tap"), QStringLiteral("187,726"),
                                   QStringLiteral("--tap-text"), QStringLiteral("同意"), QStringLiteral("--screenshot"), shot,
                                   QStringLiteral("--quit-after"), QStringLiteral("0")},
                                  QString::fromLatin1(languages));
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(QStringLiteral("--tap-text"))) << run.errors.toStdString();
        QFile defaults(dir.filePath(QStringLiteral("home/Library/Preferences/com.lumora.app.ini")));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
        const QString stored = QString::fromUtf8(defaults.readAll());
        EXPECT_TRUE(stored.contains(QStringLiteral("KVUserDefaultsOfPrivacyGuideAgree=true"))) << stored.toStdString();
        EXPECT_TRUE(stored.contains(QStringLiteral("LumoraNotificationsAuthorized=true"))) << stored.toStdString();
        EXPECT_FALSE(QImage(shot).isNull());
    }
}
