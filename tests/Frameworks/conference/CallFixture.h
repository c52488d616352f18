#pragma once

#include <ConferenceTestHooks.h>
#include <ConferenceTestPeer.h>
#include <FrameworkWaits.h>
#include <LossyUdpRelay.h>
#include <RTCP2pClient.h>
#include <RTCSettings.h>
#include <RoomService.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// Two members of a call against the in-process server's room service, real datagrams on
// 127.0.0.1, the platform clock manual: the test steps it and lets the packets it sets off cross
// before the next step, through a test's relay too when one stands in the path.
class CallTest : public ::testing::Test {
protected:
    static constexpr quint32 kRoom = 4242;
    static constexpr qint64 kCaller = 7001;
    static constexpr qint64 kCallee = 7002;

    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        RTCSettings::reset();
        RTCP2pClient::setLogCallback([log = clientLog](const QString &line) {
            std::lock_guard lock(log->mutex);
            log->lines.append(line);
        });
        conference::RoomHooks hooks;
        hooks.joined = [this](quint32 room, qint64 uid) { hook(QStringLiteral("joined %1 %2").arg(room).arg(uid)); };
        hooks.connected = [this](quint32 room) { hook(QStringLiteral("connected %1").arg(room)); };
        hooks.left = [this](quint32 room, qint64 uid, conference::RoomHooks::LeftBy how) {
            hook(QStringLiteral("left %1 %2 %3").arg(room).arg(uid).arg(how == conference::RoomHooks::LeftBy::Bye ? u"bye" : u"timeout"));
        };
        hooks.closed = [this](quint32 room, conference::RoomHooks::ClosedBy how) {
            hook(QStringLiteral("closed %1 %2").arg(room).arg(int(how)));
        };
        rooms().setHooks(hooks);
    }

    void TearDown() override
    {
        rooms().setHooks({});
        caller.reset();
        callee.reset();
        RTCP2pClient::setLogCallback({});
        RTCSettings::reset();
    }

    conference::RoomService &rooms() { return server.server().rooms(); }

    conference::RoomService::Invitation open(quint32 room = kRoom, bool video = false)
    {
        auto inv = rooms().openRoom(room, kCaller, kCallee, video);
        EXPECT_TRUE(inv.has_value());
        return inv.value_or(conference::RoomService::Invitation{});
    }

    // Steps the clock 20 ms (or stepMs) at a time until the condition holds, letting each step's
    // packets cross first; false when the budget of clock time runs out. Longer steps suit long
    // waits in which no media flows.
    bool runUntil(const std::function<bool()> &condition, qint64 budgetMs = 15000, qint64 stepMs = kStepMs)
    {
        for (qint64 spent = 0; spent <= budgetMs && !waits.stuck(); spent += stepMs) {
            if (everyStep)
                everyStep();
            letPacketsCross();
            testsupport::drainEvents();
            if (condition())
                return true;
            step(stepMs);
        }
        return condition();
    }
    // Runs the clock on for a while (for what must keep flowing, or must not happen).
    void runFor(qint64 ms)
    {
        for (qint64 spent = 0; spent < ms && !waits.stuck(); spent += kStepMs) {
            if (everyStep)
                everyStep();
            letPacketsCross();
            step();
        }
    }
    // A relay between a member and the service runs on a thread of its own, outside the call
    // sockets' crossing: each hop through it (member to service, service back to member) waits
    // for it too. Otherwise a starved relay thread holds packets while the clock steps on, and
    // media on time reads as late.
    // A wait that runs out of its bound fails the test with its reason and ends the stepping
    // (each later step would wait out the bound again).
    void letPacketsCross()
    {
        for (int hop = 0; hop < (relays.empty() ? 1 : 2) && !waits.stuck(); ++hop) {
            for (testsupport::LossyUdpRelay *relay : relays)
                relay->handOver();
            waits.packetsCrossed();
        }
    }
    // Puts a relay in the crossing while the returned guard lives (the relay must outlive it).
    [[nodiscard]] std::shared_ptr<void> onPath(testsupport::LossyUdpRelay &relay)
    {
        relays.push_back(&relay);
        return std::shared_ptr<void>(nullptr, [this, r = &relay](void *) { std::erase(relays, r); });
    }

    // One step of the clock, not left before the framework thread has acted on it: on a loaded
    // machine the clock would otherwise run ahead of the link and every packet read as late.
    void step(qint64 ms = kStepMs)
    {
        clock.advanceMs(ms);
        waits.frameworkCaughtUp();
    }

    // Both members in, each sending audio, the link up on both sides.
    void connectBoth(const conference::RoomService::Invitation &inv, quint32 room = kRoom)
    {
        caller = std::make_unique<testsupport::ConferenceTestPeer>(inv.callerService, kCaller, qint32(room), callerHooks);
        callee = std::make_unique<testsupport::ConferenceTestPeer>(inv.calleeService, kCallee, qint32(room), calleeHooks);
        caller->run({QStringLiteral("join")});
        callee->run({QStringLiteral("join")});
        ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onJoin 0")) && callee->has(QStringLiteral("onJoin 0")); }))
            << qPrintable(caller->events().join(u", ")) << " / " << qPrintable(callee->events().join(u", "));
        caller->run({QStringLiteral("audio on 0")});
        callee->run({QStringLiteral("audio on 0")});
    }

    // A firewall between the members that connectBoth makes: media only through the relay.
    void blockDirectPath()
    {
        callerHooks->setDirectPathBlocked(true);
        calleeHooks->setDirectPathBlocked(true);
    }

    void hook(const QString &line)
    {
        std::lock_guard lock(logMutex);
        hooks.append(line);
    }
    QStringList hookLines() const
    {
        std::lock_guard lock(logMutex);
        return hooks;
    }
    QStringList clientLines() const
    {
        std::lock_guard lock(clientLog->mutex);
        return clientLog->lines;
    }

    static constexpr qint64 kStepMs = 20;
    std::function<void()> everyStep; // run before each step of the clock
    testsupport::FrameworkWaits waits; // a wait that ran out of its bound ends the stepping
    std::vector<testsupport::LossyUdpRelay *> relays; // in the path; see onPath
    testsupport::ManualClock clock;
    testsupport::TestServer server;
    // Handed to the members connectBoth makes: what the test does to each one's traffic.
    std::shared_ptr<conference::testing::CallHooks> callerHooks = std::make_shared<conference::testing::CallHooks>();
    std::shared_ptr<conference::testing::CallHooks> calleeHooks = std::make_shared<conference::testing::CallHooks>();
    std::unique_ptr<testsupport::ConferenceTestPeer> caller;
    std::unique_ptr<testsupport::ConferenceTestPeer> callee;
    mutable std::mutex logMutex;
    QStringList hooks;
    // The framework's log lines; shared, as a line may still arrive while the test ends.
    struct LogStore {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<LogStore> clientLog = std::make_shared<LogStore>();
};
