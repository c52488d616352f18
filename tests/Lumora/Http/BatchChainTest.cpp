// Batches report once for all their requests; chains run theirs one after another.
#include "HttpTestFixture.h"

#include "KVBatchRequest.h"
#include "KVBatchRequestAgent.h"
#include "KVChainRequest.h"
#include "KVChainRequestAgent.h"

namespace {

// Finishes and failures are counted apart, so a test can check that their sum is 1 after a report,
// or 0 when nothing may be reported.
class BatchLog : public KVBatchRequestDelegate {
public:
    void batchRequestFinished(KVBatchRequest *) override { ++finished; }
    void batchRequestFailed(KVBatchRequest *batch) override
    {
        ++failed;
        // The batch callback carries no request, so the failing one is read from the batch while
        // the callback runs. A test can then compare it with what the batch still names
        // afterwards.
        failedRequest = batch->failedRequest();
    }
    int finished = 0;
    int failed = 0;
    KVBaseRequest *failedRequest = nullptr;
};

class ChainLog : public KVChainRequestDelegate {
public:
    void chainRequestFinished(KVChainRequest *) override { ++finished; }
    // Unlike a batch, a chain passes the failing request as an argument, so nothing is read back
    // from the chain here.
    void chainRequestFailed(KVChainRequest *, KVBaseRequest *request) override
    {
        ++failed;
        failedRequest = request;
    }
    int finished = 0;
    int failed = 0;
    KVBaseRequest *failedRequest = nullptr;
};

} // namespace

class BatchChainTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        // Each path answers with its own name as the body, so responseData shows which request a
        // reply belongs to.
        for (const char *path : {"/a", "/b", "/c", "/d"})
            setStatus(path, 200, path);
        setStatus("/bad", 500, "no");
        setStatus("/slow", 200, "late");
        // Replies to /slow are held until releaseHeldBodies(), which lets a test act while
        // requests are still in flight. Waiting on heldBodyCount() first makes sure they have
        // reached the server.
        faults.setHttpFault("/slow", {.holdAfter = 0});
    }

    // Each call makes a new request and does not start it, so two get("/slow") in one batch are
    // separate objects with the same address.
    std::shared_ptr<KVBaseRequest> get(const QString &path)
    {
        auto request = std::make_shared<KVBaseRequest>();
        request->methodName = url(path);
        return request;
    }

    // Repeated paths are kept and the log's order is preserved, so one comparison checks both the
    // order and the number of requests.
    QStringList seenPaths() const
    {
        QStringList paths;
        for (const auto &r : httpLog.requests())
            paths.append(r.path);
        return paths;
    }
};

TEST_F(BatchChainTest, ABatchWithANullRequestIsNotMade)
{
    // One null entry is enough to refuse the whole batch, even beside a valid request. The next
    // line is the control: the same kind of request alone is accepted.
    EXPECT_EQ(KVBatchRequest::initWithRequestArray({get("/a"), nullptr}), nullptr);
    EXPECT_NE(KVBatchRequest::initWithRequestArray({get("/a")}), nullptr);
}

TEST_F(BatchChainTest, ABatchReportsOnceWhenAllHaveFinished)
{
    auto batch = KVBatchRequest::initWithRequestArray({get("/a"), get("/b"), get("/c")});
    BatchLog log;
    batch->delegate = &log;
    int successBlocks = 0;
    // The block adds 1 only if finishedCount() is already 3 when it runs, so a report made too
    // early would leave successBlocks at 0.
    batch->startWithCompletionBlockWithSuccess([&](KVBatchRequest *b) { successBlocks += b->finishedCount() == 3; },
                                               [](KVBatchRequest *) { ADD_FAILURE(); });
    EXPECT_EQ(KVBatchRequestAgent::sharedAgent().requestArray().size(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.finished == 1; }));
    // The wait ends at the first report. Handling the remaining events gives a second one the
    // chance to show up before the counts are checked.
    testsupport::drainEvents();
    EXPECT_EQ(successBlocks, 1);
    EXPECT_EQ(log.failed, 0);
    EXPECT_TRUE(KVBatchRequestAgent::sharedAgent().requestArray().isEmpty());
    EXPECT_EQ(batch->requestArray().at(1)->responseData, QByteArray("/b"));

    batch->start(); // after a finish: nothing
    testsupport::drainEvents();
    // The first run made 3 requests; a real restart would have brought the log to 6.
    EXPECT_EQ(httpLog.requests().size(), 3);
}

TEST_F(BatchChainTest, AFailingRequestStopsTheBatchAndIsReportedOnce)
{
    // The failing request sits between two held ones, so the batch must report while requests on
    // both sides of it are unfinished.
    auto slow1 = get("/slow");
    auto bad = get("/bad");
    auto slow2 = get("/slow");
    auto batch = KVBatchRequest::initWithRequestArray({slow1, bad, slow2});
    BatchLog log;
    batch->delegate = &log;
    int failureBlocks = 0;
    batch->startWithCompletionBlockWithSuccess([](KVBatchRequest *) { ADD_FAILURE(); },
                                               [&](KVBatchRequest *) { ++failureBlocks; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.failed == 1; }));
    EXPECT_EQ(log.failedRequest, bad.get());
    EXPECT_EQ(batch->failedRequest(), bad.get());
    // The stop cancels the slow ones; on a loaded machine that can come before either reached
    // the server. Those that did are answered now, and must report nothing more.
    settle();
    faults.releaseHeldBodies();
    settle();
    EXPECT_EQ(log.failed + log.finished, 1);
    EXPECT_EQ(failureBlocks, 1);
    EXPECT_EQ(log.finished, 0);
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    EXPECT_TRUE(KVBatchRequestAgent::sharedAgent().requestArray().isEmpty());
}

TEST_F(BatchChainTest, ABatchStartedTwiceBeforeAnyFinishStartsEveryRequestAgainAndReportsOnce)
{
    auto batch = KVBatchRequest::initWithRequestArray({get("/slow"), get("/slow")});
    BatchLog log;
    batch->delegate = &log;
    batch->start();
    // Both requests must be held before the second start. That start sends both again, so the
    // count goes from 2 to 4.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 2; }));
    batch->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 4; }));
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.finished == 1; }));
    settle();
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    EXPECT_EQ(log.finished, 1);
    // Four replies were released for a batch of two, yet the count stays at 2 and the delegate
    // hears of one finish.
    EXPECT_EQ(batch->finishedCount(), 2);
    EXPECT_TRUE(KVBatchRequestAgent::sharedAgent().requestArray().isEmpty());
}

TEST_F(BatchChainTest, AnEmptyBatchNeverReports)
{
    auto batch = KVBatchRequest::initWithRequestArray({});
    BatchLog log;
    batch->delegate = &log;
    int blocks = 0;
    // Both blocks raise the same counter, so either kind of report would break the sum of 0. With
    // no report to wait for, settle() gives a wrong one time to appear.
    batch->startWithCompletionBlockWithSuccess([&](KVBatchRequest *) { ++blocks; }, [&](KVBatchRequest *) { ++blocks; });
    settle();
    EXPECT_EQ(blocks + log.finished + log.failed, 0);
    EXPECT_TRUE(httpLog.requests().isEmpty());
}

TEST_F(BatchChainTest, AStoppedBatchStopsItsRequestsSilently)
{
    auto batch = KVBatchRequest::initWithRequestArray({get("/slow"), get("/slow")});
    BatchLog log;
    batch->delegate = &log;
    batch->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 2; }));
    batch->stop();
    // Releasing after the stop lets the server answer requests the batch has given up, which must
    // not turn into a report.
    faults.releaseHeldBodies();
    settle();
    EXPECT_EQ(log.finished + log.failed, 0);
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    EXPECT_TRUE(KVBatchRequestAgent::sharedAgent().requestArray().isEmpty());
}

TEST_F(BatchChainTest, AChainRunsInOrderAndACallbackCanExtendIt)
{
    auto chain = KVChainRequest::create();
    ChainLog log;
    chain->delegate = &log;
    QList<int> seenAtCallback;
    // This callback runs before /b is sent, so it sees 1 logged request. The /d it adds goes
    // behind /b and /c, which are already queued, giving /a, /b, /c, /d.
    chain->addRequest(get("/a"), [&](KVChainRequest *c, KVBaseRequest *finished) {
        seenAtCallback.append(int(httpLog.requests().size()));
        EXPECT_EQ(finished->responseData, QByteArray("/a"));
        c->addRequest(get("/d"), nullptr);
    });
    chain->addRequest(get("/b"), [&](KVChainRequest *, KVBaseRequest *) { seenAtCallback.append(int(httpLog.requests().size())); });
    chain->addRequest(get("/c"), nullptr);
    chain->start();
    EXPECT_EQ(KVChainRequestAgent::sharedAgent().requestArray().size(), 1);

    ASSERT_TRUE(testsupport::waitUntil([&] { return log.finished == 1; }));
    EXPECT_EQ(seenPaths(), QStringList({"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(seenAtCallback, QList<int>({1, 2})) << "each next request starts only after the callback";
    EXPECT_EQ(log.failed, 0);
    EXPECT_TRUE(KVChainRequestAgent::sharedAgent().requestArray().isEmpty());
}

TEST_F(BatchChainTest, AChainStopsAtItsFirstFailure)
{
    // Chain and log are new in each round, but httpLog runs on through both, hence the two /bad
    // entries expected after the loop. A /b there would mean a chain went on past its failure.
    for (bool withDelegate : {true, false}) {
        auto chain = KVChainRequest::create();
        ChainLog log;
        if (withDelegate)
            chain->delegate = &log;
        auto bad = get("/bad");
        bool callbackRan = false;
        chain->addRequest(bad, [&](KVChainRequest *, KVBaseRequest *) { callbackRan = true; });
        chain->addRequest(get("/b"), nullptr);
        chain->start();
        // The wait watches the agent's list and not log.failed, because the round without a
        // delegate has nothing to count the failure.
        ASSERT_TRUE(testsupport::waitUntil([&] { return KVChainRequestAgent::sharedAgent().requestArray().isEmpty(); }))
            << "a failed chain is released, with or without a delegate";
        testsupport::drainEvents();
        EXPECT_FALSE(callbackRan);
        if (withDelegate) {
            EXPECT_EQ(log.failed, 1);
            EXPECT_EQ(log.failedRequest, bad.get());
        }
    }
    EXPECT_EQ(seenPaths(), QStringList({"/bad", "/bad"}));
}

TEST_F(BatchChainTest, AStoppedChainStartsNothingMore)
{
    auto chain = KVChainRequest::create();
    ChainLog log;
    chain->delegate = &log;
    chain->addRequest(get("/slow"), nullptr);
    chain->addRequest(get("/b"), nullptr);
    chain->start();
    // The stop must come while the first request is in flight and /b is still waiting its turn.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }));
    chain->stop();
    faults.releaseHeldBodies();
    settle();
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0) << "nothing more started";
    // The single entry is /slow; had the chain moved on to /b, there would be 2.
    EXPECT_EQ(httpLog.requests().size(), 1);
    EXPECT_EQ(log.finished + log.failed, 0);
    // Stopping empties the chain's own list as well as removing the chain from the agent's.
    EXPECT_TRUE(chain->requestArray().isEmpty());
    EXPECT_TRUE(KVChainRequestAgent::sharedAgent().requestArray().isEmpty());
}
