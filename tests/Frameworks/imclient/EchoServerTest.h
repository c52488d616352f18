#pragma once

#include <LumoraServer.h>
#include <TestServer.h>

#include <gtest/gtest.h>

// An in-process server whose "test.echo" answers with the request's body, no session needed.
class EchoServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server->registerMethod(QStringLiteral("test.echo"), [](const lumora::ServerRequest &r) {
            return lumora::ServerReply::ok(r.body);
        }, lumora::SessionRule::None);
    }

    testsupport::TestServer server;
};
