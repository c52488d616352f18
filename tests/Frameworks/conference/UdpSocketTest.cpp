#include <UdpSocket.h>

#include <platform/DispatchQueue.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using conference::detail::Datagram;
using conference::detail::Endpoint;
using conference::detail::UdpSocket;
using namespace std::chrono_literals;

namespace {

const Endpoint kLoopback = Endpoint::parse(QStringLiteral("127.0.0.1"), 0);

bool alwaysSynced(conference::detail::Deadline) { return true; }

// A socket whose receiver can be held on its reading thread: the first batch waits there until
// released, so that datagrams and hand-overs pile up behind it.
class HeldSocket {
public:
    HeldSocket()
    {
        opened = socket.open(kLoopback, [this](std::vector<Datagram> &&batch) {
            std::unique_lock lock(mutex);
            received += int(batch.size());
            ++batches;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }, alwaysSynced);
    }
    ~HeldSocket()
    {
        release();
        socket.close();
    }
    bool waitForBatches(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return batches >= n; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    int receivedSoFar()
    {
        std::lock_guard lock(mutex);
        return received;
    }

    UdpSocket socket;
    bool opened = false;

private:
    std::mutex mutex;
    std::condition_variable changed;
    int received = 0;
    int batches = 0;
    bool released = false;
};

// Waits (bounded) until the socket has been asked for a hand-over: the ask is made on another
// thread, which then waits for it.
bool waitForAsk(const UdpSocket &socket)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (socket.handOversAsked() == 0) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

// A hand-over is reached once the socket reads empty after the ask, whatever the datagrams waiting
// then come to: a whole number of the reading thread's batches (64) used to end its turn without
// reaching it, and the next turn slept with nothing more to come. The call tests' crossing then
// waited forever under a burst of hostile traffic.
TEST(UdpSocketHandOver, EndsWhateverNumberOfDatagramsWaits)
{
    for (const int waiting : {1, 63, 64, 65, 128}) {
        SCOPED_TRACE(waiting);
        HeldSocket held;
        ASSERT_TRUE(held.opened);
        UdpSocket sender;
        ASSERT_TRUE(sender.open(kLoopback, [](std::vector<Datagram> &&) {}, alwaysSynced));
        const Endpoint to{kLoopback.ip, held.socket.port()};
        // The reading thread takes one datagram and is held in its receiver...
        sender.send(to, QByteArray("first"));
        ASSERT_TRUE(held.waitForBatches(1));
        // ...while more pile up (loopback queues each before send returns) and a hand-over is asked.
        for (int i = 0; i < waiting; ++i)
            sender.send(to, QByteArray::number(i));
        bool crossed = false;
        QString late;
        std::thread asker([&] { crossed = UdpSocket::handOverEverywhere(1, std::chrono::steady_clock::now() + 20s, &late); });
        const bool asked = waitForAsk(held.socket);
        held.release();
        asker.join();
        ASSERT_TRUE(asked);
        EXPECT_TRUE(crossed) << qPrintable(late);
        EXPECT_EQ(held.receivedSoFar(), 1 + waiting);
    }
}

// A hand-over ends when what it waits for can no longer come: the socket closes (its reading
// thread with it) while the hand-over waits, or the owner's thread never gets to what it was
// handed, which the deadline ends with the reason.
TEST(UdpSocketHandOver, EndsWhenTheSocketClosesOrTheDeadlinePasses)
{
    {
        HeldSocket held;
        ASSERT_TRUE(held.opened);
        UdpSocket sender;
        ASSERT_TRUE(sender.open(kLoopback, [](std::vector<Datagram> &&) {}, alwaysSynced));
        sender.send(Endpoint{kLoopback.ip, held.socket.port()}, QByteArray("first"));
        ASSERT_TRUE(held.waitForBatches(1));
        bool crossed = false;
        std::thread asker([&] { crossed = UdpSocket::handOverEverywhere(1, std::chrono::steady_clock::now() + 20s); });
        ASSERT_TRUE(waitForAsk(held.socket));
        // The close waits for the held reading thread; the hand-over must not.
        std::thread closer([&] { held.socket.close(); });
        asker.join();
        EXPECT_TRUE(crossed); // a closed socket holds nothing back
        held.release();
        closer.join();
    }
    {
        // An owner whose thread is stuck: the hand-over is reached, the owner never acts.
        platform::SerialQueue owner(QStringLiteral("test.owner"));
        std::mutex mutex;
        std::condition_variable changed;
        bool stuck = true;
        owner.async([&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !stuck; });
        });
        UdpSocket socket;
        ASSERT_TRUE(socket.open(kLoopback, [](std::vector<Datagram> &&) {},
                                [&](conference::detail::Deadline deadline) { return conference::detail::queueRanBefore(owner, deadline); }));
        QString late;
        EXPECT_FALSE(UdpSocket::handOverEverywhere(1, std::chrono::steady_clock::now() + 200ms, &late));
        EXPECT_TRUE(late.contains(QStringLiteral("owner of the socket on port %1").arg(socket.port()))) << qPrintable(late);
        {
            std::lock_guard lock(mutex);
            stuck = false;
        }
        changed.notify_all();
        EXPECT_TRUE(UdpSocket::handOverEverywhere(1, std::chrono::steady_clock::now() + 20s, &late)) << qPrintable(late);
    }
}
