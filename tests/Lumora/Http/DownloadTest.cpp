// Downloads: into place only when whole (the file already there kept until then), resumable after
// a stop, a cut, a kill or an exit, and nothing left behind when the server refuses or the
// download ends.
#include "ChildProcess.h"
#include "HttpTestFixture.h"
#include "TestCertificates.h"

#include "KVNetworkUtils.h"
#include "KVResumeRecord.h"

#include <platform/Paths.h>

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslKey>

#include <atomic>

namespace {

// Runs downloads through the shared network agent against a local test server and checks three
// places: the target path, the agent's private folder of partials and resume records, and the
// server's request log. A test builds a request with downloadRequest and either runs it to its end
// or lets startHeld or stopPartway leave it partway, after which a second request for the same URL
// and target has to find what the first left. The agent, its private folder and the fault set on a
// path are shared state. A fault is therefore set before the request it should hit and cleared
// before the one that should finish.
std::shared_ptr<KVBaseRequest> downloadRequest(const QString &url, const QString &path,
                                               std::shared_ptr<std::atomic<qint64>> progress = {})
{
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url;
    // The target may be a file path or an existing folder; for a folder the file name comes from
    // the URL.
    request->resumableDownloadPath = path;
    if (progress) {
        // The block holds the counter by shared pointer, so it stays valid as long as the request
        // keeps the block. The count is a running total, so it is stored, not added up.
        request->downloadProgressBlock = [progress](const KVProgress &p) { progress->store(p.completedUnitCount); };
    }
    return request;
}

// The record's path is worked out from the target path alone, so a later request, or another
// process on the same home, finds the record an earlier one left. The partials of that download
// are named after it: the record's file name, a dash, then a suffix.
QString recordPathFor(const QString &downloadPath)
{
    return KVNetworkAgent::sharedAgent().incompleteDownloadTempPathForDownloadPath(downloadPath);
}

QString incompleteFolder() { return KVNetworkAgent::sharedAgent().incompleteDownloadTempCacheFolder(); }

// ASSERT_TRUE returns from this helper only, so a caller carries on after a failed open. The file
// is closed, and so flushed, when f goes out of scope.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// The download run by a process of its own on this test's app home (tests/programs).
std::unique_ptr<testsupport::ChildProcess> startDownloadProcess(const QStringList &arguments)
{
    auto process = std::make_unique<testsupport::ChildProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the same home the child works in the same private folder as this process, which is what
    // lets recordPathFor and incompleteFolderEntries here see the files the child writes.
    env.insert(QStringLiteral("LUMORA_HOME"), platform::Paths::home());
    EXPECT_TRUE(process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/LumoraDownloadProcess"), arguments, env))
        << process->errorString().toStdString();
    return process;
}

} // namespace

class DownloadTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        // The agent, when first made in a process, clears the partials no record names: that
        // clearing ends (a second one queued behind it ends) before a test plants its own.
        std::atomic<bool> cleared{false};
        KVNetworkAgent::sharedAgent().removeUnrecordedIncompleteDownloads([&] { cleared = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return cleared.load(); }));
        folder = platform::Paths::documents() + "/downloads";
        ASSERT_TRUE(QDir().mkpath(folder));
        // 204800 bytes, more than any hold or cut in these tests (at most 98304), so a fault
        // always falls inside the body. The pattern drifts by one every 251 bytes: byte 0 is 0 and
        // byte 256 is (1792 + 1) & 255 = 1, so a piece joined 256 bytes off does not compare
        // equal.
        content = pattern(200 * 1024);
        clip = putFile(QStringLiteral("0123456789abcdef0123456789abcdef.aac"), content);
    }

    // Keeps the request alive for as long as the test needs it, together with the counts its
    // blocks write.
    struct Running {
        std::shared_ptr<KVBaseRequest> request;
        std::shared_ptr<RequestOutcome> outcome;
    };
    // Starts a download that the server holds after `bytes`, and waits until they have arrived.
    Running startHeld(const QString &path, qint64 bytes)
    {
        // The fault has to be in place before the start, or the body could pass unheld. It is
        // still set when this returns, so the caller clears it before anything should finish.
        faults.setHttpFault(clip, {.holdAfter = bytes});
        auto progress = std::make_shared<std::atomic<qint64>>(0);
        Running running{downloadRequest(url(clip), path, progress), nullptr};
        running.outcome = startCounting(running.request);
        // Waits on the client's own progress, so the bytes are known to have reached the request
        // and not just to have left the server.
        EXPECT_TRUE(testsupport::waitUntil([&] { return progress->load() >= bytes; }));
        return running;
    }

    // Starts a download held after `bytes`, waits until they have arrived, and stops it.
    void stopPartway(const QString &path, qint64 bytes)
    {
        const Running running = startHeld(path, bytes);
        running.request->stop();
        // Polls for the record, so that nothing here depends on it being on disk by the time
        // stop() returns.
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(recordPathFor(path)); }));
        // Cleared before the release; with the fault still set, the resuming request for the same
        // path would be held after the same number of bytes.
        faults.clearHttpFault(clip);
        faults.releaseHeldBodies();
        // A stopped request calls neither its success nor its failure block, so a test cannot wait
        // for it to end.
        EXPECT_FALSE(running.outcome->ended());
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
    // The result of a download is the local file's URL; the body goes to disk and responseData
    // stays empty.
    EXPECT_EQ(onto->responseObject.toUrl(), QUrl::fromLocalFile(file));
    EXPECT_TRUE(onto->responseData.isEmpty());
    EXPECT_EQ(progress->load(), content.size());

    auto into = downloadRequest(url(clip), folder);
    ASSERT_TRUE(run(into));
    EXPECT_EQ(readFile(folder + "/0123456789abcdef0123456789abcdef.aac"), content);

    lumora::ServerHttp::Answer spaced;
    spaced.body = "spaced";
    // The answer is registered under the decoded path while the request uses %20. The saved name
    // has to be decoded too, giving "clip one.aac".
    server.setAnswer("/voice/clip one.aac", spaced);
    auto named = downloadRequest(url("/voice/clip%20one.aac"), folder);
    ASSERT_TRUE(run(named));
    EXPECT_EQ(readFile(folder + "/clip one.aac"), QByteArray("spaced"));

    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
    const QFileInfo privateFolder(KVNetworkAgent::sharedAgent().incompleteDownloadTempCacheFolder());
    // Masks out the bits that would let the group or others read the folder, or others write or
    // enter it. A single one of them set makes the result nonzero and fails the test.
    EXPECT_EQ(privateFolder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(DownloadTest, AFailedMoveIntoPlaceIsAFailure)
{
    // The parent folder is never created, so the body has nowhere to go. The failure is reported
    // as a file error, and no partial or record is kept for it.
    const QString file = folder + "/missing-folder/voice.aac";
    auto request = downloadRequest(url(clip), file);
    EXPECT_FALSE(run(request));
    EXPECT_EQ(request->error.code, KVRequestError::File);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
}

TEST_F(DownloadTest, AFolderTargetRefusesUrlsThatNameNoSafeFile)
{
    // Each of these ends in an empty name, a dot-dot, or a name that holds a slash once decoded.
    // Joined to the downloads folder, a%2F..%2F..%2Fb would be downloads/a/../../b, which is b in
    // the documents folder, and ..%2Fescape would be escape beside it. Those are the two paths
    // checked at the end.
    const QStringList hostile = {"/files/..", "/files/", "/files/a%2F..%2F..%2Fb", "/files/%2E%2E", "/files/..%2Fescape"};
    for (const QString &path : hostile) {
        auto request = downloadRequest(url(path), folder);
        EXPECT_FALSE(run(request)) << path.toStdString();
        EXPECT_EQ(request->error.code, KVRequestError::BadRequest) << path.toStdString();
    }
    // The refusal comes before anything is sent, yet it still arrives through the failure block,
    // as run() requires exactly one ending.
    EXPECT_TRUE(httpLog.requests().isEmpty());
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
    const lumora::ServerHttp::Request last = httpLog.requestsFor(clip).constLast();
    // Bytes 0 to 65535 are already in the partial, so the first one missing is number 65536.
    EXPECT_EQ(last.headers.value("range"), "bytes=65536-");
    // If-Range carries the validator saved in the record: the server sends just the rest if the
    // file is still the same, and the whole file if not.
    EXPECT_FALSE(last.headers.value("if-range").isEmpty());
    EXPECT_EQ(resumed->response().statusCode, 206);
    EXPECT_EQ(readFile(file), content);
    EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
}

TEST_F(DownloadTest, AFileChangedOnTheServerStartsOverInsteadOfSplicing)
{
    const QString file = folder + "/voice.aac";
    stopPartway(file, 32 * 1024);
    // Base64 turns 153600 bytes into 204800 characters, cut back to 153600. The new file is thus
    // longer than the 32768 bytes already held and different in content, so keeping the old start
    // would show in the comparison.
    const QByteArray changed = pattern(150 * 1024).toBase64().left(150 * 1024);
    // mid(7) drops the seven characters of "/files/", leaving the name putFile needs to overwrite
    // the same file.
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
    // Four ways a record can be useless: plain text, zero bytes, a well-formed record for another
    // URL, and one for this URL whose partial does not exist.
    const QList<QByteArray> records = {"not a record at all", QByteArray(4096, '\0'), otherUrlRecord.toUtf8(),
                                       missingPartial.toUtf8()};
    for (const QByteArray &record : records) {
        const QString recordPath = recordPathFor(file);
        QFile f(recordPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record);
        // Closed here so the bytes are on disk before the request below looks for the record.
        f.close();
        if (record == otherUrlRecord.toUtf8()) {
            // Gives the other URL's record a partial of exactly the ten bytes its offset claims,
            // so the URL is the one thing that does not fit.
            QFile partial(QFileInfo(recordPath).absolutePath() + "/x.part");
            ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
            partial.write("0123456789");
        }

        ASSERT_TRUE(run(downloadRequest(url(clip), file))) << record.left(40).toStdString();
        // No Range header means the whole file was asked for. The folder must also be empty
        // afterwards, so the bad record goes, and x.part with it.
        EXPECT_FALSE(httpLog.requests().constLast().headers.contains("range")) << record.left(40).toStdString();
        EXPECT_EQ(readFile(file), content);
        EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
    }
}

// The file already at the target is kept until a whole new one replaces it: whatever ends a
// download early leaves it byte for byte, and what that failure leaves for a resume is as before.
TEST_F(DownloadTest, AFailureLeavesTheFileAlreadyThereAndASuccessReplacesIt)
{
    const QString file = folder + "/voice.aac";
    // The length is given because the text holds a zero byte, which would otherwise end it: 12
    // letters and spaces plus 4 control bytes make 16.
    const QByteArray old("old contents\0\xff\r\n", 16);
    const auto plantOld = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    };
    // The server's answers: an error status, from the start or on a resume.
    for (int status : {404, 500}) {
        for (bool resuming : {false, true}) {
            SCOPED_TRACE(testing::Message() << status << (resuming ? " resuming" : ""));
            putFile(clip.mid(7), content);
            plantOld();
            if (resuming) {
                // Leaves a record and 16384 bytes behind, so the error status below answers a
                // resume instead of a first request.
                stopPartway(file, 16 * 1024);
                EXPECT_EQ(readFile(file), old) << "a stopped download leaves it too";
            }
            setStatus(clip, status, "<html>error page</html>");

            auto request = downloadRequest(url(clip), file);
            EXPECT_FALSE(run(request));
            EXPECT_EQ(request->error.code, KVRequestError::HTTPStatus);
            EXPECT_EQ(request->error.httpStatus, status);
            EXPECT_EQ(readFile(file), old);
            // An error status drops the partial and the record, even those of an earlier stop. A
            // cut connection, further down, keeps them.
            EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
            // Takes the scripted answer away again, so the next round and the cases after the loop
            // get the real file.
            server.setHandler(clip, nullptr);
        }
    }
    putFile(clip.mid(7), content);
    {
        SCOPED_TRACE("a certificate refused");
        // The fixture's trust settings do not include the test authority, so this certificate is
        // refused while the connection is being set up.
        ASSERT_TRUE(server.startTls(QSslCertificate(testcerts::serverCertificatePem(), QSsl::Pem),
                                    QSslKey(testcerts::serverPrivateKeyPem(), QSsl::Rsa, QSsl::Pem)));
        // The log already holds the requests of the earlier rounds, so the check compares against
        // this count and not against zero.
        const int asked = httpLog.requests().size();
        auto request = downloadRequest(testServer->httpsBase() + clip, file);
        EXPECT_FALSE(run(request));
        EXPECT_EQ(request->error.code, KVRequestError::Transport);
        EXPECT_EQ(httpLog.requests().size(), asked) << "nothing was asked over the refused connection";
        EXPECT_EQ(readFile(file), old);
    }
    {
        SCOPED_TRACE("a body cut off");
        // The connection breaks after 50000 of the 204800 bytes. Any error code will do; what
        // matters is that a short body does not count as a success.
        faults.setHttpFault(clip, {.cutAfter = 50000});
        auto request = downloadRequest(url(clip), file);
        EXPECT_FALSE(run(request));
        EXPECT_NE(request->error.code, KVRequestError::None);
        EXPECT_EQ(readFile(file), old);
        EXPECT_TRUE(KVNetworkUtils::validateResumeData(readFile(recordPathFor(file))));
        faults.clearHttpFault(clip);
    }
    // The whole body replaces it (resumed from what the cut left).
    ASSERT_TRUE(run(downloadRequest(url(clip), file)));
    // Only the start of the header is compared, since how many of the 50000 bytes were saved
    // before the break is not fixed.
    EXPECT_TRUE(httpLog.requests().constLast().headers.value("range").startsWith("bytes="));
    EXPECT_EQ(readFile(file), content);
    EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
}

TEST_F(DownloadTest, ACutOffBodyIsAFailureThatCanBeResumed)
{
    const QString file = folder + "/voice.aac";
    faults.setHttpFault(clip, {.cutAfter = 50000});
    auto cut = downloadRequest(url(clip), file);
    EXPECT_FALSE(run(cut));
    EXPECT_NE(cut->error.code, KVRequestError::None);
    // A cut leaves nothing at the target when there was no file before; what arrived exists only
    // as the partial in the private folder.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(KVNetworkUtils::validateResumeData(readFile(recordPathFor(file))));

    faults.clearHttpFault(clip);
    ASSERT_TRUE(run(downloadRequest(url(clip), file)));
    EXPECT_TRUE(httpLog.requests().constLast().headers.value("range").startsWith("bytes="));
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
    faults.setHttpFault("/plain", {.cutAfter = 1000});
    const QString file = folder + "/plain.bin";
    EXPECT_FALSE(run(downloadRequest(url("/plain"), file)));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Both the partial and the record must be gone, unlike after the same cut on a file that has a
    // validator.
    EXPECT_TRUE(incompleteFolderEntries().isEmpty());
}

TEST_F(DownloadTest, AStalledDownloadTimesOutAndKeepsWhatArrived)
{
    // Made before the request starts, so the download's timers run on it. Moving it on by the
    // request's own interval brings the time-out at once, with no real waiting.
    testsupport::ManualClock clock;
    const QString file = folder + "/voice.aac";
    const Running running = startHeld(file, 20000);
    clock.advance(running.request->requestTimeoutInterval);
    ASSERT_TRUE(testsupport::waitUntil([&] { return running.outcome->ended(); }));
    EXPECT_EQ(running.request->error.code, KVRequestError::TimedOut);
    EXPECT_FALSE(QFileInfo::exists(file));
    // A time-out is treated like a cut: the request fails, but its record stays valid for a later
    // resume.
    EXPECT_TRUE(KVNetworkUtils::validateResumeData(readFile(recordPathFor(file))));
}

TEST_F(DownloadTest, WhileTheBodyArrivesTheResumeRecordIsKeptCurrent)
{
    testsupport::ManualClock clock;
    const QString file = folder + "/voice.aac";
    const Running running = startHeld(file, 20000);
    // Time stands still on the manual clock, so the second that must pass before a record is
    // written has not gone by, however long the events take.
    testsupport::drainEvents();
    EXPECT_FALSE(QFileInfo::exists(recordPathFor(file))) << "at most one record a second";

    // The bytes have stopped coming; the record catches up with them all the same.
    clock.advance(1.0);
    KVResumeRecord record;
    ASSERT_TRUE(testsupport::waitUntil([&] { return KVResumeRecord::fromFile(recordPathFor(file), &record); }));
    EXPECT_EQ(record.offset, 20000);
    EXPECT_EQ(record.url, url(clip));
    // The partial must hold at least as many bytes as the record claims; with fewer, a resume from
    // the offset would leave a gap.
    EXPECT_TRUE(QFileInfo(incompleteFolder() + "/" + record.partialFileName).size() >= record.offset);
    EXPECT_EQ(QFileInfo(recordPathFor(file)).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    faults.clearHttpFault(clip);
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return running.outcome->ended(); }));
    // Writing the record does not disturb the transfer: the same request goes on once released and
    // succeeds a single time, after which record and partial are both gone.
    EXPECT_EQ(running.outcome->successCalls, 1);
    EXPECT_EQ(readFile(file), content);
    EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
}

// The process, not a stop call: a kill runs no code of the app, an exit runs its normal end.
TEST_F(DownloadTest, ADownloadKilledOrExitedMidTransferResumesOnTheNextStart)
{
    const qint64 held = 96 * 1024;
    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "killed" : "exited");
        // Each round has its own target and so its own record, which keeps the second from
        // resuming what the first left.
        const QString file = folder + (kill ? "/killed.aac" : "/exited.aac");
        faults.setHttpFault(clip, {.holdAfter = held});
        KVResumeRecord record;
        if (kill) {
            // Without --exit-at the child sits at the held body until it is killed, so a record
            // that appears was written while it was still downloading.
            auto first = startDownloadProcess({url(clip), file});
            ASSERT_TRUE(testsupport::waitUntil([&] { return KVResumeRecord::fromFile(recordPathFor(file), &record); }, 30000));
            ASSERT_TRUE(first->isRunning()) << "the record is kept while the body arrives, not at an end";
            first->kill(); // SIGKILL
            ASSERT_TRUE(first->waitForFinished(10000));
            EXPECT_TRUE(first->crashed());
        } else {
            auto first = startDownloadProcess({url(clip), file, "--exit-at", QString::number(held)});
            ASSERT_TRUE(testsupport::waitUntil([&] { return !first->isRunning(); }, 30000));
            EXPECT_FALSE(first->crashed());
            EXPECT_EQ(first->exitCode(), 3);
            ASSERT_TRUE(KVResumeRecord::fromFile(recordPathFor(file), &record));
            EXPECT_EQ(record.offset, held) << "the exit writes everything that has arrived";
        }
        // After a kill the record may lag behind what arrived, so any offset from 1 to 98304 is
        // accepted; only a normal exit has to reach 98304 exactly.
        EXPECT_GT(record.offset, 0);
        EXPECT_LE(record.offset, held);
        EXPECT_FALSE(QFileInfo::exists(file)) << "nothing at the target before the end";
        // The two entries are the record and the partial it names.
        EXPECT_EQ(incompleteFolderEntries().size(), 2) << incompleteFolderEntries().join(",").toStdString();

        faults.clearHttpFault(clip);
        faults.releaseHeldBodies();
        auto next = startDownloadProcess({url(clip), file});
        ASSERT_TRUE(testsupport::waitUntil([&] { return !next->isRunning(); }, 30000));
        EXPECT_FALSE(next->crashed());
        EXPECT_EQ(next->exitCode(), 0);
        EXPECT_EQ(next->readAllOutput().trimmed(), QByteArray("done"));

        const lumora::ServerHttp::Request last = httpLog.requestsFor(clip).constLast();
        // The resume starts from the offset in the record, not from the size of the partial, which
        // can be larger after a kill.
        EXPECT_EQ(last.headers.value("range"), "bytes=" + QByteArray::number(record.offset) + "-");
        EXPECT_EQ(readFile(file), content);
        EXPECT_TRUE(incompleteFolderEntries().isEmpty()) << incompleteFolderEntries().join(",").toStdString();
    }
}

TEST_F(DownloadTest, AFreshStartRemovesThePartialsOfItsEarlierRuns)
{
    const QString file = folder + "/voice.aac";
    const QString recordName = QFileInfo(recordPathFor(file)).fileName();
    // Built from the record name of a different target, so its prefix belongs to another download
    // and it has to survive both runs below.
    const QString other = QFileInfo(recordPathFor(folder + "/other.aac")).fileName() + "-0000.part";
    const QString dir = incompleteFolder();

    // Killed before its first record: the partial names no record, and the next start of the
    // same download begins again without it. Another download's partial is not this one's.
    writeFile(dir + "/" + recordName + "-aaaa.part", "left by a killed run");
    writeFile(dir + "/" + other, "another download's");
    ASSERT_TRUE(run(downloadRequest(url(clip), file)));
    EXPECT_EQ(readFile(file), content);
    EXPECT_EQ(incompleteFolderEntries(), QStringList{other});

    // Resumed from its record: the partial it goes on from is used, the older ones go.
    stopPartway(file, 64 * 1024);
    // There are now two partials with this download's prefix, and only the one named in the record
    // may be used.
    writeFile(dir + "/" + recordName + "-bbbb.part", "an older run's");
    ASSERT_TRUE(run(downloadRequest(url(clip), file)));
    EXPECT_EQ(httpLog.requestsFor(clip).constLast().headers.value("range"), "bytes=65536-");
    EXPECT_EQ(readFile(file), content);
    EXPECT_EQ(incompleteFolderEntries(), QStringList{other});
}

TEST_F(DownloadTest, LaunchClearsWhatNoResumeRecordNames)
{
    const QString dir = incompleteFolder();
    const QString file = folder + "/voice.aac";
    // Uses the real writer, so each planted record is well formed and only its partial decides
    // whether it stays.
    auto recordFor = [&](const QString &partial, qint64 offset) {
        KVResumeRecord r;
        r.url = url(clip);
        r.partialFileName = partial;
        r.offset = offset;
        r.etag = "\"v1\"";
        return r.toData();
    };
    // Kept: a record and the partial it names.
    writeFile(dir + "/r1", recordFor("r1-1.part", 10));
    // Ten bytes, matching the offset of 10 in r1. The four bytes of r4-1.part fall short of the
    // same offset, so that pair goes.
    writeFile(dir + "/r1-1.part", "0123456789");
    // Cleared: a partial no record names, an unreadable record, a record whose partial is gone,
    // one whose partial is shorter than the record says (with that partial), stray files.
    writeFile(dir + "/r0-9.part", "orphan");
    writeFile(dir + "/r2", "not a record");
    writeFile(dir + "/r3", recordFor("r3-1.part", 10));
    writeFile(dir + "/r4", recordFor("r4-1.part", 10));
    writeFile(dir + "/r4-1.part", "0123");
    writeFile(dir + "/r1.a1B2c3", "half-written");
    // A download running meanwhile keeps its partial.
    const Running running = startHeld(file, 20000);

    std::atomic<bool> done{false};
    KVNetworkAgent::sharedAgent().removeUnrecordedIncompleteDownloads([&] { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    QStringList left = incompleteFolderEntries();
    // Real time runs here, so the held download may or may not have written its record yet. Taking
    // it out leaves a fixed count of three: r1, its partial and the running download's partial.
    left.removeAll(QFileInfo(recordPathFor(file)).fileName()); // the running one's, if written already
    ASSERT_EQ(left.size(), 3) << left.join(",").toStdString();
    EXPECT_TRUE(left.contains("r1"));
    EXPECT_TRUE(left.contains("r1-1.part"));
    EXPECT_TRUE(left.filter(QFileInfo(recordPathFor(file)).fileName() + "-").size() == 1);

    faults.clearHttpFault(clip);
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return running.outcome->ended(); }));
    // Had the clearing taken the running download's partial, the rest of the body could not have
    // completed the file.
    EXPECT_EQ(running.outcome->successCalls, 1);
    EXPECT_EQ(readFile(file), content);
}
