// Method handlers on the server's workers: a slow one holds up only its own connection, a
// connection's replies keep the order of its requests, and a user's pushes keep the order of
// the versions their messages were given, however many senders write at once; replies posted
// for connections gone, into a stopped transport or as the server goes reach nobody.
#include <StoredChat.h>
#include "AsyncCaller.h"
#include "MethodClient.h"

#include <DevicePushes.h>
#include <LumoraWire.h>
#include <MessageService.h>
#include <ServerDatabase.h>
#include <ServerFaultHook.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <TestServer.h>
#include <Messenger.h>
#include <TestSupport.h>

#include <FileClient.h>
#include <IMClient.h>
#include <ReqClient.h>

#include <QFile>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A gate a handler waits at until the test opens it (or a generous bound passes, so that a
// failing test never leaves a worker waiting for ever).
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::minutes(2), [this] { return m_open; });
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_waiting = 0;
    bool m_open = false;
};

class ServerWorkersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isStarted()); }
    testsupport::TestServer server{[](lumora::ServerConfig &config) { config.workers = 4; }};
};

TEST_F(ServerWorkersTest, ASlowHandlerHoldsUpOnlyItsOwnConnectionWhoseRepliesKeepTheirOrder)
{
    Gate gate;
    std::mutex orderMutex;
    QList<int> handled;
    server->registerMethod(QStringLiteral("test.slow"), [&](const lumora::ServerRequest &) {
        gate.wait();
        return lumora::ServerReply::ok(QStringLiteral("slow"));
    }, lumora::SessionRule::None);
    server->registerMethod(QStringLiteral("test.step"), [&](const lumora::ServerRequest &r) {
        const int n = r.body.value(QStringLiteral("n")).toInt();
        std::lock_guard lock(orderMutex);
        handled.append(n);
        return lumora::ServerReply::ok(n);
    }, lumora::SessionRule::None);
    // However the test ends, the handlers are out (and none runs any more) before what they use
    // goes: the fixture's server outlives this test.
    const auto unregister = qScopeGuard([&] {
        gate.open();
        server->unregisterMethod(QStringLiteral("test.slow"));
        server->unregisterMethod(QStringLiteral("test.step"));
    });

    AsyncCaller slow;
    slow.send(1, QStringLiteral("test.slow"));
    // Behind the slow request on its connection: waits for it.
    slow.send(2, QStringLiteral("test.step"), {{QStringLiteral("n"), -1}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return gate.waiting() == 1; }));

    // Another connection is answered meanwhile, each of its replies in the order asked.
    AsyncCaller other;
    constexpr int kSteps = 40;
    for (int i = 0; i < kSteps; ++i)
        other.send(100 + i, QStringLiteral("test.step"), {{QStringLiteral("n"), i}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return other.replies().size() == kSteps; }));
    for (int i = 0; i < kSteps; ++i) {
        EXPECT_EQ(other.replies().at(i).first, quint64(100 + i));
        EXPECT_EQ(QJsonDocument::fromJson(other.replies().at(i).second.toUtf8()).object().value(QStringLiteral("data")).toInt(), i);
    }
    EXPECT_TRUE(slow.replies().isEmpty());
    {
        std::lock_guard lock(orderMutex);
        EXPECT_FALSE(handled.contains(-1));
    }

    gate.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return slow.replies().size() == 2; }));
    EXPECT_EQ(slow.replies().at(0).first, 1u);
    EXPECT_EQ(slow.replies().at(1).first, 2u);
}

TEST_F(ServerWorkersTest, PushesToAUserFollowTheVersionsOfTheirMessagesWithManySendersAtOnce)
{
    lumora::SqliteMessageStore store(server->database());
    lumora::MessageService service(server.server(), 10000, &store);
    constexpr int kSenders = 8;
    constexpr int kEach = 15;
    std::vector<std::unique_ptr<AsyncCaller>> callers;
    // One user on eight connections at once.
    MethodClient signedIn;
    signedIn.signInAs(server.server(), 500);
    for (int s = 0; s < kSenders; ++s) {
        callers.push_back(std::make_unique<AsyncCaller>());
        for (int i = 0; i < kEach; ++i)
            callers.back()->send(i + 1, QLatin1String(lumora::wire::method::kSendMessage),
                                 {{QStringLiteral("pro_msg_id"), QStringLiteral("s%1-%2").arg(s).arg(i)},
                                  {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"hi"})")},
                                  {QStringLiteral("app_localized"), QStringLiteral("0")}});
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const auto &c : callers)
            if (c->replies().size() < kEach)
                return false;
        return true;
    }, 30000));
    for (const auto &c : callers)
        for (const auto &r : c->replies())
            EXPECT_EQ(QJsonDocument::fromJson(r.second.toUtf8()).object().value(QStringLiteral("code")).toInt(-1), 0)
                << qPrintable(r.second);

    // The service member is not signed in: its pushes wait in the store under their numbers.
    lumora::ServerDatabase pushes(server->database());
    QList<lumora::ServerDatabase::Push> waiting;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        waiting = pushes.pendingPushes(10000);
        return waiting.size() == kSenders * kEach;
    }));
    qint64 lastVersion = 0;
    for (const auto &p : waiting) {
        const qint64 version = QJsonDocument::fromJson(p.text).object().value(QStringLiteral("version")).toInteger();
        EXPECT_GT(version, lastVersion) << "push " << p.seq;
        lastVersion = version;
    }
}

// A message sent twice at once under its id, over two connections of its sender (a resend after
// a connection changed, while the first is still being stored): no lock of the service puts
// one behind the other; both pass the resend check together, the store keeps the message once,
// both senders hear the same answer and the service member gets one push of it.
TEST_F(ServerWorkersTest, AMessageSentTwiceAtOnceOverTwoConnectionsIsStoredOnceAndAnsweredAlike)
{
    lumora::SqliteMessageStore store(server->database());
    lumora::MessageService service(server.server(), 10000, &store);
    MethodClient signedIn;
    signedIn.signInAs(server.server(), 500);
    const QString guid = QStringLiteral("twice-1");
    // Each send waits at its resend check until both are there.
    Gate gate;
    server->database().setRunObserver([&gate](const char *what) {
        if (QLatin1String(what) == QLatin1String("look up a message by its sender's id"))
            gate.wait();
    });
    const auto stopObserving = qScopeGuard([&] {
        gate.open();
        server->database().setRunObserver({});
    });
    AsyncCaller first;
    AsyncCaller second;
    for (AsyncCaller *caller : {&first, &second})
        caller->send(1, QLatin1String(lumora::wire::method::kSendMessage),
                     {{QStringLiteral("pro_msg_id"), guid},
                      {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"hi"})")},
                      {QStringLiteral("app_localized"), QStringLiteral("0")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return gate.waiting() == 2; })) << "the sends were put one behind the other";
    gate.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.replies().size() == 1 && second.replies().size() == 1; }));

    const QJsonObject one = QJsonDocument::fromJson(first.replies().first().second.toUtf8()).object();
    const QJsonObject two = QJsonDocument::fromJson(second.replies().first().second.toUtf8()).object();
    EXPECT_EQ(one.value(QStringLiteral("code")).toInt(-1), 0) << qPrintable(first.replies().first().second);
    EXPECT_EQ(two.value(QStringLiteral("code")).toInt(-1), 0) << qPrintable(second.replies().first().second);
    EXPECT_EQ(one.value(QStringLiteral("data")), two.value(QStringLiteral("data")));
    QList<lumora::ChatMessageRecord> stored;
    for (const auto &m : testsupport::StoredChat(server->database()).messages())
        if (m.guid == guid)
            stored.append(m);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().msgid, one.value(QStringLiteral("data")).toObject().value(QStringLiteral("msgid")).toInteger());
    // Both replies came after both writes: the pushes are all in the store by now.
    int pushed = 0;
    for (const auto &p : lumora::ServerDatabase(server->database()).pendingPushes(10000))
        pushed += QJsonDocument::fromJson(p.text).object().value(QStringLiteral("promsgid")).toString() == guid ? 1 : 0;
    EXPECT_EQ(pushed, 1);
}

TEST_F(ServerWorkersTest, MessageIdsOfManySendersAreUniqueAndGoOnInOrderAcrossARestart)
{
    constexpr int kSenders = 8;
    constexpr int kEach = 10;
    MethodClient signedIn;
    signedIn.signInAs(server.server(), 500);
    struct Sent {
        std::vector<qint64> msgids;
        std::vector<qint64> versions;
    };
    // One run of the server: every sender on a connection of its own, all at once.
    const auto round = [&](int run) {
        Sent sent;
        lumora::SqliteMessageStore store(server->database());
        lumora::MessageService service(server.server(), 10000, &store);
        std::vector<std::unique_ptr<AsyncCaller>> callers;
        for (int s = 0; s < kSenders; ++s) {
            callers.push_back(std::make_unique<AsyncCaller>());
            for (int i = 0; i < kEach; ++i)
                callers.back()->send(i + 1, QLatin1String(lumora::wire::method::kSendMessage),
                                     {{QStringLiteral("pro_msg_id"), QStringLiteral("r%1-s%2-%3").arg(run).arg(s).arg(i)},
                                      {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"hi"})")},
                                      {QStringLiteral("app_localized"), QStringLiteral("0")}});
        }
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (const auto &c : callers)
                if (c->replies().size() < kEach)
                    return false;
            return true;
        }, 30000));
        for (const auto &c : callers) {
            qint64 last = 0;
            for (const auto &r : c->replies()) {
                const QJsonObject envelope = QJsonDocument::fromJson(r.second.toUtf8()).object();
                EXPECT_EQ(envelope.value(QStringLiteral("code")).toInt(-1), 0) << qPrintable(r.second);
                const qint64 msgid = envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("msgid")).toInteger();
                // A connection's messages are stored in the order it sent them.
                EXPECT_GT(msgid, last);
                last = msgid;
                sent.msgids.push_back(msgid);
            }
        }
        for (const auto &m : testsupport::StoredChat(server->database()).messages())
            if (m.guid.startsWith(QStringLiteral("r%1-").arg(run)))
                sent.versions.push_back(m.version);
        return sent;
    };
    const Sent before = round(1);
    // The restart: what the services held in memory is gone; the file stays.
    ASSERT_TRUE(server->restart()) << qPrintable(server->error());
    const Sent after = round(2);

    for (const auto *values : {&before.msgids, &after.msgids, &before.versions, &after.versions})
        ASSERT_EQ(values->size(), size_t(kSenders * kEach));
    for (const auto &[earlier, later] : {std::pair{&before.msgids, &after.msgids}, std::pair{&before.versions, &after.versions}}) {
        std::set<qint64> all(earlier->begin(), earlier->end());
        all.insert(later->begin(), later->end());
        EXPECT_EQ(all.size(), earlier->size() + later->size());
        EXPECT_GT(*std::min_element(later->begin(), later->end()), *std::max_element(earlier->begin(), earlier->end()));
    }
}

using testsupport::Messenger;

// Tells which thread is the transport's: it asks the hook at each messaging sign-in.
class TransportThreadHook : public lumora::ServerFaultHook {
public:
    std::optional<quint32> loginAnswer() override
    {
        std::lock_guard lock(mutex);
        thread = std::this_thread::get_id();
        return std::nullopt;
    }
    std::thread::id transport()
    {
        std::lock_guard lock(mutex);
        return thread;
    }

private:
    std::mutex mutex;
    std::thread::id thread;
};

// The transport thread never waits on the database: pushes are stored on the workers, and a
// sign-in's session check and read of the waiting pushes, the acknowledgements' deletes, the
// sign-in observers' writes, the device pushes' session checks and an upload's session check
// and file record run there too. Pushes still reach a signed-in user once each, in order, with
// those that waited for the sign-in, and the upload is served at the address it was given.
TEST_F(ServerWorkersTest, TheTransportThreadMakesNoStorageRun)
{
    constexpr qint64 kUid = 700;
    std::mutex mutex;
    QList<std::pair<QString, std::thread::id>> runs;
    QList<std::thread::id> observerThreads;
    const auto hook = std::make_shared<TransportThreadHook>();
    server->setFaultHook(hook);
    server->database().setRunObserver([&](const char *what) {
        std::lock_guard lock(mutex);
        runs.append({QString::fromLatin1(what), std::this_thread::get_id()});
    });
    // As the demo's first notices do: a push stored and the device told at each sign-in.
    const int observer = server->addSignInObserver([&](qint64 uid) {
        {
            std::lock_guard lock(mutex);
            observerThreads.append(std::this_thread::get_id());
        }
        server->pushText(uid, QStringLiteral(R"({"code":1,"n":2})"));
        server->devicePushes().notify(uid, [](int) {
            return QJsonObject{{QStringLiteral("aps"), QJsonObject{{QStringLiteral("alert"), QStringLiteral("hello")}}}};
        });
    });
    // However the test ends, the observers are out before what they write to goes: the
    // fixture's server outlives this test (they are taken out below too, before the checks).
    const auto stopObserving = qScopeGuard([&] {
        server->removeSignInObserver(observer);
        server->database().setRunObserver({});
        server->setFaultHook(nullptr);
    });
    const QString identifier = QStringLiteral("workers-device");
    Messenger device(QJsonObject{{QLatin1String(lumora::wire::devicepush::kSignInKey), identifier},
                                 {QLatin1String(lumora::wire::devicepush::kLanguageKey), 0}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return device.state == IMClient::SignedIn; }));

    MethodClient signedIn;
    const QString session = signedIn.signInAs(server.server(), kUid);
    const auto push = [&](int n) { server->pushText(kUid, QStringLiteral(R"({"code":1,"n":%1})").arg(n)); };
    push(1); // waits for the sign-in
    lumora::ServerDatabase pushes(server->database());
    ASSERT_TRUE(testsupport::waitUntil([&] { return pushes.pendingPushes(kUid).size() == 1; }));
    const QByteArray token = lumora::DevicePushes::tokenForIdentifier(identifier).toHex();
    Messenger messenger(kUid, session,
                        {{QStringLiteral("push"), QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)}}}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return messenger.state == IMClient::SignedIn; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return messenger.messages().size() == 2; }));
    for (int n = 3; n <= 6; ++n)
        push(n);
    ASSERT_TRUE(testsupport::waitUntil([&] { return messenger.messages().size() == 6; }));
    // Each acknowledged: none waits any more.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pushes.pendingPushes(kUid).isEmpty(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return device.messages().size() == 1; }));
    // A refused sign-in checks its session on a worker too.
    Messenger stranger(kUid, QStringLiteral("not-a-session"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stranger.state == IMClient::ForcedOut; }));
    // An upload as the signed-in user: taken and kept.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'u'));
    }
    std::atomic<quint64> uploadCode{99};
    QString uploadUrl;
    FileClient::uploadFile(path, nullptr, [&](quint64 code, const QString &url) {
        {
            std::lock_guard lock(mutex);
            uploadUrl = url;
        }
        uploadCode = code;
    }, QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return uploadCode != 99; }));
    server->removeSignInObserver(observer);
    server->database().setRunObserver({});
    server->setFaultHook(nullptr);

    QStringList expected;
    for (int n = 1; n <= 6; ++n)
        expected << QStringLiteral(R"({"code":1,"n":%1})").arg(n);
    EXPECT_EQ(messenger.messages(), expected);
    ASSERT_EQ(uploadCode, quint64(FileClient::Success));
    {
        std::lock_guard lock(mutex);
        const auto stored = server->storedFileOfUrl(uploadUrl);
        ASSERT_TRUE(stored) << qPrintable(uploadUrl);
        EXPECT_EQ(server->fileOwner(*stored), kUid);
    }
    const std::thread::id transport = hook->transport();
    ASSERT_NE(transport, std::thread::id());
    std::lock_guard lock(mutex);
    ASSERT_EQ(observerThreads.size(), 1);
    EXPECT_NE(observerThreads.front(), transport);
    QStringList kinds;
    for (const auto &[what, thread] : runs) {
        kinds << what;
        EXPECT_NE(thread, transport) << qPrintable(what);
    }
    for (const char *what : {"store a push", "check a session", "read the waiting pushes", "mark pushes delivered",
                             "record a stored file"})
        EXPECT_TRUE(kinds.contains(QLatin1String(what))) << what;
    EXPECT_EQ(kinds.count(QStringLiteral("store a push")), 6);
}


// Replies that workers post for connections that closed meanwhile (and pushes for a messaging
// connection closing as they come), into a transport that stopped before they came, or while the
// server goes away, reach nobody and change nothing: the
// connections still open get every reply of theirs, and a server started again serves a new
// connection as before.
TEST(ServerTeardownTest, RepliesPostedForClosedConnectionsOrAStoppedTransportReachNobody)
{
    constexpr int kWorkers = 4;
    constexpr int kCallers = 8;
    constexpr int kEach = 12;
    constexpr int kPushes = 200;
    enum class Ending { ConnectionsClose, TransportStops, ServerGoes };
    for (const Ending ending : {Ending::ConnectionsClose, Ending::TransportStops, Ending::ServerGoes, Ending::ConnectionsClose,
                                Ending::TransportStops, Ending::ServerGoes}) {
        SCOPED_TRACE(int(ending));
        Gate gate; // outlives the server, whose workers may wait at it as the server goes
        testsupport::TestServer server{[](lumora::ServerConfig &config) { config.workers = kWorkers; }};
        ASSERT_TRUE(server.isStarted());
        const testsupport::ManualClock clock; // standing still: the replies held at the gate never time out
        server->registerMethod(QStringLiteral("test.echo"), [](const lumora::ServerRequest &r) {
            return lumora::ServerReply::ok(r.body);
        }, lumora::SessionRule::None);
        server->registerMethod(QStringLiteral("test.gated"), [&gate](const lumora::ServerRequest &r) {
            gate.wait();
            return lumora::ServerReply::ok(r.body);
        }, lumora::SessionRule::None);
        const auto repliesOf = [](AsyncCaller &caller) {
            std::vector<std::pair<quint64, QJsonObject>> out;
            for (const auto &r : caller.replies())
                out.emplace_back(r.first, QJsonDocument::fromJson(r.second.toUtf8()).object().value(QStringLiteral("data")).toObject());
            return out;
        };
        // Every connection open and served first, then each sends requests that wait at the gate.
        std::vector<std::unique_ptr<AsyncCaller>> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.push_back(std::make_unique<AsyncCaller>());
            callers.back()->send(1, QStringLiteral("test.echo"));
        }
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return std::all_of(callers.begin(), callers.end(), [](const auto &c) { return c->replies().size() == 1; });
        }));
        // And a signed-in messaging connection, which pushes reach one after another.
        constexpr qint64 kUid = 900;
        auto messenger = std::make_unique<Messenger>(kUid, server->createSession(kUid));
        ASSERT_TRUE(testsupport::waitUntil([&] { return server->isSignedIn(kUid); }));
        // (A connection that a loaded machine gave up and made again goes by ENet's time-out.)
        ASSERT_TRUE(testsupport::waitUntil([&] { return server->transportStats().peers == kCallers + 1; }, 30000));
        for (const auto &caller : callers)
            for (int i = 0; i < kEach; ++i)
                caller->send(i + 2, QStringLiteral("test.gated"), {{QStringLiteral("n"), i}});
        // Every worker holds a reply to post, and more requests wait behind them.
        ASSERT_TRUE(testsupport::waitUntil([&] { return gate.waiting() == kWorkers; }));
        std::thread pusher([&] {
            for (int i = 0; i < kPushes; ++i)
                server->pushText(kUid, QStringLiteral(R"({"code":1,"n":%1})").arg(i));
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return !messenger->messages().isEmpty(); }));
        // Every other connection closes, and the messaging one while its pushes still come; the
        // server hears each go.
        for (int c = 1; c < kCallers; c += 2)
            callers[size_t(c)].reset();
        messenger.reset();
        pusher.join();
        ASSERT_TRUE(testsupport::waitUntil([&] { return server->transportStats().peers == kCallers / 2; }));

        switch (ending) {
        case Ending::ConnectionsClose:
            gate.open();
            for (const auto &caller : callers) {
                if (!caller)
                    continue;
                ASSERT_TRUE(testsupport::waitUntil([&] { return caller->replies().size() == 1 + kEach; }, 30000));
                const auto replies = repliesOf(*caller);
                for (int i = 0; i < kEach; ++i) {
                    EXPECT_EQ(replies.at(size_t(i + 1)).first, quint64(i + 2));
                    EXPECT_EQ(replies.at(size_t(i + 1)).second.value(QStringLiteral("n")).toInt(-1), i);
                }
            }
            break;
        case Ending::TransportStops: {
            server->stop();
            EXPECT_EQ(server->transportStats().peers, 0);
            // The workers post their replies into the stopped transport, and then into the
            // started one, which holds new connections only.
            gate.open();
            callers.clear();
            ASSERT_TRUE(server->restart()) << qPrintable(server->error());
            AsyncCaller later;
            later.send(7, QStringLiteral("test.echo"), {{QStringLiteral("n"), 99}});
            ASSERT_TRUE(testsupport::waitUntil([&] { return later.replies().size() == 1; }));
            const auto replies = repliesOf(later);
            EXPECT_EQ(replies.at(0).first, 7u);
            EXPECT_EQ(replies.at(0).second.value(QStringLiteral("n")).toInt(-1), 99);
            break;
        }
        case Ending::ServerGoes:
            // The workers post their replies while the server stops and goes.
            gate.open();
            break;
        }
        callers.clear();
    }
}

} // namespace
