#pragma once

#include "KVBaseRequest.h"
#include "KVNetwork.h"
#include "KVNetworkAgent.h"
#include "KVNetworkConfig.h"

#include <ServerHttp.h>
#include <TestServer.h>
#include <TestSupport.h>
#include <platform/DispatchQueue.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

// How a request ended, as seen from its blocks.
struct RequestOutcome {
    int successCalls = 0;
    int failureCalls = 0;
    bool onMainThread = true;
    bool ended() const { return successCalls + failureCalls > 0; }
};

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVNetworkConfig &config = KVNetworkConfig::sharedConfig();
        config.baseUrl.clear();
        config.isSignatureVerification = false;
        config.isUrlArgumentsFilterEnabel = false;
        config.urlArgumentsFilter.clear();
        config.securityPolicy = platform::TlsTrust{};
        config.delegate = nullptr;
        ASSERT_TRUE(testServer.isStarted());
    }

    void TearDown() override
    {
        KVNetworkAgent::sharedAgent().cancelAllRequests();
        faults.releaseHeldBodies();
        EXPECT_TRUE(testsupport::waitUntil([] { return KVNetworkAgent::sharedAgent().recordedRequestCount() == 0; }));
        KVNetworkConfig::sharedConfig().delegate = nullptr;
        testsupport::drainEvents();
    }

    QString url(const QString &path) { return testServer->httpBase() + path; }

    // Puts a file in the server's files folder; answers its path on the HTTP side.
    QString putFile(const QString &name, const QByteArray &content)
    {
        QFile file(testServer->config().filesFolder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return QStringLiteral("/files/") + name;
    }

    void setStatus(const QString &path, int status, const QByteArray &body = {})
    {
        lumora::ServerHttp::Answer answer;
        answer.status = status;
        answer.addHeader("Content-Type", "text/plain");
        answer.body = body;
        server.setAnswer(path, answer);
    }

    // Starts the request with blocks that count how it ended.
    std::shared_ptr<RequestOutcome> startCounting(const std::shared_ptr<KVBaseRequest> &request)
    {
        auto outcome = std::make_shared<RequestOutcome>();
        request->startWithCompletionBlockWithSuccess(
            [outcome](KVBaseRequest *) {
                ++outcome->successCalls;
                outcome->onMainThread = outcome->onMainThread && platform::isMainThread();
            },
            [outcome](KVBaseRequest *) {
                ++outcome->failureCalls;
                outcome->onMainThread = outcome->onMainThread && platform::isMainThread();
            });
        return outcome;
    }

    // Everything handed to the session and to the agent before this call has had all its
    // effects, on their threads and then on the main thread: a stop, a start, a time-out that
    // came due, and any answer they let through.
    static void settle()
    {
        auto done = std::make_shared<bool>(false);
        KVNetworkAgent::sharedAgent().runAfterQueuedWork([done] { *done = true; });
        ASSERT_TRUE(testsupport::waitUntil([done] { return *done; }));
    }

    // Starts the request and waits for its end; answers whether it succeeded.
    bool run(const std::shared_ptr<KVBaseRequest> &request)
    {
        auto outcome = startCounting(request);
        EXPECT_TRUE(testsupport::waitUntil([&] { return outcome->ended(); }));
        testsupport::drainEvents();
        EXPECT_EQ(outcome->successCalls + outcome->failureCalls, 1);
        EXPECT_TRUE(outcome->onMainThread);
        return outcome->successCalls == 1;
    }

    // The files in the private download folder (partial bodies and resume records).
    static QStringList incompleteFolderEntries()
    {
        const QString folder = KVNetworkAgent::sharedAgent().incompleteDownloadTempCacheFolder();
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QByteArray pattern(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 7 + i / 251) & 0xff);
        return data;
    }

    testsupport::TestServer testServer;
    lumora::ServerHttp &server = testServer->http();
    testsupport::FaultScript &faults = testServer->faults(); // the HTTP side's scripted faults
    testsupport::HttpRequestLog &httpLog = testServer->httpLog(); // what reached the HTTP side
};
