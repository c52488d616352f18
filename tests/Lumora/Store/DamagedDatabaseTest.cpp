// A damaged database at open (an empty file included): set aside under a dated name, reported
// with file and cause, and an empty store in its place; a sound file is left as it is.
#include "StoreTestSupport.h"

#include "KVLoggerManager.h"
#include "KVMessageDBHelper.h"

#include "TestSupport.h"

#include <spdlog/sinks/ostream_sink.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

class DamagedDatabaseTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        logger = std::make_unique<KVLoggerManager>(testsupport::testHome() + QStringLiteral("/Logs"),
                                                   std::make_shared<spdlog::sinks::ostream_sink_mt>(console));
        KVDatabaseManager::setUserDatabaseReplacedHandler([this](qint32 uid) { replacedUids.append(uid); });
    }
    void TearDown() override
    {
        KVDatabaseManager::setUserDatabaseReplacedHandler(nullptr);
        StoreTest::TearDown();
        logger.reset();
    }

    // A per-user file of uid holding `count` messages, closed (its journal folded in).
    QByteArray soundFileWithMessages(qint32 uid, int count)
    {
        signIn(uid);
        KVMessageItemList messages;
        for (int i = 1; i <= count; ++i)
            messages.append(received(1, QStringLiteral("g%1").arg(i), i, 10 + i));
        EXPECT_TRUE(KVMessageDBHelper::insertMessages(messages));
        resetStore();
        return readFile(userDBPath(uid));
    }

    int damageReports() const { return QString::fromStdString(console.str()).count(QStringLiteral("is damaged")); }

    std::ostringstream console;
    std::unique_ptr<KVLoggerManager> logger;
    QList<qint32> replacedUids;
};

} // namespace

TEST_F(DamagedDatabaseTest, ADamagedFileIsMovedAsideReportedOnceAndAnEmptyStoreTakesItsPlace)
{
    testsupport::ManualClock clock; // 2026-12-14 10:00:00
    struct Case {
        const char *name;
        // Makes the damaged file of uid from a sound one; returns the bytes it left.
        std::function<QByteArray(const QByteArray &sound)> damage;
        const char *cause; // part of SQLite's account expected in the report
    };
    const Case cases[] = {
        {"not a database at all", [](const QByteArray &) { return QByteArray(8192, 'x'); }, "not a database"},
        {"half of it cut off", [](const QByteArray &sound) { return sound.left(sound.size() / 2); }, ""},
        // An opening leaves at least the first page: an empty file held a database once.
        {"all of it cut off", [](const QByteArray &) { return QByteArray(); }, "empty"},
        {"a page overwritten with noise",
         [](const QByteArray &sound) {
             QByteArray bytes = sound;
             // The second page onward holds the tables' roots: noise there breaks the tree.
             for (qsizetype i = 4096; i < qMin<qsizetype>(bytes.size(), 4096 * 3); ++i)
                 bytes[i] = char((i * 131) & 0xff);
             return bytes;
         },
         ""},
    };
    qint32 uid = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++uid;
        replacedUids.clear();
        console.str({});
        const QByteArray sound = soundFileWithMessages(uid, 2000);
        ASSERT_GT(sound.size(), 4096 * 8);
        const QByteArray damaged = c.damage(sound);
        writeFile(userDBPath(uid), damaged);

        signIn(uid);
        ASSERT_NE(KVDatabaseManager::userDatabaseForTransactionUse(), nullptr);

        // Set aside whole, under the date, with nothing of it deleted.
        const QString aside = userDBPath(uid) + QStringLiteral(".damaged-20261214-100000");
        EXPECT_TRUE(QFileInfo(aside).isFile());
        EXPECT_EQ(readFile(aside), damaged);
        // Reported once, naming the file and where it went.
        const QString log = QString::fromStdString(console.str());
        EXPECT_EQ(damageReports(), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(userDBPath(uid))) << log.toStdString();
        EXPECT_TRUE(log.contains(aside)) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.cause))) << log.toStdString();
        EXPECT_EQ(replacedUids, QList<qint32>{uid});

        // The app runs on an empty store that takes new rows.
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g1")), nullptr);
        EXPECT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("new"), 1, 10)));
        EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("new")), nullptr);

        // The next opening finds a sound file: nothing more is moved or reported.
        resetStore();
        signIn(uid);
        EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("new")), nullptr);
        EXPECT_EQ(damageReports(), 1);
        EXPECT_EQ(replacedUids.size(), 1);
        EXPECT_EQ(QDir(QFileInfo(userDBPath(uid)).absolutePath())
                      .entryList({QStringLiteral("UserDB.damaged-*")}, QDir::Files)
                      .size(),
                  1);
        resetStore();
    }
}

TEST_F(DamagedDatabaseTest, ASoundOrNewFileIsOpenedAsItStands)
{
    const QByteArray sound = soundFileWithMessages(51, 500);
    signIn(51);
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g500")), nullptr);
    resetStore();

    // No file yet: a new database, and one that a later opening finds sound.
    signIn(52);
    EXPECT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("e"), 1, 10)));
    resetStore();
    signIn(52);
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("e")), nullptr);

    EXPECT_EQ(damageReports(), 0) << console.str();
    EXPECT_TRUE(replacedUids.isEmpty());
    for (const qint32 uid : {51, 52}) {
        EXPECT_TRUE(QDir(QFileInfo(userDBPath(uid)).absolutePath())
                        .entryList({QStringLiteral("UserDB.damaged-*")}, QDir::Files)
                        .isEmpty())
            << uid;
    }
}

TEST_F(DamagedDatabaseTest, ThreadsOpeningADamagedFileAtOnceShareOneConnectionAndOneReplacement)
{
    testsupport::ManualClock clock;
    const qint32 uid = 60;
    soundFileWithMessages(uid, 10);
    writeFile(userDBPath(uid), QByteArray(8192, 'x'));
    signIn(uid);

    constexpr int kThreads = 6;
    std::vector<std::shared_ptr<KVDBConnection>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            seen[i] = KVDatabaseManager::userDatabaseForTransactionUse();
        });
    }
    for (std::thread &t : threads)
        t.join();

    ASSERT_NE(seen[0], nullptr);
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
    }
    EXPECT_EQ(damageReports(), 1);
    EXPECT_EQ(replacedUids, QList<qint32>{uid});
    EXPECT_EQ(QDir(QFileInfo(userDBPath(uid)).absolutePath())
                  .entryList({QStringLiteral("UserDB.damaged-*")}, QDir::Files)
                  .size(),
              1);
    // The one kept is the one in use: a row written through it is read back.
    EXPECT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("after"), 1, 10)));
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("after")), nullptr);
    resetStore();
}
