#pragma once

#include "KVAccount.h"
#include "KVAccountManager.h"
#include "KVContactItem.h"
#include "KVDatabaseManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageItem.h"

#include <platform/Paths.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QString>

#include <memory>

// Every store test starts with no account and no open database; the test main has given it
// a fresh app home.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetStore();
        // Summaries and names are checked in the key language.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    }
    void TearDown() override { resetStore(); }

    static void resetStore()
    {
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        KVDatabaseManager::sharedManager().setCommonDatabase(nullptr);
    }

    static KVAccountPtr signIn(qint32 uid, const QString &serviceUid = {}, const QString &serviceName = {},
                               const QString &serviceLogo = {})
    {
        auto account = std::make_shared<KVAccount>();
        account->uid = uid;
        account->isLogin = 1;
        if (!serviceUid.isEmpty() || !serviceName.isEmpty()) {
            account->sellerInfo = std::make_shared<KVAccountSellerItem>();
            account->sellerInfo->serviceUid = serviceUid;
            account->sellerInfo->serviceName = serviceName;
            account->sellerInfo->serviceLogo = serviceLogo;
        }
        KVAccountManager::sharedManager().setAccount(account);
        return account;
    }

    static QString userDBPath(qint32 uid)
    {
        return platform::Paths::documents() + QStringLiteral("/") + QString::number(uid) + QStringLiteral("/UserDB");
    }

    static KVContactItemPtr contact(qint64 contactId, qint64 groupId, const QString &nickname = QStringLiteral("客服"))
    {
        auto c = std::make_shared<KVContactItem>();
        c->contactId = contactId;
        c->groupId = groupId;
        c->setNickname(nickname);
        c->avatarUrl = QStringLiteral("https://img.example/a.png");
        return c;
    }

    // A received, delivered message of a chat.
    static KVMessageItemPtr received(qint64 chatId, const QString &guid, qint64 msgid, qint64 msgTime,
                                     KVMessageType type = KVMessageTypeText)
    {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = chatId;
        m->fromId = 900;
        m->guid = guid;
        m->msgid = msgid;
        m->msgTime = msgTime;
        m->msgType = type;
        m->content = QStringLiteral("text ") + guid;
        m->status = KVMessageStatusSuccess;
        return m;
    }

    // Reads the file with a connection of its own, as any SQLite reader would.
    static std::unique_ptr<SQLite::Database> rawOpen(const QString &path)
    {
        return std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
    }
};
