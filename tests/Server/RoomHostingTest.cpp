#include <LumoraServer.h>
#include <RoomService.h>
#include <TestServer.h>

#include <gtest/gtest.h>

#include <mutex>

// The server hosts the room service on a port of its own, with its key pair, started and
// stopped with it; a restart keeps the port, and stopping closes the open rooms.
TEST(RoomHostingTest, RoomServiceRunsBesideTheMessagingSide)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    lumora::LumoraServer &s = server.server();
    const quint16 port = s.roomPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, s.port());
    EXPECT_TRUE(s.rooms().isRunning());
    const QString address = s.rooms().serviceAddress();
    EXPECT_TRUE(address.startsWith(QStringLiteral("127.0.0.1:%1:").arg(port))) << qPrintable(address);
    const QByteArray key = QByteArray::fromBase64(address.section(u':', 2).toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(key, s.publicKey());

    std::mutex mutex;
    QList<conference::RoomHooks::ClosedBy> closed;
    conference::RoomHooks hooks;
    hooks.closed = [&](quint32, conference::RoomHooks::ClosedBy how) {
        std::lock_guard lock(mutex);
        closed.append(how);
    };
    s.rooms().setHooks(hooks);
    const auto inv = s.rooms().openRoom(9, 100, 200, true);
    ASSERT_TRUE(inv);
    EXPECT_NE(inv->callerService, inv->calleeService);
    EXPECT_TRUE(inv->callerService.startsWith(address + u':'));

    ASSERT_TRUE(s.restart()) << qPrintable(s.error());
    EXPECT_EQ(s.roomPort(), port);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(closed, QList<conference::RoomHooks::ClosedBy>{conference::RoomHooks::ClosedBy::Stopped});
    }
    EXPECT_FALSE(s.rooms().room(9));
    s.rooms().setHooks({});
}

// A session proves a uid to the room service only while its messaging channel is signed in.
TEST(RoomHostingTest, LiveSessionNeedsTheMessagingChannel)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    const QString session = server->createSession(300);
    EXPECT_FALSE(server.server().isLiveSession(300, session));
    EXPECT_FALSE(server.server().isLiveSession(300, QStringLiteral("other")));
}
