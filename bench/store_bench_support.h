#pragma once

// Shared set-up of the store benchmarks: a temporary app home with a signed-in account.
#include "KVAccount.h"
#include "KVAccountManager.h"
#include "KVDatabaseManager.h"
#include "KVMessageItem.h"

#include <platform/Paths.h>

#include <sqlite3.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

class StoreBenchHome {
public:
    explicit StoreBenchHome(qint32 uid)
    {
        platform::Paths::setHome(m_dir.path());
        auto account = std::make_shared<KVAccount>();
        account->uid = uid;
        account->isLogin = 1;
        account->sellerInfo = std::make_shared<KVAccountSellerItem>();
        account->sellerInfo->serviceUid = QStringLiteral("500");
        account->sellerInfo->serviceName = QStringLiteral("客服");
        KVAccountManager::sharedManager().setAccount(account);
        KVDatabaseManager::userTableOfMessage(); // opens the file and makes the tables
    }
    ~StoreBenchHome()
    {
        KVDatabaseManager::closeUserTableDatabase();
        KVAccountManager::sharedManager().setAccount(nullptr);
    }
    QString userDBPath() const { return KVDatabaseManager::userDatabaseForTransactionUse()->path(); }

private:
    QTemporaryDir m_dir;
};

// A received text message as the parser makes it.
inline KVMessageItemPtr benchReceivedMessage(qint64 chatId, qint64 n)
{
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->fromId = 500;
    m->guid = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
    m->msgid = n;
    m->versionId = n;
    m->msgTime = 1700000000 + n;
    m->messageCode = KVOnlineMessageCodeChat;
    m->msgType = KVMessageTypeText;
    m->content = QStringLiteral("你好，这是第 %1 条消息").arg(n);
    m->contentParamer = QJsonObject{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), m->content}};
    m->status = KVMessageStatusSuccess;
    return m;
}

// The bare baselines' insert of a received text message, with the columns the store fills for one.
inline constexpr const char *kBareMessageInsertSql =
    "INSERT INTO MessageTable (chatId, fromId, versionId, isMyMsg, msgType, contentParamer, "
    "content, status, msgid, messageCode, msgTime, guid) VALUES (?, 500, ?, 0, 0, ?, ?, 0, ?, 5, ?, ?)";

// A message's texts as the bare baselines bind them; they must outlive the statement's step.
struct BareMessageTexts {
    explicit BareMessageTexts(const KVMessageItem &m)
        : guid(m.guid.toUtf8()), content(m.content.toUtf8()),
          json(QJsonDocument(m.contentParamer).toJson(QJsonDocument::Compact))
    {
    }
    QByteArray guid, content, json;
};

inline void bindBareMessageInsert(sqlite3_stmt *insert, const KVMessageItem &m, const BareMessageTexts &texts)
{
    sqlite3_bind_int64(insert, 1, m.chatId);
    sqlite3_bind_int64(insert, 2, m.versionId);
    sqlite3_bind_blob(insert, 3, texts.json.constData(), int(texts.json.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, texts.content.constData(), int(texts.content.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 5, m.msgid);
    sqlite3_bind_int64(insert, 6, m.msgTime);
    sqlite3_bind_text(insert, 7, texts.guid.constData(), int(texts.guid.size()), SQLITE_STATIC);
}
