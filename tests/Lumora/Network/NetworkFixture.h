/*
 * Gives network tests a local server and a recorder that sits between the app's channels and the
 * real delegate. A hook called by a channel is noted with its argument and thread, then passed on
 * to the base delegate, so a test can check both the call and its effect. Setup runs in a fixed
 * order, from the started server through the settings file to the channels that use it. Teardown
 * waits for pending requests, detaches the delegates and drains queued events, because the
 * channels are process-wide while the recorder lives for a single test.
 */
#pragma once

#include "KVAppComposition.h"
#include <NotificationLog.h>

#include "KVAppChannelDelegate.h"
#include "KVAppSettings.h"
#include "KVIMClientManager.h"
#include "KVUdpNetwork.h"

#include <TestServer.h>
#include <TestSupport.h>

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <QObject>

#include <mutex>

// The channel hooks, recording each call with the thread it came on.
class RecordingHooks : public KVAppChannelDelegate {
public:
    RecordingHooks()
        : KVAppChannelDelegate(KVUdpNetwork::shared(), KVIMClientManager::shared(), KVAppSettings::shared(),
                               platform::NotificationCenter::defaultCenter())
    {
    }
    // Detaches while the mutex, the list and the overrides still exist; by the time the base
    // destructor runs they are gone.
    ~RecordingHooks() override { stopBeingChannelsDelegate(); }

    struct Call {
        QString name;
        QString argument;
        bool onMain;
    };
    void record(const QString &name, const QString &argument = {})
    {
        std::lock_guard lock(mutex);
        calls.append({name, argument, platform::isMainThread()});
    }
    // A list of its own, copied under the lock: a shared one would be detached (and its
    // elements read) outside the lock while a channel thread appends.
    QList<Call> all()
    {
        std::lock_guard lock(mutex);
        QList<Call> out;
        out.reserve(calls.size());
        for (const Call &c : std::as_const(calls))
            out.append(c);
        return out;
    }
    // Filters the copy from all() and takes no lock itself: the mutex is not recursive, so locking
    // here as well would deadlock.
    QList<Call> named(const QString &name)
    {
        QList<Call> out;
        for (const Call &c : all())
            if (c.name == name)
                out.append(c);
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        calls.clear();
    }

    void udpNetworkOutputLog(const QString &text) override
    {
        record(QStringLiteral("udpLog"), text);
        KVAppChannelDelegate::udpNetworkOutputLog(text);
    }
    void udpNetworkCommonReqErrorCallback(const QString &code) override
    {
        record(QStringLiteral("errorHook"), code);
        KVAppChannelDelegate::udpNetworkCommonReqErrorCallback(code);
    }
    void imClientDidOutputLog(const QString &text) override
    {
        record(QStringLiteral("imLog"), text);
        KVAppChannelDelegate::imClientDidOutputLog(text);
    }
    void imClientDidOk() override
    {
        record(QStringLiteral("ok"));
        KVAppChannelDelegate::imClientDidOk();
    }
    void imClientDidTimeout() override
    {
        record(QStringLiteral("timeout"));
        KVAppChannelDelegate::imClientDidTimeout();
    }
    void imClientDidLoginOut() override
    {
        record(QStringLiteral("loginOut"));
        KVAppChannelDelegate::imClientDidLoginOut();
    }
    void imClientDidReceiveMessage(const QString &text) override
    {
        record(QStringLiteral("message"), text);
        KVAppChannelDelegate::imClientDidReceiveMessage(text);
    }

    std::mutex mutex;
    QList<Call> calls;
};

using testsupport::NotificationLog;

// A test server, the app's settings pointing at it, and the channel hooks installed.
class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        // The file has to be written before reload() reads it, and reloaded before the channels
        // are set up. A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
        KVAppSettings::shared().reload();
        hooks.setupChannels();
        KVAppComposition::installMessagePipeline();
    }
    void TearDown() override
    {
        // Every request of the test has ended before its captures go away.
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 20000)); // past the request time-out
        KVUdpNetwork::shared().setCallbackDelegate(nullptr);
        KVIMClientManager::shared().setCallbackDelegate(nullptr);
        // Runs what is already queued for the main thread while the hooks still exist.
        testsupport::drainEvents();
    }

    // Declared before the hooks, so it is destroyed after them.
    testsupport::TestServer server;
    RecordingHooks hooks;
};
