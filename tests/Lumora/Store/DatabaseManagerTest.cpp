// The two databases: their files, tables in order, schema, and life across accounts.
#include "StoreTestSupport.h"

#include "KVAccountDBHelper.h"
#include "KVChatListDBHelper.h"
#include "KVContactListDBHelper.h"
#include "KVEmojiDBHelper.h"
#include "KVMessageDBHelper.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVReadRecordDBHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Checks the two SQLite files of the store from both sides: through the helpers, and through a raw
// connection that reads SQLite's own catalogue. The expected tables are plain data, which
// expectSchema compares with a live database, so a change to a table's columns, key or indexes
// needs the same change here. The per-user connection opens at its first use after signIn and
// stays with that account until closeUserTableDatabase. Tests that switch accounts or reopen a
// file therefore close it in between.
struct ColumnSpec {
    const char *name;
    // Compared as exact text with what SQLite reports, so "INT" would not pass for "INTEGER".
    const char *type;
    int pk; // position in the primary key, 0 when not part of it
};

// The columns stand in index order, which is part of the check: SQLite can search an index only
// from its leading columns on.
struct IndexSpec {
    const char *name;
    std::vector<const char *> columns;
};

// Filled by position from the brace lists below, so a field moved here must be moved in those
// lists too.
struct TableSchema {
    const char *table;
    std::vector<ColumnSpec> columns;
    const char *constraint; // text the CREATE statement must hold, or nullptr
    // Any order will do, since expectSchema looks them up by name.
    std::vector<IndexSpec> indexes;
};

// The tables stand in the order in which they must be created, and their columns in declared
// order, as the tests compare both by position. The list must be complete for a per-user file: one
// table more in the database fails the comparison of names.
const std::vector<TableSchema> &userTables()
{
    // The last number of a column is its place in the key, not in the table. guid is the last
    // column of MessageTable and has 1; ChatListTable has 1 for groupId and 2 for categoryType.
    static const std::vector<TableSchema> tables{
        {"ContactBranchTable",
         {{"branchId", "INTEGER", 1}, {"branchName", "TEXT", 0}, {"sort", "INTEGER", 0}, {"isSelected", "INTEGER", 0}},
         nullptr,
         {}},
        {"ContactListTable",
         {{"contactId", "INTEGER", 1}, {"groupId", "INTEGER", 2}, {"nickname", "TEXT", 0}, {"phone", "TEXT", 0},
          {"branchId", "INTEGER", 0}, {"avatarUrl", "TEXT", 0}, {"mSearchPinYin", "TEXT", 0},
          {"mSearchPinYinHead", "TEXT", 0}},
         "CONSTRAINT \"MUTIPRIMARY\" PRIMARY KEY(\"contactId\",\"groupId\")",
         {}},
        {"MessageTable",
         {{"chatId", "INTEGER", 0},       {"fromId", "INTEGER", 0},     {"versionId", "INTEGER", 0},
          {"isMyMsg", "INTEGER", 0},      {"msgType", "INTEGER", 0},    {"voiceTranslateStatus", "INTEGER", 0},
          {"voiceTranslateText", "TEXT", 0}, {"contentParamer", "BLOB", 0}, {"content", "TEXT", 0},
          {"filename", "TEXT", 0},        {"fileurl", "TEXT", 0},       {"filepath", "TEXT", 0},
          {"localIdentifier", "TEXT", 0}, {"isOriginal", "INTEGER", 0}, {"filesize", "INTEGER", 0},
          {"width", "INTEGER", 0},        {"height", "INTEGER", 0},     {"duration", "REAL", 0},
          {"longitude", "REAL", 0},       {"latitude", "REAL", 0},      {"redPacketId", "TEXT", 0},
          {"giftId", "TEXT", 0},          {"getId", "TEXT", 0},         {"trafficId", "TEXT", 0},
          {"amount", "TEXT", 0},          {"subTime", "TEXT", 0},       {"status", "INTEGER", 0},
          {"isRead", "INTEGER", 0},       {"readTime", "INTEGER", 0},   {"viewed", "INTEGER", 0},
          {"recordId", "INTEGER", 0},     {"msgid", "INTEGER", 0},      {"messageCode", "INTEGER", 0},
          {"msgTime", "INTEGER", 0},      {"guid", "TEXT", 1}},
         "CONSTRAINT \"MUTIPRIMARY\" PRIMARY KEY(\"guid\")",
         {{"MessageTable_chatIdIndex", {"chatId"}},
          {"MessageTable_guidIndex", {"guid"}},
          {"MessageTable_multiIndex", {"status", "msgid", "msgTime"}},
          {"MessageTable_chatPageIndex", {"chatId", "status", "msgid", "msgTime"}},
          {"MessageTable_chatViewedIndex", {"chatId", "viewed"}}}},
        {"NoticeTable",
         {{"tplId", "TEXT", 0}, {"tplParamer", "BLOB", 0}, {"tplLinkList", "BLOB", 0}, {"linkParamer", "BLOB", 0},
          {"title", "TEXT", 0}, {"msgType", "INTEGER", 0}, {"time", "REAL", 0}, {"messageId", "INTEGER", 1},
          {"versionId", "INTEGER", 0}, {"messageCode", "INTEGER", 0}, {"noticeName", "TEXT", 0},
          {"noticeAvatar", "TEXT", 0}},
         nullptr,
         {{"NoticeTable_multiIndexSubfix", {"msgType", "messageId"}}}},
        {"ReadRecordTable",
         {{"contactId", "INTEGER", 0}, {"messageCode", "INTEGER", 0}, {"recordType", "INTEGER", 0},
          {"messageId", "INTEGER", 0}, {"isSuccess", "INTEGER", 0}},
         nullptr,
         {}},
        {"ChatListTable",
         {{"contactId", "INTEGER", 0}, {"groupId", "INTEGER", 1}, {"categoryType", "INTEGER", 2},
          {"nickname", "TEXT", 0}, {"community", "TEXT", 0}, {"avatarUrl", "TEXT", 0}, {"sort", "INTEGER", 0},
          {"unReadCount", "INTEGER", 0}, {"markUnRead", "INTEGER", 0}, {"audioChat", "INTEGER", 0},
          {"content", "TEXT", 0}, {"msgid", "INTEGER", 0}, {"remindState", "INTEGER", 0},
          {"msgStatus", "INTEGER", 0}, {"isMyMsg", "INTEGER", 0}, {"isRead", "INTEGER", 0},
          {"lastMsgTime", "INTEGER", 0}, {"guid", "TEXT", 0}},
         "CONSTRAINT \"MUTIPRIMARY\" PRIMARY KEY(\"groupId\",\"categoryType\")",
         {{"ChatListTable_listOrderIndex", {"sort", "lastMsgTime", "contactId", "groupId", "categoryType"}}}},
        {"RecentEmojiTable",
         {{"emojiName", "TEXT", 1}, {"type", "INTEGER", 0}, {"groupID", "TEXT", 0}, {"emojiID", "TEXT", 0},
          {"emojiPath", "TEXT", 0}, {"emojiURL", "TEXT", 0}, {"emojiGifURL", "TEXT", 0}, {"emojiMD5", "TEXT", 0},
          {"emojiSize", "TEXT", 0}, {"emojiW", "TEXT", 0}, {"emojiH", "TEXT", 0}, {"useCount", "INTEGER", 0},
          {"addTime", "INTEGER", 0}},
         nullptr,
         {}},
    };
    return tables;
}

// Kept apart from userTables because it belongs to the common database, and the per-user file must
// not contain it.
const TableSchema &accountTable()
{
    static const TableSchema schema{"AccountTable",
                                {{"uid", "INTEGER", 1}, {"sessionId", "TEXT", 0}, {"nickname", "TEXT", 0},
                                 {"phone", "TEXT", 0}, {"avatarUrl", "TEXT", 0}, {"gender", "INTEGER", 0},
                                 {"balance", "TEXT", 0}, {"feeDescription", "TEXT", 0}, {"loginTime", "INTEGER", 0},
                                 {"isLogin", "INTEGER", 0}},
                                nullptr,
                                {}};
    return schema;
}

// Compares one table in three passes: its columns, the text of its CREATE statement, then its
// indexes. An ASSERT that fails leaves only this function, so the calling test goes on with its
// next table.
void expectSchema(SQLite::Database &db, const TableSchema &schema)
{
    SCOPED_TRACE(schema.table);
    SQLite::Statement info(db, std::string("PRAGMA table_info(\"") + schema.table + "\")");
    size_t i = 0;
    while (info.executeStep()) {
        // Stops at a column too many, before the lines below index past the end of the expected
        // list.
        ASSERT_LT(i, schema.columns.size());
        // Fields of a table_info row count from 0: 1 is the name, 2 the type, 3 the NOT NULL flag,
        // 4 the default, 5 the place in the key.
        EXPECT_EQ(info.getColumn(1).getString(), schema.columns[i].name);
        EXPECT_EQ(info.getColumn(2).getString(), schema.columns[i].type) << schema.columns[i].name;
        EXPECT_EQ(info.getColumn(3).getInt(), 0) << "no NOT NULL on " << schema.columns[i].name;
        EXPECT_TRUE(info.getColumn(4).isNull()) << "no default on " << schema.columns[i].name;
        EXPECT_EQ(info.getColumn(5).getInt(), schema.columns[i].pk) << schema.columns[i].name;
        ++i;
    }
    // Catches missing columns. An unknown table gives no rows rather than an error, so it shows up
    // here as 0.
    EXPECT_EQ(i, schema.columns.size());

    SQLite::Statement create(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
    create.bind(1, schema.table);
    ASSERT_TRUE(create.executeStep());
    // SQLite keeps the CREATE statement as it was written, so the constraint must match to the
    // quote and comma, with no space between the key columns.
    const std::string sql = create.getColumn(0).getString();
    if (schema.constraint) {
        EXPECT_NE(sql.find(schema.constraint), std::string::npos) << sql;
    }
    // AUTOINCREMENT would also make SQLite add its table sqlite_sequence, which would upset the
    // table lists and counts in the tests below.
    EXPECT_EQ(sql.find("AUTOINCREMENT"), std::string::npos);

    // Declared indexes only (SQLite's own automatic ones for text keys are not ours).
    SQLite::Statement indexes(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                  "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
    indexes.bind(1, schema.table);
    std::vector<std::string> names;
    while (indexes.executeStep())
        names.push_back(indexes.getColumn(0).getString());
    // The equal count rules out extra indexes, and the loop rules out missing ones: index_info of
    // an unknown name gives no rows, which differs from the expected columns.
    ASSERT_EQ(names.size(), schema.indexes.size());
    for (const auto &index : schema.indexes) {
        SQLite::Statement cols(db, std::string("PRAGMA index_info(\"") + index.name + "\")");
        std::vector<std::string> got;
        while (cols.executeStep())
            got.push_back(cols.getColumn(2).getString());
        EXPECT_EQ(got, std::vector<std::string>(index.columns.begin(), index.columns.end())) << index.name;
    }
}

// Permission bits of a file or folder. A path that does not exist gives 0, which equals none of
// the modes expected here.
mode_t modeOf(const QString &path)
{
    // The word struct is needed because the function stat hides the type of the same name. The
    // braces zero the fields, so a failed call leaves 0 to read.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Drops the file type bits: 0100600 becomes 0600.
    return st.st_mode & 0777;
}

} // namespace

// Opens a new account's file and checks it from outside: permissions, journal mode, tables and
// their order.
TEST_F(StoreTest, PerUserDatabaseHasEveryTableInOrderWithItsSchema)
{
    signIn(42);
    // Asking for one table is enough to open the file and create the whole set.
    ASSERT_TRUE(KVDatabaseManager::userTableOfMessage().isValid());
    const QString path = userDBPath(42);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
    // The write makes sure there is a -wal file to look at. SQLite removes it when the last
    // connection closes, so its mode is read while the store is still open.
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("w"), 1, 1)));
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_EQ(modeOf(path + QStringLiteral("-wal")), 0600u) << "the journal is as private as the file";

    auto db = rawOpen(path);
    // WAL mode is recorded in the file itself, so a second connection sees what the store set.
    EXPECT_EQ(db->execAndGet("PRAGMA journal_mode").getString(), "wal");
    // Created in the fixed order.
    SQLite::Statement order(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    std::vector<std::string> names;
    while (order.executeStep())
        names.push_back(order.getColumn(0).getString());
    std::vector<std::string> expected;
    for (const auto &t : userTables())
        expected.push_back(t.table);
    // Compares the whole list, so a missing table, an extra one or a changed order fails.
    EXPECT_EQ(names, expected);
    for (const auto &t : userTables())
        expectSchema(*db, t);
}

// Nobody signs in here: the account table must be usable before there is a current account.
TEST_F(StoreTest, CommonDatabaseHoldsTheAccountTableWhetherOrNotSignedIn)
{
    ASSERT_TRUE(KVDatabaseManager::commonTableOfAccount().isValid());
    const QString path = platform::Paths::documents() + QStringLiteral("/CommonDB");
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(modeOf(path), 0600u);
    auto db = rawOpen(path);
    expectSchema(*db, accountTable());
    // The account table is the only one, so no per-user table has been created in the common file.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table'").getInt(), 1);
}

// Goes through the helpers with nobody signed in. Failure shows according to the return type:
// false, a null pointer, an empty optional or 0.
TEST_F(StoreTest, WithoutAnAccountEveryPerUserOperationFailsAndCreatesNothing)
{
    const QDir documents(platform::Paths::documents());
    EXPECT_FALSE(KVDatabaseManager::userTableOfMessage().isValid());
    EXPECT_EQ(KVDatabaseManager::userDatabaseForTransactionUse(), nullptr);

    auto m = received(7, QStringLiteral("g1"), 1, 100);
    EXPECT_FALSE(KVMessageDBHelper::insertMessage(m));
    EXPECT_FALSE(KVMessageDBHelper::insertMessages({m}));
    EXPECT_FALSE(KVMessageDBHelper::updateSendingMessageFail());
    // An empty optional means the query could not run, while a list without elements would mean
    // that it ran and found nothing.
    EXPECT_FALSE(KVMessageDBHelper::selectMessageListWithChatId(7, 0).has_value());
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g1")), nullptr);
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxVersion(), 0);
    // Gives no result to check, so the two reads after it show that no chat row appeared.
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(m, KVUnreadInsertTypeAdd, 0);
    EXPECT_FALSE(KVChatListDBHelper::selectChatList().has_value());
    // 0 is also the answer when nothing is unread, so a caller can't detect a missing account from
    // this count.
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCount(), 0);
    EXPECT_FALSE(KVContactListDBHelper::insertOrReplaceContact(contact(1, 7)));
    EXPECT_EQ(KVContactListDBHelper::selectContactWithGroupId(7, 1), nullptr);
    auto notice = std::make_shared<KVNoticeMessageItem>();
    notice->messageId = 1;
    EXPECT_FALSE(KVNoticeMessageDBHelper::insertMessage(notice));
    EXPECT_EQ(KVNoticeMessageDBHelper::selectLocalMaxMessageId(), 0);
    EXPECT_FALSE(KVReadRecordDBHelper::insertReadRecordWithChatId(7, QStringLiteral("1,")));
    EXPECT_FALSE(KVReadRecordDBHelper::selectAllFailReadRecords().has_value());
    auto emoji = std::make_shared<QNEmoji>();
    emoji->emojiName = QStringLiteral("[smile]");
    EXPECT_FALSE(KVEmojiDBHelper::insertOneEmoji(emoji));
    EXPECT_FALSE(KVEmojiDBHelper::selectRecentEmojis().has_value());

    // Nothing under Documents: no uid folder, no file.
    EXPECT_TRUE(documents.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << documents.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(',')).toStdString();
}

// Follows one connection through two account changes. What decides which file is used is the
// account at the first use after a close, not the latest signIn.
TEST_F(StoreTest, PerUserConnectionServesItsUidUntilClosedThenTheNextAccountsFile)
{
    signIn(5);
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("five"), 1, 10)));
    // Holding the pointer keeps the object alive past the close, so its state can still be asked
    // for below.
    auto first = KVDatabaseManager::userDatabaseForTransactionUse();
    EXPECT_EQ(KVDatabaseManager::userDatabaseForTransactionUse(), first) << "a second request opens nothing new";

    // Another account before the close: still the first file.
    signIn(8);
    // Account 8 is current, yet the row of account 5 is found: the open connection still serves
    // its own file. A caller that forgets the close would read and write the wrong account's data.
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("five")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(userDBPath(8)));

    KVDatabaseManager::closeUserTableDatabase();
    // The close acts on the shared connection itself, so whoever still holds it finds it closed.
    EXPECT_FALSE(first->isOpen());
    // This read is the first use after the close and opens the file of account 8, which is why the
    // file exists on the next line.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("five")), nullptr);
    EXPECT_TRUE(QFileInfo::exists(userDBPath(8)));
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("eight"), 1, 10)));

    // The earlier file keeps its rows; opening it again finds them.
    KVDatabaseManager::closeUserTableDatabase();
    // Here signIn follows the close, while above it came before. Both orders work, as nothing uses
    // the database in between.
    signIn(5);
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("five")), nullptr);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("eight")), nullptr);
}

// One table fails to be created, and the rest of the per-user database must stay usable.
TEST_F(StoreTest, ATableThatCannotBeMadeLeavesTheOthersWorking)
{
    // A view already holds the name MessageTable.
    const QString path = userDBPath(3);
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block closes this connection before the store opens the same file.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Tables and views share one set of names in SQLite, so no table can be called
        // MessageTable while this view exists.
        db.exec("CREATE VIEW MessageTable AS SELECT 1 AS x");
    }
    signIn(3);
    EXPECT_FALSE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("g"), 1, 1)));
    auto db = rawOpen(path);
    // These four come after MessageTable in the order of creation, so they show that the work goes
    // on past the failure.
    for (const char *t : {"NoticeTable", "ReadRecordTable", "ChatListTable", "RecentEmojiTable"}) {
        SQLite::Statement q(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
        q.bind(1, t);
        ASSERT_TRUE(q.executeStep());
        EXPECT_EQ(q.getColumn(0).getInt(), 1) << t;
    }
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(received(1, QStringLiteral("g"), 1, 1),
                                                                  KVUnreadInsertTypeAdd, 0);
    // The chat row is written and counts one unread message, although the message itself could not
    // be stored.
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCount(), 1);
}

TEST_F(StoreTest, ATableFromAnOlderBuildGainsTheMissingColumnsAndKeepsItsRows)
{
    // An older MessageTable without voiceTranslateText and readTime, with one row.
    const QString path = userDBPath(4);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Eight columns, with the same key on guid as today's table.
        db.exec("CREATE TABLE MessageTable (chatId INTEGER, fromId INTEGER, msgType INTEGER, content TEXT, "
                "status INTEGER, msgid INTEGER, msgTime INTEGER, guid TEXT, "
                "CONSTRAINT MUTIPRIMARY PRIMARY KEY(guid))");
        // Values go by position: chat 7, sender 42, type 0, the text, status 0, msgid 5, time
        // 1000, guid 'old'.
        db.exec("INSERT INTO MessageTable VALUES (7, 42, 0, 'old text', 0, 5, 1000, 'old')");
    }
    signIn(4);
    auto old = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("old"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->content, QStringLiteral("old text"));
    EXPECT_EQ(old->chatId, 7);
    // The added columns hold NULL in the old row. Reading must turn that into 0 for a number and a
    // null string for text, not fail.
    EXPECT_EQ(old->readTime, 0);
    EXPECT_TRUE(old->voiceTranslateText.isNull());

    // A new row in the same chat shows that the added columns can be written and read, not only
    // that they exist.
    auto m = received(7, QStringLiteral("new"), 6, 1001);
    m->voiceTranslateText = QStringLiteral("你好");
    m->readTime = 77;
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));
    auto back = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("new"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->voiceTranslateText, QStringLiteral("你好"));
    EXPECT_EQ(back->readTime, 77);

    auto db = rawOpen(path);
    SQLite::Statement cols(*db, "SELECT count(*) FROM pragma_table_info('MessageTable')");
    ASSERT_TRUE(cols.executeStep());
    // The 8 old columns plus 27 added make the 35 listed in userTables. Only the number is
    // compared, since ALTER TABLE puts new columns after guid and the order then differs from a
    // new table's.
    EXPECT_EQ(cols.getColumn(0).getInt(), 35);
    // The old table had no such index, so opening the file must add indexes as well as columns.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                             "'MessageTable_multiIndex'")
                  .getInt(),
              1);
}

TEST_F(StoreTest, ReopeningKeepsEveryRow)
{
    signIn(6);
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received(1, QStringLiteral("a"), 1, 10)));
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(2, 1)));
    // Account 6 stays signed in, so the next read opens the same file again, and both rows must
    // come from disk.
    KVDatabaseManager::closeUserTableDatabase();
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("a")), nullptr);
    EXPECT_NE(KVContactListDBHelper::selectContactWithGroupId(1, 2), nullptr);
}
