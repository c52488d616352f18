// The app loads the font configuration on a thread of its own while its application object is
// made, and that thread reads the bundle's font files ahead of their registration: a program
// doing so must get the very fonts, registered brand fonts and pixels of one whose application
// object loads it (tests/programs/FontLoadingProcess.cpp reports them).
#include "ChildProcess.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct LoadingRun {
    bool finished = false;
    bool crashed = true;
    int exitCode = -1;
    QString output;
};

LoadingRun runFontLoadingProcess(bool early, const QProcessEnvironment &environment)
{
    LoadingRun run;
    testsupport::ChildProcess process;
    if (!process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/PlatformFontLoadingProcess"),
                       early ? QStringList{QStringLiteral("--early")} : QStringList{}, environment)) {
        ADD_FAILURE() << process.errorString().toStdString();
        return run;
    }
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
        return run;
    run.crashed = process.crashed();
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllOutput());
    return run;
}

} // namespace

TEST(FontLoading, EarlyLoadGivesTheSameFontsAndPixels)
{
    QTemporaryDir emptyBundle;
    ASSERT_TRUE(emptyBundle.isValid());
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/Lumora.app");
    struct Case {
        const char *name;
        QString bundle; // LUMORA_BUNDLE; empty: unset (the bundle beside the program)
        QString brand;  // the brand font line's start
        qsizetype registered; // brand fonts registered
    };
    const Case cases[] = {
        {"the bundle beside the program", {}, QStringLiteral("brand Corvan "), 3},
        {"the bundle named by the environment", besideProgram, QStringLiteral("brand Corvan "), 3},
        {"a bundle without fonts", emptyBundle.path(), QStringLiteral("brand -"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("FONTCONFIG_FILE"));
        environment.remove(QStringLiteral("FONTCONFIG_PATH"));
        if (c.bundle.isEmpty())
            environment.remove(QStringLiteral("LUMORA_BUNDLE"));
        else
            environment.insert(QStringLiteral("LUMORA_BUNDLE"), c.bundle);
        const LoadingRun byApplication = runFontLoadingProcess(false, environment);
        const LoadingRun early = runFontLoadingProcess(true, environment);
        for (const LoadingRun *run : {&byApplication, &early}) {
            ASSERT_TRUE(run->finished);
            ASSERT_FALSE(run->crashed);
            EXPECT_EQ(run->exitCode, 0);
        }
        const QStringList lines = early.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), QStringLiteral("installed 1"));
        EXPECT_GT(lines.filter(QRegularExpression(QStringLiteral("^font "))).size(), 20);
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^system "))).size(), 1);
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^brand "))).value(0).left(c.brand.size()), c.brand);
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^registered "))).size(), c.registered);
        EXPECT_EQ(early.output.toStdString(), byApplication.output.toStdString());
    }
}
