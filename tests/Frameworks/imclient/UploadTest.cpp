/*
 * Uploads files through FileClient to an in-process server and compares what the caller is told
 * (progress, a finish code, an address) with what lies in the server's folders. The fixture signs
 * the client in as uid 77 through ConfigApi, and each test passes an UploadRecorder's two
 * callbacks to uploadFile and polls the recorder. To show that nothing more arrives, a test sends
 * one further upload that must fail and looks again once that has finished, because answers come
 * back in order.
 */
#include "Recorder.h"

#include <ConfigApi.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using testsupport::waitUntil;

namespace {

// The mutex lets the callbacks write from another thread while the test polls. Both callbacks hold
// a pointer to the recorder, so it must outlive the last call of its upload.
struct UploadRecorder {
    std::mutex mutex;
    QList<std::pair<quint64, quint64>> progress; // (total, sent)
    std::optional<std::pair<quint64, QString>> finish;
    int finishes = 0;

    FileClient::Progress progressBlock()
    {
        return [this](quint64 total, quint64 sent, quint64) {
            std::lock_guard lock(mutex);
            progress.append({total, sent});
        };
    }
    FileClient::Finish finishBlock()
    {
        return [this](quint64 code, const QString &url) {
            std::lock_guard lock(mutex);
            finish = std::make_pair(code, url);
            // Counted apart from the value, since a second finish would overwrite the first
            // unseen.
            ++finishes;
        };
    }
    bool done()
    {
        std::lock_guard lock(mutex);
        return finish.has_value();
    }
    quint64 code()
    {
        std::lock_guard lock(mutex);
        return finish ? finish->first : 99;
    }
};

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        const QString session = server->createSession(77);
        ConfigApi::setUid(77);
        ConfigApi::setCookie(QStringLiteral("session_id=") + session);
        // At 4096 bytes a chunk, 5000 bytes take two chunks (4096 and 904) and 50000 take
        // thirteen, so these uploads span several frames.
        ConfigApi::setUploadChunkBytes(4096);
    }
    void TearDown() override
    {
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
    }

    // Random content makes a lost, repeated or misplaced chunk show when the files are compared.
    // The file is closed as f goes out of scope, so its bytes are written out before the caller
    // uploads the path.
    QString makeFile(const QString &name, int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(QRandomGenerator::global()->bounded(256));
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    // An upload the server refuses for its size, sent on the shared connection after the
    // uploads before it: the server handles the frames in order and its answers come back in
    // order, so once this one has finished, whatever the server sent for those has arrived.
    // It leaves no file behind.
    void finishAnUploadAfter()
    {
        server->setMaxUploadBytes(1000);
        UploadRecorder after;
        FileClient::uploadFile(makeFile(QStringLiteral("after.bin"), 5000), after.progressBlock(), after.finishBlock(),
                               QString());
        ASSERT_TRUE(waitUntil([&] { return after.done(); }, 10000));
        // Failure alone is required, not a particular code: one caller arrives here with the
        // server stopped, another with the cookie cleared.
        EXPECT_NE(after.code(), FileClient::Success);
    }

    QStringList storedFiles() const
    {
        return QDir(server.folder() + QStringLiteral("/files")).entryList(QDir::Files);
    }
    QStringList partialFiles() const
    {
        return QDir(server.folder() + QStringLiteral("/files/.partial")).entryList(QDir::Files);
    }

    testsupport::TestServer server;
    QTemporaryDir dir;
};

TEST_F(UploadTest, FileArrivesWholeWithProgressAndAnHttpAddress)
{
    const QString path = makeFile(QStringLiteral("photo.JPG"), 50000);
    UploadRecorder r;
    const qint64 handle = FileClient::uploadFile(path, r.progressBlock(), r.finishBlock(), QString());
    EXPECT_GT(handle, 0);
    ASSERT_TRUE(waitUntil([&] { return r.done(); }));
    EXPECT_EQ(r.code(), FileClient::Success);
    const QString url = r.finish->second;
    EXPECT_TRUE(url.startsWith(server->httpBase() + QStringLiteral("/files/"))) << qPrintable(url);
    EXPECT_TRUE(url.endsWith(QStringLiteral(".jpg")));
    ASSERT_FALSE(r.progress.isEmpty());
    // Reports may repeat a count but not go back, and the last one must reach the full size.
    quint64 previous = 0;
    for (const auto &[total, sent] : r.progress) {
        EXPECT_EQ(total, 50000u);
        EXPECT_GE(sent, previous);
        previous = sent;
    }
    EXPECT_EQ(previous, 50000u);
    // The last piece of the address path is the name under which the server stored the file.
    QFile original(path), stored(server.folder() + QStringLiteral("/files/") + url.section(QLatin1Char('/'), -1));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), stored.readAll());
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(UploadTest, FinishCodes)
{
    struct Case {
        const char *name;
        std::function<QString()> prepare; // answers the path to upload
        quint64 code;
    };
    // The order matters at the end: server->stop() is not undone, so that case comes last. The
    // others change settings that the loop puts back before each round.
    const QList<Case> cases = {
        {"missing file", [&] { return dir.filePath(QStringLiteral("absent.bin")); }, FileClient::ReadFailed},
        {"empty file", [&] { return makeFile(QStringLiteral("empty.bin"), 0); }, FileClient::SizeRefused},
        {"over the server's limit", [&] { server->setMaxUploadBytes(1000); return makeFile(QStringLiteral("big.bin"), 5000); },
         FileClient::SizeRefused},
        {"server cannot keep it", [&] { server->setUploadFailure(5u); return makeFile(QStringLiteral("a.bin"), 5000); },
         FileClient::ServerFailed},
        {"no session", [&] { ConfigApi::setCookie(QString()); return makeFile(QStringLiteral("b.bin"), 5000); },
         FileClient::ServerFailed},
        {"server silent", [&] { ConfigApi::setUploadTimeoutMs(300); server->setDelay(1.0, 1500); return makeFile(QStringLiteral("c.bin"), 5000); },
         FileClient::TimedOut},
        // Its connect time-out before the upload's (this test runs on the machine's clock).
        {"no server", [&] { ConfigApi::setConnectTimeoutMs(300); server->stop(); return makeFile(QStringLiteral("d.bin"), 5000); },
         FileClient::ConnectFailed},
    };
    const QString session = server->createSession(77);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->setMaxUploadBytes(1 << 20);
        server->setUploadFailure(std::nullopt);
        server->setDelay(0, 0);
        ConfigApi::setUploadTimeoutMs(2000);
        ConfigApi::setCookie(QStringLiteral("session_id=") + session);
        UploadRecorder r;
        // c.prepare() is evaluated before uploadFile is entered, so the case's settings are in
        // force when the upload starts.
        FileClient::uploadFile(c.prepare(), r.progressBlock(), r.finishBlock(), QString());
        ASSERT_TRUE(waitUntil([&] { return r.done(); }, 4000));
        EXPECT_EQ(r.code(), c.code);
        EXPECT_TRUE(r.finish->second.isEmpty());
        // The server's late answers (a silent one's after its delay, which stays for the frames
        // it holds) come before the next upload's; without a server, that one cannot connect
        // either.
        ConfigApi::setUploadTimeoutMs(10000);
        finishAnUploadAfter();
        EXPECT_EQ(r.finishes, 1);
    }
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(UploadTest, CancelStopsTheUploadWithoutAFinish)
{
    server->setDelay(1.0, 200); // slow enough to cancel midway
    const QString path = makeFile(QStringLiteral("long.bin"), 200000);
    UploadRecorder r;
    const qint64 handle = FileClient::uploadFile(path, r.progressBlock(), r.finishBlock(), QString());
    // A partial file proves that the upload is under way on the server; a cancel before that could
    // end it with nothing there to clean up.
    ASSERT_TRUE(waitUntil([&] { return !partialFiles().isEmpty(); }));
    FileClient::cancel(handle);
    EXPECT_TRUE(waitUntil([&] { return partialFiles().isEmpty(); }, 3000));
    finishAnUploadAfter();
    EXPECT_FALSE(r.done());
    EXPECT_TRUE(storedFiles().isEmpty());
}

} // namespace
