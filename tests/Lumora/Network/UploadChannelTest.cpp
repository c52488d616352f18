/*
 * Uploads files through the app's file channel to the test server and checks the result from both
 * ends: the codes, messages and progress the handlers receive, and the bytes or files the server
 * then holds. The fixture adds a signed-in user to the network setup, since the uploads are made
 * for that uid. Handlers write into shared or atomic state because they can run off the main
 * thread, and the tests wait for completion before judging the outcome. A cancelled upload is
 * followed by a second one, whose end shows that nothing more can come for the first.
 */
#include "NetworkFixture.h"

#include "KVUdpConfig.h"
#include "KVUdpFileNetwork.h"

#include <ConfigApi.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>

using testsupport::waitUntil;

namespace {

class UploadChannelTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        // The base setup comes first, because the session is created on the server it checks and
        // points the settings at.
        NetworkFixture::SetUp();
        const QString session = server->createSession(88);
        KVUdpConfig::setupUid(88);
        KVUdpConfig::setupCookie(QStringLiteral("session_id=") + session);
    }
    void TearDown() override
    {
        // The uid and cookie are set through static calls and outlive the fixture; they are
        // cleared so that the next test does not start as user 88.
        KVUdpConfig::setupUid(0);
        KVUdpConfig::setupCookie(QString());
        NetworkFixture::TearDown();
    }
    // Fills the file with random bytes and returns them, so that a lost, repeated or misplaced
    // piece shows up in a comparison. A size of 0 creates an empty file.
    QByteArray writeFile(const QString &path, int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(QRandomGenerator::global()->bounded(256));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return data;
    }
    // Sends a Range header only when one is given, and waits for the reply to finish. The reply
    // belongs to the manager, which deletes it when it goes itself, so callers must not use it
    // after that.
    QNetworkReply *get(QNetworkAccessManager &manager, const QString &url, const QByteArray &range = {})
    {
        QNetworkRequest request{QUrl(url)};
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = manager.get(request);
        waitUntil([reply] { return reply->isFinished(); });
        return reply;
    }
    QTemporaryDir dir;
};

// Collects what the upload's handlers report. The mutex is needed because they write from a
// channel thread while the test polls done on the main thread.
struct Result {
    std::mutex mutex;
    QList<float> progress;
    bool progressOnMain = false;
    bool done = false;
    quint64 code = 99;
    QString url;
    QString message;
};

TEST_F(UploadChannelTest, UploadedFileComesBackByteIdenticalOverHttpWithRanges)
{
    const QString path = dir.filePath(QStringLiteral("voice.aac"));
    const QByteArray data = writeFile(path, 120000);
    auto r = std::make_shared<Result>();
    const qint64 handle = KVUdpFileNetwork::uploadFileWithType(0, path, 88,
        [r](qint64, float progress) {
            std::lock_guard lock(r->mutex);
            r->progress.append(progress);
            // Stays true once set, so a single progress call on the main thread is enough to fail
            // the check below.
            r->progressOnMain = r->progressOnMain || platform::isMainThread();
        },
        [r](quint64 code, const QString &url, const QString &message) {
            std::lock_guard lock(r->mutex);
            r->done = true;
            r->code = code;
            r->url = url;
            r->message = message;
        });
    EXPECT_GT(handle, 0);
    ASSERT_TRUE(waitUntil([&] { std::lock_guard lock(r->mutex); return r->done; }));
    EXPECT_EQ(r->code, 0u);
    EXPECT_EQ(r->message, QString(QLatin1String("")));
    ASSERT_FALSE(r->progress.isEmpty());
    EXPECT_FALSE(r->progressOnMain);
    // Progress stops at 0.99 even when everything has been sent; only the completion says that the
    // upload succeeded.
    for (float p : r->progress) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 0.99f);
    }
    EXPECT_FLOAT_EQ(r->progress.last(), 0.99f);

    QNetworkAccessManager manager;
    QNetworkReply *whole = get(manager, r->url);
    EXPECT_EQ(whole->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(whole->readAll(), data);

    // Both ends of a range are inclusive, so this is 70000 bytes. With the 1000 before it and the
    // 49000 from 71000 on, the three parts make up the 120000 bytes of the file.
    QNetworkReply *part = get(manager, r->url, "bytes=1000-70999");
    EXPECT_EQ(part->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    EXPECT_EQ(part->rawHeader("Content-Range"), QByteArray("bytes 1000-70999/120000"));
    const QByteArray first = part->readAll();
    QNetworkReply *rest = get(manager, r->url, "bytes=71000-");
    EXPECT_EQ(rest->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QNetworkReply *head = get(manager, r->url, "bytes=0-999");
    EXPECT_EQ(head->readAll() + first + rest->readAll(), data);

    // Starts beyond the last byte, 119999, so there is nothing to serve and the status is 416.
    QNetworkReply *outside = get(manager, r->url, "bytes=500000-");
    EXPECT_EQ(outside->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 416);
    // The encoded name decodes to ../server.key, which lies above the files folder, and is
    // answered with 404.
    QNetworkReply *unknown = get(manager, server->httpBase() + QStringLiteral("/files/..%2Fserver.key"));
    EXPECT_EQ(unknown->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

TEST_F(UploadChannelTest, FinishCodesBecomeTheAppsCodesAndMessages)
{
    struct Case {
        quint64 framework;
        quint64 code;
        QString message;
    };
    // Codes 0 to 5 keep their number. Those beyond, here 6 and 9, become 3 with the time-out
    // message.
    const QList<Case> cases = {
        {0, 0, QString(QLatin1String(""))},
        {1, 1, QStringLiteral("连接文件服务器失败")},
        {2, 2, QStringLiteral("读取文件失败")},
        {3, 3, QStringLiteral("文件上传超时")},
        {4, 4, QStringLiteral("文件大小异常")},
        {5, 5, QStringLiteral("文件服务器失败")},
        {6, 3, QStringLiteral("文件上传超时")},
        {9, 3, QStringLiteral("文件上传超时")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.framework);
        const auto [code, message] = KVUdpFileNetwork::resultForFinishCode(c.framework);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.message);
    }
    EXPECT_FLOAT_EQ(KVUdpFileNetwork::progressFraction(1000, 1000), 0.99f);
    // The first argument is the total and the second the amount sent. A total of 0 cannot be
    // divided by and gives the cap of 0.99, while 500 of 1000 below gives 0.5.
    EXPECT_FLOAT_EQ(KVUdpFileNetwork::progressFraction(0, 5), 0.99f);
    EXPECT_FLOAT_EQ(KVUdpFileNetwork::progressFraction(1000, 500), 0.5f);
    EXPECT_EQ(KVUdpFileNetwork::uploadOptions(0), QString());
    EXPECT_EQ(KVUdpFileNetwork::uploadOptions(1), QStringLiteral("{\"cdn\":\"1\",\"https\":\"1\"}"));

    // End to end: a missing file and a refused size, with their messages.
    for (const auto &[path, code] : {std::pair{dir.filePath(QStringLiteral("missing")), quint64(2)},
                                     std::pair{dir.filePath(QStringLiteral("empty")), quint64(4)}}) {
        // Only the second path gets a file, an empty one. The first is never created, so reading
        // it fails with code 2.
        if (code == 4)
            writeFile(path, 0);
        auto r = std::make_shared<Result>();
        KVUdpFileNetwork::uploadFileWithType(0, path, 88, nullptr, [r](quint64 c, const QString &url, const QString &m) {
            std::lock_guard lock(r->mutex);
            r->done = true;
            r->code = c;
            r->url = url;
            r->message = m;
        });
        ASSERT_TRUE(waitUntil([&] { std::lock_guard lock(r->mutex); return r->done; }));
        EXPECT_EQ(r->code, code);
        // Codes 2 and 4 map to themselves, so the app's code can be passed in again to look up its
        // message.
        EXPECT_EQ(r->message, KVUdpFileNetwork::resultForFinishCode(code).second);
    }
}

TEST_F(UploadChannelTest, CancelledUploadNeverCompletesAndAnUploadWithoutHandlersStillRuns)
{
    // Slows the server down so that the upload is still under way when it is cancelled.
    server->setDelay(1.0, 200);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    writeFile(path, 300000);
    std::atomic<bool> completed{false};
    const qint64 handle = KVUdpFileNetwork::uploadFileWithType(0, path, 88, nullptr,
        [&completed](quint64, const QString &, const QString &) { completed = true; });
    // Waits for a sign that the upload has reached the server, either a logged request or a
    // partial file; cancelling sooner might stop it before anything was sent.
    ASSERT_TRUE(waitUntil([&] { return !server->requestLog().isEmpty() || QDir(server.folder() + QStringLiteral("/files/.partial")).entryList(QDir::Files).size() == 1; }));
    KVUdpFileNetwork::cancelUpload(handle);

    // An upload after it on the same connection: the server handles the frames in order and
    // its answers come back in order, so once this one has finished, whatever the server still
    // sent for the cancelled one has arrived.
    server->setDelay(0, 0);
    const QString next = dir.filePath(QStringLiteral("next.txt"));
    writeFile(next, 100);
    std::atomic<bool> nextDone{false};
    KVUdpFileNetwork::uploadFileWithType(0, next, 88, nullptr,
        [&nextDone](quint64, const QString &, const QString &) { nextDone = true; });
    ASSERT_TRUE(waitUntil([&] { return nextDone.load(); }));
    EXPECT_FALSE(completed.load());

    const QString small = dir.filePath(QStringLiteral("small.txt"));
    writeFile(small, 100);
    // Handles increase from upload to upload, so this one is greater than the cancelled one's.
    EXPECT_GT(KVUdpFileNetwork::uploadFileWithType(0, small, 88, nullptr, nullptr), handle);
    // With no handler to report the end, the server's folder has to show it. The two files are
    // next.txt and small.txt: the cancelled upload leaves none, and the .partial folder is not
    // counted because only plain files are listed.
    EXPECT_TRUE(waitUntil([&] { return QDir(server.folder() + QStringLiteral("/files")).entryList(QDir::Files).size() == 2; }));
}

} // namespace
