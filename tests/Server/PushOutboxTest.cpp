// Pushes as an outbox: a push is a row committed with the change that causes it, sent once
// committed to the connection holding its user, deleted on the client's acknowledgement. A
// server stopped after the commit and before the send sends it after the restart, once; one
// acknowledged is never sent again; one whose change rolled back is neither kept nor sent.
#include "MethodClient.h"

#include <LumoraWire.h>
#include <MessageService.h>
#include <ServerDatabase.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <TestServer.h>
#include <Messenger.h>
#include <TestSupport.h>

#include <IMClient.h>

#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using lumora::ServiceDatabase;

using OutboxChannel = testsupport::Messenger;

class PushOutboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        session = signedIn.signInAs(server.server(), kUid);
    }
    std::unique_ptr<OutboxChannel> signIn()
    {
        auto channel = std::make_unique<OutboxChannel>(kUid, session);
        EXPECT_TRUE(testsupport::waitUntil([&] { return channel->state == IMClient::SignedIn; }));
        return channel;
    }
    bool nothingWaiting()
    {
        return testsupport::waitUntil([&] { return lumora::ServerDatabase(server->database()).pendingPushes(kUid).isEmpty(); });
    }
    // Sends one more push and waits for it: pushes go in order, so once it is in, whatever else
    // was going to reach the channel before it has.
    bool sendLast(OutboxChannel &channel, const QString &text)
    {
        server->pushText(kUid, text);
        return testsupport::waitUntil([&] { return channel.messages().contains(text); });
    }

    static constexpr qint64 kUid = 620;
    testsupport::TestServer server;
    MethodClient signedIn;
    QString session;
};

TEST_F(PushOutboxTest, ACommittedPushGoesOnceAfterARestartAndAnAcknowledgedOneNeverAgain)
{
    auto first = signIn();
    ASSERT_TRUE(sendLast(*first, QStringLiteral("a")));
    ASSERT_TRUE(nothingWaiting()); // acknowledged

    // Committed and not sent when the server stopped: the row is written as the change's
    // transaction writes it, without telling the outbox, once the server has stopped (while it
    // runs, the read that follows an acknowledgement may still be on its way and take it).
    server->stop();
    first.reset();
    ASSERT_TRUE(lumora::ServerDatabase(server->database()).addPush(kUid, QByteArrayLiteral("b")));
    ASSERT_TRUE(server->start()) << qPrintable(server->error());
    auto second = signIn();
    ASSERT_TRUE(sendLast(*second, QStringLiteral("c")));
    EXPECT_EQ(second->messages(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_TRUE(nothingWaiting());

    // Everything acknowledged: a restart sends nothing of it again.
    second.reset();
    ASSERT_TRUE(server->restart()) << qPrintable(server->error());
    auto third = signIn();
    ASSERT_TRUE(sendLast(*third, QStringLiteral("d")));
    EXPECT_EQ(third->messages(), QStringList{QStringLiteral("d")});
}

TEST_F(PushOutboxTest, APushGoesWithItsChangeOrNotAtAll)
{
    auto channel = signIn();
    lumora::ServiceDatabase &db = server->database();
    const auto markCount = [&] {
        qint64 n = -1;
        db.run("count marks", [&](ServiceDatabase::Connection &c) {
            auto s = c.statement("SELECT COUNT(*) FROM demo_marks WHERE uid = ?");
            ServiceDatabase::bindAll(*s, kUid);
            if (s->executeStep())
                n = s->getColumn(0).getInt64();
        });
        return n;
    };
    const auto mark = [&](const QString &what) {
        return db.write("add a mark", [&](ServiceDatabase::Connection &c) {
            auto s = c.statement("INSERT INTO demo_marks (uid, what) VALUES (?, ?)");
            ServiceDatabase::bindAll(*s, kUid, what);
            s->exec();
        });
    };
    struct Case {
        const char *name;
        std::function<bool()> failure; // after the change and its push; false rolls back
    };
    const QList<Case> refused = {
        {"the change answers false", [] { return false; }},
        // A write inside that fails (here: a mark stored twice) takes the whole transaction with
        // it, though the change goes on and answers true.
        {"a write inside it fails", [&] {
             mark(QStringLiteral("kept"));
             return true;
         }},
    };
    ASSERT_TRUE(mark(QStringLiteral("kept")));
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(server->withPushes("a refused change", [&] {
            EXPECT_TRUE(mark(QStringLiteral("refused")));
            server->pushText(kUid, QStringLiteral("refused"));
            return c.failure();
        }));
        EXPECT_EQ(markCount(), 1);
        EXPECT_TRUE(lumora::ServerDatabase(db).pendingPushes(kUid).isEmpty());
    }
    // A change kept: its row and its push both.
    EXPECT_TRUE(server->withPushes("a kept change", [&] {
        server->pushText(kUid, QStringLiteral("kept"));
        return mark(QStringLiteral("second"));
    }));
    EXPECT_EQ(markCount(), 2);
    ASSERT_TRUE(sendLast(*channel, QStringLiteral("last")));
    // Numbers of the rolled-back pushes were rolled back too: the client took both in turn.
    EXPECT_EQ(channel->messages(), (QStringList{QStringLiteral("kept"), QStringLiteral("last")}));
}

// A backlog waiting for a user who was away goes in windows read as the client acknowledges: the
// sender never holds more than its window (64 pushes, 1 MB and one push more), whatever waits,
// and every push still arrives once, in order.
TEST_F(PushOutboxTest, ABacklogIsSentInWindowsAndNeverHeldWhole)
{
    constexpr int kBacklog = 120;
    constexpr qsizetype kTextBytes = 60 * 1024;
    QStringList expected;
    for (int i = 0; i < kBacklog; ++i) {
        QString text = QStringLiteral("%1:").arg(i, 4, 10, QLatin1Char('0'));
        text += QString(kTextBytes - text.size(), QLatin1Char('a' + i % 26));
        server->pushText(kUid, text);
        expected << text;
    }
    const lumora::PushOutbox::Held before = server->pushesHeld();
    EXPECT_EQ(before.peakRows, 0) << "nobody signed in: nothing read";
    auto channel = signIn();
    ASSERT_TRUE(testsupport::waitUntil([&] { return channel->messages().size() >= kBacklog; }, 60000))
        << channel->messages().size() << " of " << kBacklog;
    EXPECT_TRUE(channel->messages() == expected) << "in order, each once";
    ASSERT_TRUE(nothingWaiting());
    const lumora::PushOutbox::Held held = server->pushesHeld();
    RecordProperty("backlogBytes", std::to_string(qint64(kBacklog) * kTextBytes));
    RecordProperty("peakBytesHeld", std::to_string(held.peakBytes));
    RecordProperty("peakRowsHeld", std::to_string(held.peakRows));
    const qint64 window = lumora::PushOutbox::Window().bytes;
    // The whole backlog is 7.2 MB; the sender held at most its window, a small part of it.
    EXPECT_LE(held.peakBytes, window + kTextBytes) << held.peakBytes << " bytes held at once";
    EXPECT_LE(held.peakBytes, qint64(kBacklog) * kTextBytes / 4) << held.peakBytes << " bytes held at once";
    EXPECT_LE(held.peakRows, lumora::PushOutbox::Window().rows);
    EXPECT_GT(held.peakRows, 0);
    EXPECT_EQ(held.rows, 0) << "everything acknowledged lets go of the window";
    EXPECT_EQ(held.bytes, 0);
}

// The chat service stores a message and its push for the other member in one transaction: a
// push that cannot be stored takes the message with it, and the sender hears of the failure
// (and sends again) instead of a message nobody is told of.
TEST_F(PushOutboxTest, AMessageIsStoredWithItsPushOrNotAtAll)
{
    lumora::SqliteMessageStore store(server->database());
    lumora::MessageService service(server.server(), 10000, &store);
    const auto send = [&](const QString &guid) {
        return signedIn.call(QLatin1String(lumora::wire::method::kSendMessage),
                             {{QStringLiteral("pro_msg_id"), guid},
                              {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"hi"})")}});
    };
    const auto refusePushes = [&](bool refuse) {
        return server->database().write("script the pushes", [&](ServiceDatabase::Connection &c) {
            c.database().exec(refuse ? "CREATE TRIGGER refuse_pushes BEFORE INSERT ON pushes BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                     : "DROP TRIGGER refuse_pushes");
        });
    };
    ASSERT_TRUE(refusePushes(true));
    const QJsonObject refused = send(QStringLiteral("g1"));
    EXPECT_EQ(MethodClient::codeOf(refused), lumora::wire::reply::kServerFailure);
    EXPECT_FALSE(store.messageWithGuid(QStringLiteral("g1")));

    ASSERT_TRUE(refusePushes(false));
    const QJsonObject kept = send(QStringLiteral("g1"));
    ASSERT_EQ(MethodClient::codeOf(kept), 0);
    const auto message = store.messageWithGuid(QStringLiteral("g1"));
    ASSERT_TRUE(message);
    const auto pushes = lumora::ServerDatabase(server->database()).pendingPushes(service.serviceUid());
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(pushes.first().text).object().value(QStringLiteral("msgid")).toInteger(), message->msgid);
}

// The storage layer under the outbox: what runs after a commit runs after it and only then.
TEST(WriteAfterCommitTest, RunsOnceCommittedNeverOnARollbackAndAtOnceOutsideAWrite)
{
    QTemporaryDir dir;
    ServiceDatabase db(dir.filePath(QStringLiteral("server.sqlite")));
    ASSERT_TRUE(db.isOpen());
    QStringList ran;
    db.afterCommit([&] { ran << QStringLiteral("outside"); });
    EXPECT_EQ(ran, QStringList{QStringLiteral("outside")});

    // Another storage layer on the file: a connection of its own, as the outbox's reader is.
    ServiceDatabase other(dir.filePath(QStringLiteral("server.sqlite")));
    bool committedSeen = false;
    ASSERT_TRUE(db.write("outer", [&](ServiceDatabase::Connection &) {
        db.write("inner", [&](ServiceDatabase::Connection &c) {
            auto s = c.statement("INSERT INTO demo_marks (uid, what) VALUES (1, 'a')");
            s->exec();
            db.afterCommit([&] {
                // Another connection sees the row by then.
                other.run("read", [&](ServiceDatabase::Connection &oc) {
                    auto count = oc.statement("SELECT COUNT(*) FROM demo_marks");
                    committedSeen = count->executeStep() && count->getColumn(0).getInt64() == 1;
                });
                ran << QStringLiteral("committed");
            });
        });
        EXPECT_EQ(ran.size(), 1); // not yet
    }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("outside"), QStringLiteral("committed")}));
    EXPECT_TRUE(committedSeen);

    EXPECT_FALSE(db.write("rolled back", [&](ServiceDatabase::Connection &) {
        db.afterCommit([&] { ran << QStringLiteral("rolled back"); });
        throw std::runtime_error("refused");
    }));
    EXPECT_EQ(ran.size(), 2);
}

} // namespace
