// A request client whose replies are read on a thread of the caller's (its reader): every
// outcome arrives there, once, replies in the order they came, whichever thread took them off
// the connection; late replies are not reported; a connection that ends under a request, and a
// client closed under one, leave nothing behind.
#include "EchoServerTest.h"

#include <ConfigApi.h>
#include <ReqClient.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using lumora::ServerReply;
using lumora::ServerRequest;
using lumora::SessionRule;
using testsupport::waitUntil;

namespace {

// What the client hands over, with the thread it came on.
struct ThreadRecorder : ReqClientDelegate {
    struct Reply {
        quint64 id;
        quint64 code;
        QByteArray text;
        std::thread::id thread;
    };
    void onResponce(quint64, quint64, const QString &) override { ADD_FAILURE() << "the bytes' form is handed over"; }
    void onResponseData(quint64 reqId, quint64 code, const QByteArray &utf8) override
    {
        std::lock_guard lock(mutex);
        replies.push_back({reqId, code, utf8, std::this_thread::get_id()});
    }
    std::vector<Reply> all()
    {
        std::lock_guard lock(mutex);
        return replies;
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(replies.size());
    }
    bool ended(quint64 id)
    {
        std::lock_guard lock(mutex);
        return std::any_of(replies.begin(), replies.end(), [id](const Reply &r) { return r.id == id; });
    }
    std::vector<quint64> ids()
    {
        std::vector<quint64> out;
        for (const Reply &r : all())
            out.push_back(r.id);
        return out;
    }
    std::mutex mutex;
    std::vector<Reply> replies;
};

// The caller's thread with an event loop of its own: it sleeps until the client's reader
// descriptor is readable, then has the client hand over what came.
class ReaderThread {
public:
    explicit ReaderThread(ReqClient &client) : m_fd(client.attachReader()), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        m_thread = std::thread([this, &client] {
            for (;;) {
                pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0)
                    continue;
                if (fds[1].revents & POLLIN)
                    return;
                client.readResponses();
            }
        });
        m_id = m_thread.get_id();
    }
    ~ReaderThread()
    {
        stop();
        ::close(m_stop);
    }
    // Returns once the thread no longer reads.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    std::thread::id id() const { return m_id; }
    int fd() const { return m_fd; }

private:
    int m_fd;
    int m_stop;
    std::thread m_thread;
    std::thread::id m_id;
};

class RequestReaderTest : public EchoServerTest {
protected:
    void SetUp() override
    {
        EchoServerTest::SetUp();
        server->registerMethod(QStringLiteral("test.silent"), [](const ServerRequest &) { return ServerReply::none(); },
                               SessionRule::None);
    }
};

QString bodyOf(int thread, int n)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("t"), thread}, {QStringLiteral("n"), n}}).toJson());
}

// Threads ask while the connection is made and after the reader shares it; among them an
// unreadable request and one the server never answers. Every outcome comes on the reader's
// thread, once, with its own reply; each thread's replies come in the order it asked.
TEST_F(RequestReaderTest, EveryOutcomeComesOnTheReadersThreadOnceAndInEachThreadsOrder)
{
    ThreadRecorder recorder;
    ReqClient client;
    client.setDelegate(&recorder);
    ReaderThread reader(client);
    ASSERT_GE(reader.fd(), 0);
    EXPECT_EQ(client.attachReader(), reader.fd()) << "one descriptor for the client's life";
    ConfigApi::setRequestTimeoutMs(600);

    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&client, t] {
            for (int n = 0; n < kPerThread; ++n)
                client.requestWithId(qint32(1000 * (t + 1) + n), QStringLiteral("test.echo"), bodyOf(t, n));
        });
    }
    client.requestWithId(1, QString(), QStringLiteral("{}"));            // unreadable
    client.requestWithId(2, QStringLiteral("test.silent"), QString()); // times out
    for (auto &thread : threads)
        thread.join();
    constexpr int kAll = kThreads * kPerThread + 2;
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == kAll; }, 10000)) << recorder.count();
    // Once more after everything ended, through a connection the reader has long shared.
    client.requestWithId(3, QStringLiteral("test.echo"), bodyOf(9, 9));
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(3); }));

    std::vector<int> next(kThreads, 0);
    for (const auto &r : recorder.all()) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.thread, reader.id());
        if (r.id == 1 || r.id == 2) {
            EXPECT_EQ(r.code, r.id == 1 ? quint64(ReqClient::Unreadable) : quint64(ReqClient::TimedOut));
            continue;
        }
        EXPECT_EQ(r.code, quint64(ReqClient::Replied));
        const QJsonObject data = QJsonDocument::fromJson(r.text).object().value(QStringLiteral("data")).toObject();
        const int t = data.value(QStringLiteral("t")).toInt();
        const int n = data.value(QStringLiteral("n")).toInt();
        if (r.id == 3) {
            EXPECT_EQ(t * 10 + n, 99);
            continue;
        }
        EXPECT_EQ(quint64(1000 * (t + 1) + n), r.id) << "its own reply";
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(n, next[t]) << "thread " << t << "'s replies out of order";
        next[t] = n + 1;
    }
    std::vector<quint64> ids = recorder.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a request ended twice";
    EXPECT_EQ(int(ids.size()), kAll + 1);
    client.setDelegate(nullptr);
}

// A reply that comes after its caller gave up (cancelled it, or its time-out ended it) is not
// handed over, though it reaches the reader's thread.
TEST_F(RequestReaderTest, AReplyAfterItsCallerGaveUpIsNotHandedOver)
{
    enum class GaveUp { Cancelled, TimedOut };
    for (const GaveUp gaveUp : {GaveUp::Cancelled, GaveUp::TimedOut}) {
        SCOPED_TRACE(gaveUp == GaveUp::Cancelled ? "cancelled" : "timed out");
        ThreadRecorder recorder;
        ReqClient client;
        client.setDelegate(&recorder);
        ReaderThread reader(client);
        ConfigApi::setRequestTimeoutMs(5000);
        // Connected and shared first, so the request below is on the wire before it is given up.
        client.requestWithId(9, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));
        server->holdReplies(true);
        if (gaveUp == GaveUp::TimedOut)
            ConfigApi::setRequestTimeoutMs(100);
        client.requestWithId(1, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 1; })); // answered, not yet sent
        if (gaveUp == GaveUp::Cancelled)
            client.cancel(1);
        else
            ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; })); // the time-out
        server->holdReplies(false);
        // Replies come back in order: once the next one is in, the late one came and went.
        ConfigApi::setRequestTimeoutMs(5000);
        client.requestWithId(2, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return recorder.ended(2); }));
        const auto all = recorder.all();
        if (gaveUp == GaveUp::Cancelled) {
            EXPECT_EQ(recorder.ids(), (std::vector<quint64>{9, 2}));
        } else {
            EXPECT_EQ(recorder.ids(), (std::vector<quint64>{9, 1, 2}));
            EXPECT_EQ(all[1].code, quint64(ReqClient::TimedOut));
        }
        for (const auto &r : all) {
            EXPECT_EQ(r.thread, reader.id()) << r.id;
        }
        client.setDelegate(nullptr);
        ConfigApi::setRequestTimeoutMs(5000);
    }
}

// The server goes away while a request waits for its reply: the loss may be taken off the
// socket by the reader's thread, yet the connection is ended, the request times out once on the
// reader's thread, and the next connection (another socket) is read through the same descriptor.
TEST_F(RequestReaderTest, AConnectionLostUnderARequestEndsItAndTheNextOneIsReadAlike)
{
    ThreadRecorder recorder;
    ReqClient client;
    client.setDelegate(&recorder);
    ReaderThread reader(client);
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));

    ConfigApi::setRequestTimeoutMs(400);
    client.requestWithId(2, QStringLiteral("test.silent"), QString());
    ASSERT_TRUE(waitUntil([&] { return server->requestLog().size() == 2; }));
    server->stop(); // the client hears the goodbye
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }, 20000));
    EXPECT_EQ(recorder.all().back().id, 2u);
    EXPECT_EQ(recorder.all().back().code, quint64(ReqClient::TimedOut));

    ASSERT_TRUE(server->restart());
    server.configureClients();
    server->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return ServerReply::ok(r.body); },
                           SessionRule::None);
    ConfigApi::setRequestTimeoutMs(5000);
    client.requestWithId(3, QStringLiteral("test.echo"), bodyOf(3, 3));
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(3); }, 10000));
    const auto all = recorder.all();
    EXPECT_EQ(recorder.ids(), (std::vector<quint64>{1, 2, 3}));
    EXPECT_EQ(all.back().code, quint64(ReqClient::Replied));
    EXPECT_EQ(QJsonDocument::fromJson(all.back().text).object().value(QStringLiteral("data")).toObject().value(
                  QStringLiteral("n")).toInt(),
              3);
    for (const auto &r : all) {
        EXPECT_EQ(r.thread, reader.id()) << r.id;
    }
    client.setDelegate(nullptr);
}

// A client closed while its request waits for the reply, its reader stopped first: the reply
// that comes then finds nothing, and a client made after it is served as before.
TEST_F(RequestReaderTest, AClientClosedUnderARequestReportsNothingMore)
{
    ThreadRecorder recorder;
    {
        auto client = std::make_unique<ReqClient>();
        client->setDelegate(&recorder);
        ReaderThread reader(*client);
        client->requestWithId(1, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));
        server->holdReplies(true);
        client->requestWithId(2, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 1; }));
        reader.stop();
        client.reset();
        server->holdReplies(false);
    }
    ReqClient next;
    next.setDelegate(&recorder);
    ReaderThread reader(next);
    next.requestWithId(3, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(3); }));
    EXPECT_EQ(recorder.ids(), (std::vector<quint64>{1, 3}));
    EXPECT_EQ(recorder.all().back().thread, reader.id());
    next.setDelegate(nullptr);
}

} // namespace

// Replies answered with new requests from the delegate, on the reader's thread, as a screen
// keeps many in flight: the new requests wait to leave together when the hand-over ends (the
// client says it holds them there, and nowhere else), and every one is answered with its own
// reply, in the order asked.
TEST_F(RequestReaderTest, RequestsAskedWhileRepliesAreHandedOverAreAllAnsweredInOrder)
{
    constexpr int kInFlight = 16;
    constexpr int kAll = 600;
    struct Asker : ReqClientDelegate {
        ReqClient *client = nullptr;
        std::mutex mutex;
        int asked = 0;
        std::vector<std::pair<quint64, int>> replies; // (id, n the reply echoes)
        int heldOutside = 0;  // holdsRequests() where it should not
        int notHeldInside = 0; // ... and not where it should
        std::thread::id reader;
        void ask()
        {
            int n = 0;
            {
                std::lock_guard lock(mutex);
                if (asked == kAll)
                    return;
                n = asked++;
            }
            client->requestWithId(qint32(n + 1), QStringLiteral("test.echo"), bodyOf(0, n));
        }
        void onResponce(quint64, quint64, const QString &) override { ADD_FAILURE() << "the bytes' form is handed over"; }
        void onResponseData(quint64 reqId, quint64 code, const QByteArray &utf8) override
        {
            EXPECT_EQ(code, quint64(ReqClient::Replied));
            const QJsonObject data = QJsonDocument::fromJson(utf8).object().value(QStringLiteral("data")).toObject();
            {
                std::lock_guard lock(mutex);
                replies.emplace_back(reqId, data.value(QStringLiteral("n")).toInt(-1));
                if (std::this_thread::get_id() == reader && !client->holdsRequests())
                    ++notHeldInside;
            }
            ask();
        }
    } asker;
    ReqClient client;
    asker.client = &client;
    client.setDelegate(&asker);
    ReaderThread reader(client);
    asker.reader = reader.id();
    for (int i = 0; i < kInFlight; ++i) {
        asker.ask();
        if (client.holdsRequests())
            ++asker.heldOutside;
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(asker.mutex);
        return int(asker.replies.size()) == kAll;
    }, 20000));
    client.setDelegate(nullptr);
    reader.stop();
    EXPECT_EQ(asker.heldOutside, 0) << "requests held on a thread that is not handing replies over";
    EXPECT_EQ(asker.notHeldInside, 0) << "requests from the hand-over not held for it";
    for (int i = 0; i < kAll; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asker.replies[size_t(i)].first, quint64(i + 1)) << "out of order";
        EXPECT_EQ(asker.replies[size_t(i)].second, i) << "not its own reply";
    }
}
