// Downloads: into place only when whole, resumable after a stop or a cut, and nothing left
// behind when the server refuses.
#include "HttpTestFixture.h"

#include "KVNetworkUtils.h"

#include <platform/Paths.h>

#include <atomic>

namespace {

std::shared_ptr<KVBaseRequest> downloadRequest(const QString &url, const QString &path,
                                               std::shared_ptr<std::atomic<qint64>> progress = {})
{
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url;
    request->resumableDownloadPath = path;
    if (progress) {
        request->downloadProgressBlock = [progress](const KVProgress &p) { progress->store(p.completedUnitCount); };
    }
    return request;
}

QString recordPathFor(const QString &downloadPath)
{
    return KVNetworkAgent::sharedAgent().incompleteDownloadTempPathForDownloadPath(downloadPath);
}

} // namespace

class DownloadTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        folder = platform::Paths::documents() + "/downloads";
        ASSERT_TRUE(QDir().mkpath(folder));
        content = pattern(200 * 1024);
        clip = putFile(QStringLiteral("0123456789abcdef0123456789abcdef.aac"), content);
    }

    // Starts a download held after `bytes`, waits until they have arrived, and stops it.
    void stopPartway(const QString &path, qint64 bytes)
    {
        server.setFault(clip, {.holdAfter = bytes});
        auto progress = std::make_shared<std::atomic<qint64>>(0);
        auto request = downloadRequest(url(clip), path, progress);
        auto outcome = startCounting(request);
        ASSERT_TRUE(testsupport::waitUntil([&] { return progress->load() >= bytes; }));
        request->stop();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(recordPathFor(path)); }));
        server.clearFault(clip);
        server.releaseHeld();
        EXPECT_FALSE(outcome->ended());
    }

    QString folder;
    QByteArray content;
    QString clip; // the file's path on the server
};

TEST_F(DownloadTest, DownloadsOntoAFileAndIntoAFolder)
{
    const QString file = folder + "/voice.aac";
    auto progress = std::make_shared<std::atomic<qint64>>(0);
    auto onto = downloadRequest(url(clip), file, progress);
    ASSERT_TRUE(run(onto));
    EXPECT_EQ(readFile(file), content);
    EXPECT_EQ(onto->responseObject.toUrl(), QUrl::fromLocalFile(file));
    EXPECT_TRUE(onto->responseData.isEmpty());
    EXPECT_EQ(progress->load(), content.size());

    auto into = downloadRequest(url(clip), folder);
    ASSERT_TRUE(run(into));
    EXPECT_EQ(readFile(folder + "/0123456789abcdef0123456789abcdef.aac"), content);

    lumora::ServerHttp::Answer spaced;
    spaced.body = "spaced";
    server.setAnswer("/voice/clip one.aac", spaced);
    auto named = downloadRequest(url("/voice/clip%20one.aac"), folder);
    ASSERT_TRUE(run(named));
    EXPECT_EQ(readFile(folder + "/clip one.aac"), QByteArray("spaced"));

    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
    const QFileInfo privateFolder(KVNetworkAgent::sharedAgent().incompleteDownloadTempCacheFolder());
    EXPECT_EQ(privateFolder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(DownloadTest, AFailedMoveIntoPlaceIsAFailure)
{
    const QString file = folder + "/missing-folder/voice.aac";
    auto request = downloadRequest(url(clip), file);
    EXPECT_FALSE(run(request));
    EXPECT_EQ(request->error.code, KVRequestError::File);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
}

TEST_F(DownloadTest, AFolderTargetRefusesUrlsThatNameNoSafeFile)
{
    const QStringList hostile = {"/files/..", "/files/", "/files/a%2F..%2F..%2Fb", "/files/%2E%2E", "/files/..%2Fescape"};
    for (const QString &path : hostile) {
        auto request = downloadRequest(url(path), folder);
        EXPECT_FALSE(run(request)) << path.toStdString();
        EXPECT_EQ(request->error.code, KVRequestError::BadRequest) << path.toStdString();
    }
    EXPECT_TRUE(server.requestLog().isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(platform::Paths::documents() + "/b"));
    EXPECT_FALSE(QFileInfo::exists(platform::Paths::documents() + "/escape"));
}

TEST_F(DownloadTest, StopThenResumeFromTheRecordFinishesByteIdentical)
{
    const QString file = folder + "/voice.aac";
    stopPartway(file, 64 * 1024);
    const QByteArray record = readFile(recordPathFor(file));
    EXPECT_TRUE(KVNetworkUtils::validateResumeData(record));
    EXPECT_FALSE(QFileInfo::exists(file)) << "nothing at the target before the end";

    auto resumed = downloadRequest(url(clip), file);
    ASSERT_TRUE(run(resumed));
    const lumora::ServerHttp::Request last = server.requestsFor(clip).constLast();
    EXPECT_EQ(last.headers.value("range"), "bytes=65536-");
    EXPECT_FALSE(last.headers.value("if-range").isEmpty());
    EXPECT_EQ(resumed->response().statusCode, 206);
    EXPECT_EQ(readFile(file), content);
    EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
}

TEST_F(DownloadTest, AFileChangedOnTheServerStartsOverInsteadOfSplicing)
{
    const QString file = folder + "/voice.aac";
    stopPartway(file, 32 * 1024);
    const QByteArray changed = pattern(150 * 1024).toBase64().left(150 * 1024);
    putFile(clip.mid(7), changed);

    ASSERT_TRUE(run(downloadRequest(url(clip), file)));
    EXPECT_EQ(readFile(file), changed);
    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
}

TEST_F(DownloadTest, AnUnusableResumeRecordRestartsCleanly)
{
    const QString file = folder + "/voice.aac";
    const QString otherUrlRecord = QStringLiteral(
        R"({"kind":"KVResumeRecord","version":1,"url":"http://127.0.0.1:1/other","partial":"x.part","offset":"10","etag":"\"v1\""})");
    const QString missingPartial = QStringLiteral(
        R"({"kind":"KVResumeRecord","version":1,"url":"%1","partial":"gone.part","offset":"10","etag":"\"v1\""})")
                                       .arg(url(clip));
    const QList<QByteArray> records = {"not a record at all", QByteArray(4096, '\0'), otherUrlRecord.toUtf8(),
                                       missingPartial.toUtf8()};
    for (const QByteArray &record : records) {
        const QString recordPath = recordPathFor(file);
        QFile f(recordPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record);
        f.close();
        if (record == otherUrlRecord.toUtf8()) {
            QFile partial(QFileInfo(recordPath).absolutePath() + "/x.part");
            ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
            partial.write("0123456789");
        }

        ASSERT_TRUE(run(downloadRequest(url(clip), file))) << record.left(40).toStdString();
        EXPECT_FALSE(server.requestLog().constLast().headers.contains("range")) << record.left(40).toStdString();
        EXPECT_EQ(readFile(file), content);
        EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
    }
}

TEST_F(DownloadTest, ErrorStatusesLeaveNothingBehind)
{
    const QString file = folder + "/voice.aac";
    for (int status : {404, 500}) {
        for (bool resuming : {false, true}) {
            putFile(clip.mid(7), content);
            if (resuming)
                stopPartway(file, 16 * 1024);
            // An older file at the target goes when the task is made, whatever follows.
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
            old.close();
            setStatus(clip, status, "<html>error page</html>");

            auto request = downloadRequest(url(clip), file);
            EXPECT_FALSE(run(request)) << status;
            EXPECT_EQ(request->error.code, KVRequestError::HTTPStatus);
            EXPECT_EQ(request->error.httpStatus, status);
            EXPECT_FALSE(QFileInfo::exists(file)) << status << resuming;
            EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << status << resuming;
            server.setHandler(clip, nullptr);
        }
    }
}

TEST_F(DownloadTest, ACutOffBodyIsAFailureThatCanBeResumed)
{
    const QString file = folder + "/voice.aac";
    server.setFault(clip, {.cutAfter = 50000});
    auto cut = downloadRequest(url(clip), file);
    EXPECT_FALSE(run(cut));
    EXPECT_NE(cut->error.code, KVRequestError::None);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(KVNetworkUtils::validateResumeData(readFile(recordPathFor(file))));

    server.clearFault(clip);
    ASSERT_TRUE(run(downloadRequest(url(clip), file)));
    EXPECT_TRUE(server.requestLog().constLast().headers.value("range").startsWith("bytes="));
    EXPECT_EQ(readFile(file), content);
    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
}

TEST_F(DownloadTest, ACutOffBodyWithoutValidatorsLeavesNothingToResume)
{
    // Without ETag or Last-Modified a later answer cannot be told to be the same file.
    // The body is captured by value: the client may send the request again after the cut, and
    // the server's thread can answer it while this fixture is being torn down.
    server.setHandler("/plain", [body = content](const lumora::ServerHttp::Request &) {
        lumora::ServerHttp::Answer r;
        r.body = body;
        return r;
    });
    server.setFault("/plain", {.cutAfter = 1000});
    const QString file = folder + "/plain.bin";
    EXPECT_FALSE(run(downloadRequest(url("/plain"), file)));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
}

TEST_F(DownloadTest, AStalledDownloadTimesOutAndKeepsWhatArrived)
{
    testsupport::ManualClock clock;
    const QString file = folder + "/voice.aac";
    server.setFault(clip, {.holdAfter = 20000});
    auto progress = std::make_shared<std::atomic<qint64>>(0);
    auto request = downloadRequest(url(clip), file, progress);
    auto outcome = startCounting(request);
    ASSERT_TRUE(testsupport::waitUntil([&] { return progress->load() >= 20000; }));
    clock.advance(request->requestTimeoutInterval);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->ended(); }));
    EXPECT_EQ(request->error.code, KVRequestError::TimedOut);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(KVNetworkUtils::validateResumeData(readFile(recordPathFor(file))));
}
