// The request layer: URL and argument building, what reaches the server, how answers are read,
// stopping, time-outs and the limit on transfers at once.
#include "HttpTestFixture.h"

#include "KVNetworkUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <atomic>

namespace {

class RecordingConfigDelegate : public KVNetworkConfigDelegate {
public:
    // Without an answer set, the argument comes back untouched. An answer that is set but empty is
    // returned as an empty map, which is a different case.
    QVariantMap signatureVerificationWithOriginalArgument(const QVariantMap &argument) override
    {
        ++signCalls;
        return answer.value_or(argument);
    }
    QMap<QString, QString> requestHeaderFieldValueDictionary() override { return headers; }

    std::optional<QVariantMap> answer;
    QMap<QString, QString> headers;
    int signCalls = 0;
};

class OrderDelegate : public KVRequestDelegate {
public:
    // The log is borrowed, not owned, and has to outlive the delegate.
    explicit OrderDelegate(QStringList *log) : m_log(log) {}
    void requestFinished(KVBaseRequest *) override { m_log->append(QStringLiteral("delegate finished")); }
    void requestFailed(KVBaseRequest *) override { m_log->append(QStringLiteral("delegate failed")); }

private:
    QStringList *m_log;
};

// Sends back what the server saw of the request as JSON. Both tests that use it check the recorded
// request in httpLog, so this mainly provides a successful answer.
lumora::ServerHttp::Answer echo(const lumora::ServerHttp::Request &request)
{
    QJsonObject o;
    o.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    o.insert(QStringLiteral("query"), request.query.toString(QUrl::FullyDecoded));
    o.insert(QStringLiteral("body"), QString::fromUtf8(request.body));
    lumora::ServerHttp::Answer r;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    r.addHeader("Content-Type", "application/json");
    return r;
}

} // namespace

TEST_F(HttpTest, BuildsTheUrlFromMethodNameAndBases)
{
    struct Case {
        QString configBase, requestBase, methodName, expected;
    };
    // In order of precedence: a full URL as method name ignores both bases, then the request's
    // base beats the configured one. A missing slash is added between base and name and an
    // existing one is not doubled. A name starting with a slash resolves from the host's root, so
    // "/root" on ".../api" loses the "api". With no base at all the name passes through as it is.
    const QList<Case> cases = {
        {"http://cfg.example/api", "http://req.example/v1", "http://full.example/x?y=1", "http://full.example/x?y=1"},
        {"", "http://req.example/api", "list", "http://req.example/api/list"},
        {"", "http://req.example/api/", "list", "http://req.example/api/list"},
        {"http://cfg.example/api", "", "list?page=2", "http://cfg.example/api/list?page=2"},
        {"http://cfg.example/api", "http://req.example/v1", "list", "http://req.example/v1/list"},
        {"", "http://req.example/api", "/root", "http://req.example/root"},
        {"", "", "list", "list"},
    };
    for (const Case &c : cases) {
        // The configuration is shared by the whole process, so each case sets its base anew, even
        // when it is empty.
        KVNetworkConfig::sharedConfig().baseUrl = c.configBase;
        KVBaseRequest request;
        request.baseUrl = c.requestBase;
        request.methodName = c.methodName;
        EXPECT_EQ(KVNetworkAgent::sharedAgent().buildRequestUrl(request), c.expected) << c.methodName.toStdString();
    }
}

TEST_F(HttpTest, BuildsArgumentsWithFilterAndSignatureHook)
{
    KVNetworkConfig &config = KVNetworkConfig::sharedConfig();
    RecordingConfigDelegate delegate;
    config.delegate = &delegate;
    // The key "v" also appears in the request's own arguments below, which makes the merge order
    // visible: the request's "1" has to give way to "2", while "q" is kept.
    config.urlArgumentsFilter = {{"app", "lumora"}, {"v", "2"}};
    KVNetworkAgent &agent = KVNetworkAgent::sharedAgent();

    KVBaseRequest filtered;
    filtered.requestType = KVRequestMethodPOST;
    filtered.isUrlArgumentsFilterEnabel = true;
    EXPECT_EQ(agent.buildRequestArgument(filtered), config.urlArgumentsFilter) << "no arguments: the filter alone";
    filtered.requestArgument = {{"v", "1"}, {"q", "x"}};
    EXPECT_EQ(agent.buildRequestArgument(filtered), (QVariantMap{{"app", "lumora"}, {"v", "2"}, {"q", "x"}}))
        << "the filter's value wins";
    // The filter stays configured here; switching off the request's own flag is enough to keep it
    // out.
    filtered.isUrlArgumentsFilterEnabel = false;
    EXPECT_EQ(agent.buildRequestArgument(filtered), filtered.requestArgument);

    // Only GET requests go through the signature hook.
    delegate.answer = QVariantMap{{"signed", "yes"}};
    KVBaseRequest post;
    post.requestType = KVRequestMethodPOST;
    post.isSignatureVerification = true;
    post.requestArgument = {{"a", "1"}};
    EXPECT_EQ(agent.buildRequestArgument(post), post.requestArgument);
    EXPECT_EQ(delegate.signCalls, 0);
    // A copy that differs from post in its method alone, so the hook's call count going from 0 to
    // 1 can only come from GET.
    KVBaseRequest get = post;
    get.requestType = KVRequestMethodGET;
    EXPECT_EQ(agent.buildRequestArgument(get), (QVariantMap{{"signed", "yes"}}));
    EXPECT_EQ(delegate.signCalls, 1);
    // This sets the optional to an empty map rather than clearing it, so value_or() returns the
    // empty map and not the original argument.
    delegate.answer = QVariantMap();
    EXPECT_TRUE(agent.buildRequestArgument(get).isEmpty()) << "a hook answering nothing sends nothing";
}

TEST_F(HttpTest, SendsArgumentsAndHeadersAsTheSerialiserSays)
{
    server.setHandler("/echo", echo);
    RecordingConfigDelegate delegate;
    delegate.headers = {{"X-Client", "lumora"}};
    KVNetworkConfig::sharedConfig().delegate = &delegate;

    struct Case {
        quint64 method;
        qint64 serializer;
        QByteArray expectedMethod;
        QString expectedQuery;
        QByteArray expectedBody;
        QByteArray expectedContentType;
    };
    // GET and DELETE carry the arguments in the query, the other methods in the body. Queries are
    // compared decoded, hence "a b", while form bodies are compared as raw bytes, where the space
    // has to be %20 and not a plus sign. In the bodies "n" comes before "name" although it is
    // inserted second, because QVariantMap iterates in key order.
    const QList<Case> cases = {
        {KVRequestMethodGET, KVRequestSerializerTypeHTTP, "GET", "n=3&name=a b", "", ""},
        {KVRequestMethodDELETE, KVRequestSerializerTypeHTTP, "DELETE", "n=3&name=a b", "", ""},
        {KVRequestMethodPOST, KVRequestSerializerTypeHTTP, "POST", "", "n=3&name=a%20b", "application/x-www-form-urlencoded"},
        {KVRequestMethodPUT, KVRequestSerializerTypeJSON, "PUT", "", R"({"n":3,"name":"a b"})", "application/json"},
        {KVRequestMethodPATCH, KVRequestSerializerTypeHTTP, "PATCH", "", "n=3&name=a%20b", "application/x-www-form-urlencoded"},
    };
    for (const Case &c : cases) {
        auto request = std::make_shared<KVBaseRequest>();
        request->methodName = url("/echo");
        request->requestType = c.method;
        request->requestSerializerType = c.serializer;
        request->requestArgument = {{"name", "a b"}, {"n", 3}};
        ASSERT_TRUE(run(request)) << c.expectedMethod.toStdString();
        // run() returns once the request has ended, so the last entry in the log belongs to this
        // case.
        const lumora::ServerHttp::Request seen = httpLog.requests().constLast();
        EXPECT_EQ(seen.method, c.expectedMethod);
        // Sorting the parts keeps the query's argument order out of the comparison; the body's
        // order is checked as it was sent.
        QStringList query = seen.query.toString(QUrl::FullyDecoded).split('&', Qt::SkipEmptyParts);
        query.sort();
        EXPECT_EQ(query.join('&'), c.expectedQuery) << c.expectedMethod.toStdString();
        EXPECT_EQ(seen.body, c.expectedBody) << c.expectedMethod.toStdString();
        // A prefix match lets parameters such as a charset follow the type. The empty expectation
        // for GET and DELETE matches whatever the header holds.
        EXPECT_TRUE(seen.headers.value("content-type").startsWith(c.expectedContentType));
        EXPECT_EQ(seen.headers.value("x-client"), "lumora");
    }
}

TEST_F(HttpTest, ReadsTheBodyAsTheResponseSerialiserSays)
{
    server.setHandler("/json", [](const lumora::ServerHttp::Request &) {
        lumora::ServerHttp::Answer r;
        r.body = R"({"code":0,"list":[1,2]})";
        return r;
    });
    server.setHandler("/latin1", [](const lumora::ServerHttp::Request &) {
        lumora::ServerHttp::Answer r;
        r.addHeader("Content-Type", "text/plain; charset=ISO-8859-1");
        // The byte e9 is "é" in ISO-8859-1 but is not valid UTF-8 on its own, so the expected text
        // only comes out if the charset in the header is used.
        r.body = "caf\xe9";
        return r;
    });
    setStatus("/text", 200, "not json");

    auto json = std::make_shared<KVBaseRequest>();
    json->methodName = url("/json");
    json->responseSerializerType = KVResponseSerializerTypeJSON;
    ASSERT_TRUE(run(json));
    EXPECT_EQ(json->responseJSONObject.toObject().value("list").toArray().size(), 2);
    // With the JSON serialiser responseObject holds the parsed value, while responseData still has
    // the bytes as received.
    EXPECT_EQ(json->responseObject.value<QJsonValue>(), json->responseJSONObject);
    EXPECT_EQ(json->responseData, QByteArray(R"({"code":0,"list":[1,2]})"));

    // No response serialiser is set here, so responseObject is the raw byte array; only
    // responseString is decoded.
    auto raw = std::make_shared<KVBaseRequest>();
    raw->methodName = url("/latin1");
    ASSERT_TRUE(run(raw));
    EXPECT_EQ(KVNetworkUtils::stringEncodingWithRequest(*raw), QByteArray("ISO-8859-1"));
    EXPECT_EQ(raw->responseString, QString::fromUtf8("café"));
    EXPECT_EQ(raw->responseObject.toByteArray(), QByteArray("caf\xe9"));

    // The status is 200, so the failure comes from parsing alone. The decoded text has to remain
    // available on the request even then.
    auto notJson = std::make_shared<KVBaseRequest>();
    notJson->methodName = url("/text");
    notJson->responseSerializerType = KVResponseSerializerTypeJSON;
    EXPECT_FALSE(run(notJson));
    EXPECT_EQ(notJson->error.code, KVRequestError::BadResponse);
    EXPECT_EQ(notJson->responseString, QStringLiteral("not json"));
}

TEST_F(HttpTest, AnErrorStatusIsAFailureThatKeepsTheBody)
{
    // The network module names some statuses as protocol errors (400 among them); each is still
    // the server's answer, not a broken exchange.
    for (int status : {400, 401, 404, 405, 500, 503}) {
        SCOPED_TRACE(status);
        // Registers the path again in each round, replacing the previous status. The body is JSON
        // but has to come back as plain bytes, whatever the status.
        setStatus("/broken", status, "{\"msg\":\"down\"}");
        auto request = std::make_shared<KVBaseRequest>();
        request->methodName = url("/broken");
        EXPECT_FALSE(run(request));
        EXPECT_EQ(request->error.code, KVRequestError::HTTPStatus);
        EXPECT_EQ(request->error.httpStatus, status);
        EXPECT_EQ(request->response().statusCode, status);
        EXPECT_EQ(request->responseData, QByteArray("{\"msg\":\"down\"}"));
    }
}

// Runs one success and one failure, because the order of calls and the clearing afterwards have to
// be the same on both paths.
TEST_F(HttpTest, DelegateHearsFirstThenBlocksThenTheRequestIsCleared)
{
    setStatus("/ok", 200, "fine");
    setStatus("/bad", 404, "gone");
    for (const QString &path : {QStringLiteral("/ok"), QStringLiteral("/bad")}) {
        QStringList log;
        OrderDelegate delegate(&log);
        auto request = std::make_shared<KVBaseRequest>();
        request->methodName = url(path);
        request->delegate = &delegate;
        request->startWithCompletionBlockWithSuccess([&log](KVBaseRequest *) { log.append("success block"); },
                                                     [&log](KVBaseRequest *) { log.append("failure block"); });
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.size() == 2; }));
        // Two entries are the full expected log. Draining the events gives a surplus callback the
        // chance to add a third, which would break the comparison, and lets the clearing finish
        // before it is checked.
        testsupport::drainEvents();
        EXPECT_EQ(log, path == "/ok" ? QStringList({"delegate finished", "success block"})
                                     : QStringList({"delegate failed", "failure block"}));
        // Both blocks have to go, including the one that was not called: whatever they capture
        // stays alive as long as the request holds them.
        EXPECT_FALSE(request->successCompletionBlock);
        EXPECT_FALSE(request->failureCompletionBlock);
        EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    }
}

TEST_F(HttpTest, ARequestWithoutUrlFailsWithoutSendingAnything)
{
    // Neither a method name nor a base is set on the request, so it has to fail as BadRequest
    // before anything reaches the server.
    auto request = std::make_shared<KVBaseRequest>();
    EXPECT_FALSE(run(request));
    EXPECT_EQ(request->error.code, KVRequestError::BadRequest);
    EXPECT_TRUE(httpLog.requests().isEmpty());
}

TEST_F(HttpTest, ACustomRequestGoesOutUnchanged)
{
    server.setHandler("/custom", echo);
    KVURLRequest custom;
    custom.url = QUrl(url("/custom?fixed=1"));
    custom.httpMethod = "PUT";
    custom.httpBody = "raw body";
    custom.setValue("text/plain", "Content-Type");
    auto request = std::make_shared<KVBaseRequest>();
    request->customRequest = custom;
    // The method name and argument are decoys. If the layer still built its own request, the path
    // would be "/elsewhere" or the query would contain "ignored".
    request->methodName = url("/elsewhere");
    request->requestArgument = {{"ignored", "1"}};
    ASSERT_TRUE(run(request));
    ASSERT_EQ(httpLog.requests().size(), 1);
    const auto seen = httpLog.requests().first();
    EXPECT_EQ(seen.path, "/custom");
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.query.toString(), "fixed=1");
    EXPECT_EQ(seen.body, "raw body");
}

TEST_F(HttpTest, AStoppedRequestIsNeverCalledBack)
{
    setStatus("/slow", 200, "the whole body");
    // The server sends the first 3 bytes, "the", and keeps the rest, so the request can be stopped
    // in the middle of its body.
    faults.setHttpFault("/slow", {.holdAfter = 3});
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url("/slow");
    auto outcome = startCounting(request);
    // Stopping before the server holds the body could end the request before it was ever sent,
    // which would be a different case.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }));
    // The stop comes before the release on purpose: the remaining bytes then arrive, if at all,
    // for a request that must no longer answer.
    request->stop();
    faults.releaseHeldBodies();
    // The stop has ended the transfer on the session's thread: nothing is left that could
    // still bring the released rest of the answer back.
    settle();
    EXPECT_FALSE(outcome->ended());
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    EXPECT_FALSE(request->successCompletionBlock);
}

TEST_F(HttpTest, StartedAgainWhileRunningCallsBackOnce)
{
    setStatus("/slow", 200, "body");
    faults.setHttpFault("/slow", {.holdAfter = 0});
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url("/slow");
    auto outcome = startCounting(request);
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }));
    request->start();
    // Two held bodies show that the second start() sent a request of its own. The release below
    // frees both, so the earlier transfer would also have its chance to call back.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 2; }));
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->ended(); }));
    // The earlier transfer was ended when it was started again, and is no longer counted.
    settle();
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0);
    // The sum rules out a failure reported for the replaced transfer alongside the success of the
    // new one.
    EXPECT_EQ(outcome->successCalls + outcome->failureCalls, 1);
    EXPECT_EQ(outcome->successCalls, 1);
    EXPECT_EQ(request->responseData, QByteArray("body"));
}

TEST_F(HttpTest, TimesOutOnThePlatformClockWhenNothingArrives)
{
    // The manual clock is in place before the request starts, so its time-out is measured on a
    // clock that moves only when the test advances it.
    testsupport::ManualClock clock;
    setStatus("/stalled", 200, "never all of it");
    faults.setHttpFault("/stalled", {.holdAfter = 5});
    auto request = std::make_shared<KVBaseRequest>();
    request->methodName = url("/stalled");
    request->requestTimeoutInterval = 20.0;
    // The counter is atomic because the progress block may run on another thread, and shared so
    // that it lives as long as the block does.
    auto received = std::make_shared<std::atomic<qint64>>(0);
    request->downloadProgressBlock = [received](const KVProgress &p) { received->store(p.completedUnitCount); };
    auto outcome = startCounting(request);
    // Time stands still until the 5 bytes are in, so the 20 seconds come out the same whether they
    // are counted from the start or from the last data.
    ASSERT_TRUE(testsupport::waitUntil([&] { return received->load() == 5; }));

    clock.advance(19.5);
    settle(); // a time-out due by now has been dealt with
    EXPECT_FALSE(outcome->ended());
    // 19.5 + 0.5 is exactly 20.0, so the time-out has to strike when the interval is reached, not
    // some time after it.
    clock.advance(0.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->ended(); }));
    EXPECT_EQ(outcome->failureCalls, 1);
    EXPECT_EQ(request->error.code, KVRequestError::TimedOut);
}

// Seven requests are started against a server that holds each answer, so a transfer keeps its slot
// until the test releases it.
TEST_F(HttpTest, RunsAtMostFiveTransfersAtOnce)
{
    setStatus("/slow", 200, "done");
    faults.setHttpFault("/slow", {.holdAfter = 0});
    QList<std::shared_ptr<KVBaseRequest>> requests;
    QList<std::shared_ptr<RequestOutcome>> outcomes;
    for (int i = 0; i < 7; ++i) {
        auto request = std::make_shared<KVBaseRequest>();
        request->methodName = url("/slow");
        request->requestArgument = {{"i", i}};
        requests.append(request);
        outcomes.append(startCounting(request));
    }
    // Reaching five shows that the limit is not lower. Only the counts taken after settling show
    // that no sixth transfer started.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 5; }));
    // The session has taken all seven and started what it would start.
    settle();
    EXPECT_EQ(httpLog.requests().size(), 5);
    EXPECT_EQ(faults.heldBodyCount(), 5);
    faults.releaseHeldBodies();
    // The five released answers free their slots and the two waiting requests go out, 5 + 2 = 7 in
    // the log.
    ASSERT_TRUE(testsupport::waitUntil([&] { return httpLog.requests().size() == 7; }));
    // The two that waited have their answers on the way, held in turn.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 2; }));
    // The fault still applies to the path, so the last two answers are held as well and need a
    // release of their own.
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o->successCalls == 1; });
    }));
}

TEST_F(HttpTest, WaitingRequestsStartByPriority)
{
    setStatus("/slow", 200, "done");
    faults.setHttpFault("/slow", {.holdAfter = 0});
    QList<std::shared_ptr<KVBaseRequest>> requests;
    auto add = [&](const QString &name, qint64 priority) {
        auto request = std::make_shared<KVBaseRequest>();
        request->methodName = url("/slow?name=" + name);
        request->requestPriority = priority;
        requests.append(request);
        request->start();
    };
    // Five default requests fill all the slots, so the next three have to wait and their priority
    // decides who goes first.
    for (int i = 0; i < 5; ++i)
        add(QString::number(i), KVRequestPriorityDefault);
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 5; }));
    // Added from lowest to highest, the reverse of the expected order, so a plain first-come queue
    // would give low, default, high and fail.
    add("low", KVRequestPriorityLow);
    add("default", KVRequestPriorityDefault);
    add("high", KVRequestPriorityHigh);
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        // Releasing one body frees one slot, so exactly one waiting request can start. The log
        // then grows to 6, 7 and 8 entries, and its last entry is the request just let in.
        faults.releaseHeldBodies(1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return httpLog.requests().size() == 6 + i; }));
        order.append(httpLog.requests().constLast().query.queryItemValue("name"));
    }
    EXPECT_EQ(order, QStringList({"high", "default", "low"}));
}

TEST_F(HttpTest, UtilsHashAndValidateResumeData)
{
    EXPECT_EQ(KVNetworkUtils::md5StringFromString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Hashing stops at the first null character, so "abc", a null and "def" give the same digest
    // as "abc".
    EXPECT_EQ(KVNetworkUtils::md5StringFromString(QString("abc") + QChar(0) + "def"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(KVNetworkUtils::validateResumeData({}));
    EXPECT_FALSE(KVNetworkUtils::validateResumeData("garbage"));
    // This record differs from the accepted one below only in "partial": a path that climbs out of
    // its directory is refused, a bare file name is accepted.
    EXPECT_FALSE(KVNetworkUtils::validateResumeData(R"({"kind":"KVResumeRecord","version":1,"url":"http://h/f","partial":"../../x.part","offset":"5","etag":"e"})"));
    EXPECT_TRUE(KVNetworkUtils::validateResumeData(R"({"kind":"KVResumeRecord","version":1,"url":"http://h/f","partial":"x.part","offset":"5","etag":"e"})"));
}
