#pragma once

#include "KVAppComposition.h"
#include <NotificationLog.h>

#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVAppChannelDelegate.h"
#include "KVAppSettings.h"
#include "KVChatListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageDBHelper.h"
#include "KVMessageParserManager.h"
#include "KVMessagePreloadManager.h"
#include "KVUdpNetwork.h"

#include "MessageService.h"
#include <StoredChat.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QObject>

#include <mutex>

using testsupport::NotificationLog;

inline QString compactJson(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// A text message's content.
inline QJsonObject text(const QString &t) { return {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

// A chat message envelope from the service to the visitor.
inline QJsonObject chatEnvelope(qint64 chatId, const QString &guid, qint64 msgid, const QString &body, qint64 from = 10000)
{
    return {{QStringLiteral("code"), 5},        {QStringLiteral("gid"), chatId},
            {QStringLiteral("guid"), from},     {QStringLiteral("promsgid"), guid},
            {QStringLiteral("msgid"), msgid},   {QStringLiteral("time"), 1700000000 + msgid},
            {QStringLiteral("content"), compactJson(text(body))}};
}

// Appends the guid of each chat message announced to `guids` (on the main thread) for as long
// as `owner` lives.
inline void collectAnnouncedGuids(QStringList &guids, QObject *owner)
{
    platform::NotificationCenter::defaultCenter().addObserver(
        KVMessageCenterDidReceivedMessageNoti,
        [&guids](const platform::Notification &n) { guids.append(n.object.value<KVMessageItemPtr>()->guid); }, owner);
}

// What the sessions these tests make take for their parser, sync and read marks: the process's
// request channel, centre, defaults, application and strings, which the channels and the
// screens of the tests use too.
inline KVMessagePipelineLinks testPipelineLinks()
{
    return KVMessagePipelineLinks{KVUdpNetwork::shared(), platform::NotificationCenter::defaultCenter(),
                                  platform::UserDefaults::standard(), platform::Application::shared(),
                                  KVLocalizedHelper::shared()};
}

// The store emptied, the parser stopped and idle, the account signed out.
inline void resetPipeline()
{
    KVAccountSession::setPipelineLinks(testPipelineLinks());
    // The previous test's account session ends: a run (or its scheduled retry) must not stop
    // this test's parser, nor a pause still running hold back its first message.
    KVAccountSession::replaceCurrent(0);
    auto &parser = KVMessageParserManager::shared();
    EXPECT_EQ(parser.parserState(), QStringLiteral("0"));
    EXPECT_FALSE(parser.isPausing());
    parser.setParserInterval(0.03);
    parser.setBulkBatchBudgetMs(100);
    parser.setUserInfoReloader(nullptr);
    testsupport::drainEvents();
    KVAccountManager::sharedManager().setAccount(nullptr);
    KVDatabaseManager::closeUserTableDatabase();
    KVDatabaseManager::sharedManager().setCommonDatabase(nullptr);
}

// An account signed in locally (its per-user database opens on first use).
inline KVAccountPtr signInLocally(qint32 uid, const QString &session = QStringLiteral("local-session"),
                                  const QString &serviceUid = QStringLiteral("10000"))
{
    auto account = std::make_shared<KVAccount>();
    account->uid = uid;
    account->sessionId = session;
    account->isLogin = 1;
    account->sellerInfo = std::make_shared<KVAccountSellerItem>();
    account->sellerInfo->serviceUid = serviceUid;
    account->sellerInfo->serviceName = QStringLiteral("客服");
    KVAccountManager::sharedManager().setAccount(account);
    return account;
}

inline qint32 unreadOf(qint64 chatId)
{
    const auto row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    return row ? row->unReadCount : -1;
}

// A client signed in to the in-process server: its channels, the chat back end, the account
// and the parser running.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetPipeline();
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
        KVAppSettings::shared().reload();
        channels.setupChannels();
        KVAppComposition::installMessagePipeline();
        session = server->createSession(uid);
        signInLocally(uid, session);
    }
    void TearDown() override
    {
        if (signedIn) {
            if (!server->isRunning())
                server->restart();
            KVIMClientManager::shared().logout();
            testsupport::waitUntil([&] { return !server->isSignedIn(uid); }, 3000);
        }
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 20000)); // past the request time-out
        KVUdpNetwork::shared().setCallbackDelegate(nullptr);
        KVIMClientManager::shared().setCallbackDelegate(nullptr);
        resetPipeline();
    }

    // Signs the messaging channel in and waits until the parser runs.
    bool connect()
    {
        signedIn = true;
        KVIMClientManager::shared().loginWithUid(uid, session);
        return testsupport::waitUntil(
            [&] { return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1"); });
    }

    // What reached the server under one method name, oldest first.
    QList<testsupport::CapturedRequest> requests(const QString &method)
    {
        QList<testsupport::CapturedRequest> out;
        for (const auto &r : server->requestLog())
            if (r.method == method)
                out.append(r);
        return out;
    }

    // A user of its own per test: the messaging client remembers the last push it delivered
    // per user, and every test's server numbers its pushes from 1.
    static qint32 nextUid()
    {
        static qint32 next = 4200;
        return ++next;
    }
    const qint32 uid = nextUid();
    const qint64 chatId = lumora::MessageService::chatIdForVisitor(uid);
    testsupport::TestServer server;
    testsupport::OwnChatDatabase serviceChat;
    lumora::MessageService service{server.server(), 10000, &serviceChat.store};
    KVAppChannelDelegate channels{KVUdpNetwork::shared(), KVIMClientManager::shared(), KVAppSettings::shared(),
                                  platform::NotificationCenter::defaultCenter()};
    QString session;
    bool signedIn = false;
};
