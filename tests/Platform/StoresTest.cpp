/*
 * Checks what the platform keeps outside the views: sandbox folders, stored defaults, secrets,
 * problem reports and device values. The stores are shared objects that outlive a single test, so
 * a restart is played by reload(), after which a value has to come from the file. Files are
 * written and read for real under the test home, and their permissions are part of the contract.
 * The problem sink and the device values are shared too, so a test that changes them puts them
 * back before it ends.
 */
#include "TestSupport.h"

#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/Diagnostics.h>
#include <platform/Keychain.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace platform;

namespace {
// The owner's execute bit must match the kind of entry: a folder needs it to be entered, a data
// file must not have it. Mode 0700 passes for a folder and 0600 for a file, while 0644 fails on
// the group's read bit.
bool ownerOnly(const QString &path, bool isDir)
{
    const auto p = QFileInfo(path).permissions();
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    return !(p & others) && (p & QFile::ReadOwner) && (isDir == bool(p & QFile::ExeOwner));
}
} // namespace

TEST(Paths, LayOutTheSandboxUnderTheHomeOwnerOnly)
{
    const QString home = Paths::home();
    EXPECT_TRUE(home.startsWith(testsupport::testHome()));
    EXPECT_EQ(Paths::documents(), home + "/Documents");
    EXPECT_EQ(Paths::caches(), home + "/Library/Caches");
    EXPECT_EQ(Paths::applicationSupport(), home + "/Library/Application Support");
    EXPECT_EQ(Paths::tmp(), home + "/tmp");
    for (const QString &dir : {home, Paths::library(), Paths::caches(), Paths::privateFolder()}) {
        EXPECT_TRUE(QFileInfo(dir).isDir()) << qPrintable(dir);
        EXPECT_TRUE(ownerOnly(dir, true)) << qPrintable(dir);
    }
    // A file where a folder should be: no folder, and the answer says so.
    QFile blocker(home + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Paths::ensureFolder(home + "/blocked/inner"));
    // The path exists here, but as a file, so existence alone does not earn a yes.
    EXPECT_FALSE(Paths::ensureFolder(home + "/blocked"));
}

TEST(UserDefaults, ValuesSurviveARestartAndRegisteredDefaultsAreFallbacksOnly)
{
    auto &d = UserDefaults::standard();
    d.registerDefaults({{"flag", true}, {"name", "fallback"}});
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.stringForKey("name"), "fallback");
    // A registered default answers reads but does not count as a stored value.
    EXPECT_FALSE(d.contains("name"));

    d.setValue("name", "stored");
    d.setValue("count", qint64(42));
    d.setValue("ratio", 0.25);
    d.setValue("flag", false);
    // The file must be written before its permissions are looked at and before reload() reads it
    // back.
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(ownerOnly(d.filePath(), false));

    d.reload(); // as after a restart: registered defaults are gone, stored values are read back
    EXPECT_EQ(d.stringForKey("name"), "stored");
    EXPECT_EQ(d.integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.25);
    EXPECT_FALSE(d.boolForKey("flag"));
    d.remove("name");
    // The registered "fallback" went with the reload, so nothing stands behind the removed value
    // and the string is null.
    EXPECT_TRUE(d.stringForKey("name").isNull());
    EXPECT_FALSE(d.value("missing").isValid());
}

TEST(Keychain, SecretsSurviveARestartInAnOwnerOnlyFile)
{
    auto &k = Keychain::shared();
    EXPECT_FALSE(k.secret("svc", "acct").has_value());
    // The length is given because the text holds a zero byte: without it QByteArray would stop
    // there and keep 4 of the 7 bytes.
    ASSERT_TRUE(k.setSecret("svc", "acct", QByteArray("s3cr\0et", 7)));
    // A second account of the same service shows later that remove() takes one item and leaves its
    // neighbour.
    ASSERT_TRUE(k.setSecret("svc", "other", "x"));
    k.reload();
    ASSERT_TRUE(k.secret("svc", "acct").has_value());
    EXPECT_EQ(*k.secret("svc", "acct"), QByteArray("s3cr\0et", 7));
    const QString file = Paths::privateFolder() + "/keychain.json";
    EXPECT_TRUE(ownerOnly(file, false));
    EXPECT_TRUE(k.remove("svc", "acct"));
    // Reading the file again proves that the removal reached the disk and not just memory.
    k.reload();
    EXPECT_FALSE(k.secret("svc", "acct").has_value());
    EXPECT_EQ(*k.secret("svc", "other"), "x");
}

TEST(Paths, MoveAsideKeepsADamagedFileWithItsJournalsUnderADatedName)
{
    // The clock stands still unless advanced, which fixes the date in the new name and puts both
    // moves into the same second.
    testsupport::ManualClock clock; // 2026-12-14 10:00:00
    const QString dir = Paths::documents();
    // ASSERT_TRUE returns without a value, so the lambda must return void; a failure leaves the
    // lambda, not the test. The file is closed when f goes out of scope.
    auto write = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(dir + "/DB", "damaged");
    write(dir + "/DB-wal", "its journal");
    // No "-shm" file was written: a missing companion does not stop the move. The suffix goes
    // behind the new name, so "DB-wal" ends up as "DB.damaged-20261214-100000-wal".
    const QString first = Paths::moveAside(dir + "/DB", {"-wal", "-shm"});
    EXPECT_EQ(first, dir + "/DB.damaged-20261214-100000");
    EXPECT_FALSE(QFileInfo::exists(dir + "/DB"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/DB-wal"));
    QFile moved(first), journal(first + "-wal");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly) && journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "damaged");
    EXPECT_EQ(journal.readAll(), "its journal");

    // The same second again: a name of its own, nothing overwritten.
    write(dir + "/DB", "damaged again");
    EXPECT_EQ(Paths::moveAside(dir + "/DB", {"-wal"}), dir + "/DB.damaged-20261214-100000-2");
    EXPECT_TRUE(Paths::moveAside(dir + "/missing").isEmpty());
}

TEST(Keychain, ADamagedFileIsMovedAsideReportedAndTheStoreStartsEmpty)
{
    QStringList reports;
    setProblemSink([&](const QString &text) { reports.append(text); });
    // The sink refers to the local list, so it must be gone before the list is. Declared after it,
    // this guard is destroyed first, also when an ASSERT leaves the test early.
    struct ResetSink {
        ~ResetSink() { setProblemSink({}); }
    } resetSink;
    const QString file = Paths::privateFolder() + "/keychain.json";
    struct Case {
        const char *name;
        QByteArray contents;
        const char *cause;
    };
    // The first two are not valid JSON; the last two parse but have the wrong shape. In the raw
    // literals \n stays two characters, which JSON reads as an escaped newline.
    const Case cases[] = {
        {"garbage", QByteArray("\x01\x02 not json at all"), "illegal value"},
        {"cut in half", QByteArray(R"({"svc\nacct":"c2VjcmV0","svc\nother":"eA)"), "unterminated string"},
        {"not an object", "[1,2,3]", "not a JSON object"},
        {"an item not text", R"({"svc\nacct":5})", "an item that is not text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        // The pattern also matches the files moved aside, so the count of one below belongs to the
        // current case alone.
        for (const QString &name : QDir(Paths::privateFolder()).entryList({"keychain.json*"}))
            QFile::remove(Paths::privateFolder() + "/" + name);
        {
            // The block closes the file, so the contents are on disk before reload().
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        auto &k = Keychain::shared();
        k.reload();
        // Reports are counted after this read, so the test does not depend on whether reload() or
        // the first read opens the file.
        EXPECT_FALSE(k.secret("svc", "acct").has_value());
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(file)) << qPrintable(reports[0]);
        EXPECT_TRUE(reports[0].contains(c.cause)) << qPrintable(reports[0]);
        const QStringList aside = QDir(Paths::privateFolder()).entryList({"keychain.json.damaged-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(reports[0].contains(aside[0]));
        QFile kept(Paths::privateFolder() + "/" + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents) << "never deleted or rewritten";

        // The keychain works on: a new file, read back after a restart, and no report.
        ASSERT_TRUE(k.setSecret("svc", "acct", "fresh"));
        k.reload();
        EXPECT_EQ(k.secret("svc", "acct").value_or(QByteArray()), "fresh");
        EXPECT_EQ(reports.size(), 1);
    }
}

TEST(Diagnostics, ReportsBeforeTheSinkAreHandedToItWhenItComes)
{
    // Setting a sink hands it the reports that are waiting; this one swallows them so that they do
    // not turn up in the list below.
    setProblemSink([](const QString &) {}); // takes what earlier tests left
    setProblemSink({});
    reportProblem("early one");
    reportProblem("early two");
    QStringList got;
    setProblemSink([&](const QString &text) { got.append(text); });
    reportProblem("late");
    // The sink refers to the local list and must not stay behind when the test returns.
    setProblemSink({});
    EXPECT_EQ(got, QStringList({"early one", "early two", "late"}));
}

TEST(Device, ValuesCanBeSetForATestAndResetToTheMachine)
{
    auto &device = Device::current();
    EXPECT_FALSE(device.model().isEmpty());
    EXPECT_FALSE(device.preferredLanguages().isEmpty());
    EXPECT_EQ(device.screen().size, QSizeF(375, 812));
    EXPECT_EQ(device.screen().statusBarHeight, 44);
    EXPECT_EQ(device.screen().homeIndicatorHeight, 34);

    device.setPreferredLanguages({"th-TH", "en-GB"});
    device.setModel("iPhone10,3");
    ScreenMetrics small;
    small.size = QSizeF(320, 568);
    small.statusBarHeight = 20;
    small.homeIndicatorHeight = 0;
    device.setScreen(small);
    EXPECT_EQ(device.preferredLanguages().first(), "th-TH");
    EXPECT_EQ(device.model(), "iPhone10,3");
    EXPECT_EQ(device.screen().size, QSizeF(320, 568));
    device.reset();
    // The machine's own model is not known here, so the test can just say that the one set above
    // is gone.
    EXPECT_NE(device.model(), "iPhone10,3");
}
