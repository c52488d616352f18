// 100,000 received messages stored as the parser stores them: the guid looked up, the message
// inserted and its conversation row upserted. Beside it the same three statements run bare.
#include "store_bench_support.h"

#include "KVChatListDBHelper.h"
#include "KVMessageDBHelper.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QJsonDocument>

#include <optional>

namespace {

constexpr qint64 kMessages = 100000;
// 1 + n % 50 spreads the messages over chats 1 to 50: n = 49 goes to chat 50, n = 50 to chat 1.
// Each chat gets 2,000.
constexpr qint64 kChats = 50;

// Each iteration starts on a new home, with the messages made beforehand, so the timed part is the
// store calls alone.
void BM_StoreReceived(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Made and dropped (closing the file, removing the folder) while the clock is paused.
        std::optional<StoreBenchHome> home(std::in_place, 1);
        QList<KVMessageItemPtr> messages;
        messages.reserve(kMessages);
        for (qint64 n = 1; n <= kMessages; ++n)
            messages.append(benchReceivedMessage(1 + n % kChats, n));
        state.ResumeTiming();
        for (const auto &m : messages) {
            // A guid already stored skips both writes; otherwise a message delivered twice would
            // count as unread twice.
            if (KVMessageDBHelper::containsMessageWithGuid(m->guid))
                continue;
            KVMessageDBHelper::insertMessage(m);
            KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(m, KVUnreadInsertTypeAdd, 0);
        }
        state.PauseTiming();
        // Each message adds one unread, so the sum over the 50 chats must be 100,000. The clock is
        // paused, so this check costs the result nothing.
        if (KVChatListDBHelper::selectUnReadMessageCount() != kMessages)
            state.SkipWithError("lost an unread increment");
        messages.clear();
        home.reset();
        // The clock has to run again before the loop comes round, because the library stops it
        // itself after the last iteration.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// The same work in plain SQL on a file with the same tables: look up the guid, insert the
// row, and in one transaction read and rewrite the conversation row.
void BM_BareReceived(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<StoreBenchHome> home(std::in_place, 1);
        const QByteArray path = home->userDBPath().toUtf8();
        // The store is told to let go of the file before the bare connection opens it.
        KVDatabaseManager::closeUserTableDatabase();
        sqlite3 *db = nullptr;
        // Opened as the store opens its own: no SQLite mutex (the store holds a mutex of its own).
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // In write-ahead mode, NORMAL syncs at checkpoints and not at every commit, which matters
        // here with two commits per message.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_stmt *find = nullptr, *insert = nullptr, *row = nullptr, *upsert = nullptr, *begin = nullptr,
                     *commit = nullptr;
        // The six statements are prepared once while the clock is paused; the timed loop only
        // binds, steps and resets them.
        sqlite3_prepare_v2(db, "SELECT guid FROM MessageTable WHERE guid = ? LIMIT 1", -1, &find, nullptr);
        sqlite3_prepare_v2(db, kBareMessageInsertSql, -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT unReadCount FROM ChatListTable WHERE groupId = ? AND categoryType = 0 LIMIT 1",
                           -1, &row, nullptr);
        // REPLACE deletes the conflicting row and inserts a new one, so the old unread count would
        // be lost if it weren't read first and passed in.
        sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO ChatListTable (contactId, groupId, categoryType, nickname, "
                           "unReadCount, content, msgid, msgStatus, isMyMsg, lastMsgTime, guid) "
                           "VALUES (500, ?, 0, '客服', ?, ?, ?, 0, 0, ?, ?)",
                           -1, &upsert, nullptr);
        // IMMEDIATE takes the write lock at once, so no other connection can change the count
        // between the read and the rewrite.
        sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
        sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
        QList<KVMessageItemPtr> messages;
        for (qint64 n = 1; n <= kMessages; ++n)
            messages.append(benchReceivedMessage(1 + n % kChats, n));
        state.ResumeTiming();
        for (const auto &m : messages) {
            // Owns the UTF-8 bytes for this round. The SQLITE_STATIC bindings below point into
            // them without a copy, so it must outlive every step that uses them.
            const BareMessageTexts texts(*m);
            const QByteArray &guid = texts.guid;
            const QByteArray &content = texts.content;
            sqlite3_bind_text(find, 1, guid.constData(), int(guid.size()), SQLITE_STATIC);
            const bool known = sqlite3_step(find) == SQLITE_ROW;
            // Reset before the branch, so that the lookup holds no read open on either path.
            sqlite3_reset(find);
            if (known)
                continue;
            // Runs outside the explicit transaction, so the message is committed by itself before
            // its conversation row is touched.
            bindBareMessageInsert(insert, *m, texts);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_step(begin);
            sqlite3_reset(begin);
            sqlite3_bind_int64(row, 1, m->chatId);
            // A chat without a row yet stays at 0 and is written with 1; its 2,000th message reads
            // 1,999 and writes 2,000.
            qint64 unread = 0;
            if (sqlite3_step(row) == SQLITE_ROW)
                unread = sqlite3_column_int64(row, 0);
            sqlite3_reset(row);
            sqlite3_bind_int64(upsert, 1, m->chatId);
            sqlite3_bind_int64(upsert, 2, unread + 1);
            sqlite3_bind_text(upsert, 3, content.constData(), int(content.size()), SQLITE_STATIC);
            sqlite3_bind_int64(upsert, 4, m->msgid);
            sqlite3_bind_int64(upsert, 5, m->msgTime);
            sqlite3_bind_text(upsert, 6, guid.constData(), int(guid.size()), SQLITE_STATIC);
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
            sqlite3_step(commit);
            sqlite3_reset(commit);
        }
        state.PauseTiming();
        // SQLite refuses to close a connection that still has statements, and the file must be
        // closed before home removes its folder.
        for (sqlite3_stmt *s : {find, insert, row, upsert, begin, commit})
            sqlite3_finalize(s);
        sqlite3_close(db);
        messages.clear();
        home.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

} // namespace

// One pass over the 100,000 messages is the whole sample. Real time is reported because CPU time
// would leave out the waits for the disk.
BENCHMARK(BM_BareReceived)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreReceived)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
