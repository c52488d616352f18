#include <TestServer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A socket of another program bound to the port, as one asking the system for any free port can
// be given a port the test server had until it stopped. -1 when the bind is refused.
int bindElsewhere(int type, quint16 port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// A stopped test server is away for its clients, yet its ports stay its own until it starts
// again: under load the suite's other sockets took one of them meanwhile, the restart failed,
// and a client waited in vain for the server (a sign-out left unconfirmed for 80 s).
TEST(TestServerPorts, AStoppedServerKeepsItsPortsForItsRestart)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    const quint16 udp = server->port(), rooms = server->roomPort(), http = server->httpPort();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        server->stop();
        EXPECT_FALSE(server->isRunning());
        struct Port {
            const char *name;
            int type;
            quint16 port;
        };
        std::vector<int> taken;
        for (const Port &p : {Port{"messaging", SOCK_DGRAM, udp}, Port{"rooms", SOCK_DGRAM, rooms}, Port{"http", SOCK_STREAM, http}}) {
            const int fd = bindElsewhere(p.type, p.port);
            EXPECT_LT(fd, 0) << p.name << " port " << p.port << " was free for another socket";
            if (fd >= 0)
                taken.push_back(fd);
        }
        const bool restarted = round == 0 ? server->restart() : server->start();
        for (const int fd : taken)
            ::close(fd);
        ASSERT_TRUE(restarted) << qPrintable(server->error());
        EXPECT_EQ(server->port(), udp);
        EXPECT_EQ(server->roomPort(), rooms);
        EXPECT_EQ(server->httpPort(), http);
    }
}
