#pragma once

// Shared set-up of the store benchmarks: a temporary app home with a signed-in account.
#include "KVAccount.h"
#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVMessageItem.h"

#include <platform/Paths.h>

#include <benchmark/benchmark.h>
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

// A conversation list of n rows: every 50th a notice type, every 100th pinned, unread counts 0 to
// 6, last-message times spread over a day.
inline void insertBenchChatList(qint64 n)
{
    KVChatListItemList rows;
    for (qint64 i = 1; i <= n; ++i) {
        auto r = std::make_shared<KVChatListItem>();
        r->contactId = 100000 + i;
        r->groupId = i;
        r->categoryType = i % 50 == 0 ? KVChatListCategoryTypeNotice : KVChatListCategoryTypeConversation;
        r->nickname = QStringLiteral("联系人 %1").arg(i);
        r->avatarUrl = QStringLiteral("https://img.example/avatar/%1.png").arg(i);
        r->sort = i % 100 == 0;
        r->unReadCount = qint32(i % 7);
        r->content = QStringLiteral("最后一条消息 %1").arg(i);
        r->msgid = i;
        r->lastMsgTime = 1700000000 + (i * 7919) % 100000;
        r->guid = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        rows.append(r);
    }
    KVChatListDBHelper::insertChatListItems(rows);
}

// The bare baseline of the conversation list: every column of every row in list order, read
// with SQLite's own calls from a connection of its own on the same file.
class BareChatListQuery {
public:
    explicit BareChatListQuery(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(m_db,
                           "SELECT \"contactId\",\"groupId\",\"categoryType\",\"nickname\",\"community\",\"avatarUrl\","
                           "\"sort\",\"unReadCount\",\"markUnRead\",\"audioChat\",\"content\",\"msgid\",\"remindState\","
                           "\"msgStatus\",\"isMyMsg\",\"isRead\",\"lastMsgTime\",\"guid\" FROM \"ChatListTable\" "
                           "ORDER BY \"sort\" DESC, \"lastMsgTime\" DESC, \"contactId\" DESC",
                           -1, &m_statement, nullptr);
    }
    ~BareChatListQuery()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    BareChatListQuery(const BareChatListQuery &) = delete;
    BareChatListQuery &operator=(const BareChatListQuery &) = delete;

    // The prepared statement, for a baseline that reads the rows in its own way.
    sqlite3_stmt *statement() const { return m_statement; }

    // One pass; answers the number of rows read.
    qint64 run()
    {
        qint64 rows = 0;
        while (sqlite3_step(m_statement) == SQLITE_ROW) {
            for (int c = 0; c < 18; ++c) {
                if (sqlite3_column_type(m_statement, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(m_statement, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_int64(m_statement, c));
            }
            ++rows;
        }
        sqlite3_reset(m_statement);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};
