// The HTTP side's validators and its test scripting, seen from a plain Qt client.
#include "HostileSupport.h"

#include <ScriptedServer.h>
#include <ServerHttp.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using testsupport::waitUntil;

namespace {

// Each test gets a server of its own on a loopback port, serving a temporary directory that holds
// one ten-byte file. The client lives on the test's thread and its replies advance only while that
// thread's event loop runs, hence the waits through waitUntil.
class ServerHttpScriptingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        faults->httpLog().setSize(100, true);
        // Set before the start, so that no request is served without the script.
        http.setFaultHook(faults);
        // Port 0 lets the system pick a free port; the requests read the real one from
        // http.port().
        ASSERT_TRUE(http.start(QStringLiteral("127.0.0.1"), 0, dir.path()));
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each digit equals its own offset, so a body shows which bytes were served. The file is
        // closed as SetUp returns, before a test asks for it.
        f.write("0123456789");
    }

    // Waits for the reply to finish, whatever its outcome: an error status or a broken body still
    // comes back for the test to look at. A wait that runs out marks the test failed but returns
    // the unfinished reply.
    std::unique_ptr<QNetworkReply> get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(http.port()).arg(path)));
        for (const auto &h : headers)
            request.setRawHeader(h.first, h.second);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        return reply;
    }

    // Gives 0 when no status line arrived, as the attribute is then unset.
    static int status(const std::unique_ptr<QNetworkReply> &reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    QTemporaryDir dir;
    std::shared_ptr<testsupport::FaultScript> faults = std::make_shared<testsupport::FaultScript>();
    lumora::ServerHttp http; // after the script: stopping tells it of the bodies it holds
    QNetworkAccessManager manager;
    const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.txt");
    const QString path = QStringLiteral("/files/0123456789abcdef0123456789abcdef.txt");
};

TEST_F(ServerHttpScriptingTest, ARangeIsServedOnlyForTheSameVersionOfTheFile)
{
    const auto whole = get(path);
    const QByteArray etag = whole->rawHeader("ETag");
    const QByteArray lastModified = whole->rawHeader("Last-Modified");
    ASSERT_FALSE(etag.isEmpty());
    ASSERT_FALSE(lastModified.isEmpty());

    struct Case {
        QByteArray ifRange;
        int status;
        QByteArray body;
    };
    // From offset 6 of ten bytes the range is "6789", answered with 206. A validator that no
    // longer matches turns the range off: the answer is 200 with all ten bytes, so a client
    // resuming a download cannot join pieces of two versions.
    for (const Case &c : {Case{etag, 206, "6789"}, Case{lastModified, 206, "6789"}, Case{"\"stale\"", 200, "0123456789"}}) {
        const auto reply = get(path, {{"Range", "bytes=6-"}, {"If-Range", c.ifRange}});
        EXPECT_EQ(status(reply), c.status) << c.ifRange.constData();
        EXPECT_EQ(reply->readAll(), c.body) << c.ifRange.constData();
    }
}

TEST_F(ServerHttpScriptingTest, ScriptsAnswersStatusesAndBrokenBodies)
{
    lumora::ServerHttp::Answer answer;
    answer.status = 201;
    answer.addHeader("X-Scripted", "yes");
    answer.body = "made";
    // The answer is set for the bare path, and the request below still meets it with a query
    // attached.
    http.setAnswer(QStringLiteral("/anything"), answer);
    const auto scripted = get(QStringLiteral("/anything?x=1"));
    EXPECT_EQ(status(scripted), 201);
    EXPECT_EQ(scripted->rawHeader("X-Scripted"), "yes");
    EXPECT_EQ(scripted->readAll(), "made");
    ASSERT_EQ(faults->httpLog().requestsFor(QStringLiteral("/anything")).size(), 1);
    EXPECT_EQ(faults->httpLog().requestsFor(QStringLiteral("/anything")).first().query.queryItemValue("x"), "1");

    faults->setHttpFault(path, {.status = 503});
    EXPECT_EQ(status(get(path)), 503);

    faults->setHttpFault(path, {.cutAfter = 4});
    // The cut comes after four of the ten bytes. The reply finishes, so get returns, but with an
    // error instead of passing the short body off as whole.
    const auto cut = get(path);
    EXPECT_NE(cut->error(), QNetworkReply::NoError);

    faults->setHttpFault(path, {.holdAfter = 4});
    // Sent without get, which would wait for an end that comes only after the release below.
    std::unique_ptr<QNetworkReply> held(manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(http.port()).arg(path)))));
    // Checks both ends: the server counts the body as held, and the client has its first four
    // bytes. They stay unread, so readAll later gives all ten.
    ASSERT_TRUE(waitUntil([&] { return faults->heldBodyCount() == 1 && held->bytesAvailable() == 4; }));
    EXPECT_FALSE(held->isFinished());
    faults->releaseHeldBodies();
    ASSERT_TRUE(waitUntil([&] { return held->isFinished(); }));
    EXPECT_EQ(held->readAll(), "0123456789");
    EXPECT_EQ(faults->heldBodyCount(), 0);
}

} // namespace

namespace {

// Files made on demand are made on the maker's own workers: while they are held up, a stored
// file is served at once, and each held request gets its file once it is made.
TEST_F(ServerHttpScriptingTest, AFileBeingMadeHoldsUpNoOtherFile)
{
    std::mutex mutex;
    std::condition_variable cv;
    // Shared with the maker's workers, as is the flag below; both are touched only under the
    // mutex.
    int making = 0;
    bool open = false;
    QFile made(dir.filePath(QStringLiteral("made.txt")));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("made");
    made.close();
    http.setFileMaker([&](const QString &) {
        std::unique_lock lock(mutex);
        ++making;
        cv.notify_all();
        // Bounded, so that a failing test never leaves a worker waiting for ever.
        cv.wait_for(lock, std::chrono::minutes(2), [&] { return open; });
        return made.fileName();
    });

    std::vector<std::unique_ptr<QNetworkReply>> held;
    // Takes up every maker with a request for a different name. The client runs six HTTP requests
    // at once to one host and port by default, so these and the stored file's request have to fit
    // within that.
    for (int i = 0; i < lumora::ServerHttp::kMakersAtOnce; ++i)
        held.emplace_back(manager.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/files/picture%2_960x960.jpg").arg(http.port()).arg(i)))));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return making == lumora::ServerHttp::kMakersAtOnce;
    }));

    // Asked for while every maker is blocked: if stored files shared those workers, this would not
    // finish.
    const auto stored = get(path);
    EXPECT_EQ(status(stored), 200);
    EXPECT_EQ(stored->readAll(), QByteArray("0123456789"));
    for (const auto &reply : held)
        EXPECT_FALSE(reply->isFinished());

    {
        // Changed under the lock, so that a worker between testing the flag and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(mutex);
        open = true;
    }
    cv.notify_all();
    for (const auto &reply : held) {
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(status(reply), 200);
        EXPECT_EQ(reply->readAll(), QByteArray("made"));
    }
    // The maker refers to the mutex, the condition and the file above, so it has to be gone before
    // they are.
    http.setFileMaker({}); // waits for the maker's workers
}

} // namespace

namespace {

// Replacing the maker while files are asked for and made: once setFileMaker returns, no worker
// is still in the old maker, whose owner may go right then, even when the replacement meets a
// request on its way to the old maker's workers.
TEST_F(ServerHttpScriptingTest, ReplacingTheMakerLeavesNoneOfItsWorkersInIt)
{
    std::atomic<bool> asking{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> askers;
    for (int a = 0; a < 4; ++a)
        askers.emplace_back([&, a] {
            for (int i = 0; asking; ++i) {
                // A new name each time, such as picture2-0 and then picture2-1, so no request
                // repeats an earlier one.
                const QByteArray path = "/files/picture" + QByteArray::number(a) + "-" + QByteArray::number(i) + "_960x960.jpg";
                hostile::get(http.port(), path, {}, 5000);
                ++answered;
            }
        });
    std::atomic<int> late{0}; // makers that ran on after their replacement returned
    // Each maker shares ownership of its flag, so a worker that runs on too long still reads valid
    // memory and is counted instead of crashing the test.
    const auto makerUntil = [&late](std::shared_ptr<std::atomic<bool>> replaced) {
        return [replaced, &late](const QString &) {
            // A little work, as a picture being made is.
            const QImage made = QImage(64, 64, QImage::Format_RGB32).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Read after the work, which also catches a call that began before the replacement and
            // ended after it.
            if (*replaced || made.isNull())
                ++late;
            return QString();
        };
    };
    auto replaced = std::make_shared<std::atomic<bool>>(false);
    http.setFileMaker(makerUntil(replaced));
    constexpr int kReplacements = 300;
    for (int round = 0; round < kReplacements && late == 0; ++round) {
        const int before = answered;
        // Two more answers since the last round show that requests are flowing when the maker is
        // replaced: from 10 answered, the round goes on at 12.
        ASSERT_TRUE(waitUntil([&] { return answered >= before + 2; }));
        auto next = std::make_shared<std::atomic<bool>>(false);
        // The old maker's flag goes up only once this has returned; raised earlier, it would count
        // workers that may still be finishing.
        http.setFileMaker(makerUntil(next));
        *replaced = true;
        replaced = next;
    }
    // Taking the maker away is held to the same rule, with the askers still running.
    http.setFileMaker({});
    *replaced = true;
    asking = false;
    for (std::thread &t : askers)
        t.join();
    EXPECT_EQ(late.load(), 0);
}

} // namespace
