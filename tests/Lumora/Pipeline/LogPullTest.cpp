/*
 * Log pulls are run from the server's request to the reported upload, and the rules behind them
 * are checked on their own. The fixture fills a temporary folder with three log files and points
 * the shared KVLogManager at it; LogPullService asks for a range of time and collects the reports
 * that come back. The manager keeps its queue both in memory and in an archive file, so both are
 * cleared around the tests that use them. The plain tests at the end call the file choice, the
 * queue edits and the retry delays directly, without a server.
 */
#include "PipelineFixture.h"

#include "KVDateHelper.h"
#include "KVLogFileManager.h"
#include "KVLogManager.h"

#include "LogPullService.h"

#include <QFile>
#include <QTemporaryDir>

using testsupport::waitUntil;

namespace {

class LogPullTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(logDir.isValid());
        // The folder must be valid before the file manager is built on its path, hence the ASSERT
        // above it.
        files = std::make_shared<KVLogFileManager>(logDir.path());
        for (qint64 t : {1000, 2000, 3000})
            write(KVLogFileManager::newLogFileName(t), QByteArray("lines of ") + QByteArray::number(t));
        write(QStringLiteral("notes.txt"), "not a log file");
        // The manager is shared by the whole process, so its state is reset before it gets this
        // test's folder.
        manager().reset();
        manager().setLogFileManager(files);
        QFile::remove(manager().logListArchiverPath());
    }
    void TearDown() override
    {
        // The shared manager outlives the fixture, so it has to let go of the file manager before
        // the temporary folder is removed with logDir.
        manager().reset();
        manager().setLogFileManager(nullptr);
        PipelineTest::TearDown();
    }
    // The function returns void because ASSERT_TRUE leaves it with a plain return.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(logDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static KVLogManager &manager() { return KVLogManager::sharedLogManager(); }

    QTemporaryDir logDir;
    std::shared_ptr<KVLogFileManager> files;
    // This member is built with the fixture, before SetUp runs, so the base must already hold its
    // server at construction.
    lumora::LogPullService pulls{server.server()};
};

// A pull pushed with code 7: the files of the range are uploaded and reported one by one,
// oldest first, and the pull leaves the queue.
TEST_F(LogPullTest, APushedPullUploadsAndReportsTheFilesOfItsRange)
{
    ASSERT_TRUE(connect());
    // The range 1500 to 2500 takes two files: 1000.log, because the next file begins only at 2000,
    // and 2000.log, which begins inside the range. 3000.log begins after its end.
    pulls.requestLogPull(uid, QStringLiteral("p1"), 1500, 2500);
    ASSERT_TRUE(waitUntil([&] { return pulls.reports().size() == 2; }, 5000));
    const auto reports = pulls.reports();
    EXPECT_EQ(reports[0].pullId, QStringLiteral("p1"));
    // A report names the file by the date made from its timestamp, not by its name on disk.
    EXPECT_EQ(reports[0].fileName, KVDateHelper::dateWithTimestamp(1000, 0));
    EXPECT_EQ(reports[1].fileName, KVDateHelper::dateWithTimestamp(2000, 0));
    EXPECT_EQ(reports[0].uid, uid);
    // The uploads hold the files' bytes.
    QStringList uploaded;
    for (const auto &r : reports) {
        const QString name = QUrl(r.fileUrl).fileName();
        ASSERT_FALSE(name.isEmpty()) << qPrintable(r.fileUrl);
        QFile f(QDir(server->config().filesFolder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
        uploaded.append(QString::fromUtf8(f.readAll()));
    }
    EXPECT_EQ(uploaded, (QStringList{QStringLiteral("lines of 1000"), QStringLiteral("lines of 2000")}));
    // The reports can reach the server before the app has taken the pull off its queue, so this is
    // waited for and not checked at once.
    ASSERT_TRUE(waitUntil([&] { return manager().currentLogItem() == nullptr; }));
    EXPECT_TRUE(manager().logItems().isEmpty());
}

// A failed upload is tried again after the delay (on the platform clock), then reported.
TEST_F(LogPullTest, AFailedUploadIsRetriedAfterTheDelay)
{
    ASSERT_TRUE(connect());
    // The clock stands still until it is advanced, so the retry cannot run before the checks that
    // come ahead of it.
    testsupport::ManualClock clock;
    server->setUploadFailure(5u);
    pulls.requestLogPull(uid, QStringLiteral("p3"), 2500, 2900); // the file of 2000 only
    ASSERT_TRUE(waitUntil([&] { return manager().currentLogItem() != nullptr; }));
    // The retry must be scheduled before the clock moves, or its delay would be counted from the
    // later time.
    ASSERT_TRUE(waitUntil([&] { return manager().hasScheduledRetry(); }, 5000));
    EXPECT_TRUE(pulls.reports().isEmpty());
    // Uploads work again before the clock moves, so the retry is the attempt that succeeds.
    server->setUploadFailure(std::nullopt);
    // 2.0 is also the first delay that getSyncRandomTime gives after a reset, as the queue test
    // below shows.
    clock.advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return pulls.reports().size() == 1; }, 5000));
    EXPECT_EQ(pulls.reports().first().fileName, KVDateHelper::dateWithTimestamp(2000, 0));
    ASSERT_TRUE(waitUntil([&] { return manager().currentLogItem() == nullptr; }));
    EXPECT_TRUE(manager().logItems().isEmpty());
}

// A queue file whose file names were changed outside the app: such a name never becomes a
// path, nothing is uploaded and the pull leaves the queue.
TEST_F(LogPullTest, NamesFromTheQueueFileNeverLeaveTheLogFolder)
{
    ASSERT_TRUE(connect());
    auto item = std::make_shared<KVLogItem>();
    item->pullId = QStringLiteral("p2");
    item->startTime = QStringLiteral("0");
    item->endTime = QStringLiteral("9999");
    for (const QString &name : {QStringLiteral("../1000.log"), QStringLiteral("/etc/passwd"), QStringLiteral("notes.txt")})
        item->logFileList.append(KVLogFileItem::factoryFileItem(QStringLiteral("x"), name));
    // The item goes straight into the manager's queue, so its names do not pass through
    // chooseLogFiles.
    manager().addLogItem(item);
    manager().startReadLog();
    // There is no wait here: with no usable file the item is gone by the time startReadLog
    // returns.
    EXPECT_EQ(manager().currentLogItem(), nullptr);
    EXPECT_TRUE(manager().logItems().isEmpty());
    testsupport::drainEvents();
    EXPECT_TRUE(pulls.reports().isEmpty());
    for (const QString &name : {QStringLiteral("../1000.log"), QStringLiteral("/etc/passwd"), QStringLiteral("notes.txt"), QString()}) {
        EXPECT_TRUE(KVLogFileItem::factoryFileItem({}, name)->filePathIn(logDir.path()).isEmpty()) << qPrintable(name);
    }
    // The counterpart to the refused names: a plain log name does give a path inside the folder.
    EXPECT_EQ(KVLogFileItem::factoryFileItem({}, QStringLiteral("1000.log"))->filePathIn(logDir.path()),
              logDir.filePath(QStringLiteral("1000.log")));
}

TEST(LogPullChoiceTest, FilesCoveringTheRange)
{
    // The names come in newest first, while the chosen ones are expected oldest first.
    const QStringList three{QStringLiteral("3000.log"), QStringLiteral("2000.log"), QStringLiteral("1000.log")};
    struct Case {
        QStringList names;
        qint64 start, end;
        QStringList chosen;
    } cases[] = {
        {three, 1500, 2500, {QStringLiteral("1000.log"), QStringLiteral("2000.log")}},
        {three, 2000, 2500, {}},                                   // the start's own file is not chosen
        {three, 1000, 3500, {QStringLiteral("2000.log"), QStringLiteral("3000.log")}},
        {three, 100, 900, {}},                                     // ends before the oldest file
        {three, 3500, 4000, {}},                                   // the newest file only when alone
        {{QStringLiteral("1000.log")}, 3500, 4000, {QStringLiteral("1000.log")}},
        {{QStringLiteral("2000.log"), QStringLiteral("x.txt"), QStringLiteral("1000.log")}, 1500, 2500,
         {QStringLiteral("1000.log"), QStringLiteral("2000.log")}},
    };
    // In the last case x.txt stands between two log names: it is left out and does not disturb the
    // choice of its neighbours.
    for (const auto &c : cases) {
        EXPECT_EQ(KVLogManager::chooseLogFiles(c.names, c.start, c.end), c.chosen) << c.start << "-" << c.end;
    }
}

TEST(LogPullQueueTest, QueueEditsAndRetryDelays)
{
    auto &m = KVLogManager::sharedLogManager();
    m.reset();
    QFile::remove(m.logListArchiverPath());
    auto pull = [](const QString &id) {
        auto item = std::make_shared<KVLogItem>();
        item->pullId = id;
        return item;
    };
    m.addLogItem(pull(QStringLiteral("a")));
    m.addLogItem(pull(QString()));
    m.addLogItem(pull(QStringLiteral("a")));
    m.addLogItem(pull(QStringLiteral("b")));
    // Removal goes by pullId, not by object: the item passed here is a new one that was never
    // queued.
    m.removeLogItem(pull(QStringLiteral("a"))); // both "a" go, the one without id stays
    QStringList ids;
    for (const auto &i : m.logItems())
        ids.append(i->pullId);
    EXPECT_EQ(ids, (QStringList{QString(), QStringLiteral("b")}));
    // The first item is dropped and the new one goes to the end: from (no id, b) the queue becomes
    // (b, c).
    m.replaceFirstLogItem(pull(QStringLiteral("c")));
    ids.clear();
    for (const auto &i : m.logItems())
        ids.append(i->pullId);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // The edits above have written the queue file by now, and neither the group nor others may
    // read it.
    EXPECT_EQ(QFile(m.logListArchiverPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // 2, 2, 8 x7, then 3 to 22 s.
    const double expected[] = {2, 2, 8, 8, 8, 8, 8, 8, 8};
    // Each call moves the series on by one, so these nine calls use up its fixed part before the
    // loop below.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.getSyncRandomTime(), expected[i]) << i;
    }
    // From the tenth call on the delays vary, so only their bounds can be checked.
    for (int i = 0; i < 100; ++i) {
        const double d = m.getSyncRandomTime();
        EXPECT_GE(d, 3);
        EXPECT_LE(d, 22);
    }
    m.reset();
    QFile::remove(m.logListArchiverPath());
}

} // namespace
