/*
 * Drives the KVLog functions through real KVLoggerManager objects and compares the log files and
 * console text that come out. The functions take no manager, so a line goes to the newest one
 * alive, and to the one before it when that goes. Ordinary lines are queued: tests flush before
 * they read, or let the manager's destruction write them out, while an error call returns once its
 * line is written. File names and rolling follow the clock, which the tests of file age move by
 * hand.
 */
#include "KVLog.h"
#include "KVLoggerManager.h"

#include "TestSupport.h"

#include <platform/Clock.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

using testsupport::ManualClock;
using testsupport::waitUntil;

namespace {

// In seconds, like the file names and ManualClock::advance; the clock's constructor takes
// milliseconds.
constexpr qint64 kDay = 86400;

// gtest builds a new fixture for each test, so the console stream starts empty. Managers are
// locals of the test bodies and go before the fixture, which matters because their sinks write
// into its stream by reference.
class KVLoggerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
        dir = testsupport::testHome() + QStringLiteral("/Logs");
    }

    std::unique_ptr<KVLoggerManager> makeManager()
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(console);
        return std::make_unique<KVLoggerManager>(dir, sink);
    }

    static QString readAll(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // Sorted by name, which for log names of equal length is also the order of creation, so the
    // latest line stands at the end.
    QString allFiles() const
    {
        QString text;
        for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
            text += readAll(info.absoluteFilePath());
        return text;
    }

    QString consoleText() const { return QString::fromStdString(console.str()); }

    static qint64 shanghaiSeconds(int y, int mo, int d, int h, int mi, int s)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
    }

    QString dir;
    std::ostringstream console;
};

} // namespace

TEST_F(KVLoggerManagerTest, LevelsReachTheirSinksInTheLineFormat)
{
    const qint64 start = shanghaiSeconds(2020, 3, 3, 9, 5, 1);
    ManualClock clock(start * 1000);
    auto manager = makeManager();
    KVLogError(QStringLiteral("e"));
    KVLogWarn(QStringLiteral("w"));
    KVLogInfo(QStringLiteral("i 中文"));
    KVLogDebug(QStringLiteral("d"));
    KVLogVerbose(QStringLiteral("v"));
    manager->flush();

    const QString expected = QStringLiteral("🔥 2020/03/03 09:05:01 | e \n"
                                            "⚠️ 2020/03/03 09:05:01 | w \n"
                                            "ℹ️ 2020/03/03 09:05:01 | i 中文 \n"
                                            "📣 2020/03/03 09:05:01 | d \n");
    EXPECT_EQ(consoleText(), expected + QStringLiteral("🐞 2020/03/03 09:05:01 | v \n"));
    // Verbose lines stay out of the file; the file is named after its creation second.
    const QString path = dir + QStringLiteral("/%1.log").arg(start);
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(manager->fileLogger()->currentLogFilePath(), path);
    // Qt gives each class of user one hex digit, and 0x0077 covers the digits of the group and of
    // others: a bit left there means that somebody besides the owner has access.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "log files are the owner's alone";
}

TEST_F(KVLoggerManagerTest, ErrorLinesAreOnDiskWhenTheCallReturns)
{
    auto manager = makeManager();
    // Builds up a backlog, so that the error can't be on disk merely because the queue was empty.
    for (int i = 0; i < 3000; ++i)
        KVLogInfo(QStringLiteral("queued %1").arg(i));
    KVLogError(QStringLiteral("the error"));
    // No flush: the error and every line before it must already be in the file.
    const QString text = allFiles();
    EXPECT_TRUE(text.contains(QStringLiteral("| queued 0 \n")));
    EXPECT_TRUE(text.contains(QStringLiteral("| queued 2999 \n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("| the error \n"))) << qPrintable(text.right(80));
    EXPECT_TRUE(consoleText().endsWith(QStringLiteral("| the error \n")));
}

TEST_F(KVLoggerManagerTest, ErrorLinesFromManyThreadsEachWaitForTheirOwn)
{
    auto manager = makeManager();
    std::vector<std::thread> threads;
    std::atomic<int> missing{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const QString text = QStringLiteral("t%1-%2").arg(t).arg(i);
                KVLogInfo(text + QStringLiteral("-info"));
                KVLogError(text);
                // Reads right after the call, with no flush. The bar before the text and the space
                // and newline after it make the match exact: t1-2 is not found in the line of
                // t1-20, nor in that of t1-2-info.
                if (!readAll(manager->fileLogger()->currentLogFilePath()).contains(QStringLiteral("| %1 \n").arg(text)))
                    ++missing;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);
}

TEST_F(KVLoggerManagerTest, RollsDailyAndKeepsSevenFiles)
{
    const qint64 start = shanghaiSeconds(2026, 12, 1, 8, 0, 0);
    ManualClock clock(start * 1000);
    auto manager = makeManager();
    auto files = manager->fileLogger()->logFileManager();

    KVLogInfo(QStringLiteral("day 0"));
    // The file is now 86399 seconds old and still takes lines; at 86400 the next line opens a new
    // one. Age counts from the creation second, here 08:00, not from midnight.
    clock.advance(kDay - 1);
    KVLogInfo(QStringLiteral("day 0, last second"));
    manager->flush();
    EXPECT_EQ(files->sortedLogFileNames(), QStringList{QStringLiteral("%1.log").arg(start)});

    QStringList expected{QStringLiteral("%1.log").arg(start)};
    for (int day = 1; day <= 7; ++day) {
        // The clock already stands one second short of day 1, so the first step is 1 and the later
        // ones a whole day.
        clock.advance(day == 1 ? 1 : kDay);
        KVLogInfo(QStringLiteral("day %1").arg(day));
        manager->flush();
        expected.prepend(QStringLiteral("%1.log").arg(start + day * kDay));
    }
    // The eighth file made the first one go.
    expected.removeLast();
    EXPECT_EQ(files->sortedLogFileNames(), expected);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/%1.log").arg(start)));
    EXPECT_TRUE(readAll(dir + "/" + expected.first()).contains(QStringLiteral("| day 7 \n")));
    EXPECT_TRUE(readAll(dir + "/" + expected.last()).contains(QStringLiteral("| day 1 \n")));
    EXPECT_EQ(files->logsDirectory(), dir);
    EXPECT_EQ(files->sortedLogFilePaths().first(), dir + "/" + expected.first());
}

TEST_F(KVLoggerManagerTest, AForeignFileCountsAmongTheSeven)
{
    const qint64 start = shanghaiSeconds(2026, 12, 1, 8, 0, 0);
    ManualClock clock(start * 1000);
    QDir().mkpath(dir);
    auto writeForeign = [&](const QString &name, qint64 seconds) {
        QFile file(dir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("foreign\n");
        // The bytes must be out before the time is set: a write left for closing would change the
        // modification time again.
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
    };
    writeForeign(QStringLiteral("crash-report.txt"), start - 10 * kDay); // older than any log
    writeForeign(QStringLiteral("notes"), start + 100 * kDay);          // newer than any log

    auto manager = makeManager();
    auto files = manager->fileLogger()->logFileManager();
    // Five logs and the two foreign files make seven, so nothing is deleted yet.
    for (int day = 0; day < 5; ++day) {
        if (day)
            clock.advance(kDay);
        KVLogInfo(QStringLiteral("day %1").arg(day));
        manager->flush();
    }
    // Seven files: two foreign ones and five logs, newest first by their times.
    QStringList names = files->sortedLogFileNames();
    ASSERT_EQ(names.size(), 7);
    EXPECT_EQ(names.first(), QStringLiteral("notes"));
    EXPECT_EQ(names.last(), QStringLiteral("crash-report.txt"));

    // The next file makes eight: the oldest, the foreign one, goes.
    clock.advance(kDay);
    KVLogInfo(QStringLiteral("day 5"));
    manager->flush();
    names = files->sortedLogFileNames();
    EXPECT_EQ(names.size(), 7);
    EXPECT_FALSE(names.contains(QStringLiteral("crash-report.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("notes")));

    // And the one after that drops the oldest log, counting the newer foreign file.
    clock.advance(kDay);
    // The folder holds notes and the logs of days 0 to 5. Day 6 makes eight, and since notes is
    // dated later than these logs, day 0 is the oldest and goes.
    KVLogInfo(QStringLiteral("day 6"));
    manager->flush();
    names = files->sortedLogFileNames();
    EXPECT_EQ(names.size(), 7);
    EXPECT_FALSE(names.contains(QStringLiteral("%1.log").arg(start)));
    EXPECT_TRUE(names.contains(QStringLiteral("notes")));
}

TEST_F(KVLoggerManagerTest, ARestartContinuesTheFileOfTheDay)
{
    const qint64 start = shanghaiSeconds(2026, 12, 2, 8, 0, 0);
    ManualClock clock(start * 1000);
    {
        auto manager = makeManager();
        KVLogInfo(QStringLiteral("first run"));
        manager->flush();
    }
    clock.advance(3600);
    {
        // A new manager over the same folder finds a file 3600 seconds old and goes on with it.
        auto manager = makeManager();
        KVLogInfo(QStringLiteral("second run"));
        manager->flush();
        EXPECT_EQ(manager->fileLogger()->logFileManager()->sortedLogFileNames(),
                  QStringList{QStringLiteral("%1.log").arg(start)});
        EXPECT_TRUE(readAll(dir + QStringLiteral("/%1.log").arg(start)).contains(QStringLiteral("second run")));
    }
    clock.advance(kDay);
    {
        // By now 90000 seconds have passed since the file was made, more than a day, so this run
        // starts its own file next to it.
        auto manager = makeManager();
        KVLogInfo(QStringLiteral("next day"));
        manager->flush();
        EXPECT_EQ(manager->fileLogger()->logFileManager()->sortedLogFileNames().size(), 2);
        EXPECT_EQ(manager->fileLogger()->currentLogFilePath(), dir + QStringLiteral("/%1.log").arg(start + 3600 + kDay));
    }
}

TEST_F(KVLoggerManagerTest, LinesAfterTheManagerIsGoneDoNotReachIt)
{
    {
        auto manager = makeManager();
        // No flush follows: going out of scope must write the queued line.
        KVLogInfo(QStringLiteral("kept"));
    }
    KVLogInfo(QStringLiteral("to the console only"));
    EXPECT_TRUE(allFiles().contains(QStringLiteral("| kept \n")));
    EXPECT_FALSE(allFiles().contains(QStringLiteral("console only")));
    EXPECT_FALSE(consoleText().contains(QStringLiteral("console only")));
}

TEST_F(KVLoggerManagerTest, WhenTheNewestGoesTheOneBeforeTakesTheLinesAgain)
{
    auto outer = makeManager();
    // Declared outside the block, as the sink writes into it while the inner manager lives and it
    // is read afterwards.
    std::ostringstream innerConsole;
    {
        KVLoggerManager inner(dir + QStringLiteral("/inner"), std::make_shared<spdlog::sinks::ostream_sink_mt>(innerConsole));
        KVLogInfo(QStringLiteral("to the newest"));
        inner.flush();
    }
    KVLogInfo(QStringLiteral("back to the first"));
    outer->flush();
    EXPECT_NE(innerConsole.str().find("to the newest"), std::string::npos);
    EXPECT_EQ(innerConsole.str().find("back to the first"), std::string::npos);
    EXPECT_TRUE(consoleText().contains(QStringLiteral("back to the first")));
    EXPECT_FALSE(consoleText().contains(QStringLiteral("to the newest")));
}

namespace {
// A console that holds the writing thread at the line "late" until it is let go.
class HeldConsole final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit HeldConsole(std::shared_future<void> release) : m_release(std::move(release)) {}
    // Both flags are set by the writing thread and read from others, hence atomic; lateWritten
    // stays false until the release.
    std::atomic<bool> reached{false};
    std::atomic<bool> lateWritten{false};

protected:
    // base_sink calls this with its mutex held, so waiting here also holds back other lines sent
    // to this sink. The comparison is with the bare message, before formatting.
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        if (std::string_view(msg.payload.data(), msg.payload.size()) != "late")
            return;
        reached = true;
        m_release.wait();
        lateWritten = true;
    }
    void flush_() override {}

private:
    std::shared_future<void> m_release;
};
} // namespace

// A manager whose console is its owner's (a stream on a test's stack) goes while another thread
// is in the middle of a line through it: it waits for that line, and afterwards nothing holds
// the console.
TEST_F(KVLoggerManagerTest, AManagerGoingWaitsForTheLineUnderWayAndKeepsNothingOfItsConsole)
{
    auto outer = makeManager();
    std::promise<void> release;
    // This local hides the fixture's stream of the same name; consoleText still reads the stream,
    // which is the outer manager's console.
    auto console = std::make_shared<HeldConsole>(release.get_future().share());
    auto inner = std::make_unique<KVLoggerManager>(dir + QStringLiteral("/inner"), console);
    std::thread writer([] { KVLogError(QStringLiteral("late")); }); // returns once written
    // Makes sure the line is inside the sink before the manager is told to go; otherwise the order
    // would be left to chance.
    ASSERT_TRUE(waitUntil([&] { return console->reached.load(); }));

    std::atomic<bool> writtenWhenGone{false};
    // Destroying the manager blocks until the line is released, so it needs a thread of its own.
    // The flag is read as soon as reset returns: false would mean that it did not wait.
    std::thread ender([&] {
        inner.reset();
        writtenWhenGone = console->lateWritten.load();
    });
    // The inner manager takes no more lines: one logged now reaches the outer one.
    const bool handedBack = waitUntil([&] {
        // Nothing signals the moment the inner manager steps aside, so the probe is repeated. One
        // that still lands there is ignored by HeldConsole, and the next one tries again.
        KVLogInfo(QStringLiteral("probe"));
        outer->flush();
        return consoleText().contains(QStringLiteral("probe"));
    });
    // Released after the probes, so a probe seen on the outer console proves that lines were
    // handed back while the inner manager was still waiting.
    release.set_value();
    ender.join();
    writer.join();
    EXPECT_TRUE(handedBack);
    EXPECT_TRUE(writtenWhenGone.load()) << "the manager went before the line under way was written";
    // The one owner left is the local pointer above.
    EXPECT_EQ(console.use_count(), 1) << "something of the manager still holds its console";
}
