#pragma once

#include "MethodClient.h"

#include <ServerMethods.h>
#include <TestServer.h>
#include <UserService.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

// Every method of the app on an in-process server, called over the request channel.
class MethodsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server.configureClients();
    }

    // A user of that number, signed in on the client.
    lumora::UserService::User signInNewUser(const QString &phone = QStringLiteral("13912345678"));
    // A PNG of the files folder as if the user had uploaded it; its address.
    QString uploadPicture(qint64 uid, const QString &seed = QStringLiteral("a"));

public:
    struct HttpAnswer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        QByteArray disposition; // the Content-Disposition header, empty without one
    };
    static HttpAnswer httpGet(const QString &url);
    static HttpAnswer httpPost(const QString &url, const QByteArray &body, const QByteArray &contentType);

protected:
    testsupport::TestServer server;
    lumora::ServerMethods methods{server.server()};
    MethodClient client;
};
