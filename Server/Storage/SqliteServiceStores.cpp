/*
 * Keeps the records of ServiceStores.h in SQLite tables. Each method puts its SQL in a lambda that
 * ServiceDatabase runs through `run` or `write`, binds its values, and copies rows into plain
 * records before the lambda ends. What the lambda finds goes out through captured locals, which
 * the method turns into an optional, a bool or an outcome. Work that issues ids or versions, or
 * moves money, goes through `write`, so its checks and changes stand or fall together; throwing
 * inside is how a method undoes them. The counters and version_counters tables are shared state
 * behind new ids and message versions.
 */
#include "SqliteServiceStores.h"

#include "ServiceDatabase.h"

#include <LumoraWire.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <stdexcept>

namespace lumora {

namespace {

// readUser takes these by position, so a column added, dropped or moved here must change there
// too.
constexpr char kUserColumns[] = "uid, phone, country, nickname, sex, photo, balance_cents, created";
// readRecord takes these by position. SqliteCallStore::unfinished writes the same eight out by
// hand with a table prefix, so it has to follow any change here.
constexpr char kRecordColumns[] = "record_id, uid, interpreter_id, create_time, duration, charge_cents, from_lang, to_lang";

// Needs a statement already stepped onto a row of kUserColumns; the indexes 0 to 7 are the places
// in that list.
UserRecord readUser(SQLite::Statement &s)
{
    UserRecord u;
    u.uid = s.getColumn(0).getInt64();
    u.phone = ServiceDatabase::text(s.getColumn(1));
    u.country = ServiceDatabase::text(s.getColumn(2));
    u.nickname = ServiceDatabase::text(s.getColumn(3));
    u.sex = s.getColumn(4).getInt();
    u.photo = ServiceDatabase::text(s.getColumn(5));
    u.balanceCents = s.getColumn(6).getInt64();
    u.created = s.getColumn(7).getInt64();
    return u;
}

// The user whose column (a fixed name, never outside input) holds the key.
template <class Key>
std::optional<UserRecord> findUser(ServiceDatabase &db, const char *column, const Key &key)
{
    // Stays empty both when no row matches and when the read fails, so the callers answer none in
    // either case.
    std::optional<UserRecord> found;
    db.run("read a user", [&](ServiceDatabase::Connection &c) {
        // A column name cannot be a bound parameter, so it is joined into the text; the key itself
        // is bound.
        auto s = c.statement(std::string("SELECT ") + kUserColumns + " FROM users WHERE " + column + " = ?");
        ServiceDatabase::bindAll(*s, key);
        if (s->executeStep())
            found = readUser(*s);
    });
    return found;
}

// A row that starts with the columns of kRecordColumns. More columns may follow them: unfinished
// reads its own two at 8 and 9.
CallRecordRow readRecord(SQLite::Statement &s)
{
    CallRecordRow r;
    r.recordId = s.getColumn(0).getInt64();
    r.uid = s.getColumn(1).getInt64();
    r.interpreterId = s.getColumn(2).getInt64();
    r.createTime = s.getColumn(3).getInt64();
    // Kept as stored: a negative length is how every query here tells a running call from a
    // finished one.
    r.durationSeconds = s.getColumn(4).getInt64();
    r.chargeCents = s.getColumn(5).getInt64();
    r.from = ServiceDatabase::text(s.getColumn(6));
    r.to = ServiceDatabase::text(s.getColumn(7));
    return r;
}

// The order readMessage reads by. The INSERT in addMessage lists the same columns in an order of
// its own, so a new column has to be added in both.
constexpr const char *kMessageColumns = "msgid, record_id, guid, chat_id, from_uid, to_uid, content, time, version,"
                                        " recalled, read";

// `rest` starts at the WHERE and brings its own placeholders, ordering and limit. Sharing the
// column list this way lets readMessage serve every message query.
std::string messageQuery(const char *rest) { return std::string("SELECT ") + kMessageColumns + " FROM chat_messages " + rest; }

// The text form of the content columns; readMessage and readNotice parse it back into an object.
QString jsonText(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

// A row of kMessageColumns.
ChatMessageRecord readMessage(SQLite::Statement &s)
{
    ChatMessageRecord m;
    m.msgid = s.getColumn(0).getInt64();
    m.recordId = s.getColumn(1).getInt64();
    m.guid = ServiceDatabase::text(s.getColumn(2));
    m.chatId = s.getColumn(3).getInt64();
    m.fromUid = s.getColumn(4).getInt64();
    m.toUid = s.getColumn(5).getInt64();
    // QByteArray copies the text, since the pointer from getText belongs to the statement. Text
    // that is not a JSON object gives an empty object, not an error.
    m.content = QJsonDocument::fromJson(QByteArray(s.getColumn(6).getText())).object();
    m.time = s.getColumn(7).getInt64();
    m.version = s.getColumn(8).getInt64();
    m.recalled = s.getColumn(9).getInt() != 0;
    m.read = s.getColumn(10).getInt() != 0;
    return m;
}

// Expects msgid, uid, content and version in that order, as syncRows selects them.
NoticeRecord readNotice(SQLite::Statement &s)
{
    NoticeRecord n;
    n.msgid = s.getColumn(0).getInt64();
    n.uid = s.getColumn(1).getInt64();
    n.content = QJsonDocument::fromJson(QByteArray(s.getColumn(2).getText())).object();
    n.version = s.getColumn(3).getInt64();
    return n;
}

// For lookups with exactly one placeholder in `rest`; the key may be a number or a string. Only
// the first row is read, so a query that can match several must order them. `what` names the
// operation to the database layer.
std::optional<ChatMessageRecord> findMessage(ServiceDatabase &db, const char *what, const char *rest, const auto &key)
{
    std::optional<ChatMessageRecord> found;
    db.run(what, [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(messageQuery(rest));
        ServiceDatabase::bindAll(*s, key);
        if (s->executeStep())
            found = readMessage(*s);
    });
    return found;
}

} // namespace

namespace {

// The next value of a counter (see the schema's issued ids), at least `atLeast`, inside the
// caller's write.
qint64 nextValue(ServiceDatabase::Connection &c, const QString &name, qint64 atLeast = 0)
{
    // Raises and reads the counter in one statement. With value 0 and atLeast 1000 it gives 1000,
    // and the next call 1001; with atLeast 0 it simply counts up by one. A write that is undone
    // takes the raise back with it.
    auto s = c.statement("UPDATE counters SET value = MAX(value + 1, ?) WHERE name = ? RETURNING value");
    ServiceDatabase::bindAll(*s, atLeast, name);
    // An UPDATE that matches no row returns none. Throwing ends the whole write, so no record is
    // stored under a number that was never issued.
    if (!s->executeStep())
        throw std::runtime_error("the counter " + name.toStdString() + " is missing");
    return s->getColumn(0).getInt64();
}

// An id given by the caller is never issued again.
void passValue(ServiceDatabase::Connection &c, const QString &name, qint64 used)
{
    // Moves the counter up, never down: at 10, a used 15 makes it 15 and nextValue then gives 16,
    // while a used 7 leaves it at 10.
    auto s = c.statement("UPDATE counters SET value = MAX(value, ?) WHERE name = ?");
    ServiceDatabase::bindAll(*s, used, name);
    s->exec();
}

// These name rows of the counters table. Messages and notices both draw from "msgid", so an id
// issued to one is not issued to the other.
const QString kMsgidCounter = QStringLiteral("msgid");
const QString kUidCounter = QStringLiteral("uid");
const QString kInterpreterCounter = QStringLiteral("interpreter");

// The next version of a message between two users (or of a user's own notice: the same uid
// twice), inside the caller's write: above the last one issued to either, which it becomes for
// both. Each user's versions only grow, so a user synced up to one version has every row
// written before it and none after.
qint64 nextVersion(ServiceDatabase::Connection &c, qint64 first, qint64 second)
{
    // A user without a counter row counts as 0, so the first message between two new users gets
    // version 1. With the users at 7 and 12 the next is 13 for both, and the first user skips 8 to
    // 12: versions grow but have gaps.
    auto last = c.statement("SELECT MAX(COALESCE((SELECT version FROM version_counters WHERE uid = ?1), 0),"
                            " COALESCE((SELECT version FROM version_counters WHERE uid = ?2), 0))");
    ServiceDatabase::bindAll(*last, first, second);
    // A SELECT without FROM gives exactly one row, so there is no empty case to check.
    last->executeStep();
    const qint64 next = last->getColumn(0).getInt64() + 1;
    // Inserts a user's first counter row or overwrites the one there. For a notice both rows carry
    // the same uid: the second conflicts with the first and writes the same version again, which
    // is why the conflict clause is needed even for a new user.
    auto set = c.statement("INSERT INTO version_counters (uid, version) VALUES (?1, ?3), (?2, ?3)"
                           " ON CONFLICT (uid) DO UPDATE SET version = excluded.version");
    ServiceDatabase::bindAll(*set, first, second, next);
    set->exec();
    return next;
}

} // namespace

// Takes the numbers, lets the completion fill in the rest, then inserts. When the sender's id is
// already there for that receiver, the stored row replaces everything built so far as the answer.
std::optional<MessageStore::Added> SqliteMessageStore::addMessage(const ChatMessageRecord &message, const Completion &complete)
{
    Added added{message, false};
    // An alias into the result, so what the lambda issues, completes or reads back is what the
    // caller gets.
    ChatMessageRecord &m = added.message;
    const bool ok = m_db.write("store a chat message", [&](ServiceDatabase::Connection &c) {
        // Issued before the insert because the completion needs the msgid.
        m.msgid = nextValue(c, kMsgidCounter);
        m.version = nextVersion(c, m.fromUid, m.toUid);
        // Runs after the numbers are issued and before anything is bound, so a record id or guid
        // it fills in is stored and takes part in the conflict check. It runs inside the write, so
        // it should be short.
        if (complete)
            complete(m);
        // The sender's id decides, in the index: of two sends of one message, the second
        // stores nothing and reads the first.
        auto s = c.statement("INSERT INTO chat_messages (content, version, recalled, read, msgid, record_id,"
                             " guid, chat_id, from_uid, to_uid, time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                             " ON CONFLICT (guid, from_uid, to_uid) DO NOTHING RETURNING msgid");
        // The order follows the INSERT above, not kMessageColumns: content and the flags first,
        // then the ids.
        ServiceDatabase::bindAll(*s, jsonText(m.content), m.version, qint64(m.recalled), qint64(m.read), m.msgid, m.recordId,
                                 m.guid, m.chatId, m.fromUid, m.toUid, m.time);
        // RETURNING yields a row only when one was inserted; after DO NOTHING there is none, and
        // that is the whole test for a repeated send.
        added.stored = s->executeStep();
        if (added.stored)
            return;
        // Uses the same three columns as the conflict clause, so it finds exactly the row that got
        // in the way.
        auto first = c.statement(messageQuery("WHERE guid = ? AND from_uid = ? AND to_uid = ?"));
        ServiceDatabase::bindAll(*first, m.guid, m.fromUid, m.toUid);
        if (!first->executeStep())
            throw std::runtime_error("the message was neither stored nor found under its sender's id");
        // Overwrites the issued msgid and version with the stored ones. If the first send got 41,
        // a repeat draws 42 but answers 41, and the next new message gets 43.
        m = readMessage(*first);
    });
    // After a failed write the record may hold numbers that were undone, so it is not handed out.
    return ok ? std::optional<Added>(added) : std::nullopt;
}

// Only msgid, content, recalled and read of the argument matter; the other fields are neither read
// nor stored.
std::optional<qint64> SqliteMessageStore::updateMessage(const ChatMessageRecord &m)
{
    qint64 version = 0;
    int changed = 0;
    const bool ok = m_db.write("update a chat message", [&](ServiceDatabase::Connection &c) {
        // The members come from the stored row, not from the argument, so the version is raised
        // for the users the message really belongs to.
        auto members = c.statement("SELECT from_uid, to_uid FROM chat_messages WHERE msgid = ?");
        ServiceDatabase::bindAll(*members, m.msgid);
        // Returning here would end the write normally and answer version 0 as if the update had
        // worked; the throw turns it into none.
        if (!members->executeStep())
            throw std::runtime_error("there is no such message");
        // A fresh version for both members makes the changed message count as new: syncRows
        // selects by version, so each gets it again on the next sync.
        version = nextVersion(c, members->getColumn(0).getInt64(), members->getColumn(1).getInt64());
        auto s = c.statement("UPDATE chat_messages SET content = ?, version = ?, recalled = ?, read = ? WHERE msgid = ?");
        ServiceDatabase::bindAll(*s, jsonText(m.content), version, qint64(m.recalled), qint64(m.read), m.msgid);
        changed = s->exec();
        if (changed == 0)
            throw std::runtime_error("there is no such message");
    });
    return ok ? std::optional<qint64>(version) : std::nullopt;
}

// Works on a copy and answers it with the issued msgid and version in place of those given.
std::optional<NoticeRecord> SqliteMessageStore::addNotice(const NoticeRecord &notice)
{
    NoticeRecord n = notice;
    const bool ok = m_db.write("store a notice", [&](ServiceDatabase::Connection &c) {
        n.msgid = nextValue(c, kMsgidCounter);
        // The same uid twice raises only this user's counter. Notices and messages thus share one
        // version line per user, and one afterVersion serves both in syncRows.
        n.version = nextVersion(c, n.uid, n.uid);
        auto s = c.statement("INSERT INTO chat_notices (msgid, uid, content, version) VALUES (?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, n.msgid, n.uid, jsonText(n.content), n.version);
        s->exec();
    });
    return ok ? std::optional<NoticeRecord>(n) : std::nullopt;
}

std::optional<ChatMessageRecord> SqliteMessageStore::messageWithId(qint64 msgid) const
{
    return findMessage(m_db, "look up a message", "WHERE msgid = ?", msgid);
}

std::optional<ChatMessageRecord> SqliteMessageStore::messageWithGuid(const QString &guid) const
{
    // A guid is unique only per sender and receiver, so several rows can match; ids grow, so the
    // highest msgid is the newest.
    return findMessage(m_db, "look up a message by its sender's id", "WHERE guid = ? ORDER BY msgid DESC LIMIT 1", guid);
}

std::optional<ChatMessageRecord> SqliteMessageStore::messageWithGuid(qint64 fromUid, qint64 toUid, const QString &guid) const
{
    // Does its own read because findMessage binds a single key. Together the three columns match
    // one message at most.
    std::optional<ChatMessageRecord> found;
    m_db.run("look up a message by its sender's id", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(messageQuery("WHERE guid = ? AND from_uid = ? AND to_uid = ?"));
        ServiceDatabase::bindAll(*s, guid, fromUid, toUid);
        if (s->executeStep())
            found = readMessage(*s);
    });
    return found;
}

// Leaves the version alone, unlike updateMessage, so marking messages read does not send them out
// again through syncRows.
bool SqliteMessageStore::markRead(const QList<qint64> &msgids, qint64 toUid)
{
    return m_db.write("mark messages read", [&](ServiceDatabase::Connection &c) {
        // The receiver in the condition makes ids of other users' messages match nothing, and
        // `read = 0` spares rewriting rows marked before.
        auto s = c.statement("UPDATE chat_messages SET read = 1 WHERE msgid = ? AND to_uid = ? AND read = 0");
        for (qint64 id : msgids) {
            ServiceDatabase::bindAll(*s, id, toUid);
            s->exec();
            // A stepped statement must be reset before it can be bound again for the next id.
            s->reset();
        }
    });
}

// The limit holds for each of the three lists, so a limit of 50 can bring up to 150 rows.
// afterVersion is exclusive: passing the last version seen continues right after it. A source not
// asked for leaves its list empty.
std::optional<MessageStore::SyncRows> SqliteMessageStore::syncRows(qint64 uid, qint64 afterVersion, qint64 limit,
                                                                   bool messages, bool notices) const
{
    SyncRows rows;
    const bool ok = m_db.run("read a sync page", [&](ServiceDatabase::Connection &c) {
        if (messages) {
            // Ordering by version before the limit means a cut-off list holds the lowest versions,
            // so a later call can go on from its last row without a gap in that list.
            auto sent = c.statement(messageQuery("WHERE from_uid = ?1 AND version > ?2 ORDER BY version LIMIT ?3"));
            ServiceDatabase::bindAll(*sent, uid, afterVersion, limit);
            while (sent->executeStep())
                rows.sent.append(readMessage(*sent));
            // Leaves out what the user sent to themselves, which the query above has already
            // brought as sent; otherwise it would appear in both lists.
            auto received = c.statement(messageQuery("WHERE to_uid = ?1 AND from_uid <> ?1 AND version > ?2 ORDER BY version LIMIT ?3"));
            ServiceDatabase::bindAll(*received, uid, afterVersion, limit);
            while (received->executeStep())
                rows.received.append(readMessage(*received));
        }
        if (notices) {
            auto s = c.statement("SELECT msgid, uid, content, version FROM chat_notices WHERE uid = ? AND version > ?"
                                   " ORDER BY version LIMIT ?");
            ServiceDatabase::bindAll(*s, uid, afterVersion, limit);
            while (s->executeStep())
                rows.notices.append(readNotice(*s));
        }
    });
    // A failure part way drops the rows read so far, so a caller never takes a partial page for a
    // full one.
    return ok ? std::optional<SyncRows>(rows) : std::nullopt;
}

// With messages 1 to 10 of one conversation, before 8 and count 3, the query reads 7, 6, 5 and the
// answer is 5, 6, 7. No older messages gives an empty list; none means the read failed.
std::optional<QList<ChatMessageRecord>> SqliteMessageStore::historyBefore(qint64 chatId, qint64 beforeMsgid, qint64 uid,
                                                                         qint64 count) const
{
    // Read backwards along the conversation's index.
    QList<ChatMessageRecord> older;
    const bool ok = m_db.run("read a history page", [&](ServiceDatabase::Connection &c) {
        // Descending order makes the limit keep the newest rows rather than the oldest. The user
        // must be sender or receiver of each row, so knowing a chat id alone brings nothing.
        auto s = c.statement(messageQuery("WHERE chat_id = ?1 AND msgid < ?2 AND (from_uid = ?3 OR to_uid = ?3)"
                                            " ORDER BY msgid DESC LIMIT ?4"));
        ServiceDatabase::bindAll(*s, chatId, beforeMsgid, uid, count);
        // Prepending turns the descending rows into oldest first.
        while (s->executeStep())
            older.prepend(readMessage(*s));
    });
    return ok ? std::optional<QList<ChatMessageRecord>>(older) : std::nullopt;
}

namespace {

// A base class rather than a member, because bases are constructed before members: as a member the
// database would not exist yet when the store's constructor is given it.
struct OwnDatabase {
    ServiceDatabase db{QString::fromLatin1(ServiceDatabase::kInMemory)};
};

// The database first, then the store on it; the store goes first.
class MemoryMessageStore final : private OwnDatabase, public SqliteMessageStore {
public:
    MemoryMessageStore() : SqliteMessageStore(OwnDatabase::db) {}
};

} // namespace

// The caller owns the store and the database goes with it. Deleting it through MessageStore is
// fine because that destructor is virtual.
std::unique_ptr<MessageStore> makeMemoryMessageStore() { return std::make_unique<MemoryMessageStore>(); }

// Both bounds are inclusive: a code expiring at 5000 is gone when nowMs is 5000. sentBeforeMs must
// not be later than the sinceMs later given to sendsSince, or sends that should still count are
// deleted; the same value for both fits, since one deletes up to it and the other counts after it.
bool SqliteSignInStore::forgetOld(qint64 nowMs, qint64 sentBeforeMs)
{
    return m_db.run("forget old sign-in codes", [&](ServiceDatabase::Connection &c) {
        auto codes = c.statement("DELETE FROM sms_codes WHERE expires_ms <= ?");
        ServiceDatabase::bindAll(*codes, nowMs);
        codes->exec();
        auto sends = c.statement("DELETE FROM sms_sends WHERE sent_ms <= ?");
        ServiceDatabase::bindAll(*sends, sentBeforeMs);
        sends->exec();
    });
}

std::optional<SignInStore::Sends> SqliteSignInStore::sendsSince(const QString &phone, qint64 sinceMs) const
{
    Sends sends;
    const bool ok = m_db.run("count a number's codes", [&](ServiceDatabase::Connection &c) {
        // An aggregate gives one row even when nothing matches, here 0 and 0, so the step needs no
        // check. A send at exactly sinceMs is not counted.
        auto s = c.statement("SELECT COUNT(*), COALESCE(MAX(sent_ms), 0) FROM sms_sends WHERE phone = ? AND sent_ms > ?");
        ServiceDatabase::bindAll(*s, phone, sinceMs);
        s->executeStep();
        sends.count = s->getColumn(0).getInt64();
        sends.lastMs = s->getColumn(1).getInt64();
    });
    return ok ? std::optional<Sends>(sends) : std::nullopt;
}

// The tries and the spent flag are written as given, so a new code must come with 0 and false,
// which are SignInCode's defaults.
bool SqliteSignInStore::storeCode(const QString &phone, const SignInCode &code, qint64 sentMs)
{
    return m_db.write("store a sign-in code", [&](ServiceDatabase::Connection &c) {
        // One row per number: a new code takes the place of the old, whose tries go with it.
        auto s = c.statement("INSERT OR REPLACE INTO sms_codes (phone, code, country, expires_ms, wrong_tries, spent)"
                               " VALUES (?, ?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, phone, code.code, code.country, code.expiresMs, qint64(code.wrongTries),
                                 qint64(code.spent));
        s->exec();
        // Sends add up where codes replace each other; sendsSince counts these rows.
        auto sent = c.statement("INSERT INTO sms_sends (phone, sent_ms) VALUES (?, ?)");
        ServiceDatabase::bindAll(*sent, phone, sentMs);
        sent->exec();
    });
}

// Hands the code out as stored. Expiry, tries and the spent flag are not looked at here, so the
// caller must check them.
std::optional<std::optional<SignInCode>> SqliteSignInStore::code(const QString &phone) const
{
    std::optional<SignInCode> stored;
    const bool ok = m_db.run("read a sign-in code", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT code, country, expires_ms, wrong_tries, spent FROM sms_codes WHERE phone = ?");
        ServiceDatabase::bindAll(*s, phone);
        if (s->executeStep())
            stored = SignInCode{ServiceDatabase::text(s->getColumn(0)), ServiceDatabase::text(s->getColumn(1)),
                                s->getColumn(2).getInt64(), s->getColumn(3).getInt(), s->getColumn(4).getInt() != 0};
    });
    // Wraps the inner optional as it is, so a successful read without a code is an outer value
    // holding an empty inner one, distinct from the outer none of a failed read.
    return ok ? std::optional<std::optional<SignInCode>>(stored) : std::nullopt;
}

// Sets the number of tries rather than adding to it, so the caller passes the new total.
bool SqliteSignInStore::updateTries(const QString &phone, int wrongTries, bool spent)
{
    return m_db.run("count a sign-in try", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("UPDATE sms_codes SET wrong_tries = ?, spent = ? WHERE phone = ?");
        ServiceDatabase::bindAll(*s, qint64(wrongTries), qint64(spent), phone);
        s->exec();
    });
}

std::optional<UserRecord> SqliteUserStore::user(qint64 uid) const { return findUser(m_db, "uid", uid); }

std::optional<UserRecord> SqliteUserStore::userWithPhone(const QString &phone) const
{
    return findUser(m_db, "phone", phone);
}

std::optional<UserRecord> SqliteUserStore::addUser(const UserRecord &user, qint64 firstUid, qint64 lastUid)
{
    UserRecord u = user;
    // A plain return from the lambda is a normal end of the write, so the write's own result
    // cannot tell a refused user from a stored one; this flag does.
    bool created = false;
    m_db.write("create a user", [&](ServiceDatabase::Connection &c) {
        // Checked in the same write as the insert, so no other write can take the number or id in
        // between.
        auto taken = c.statement("SELECT 1 FROM users WHERE phone = ? OR uid = ?");
        ServiceDatabase::bindAll(*taken, u.phone, u.uid);
        if (taken->executeStep())
            return;
        if (u.uid == 0) {
            // firstUid is only a floor: with the counter below it the first user gets firstUid
            // itself, and later ones count on from there.
            u.uid = nextValue(c, kUidCounter, firstUid);
            // lastUid itself can still be issued. Once the counter has passed it, every later
            // request for an id is refused too, because counters do not go back.
            if (u.uid > lastUid)
                return;
        } else {
            // Lets a given id push the counter along, so that a later user with uid 0 cannot be
            // issued the same one.
            passValue(c, kUidCounter, u.uid);
        }
        auto insert = c.statement("INSERT INTO users (uid, phone, country, nickname, created) VALUES (?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*insert, u.uid, u.phone, u.country, u.nickname, u.created);
        insert->exec();
        created = true;
    });
    return created ? std::optional<UserRecord>(u) : std::nullopt;
}

bool SqliteUserStore::updateProfile(qint64 uid, const ProfileChange &change)
{
    int changed = 0;
    // With the other writers, in turn: a profile edit waits in the writers' queue like a
    // settlement or a billed call, not in SQLite's busy handler (which gives up after a while).
    const bool ok = m_db.write("update a profile", [&](ServiceDatabase::Connection &c) {
        // A member left out is bound as NULL and keeps its column: one statement writes exactly
        // what the edit changes, so a concurrent edit or balance move is never written back.
        auto s = c.statement("UPDATE users SET nickname = COALESCE(?, nickname), sex = COALESCE(?, sex),"
                               " photo = COALESCE(?, photo) WHERE uid = ?");
        // An edit of the sex alone to 2 binds NULL, 2, NULL. The sex is widened to qint64 while
        // keeping its empty state, so an unset one still arrives as NULL.
        ServiceDatabase::bindAll(*s, change.nickname,
                                 change.sex ? std::optional<qint64>(*change.sex) : std::nullopt, change.photo, uid);
        changed = s->exec();
    });
    // SQLite counts matched rows, not altered values: an edit that repeats the present values
    // still gives 1, and only a missing user gives 0.
    return ok && changed == 1;
}

// Replaces the balance whatever it was, where credit and settle add to it, and leaves no recharge
// to explain the change.
bool SqliteUserStore::setBalance(qint64 uid, qint64 cents)
{
    int changed = 0;
    const bool ok = m_db.write("set a balance", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("UPDATE users SET balance_cents = ? WHERE uid = ?");
        ServiceDatabase::bindAll(*s, cents, uid);
        changed = s->exec();
    });
    return ok && changed == 1;
}

std::optional<InterpreterRecord> SqliteCallStore::addInterpreter(const InterpreterRecord &interpreter, qint64 firstId)
{
    InterpreterRecord added = interpreter;
    const bool ok = m_db.write("add an interpreter", [&](ServiceDatabase::Connection &c) {
        // Id 0 asks for an issued one; any other is used as given and moves the counter past it.
        // After adding 500 by hand, the next issued id is at least 501.
        if (added.id == 0)
            added.id = nextValue(c, kInterpreterCounter, firstId);
        else
            passValue(c, kInterpreterCounter, added.id);
        auto s = c.statement("INSERT INTO interpreters (id, nickname, photo) VALUES (?, ?, ?)");
        ServiceDatabase::bindAll(*s, added.id, added.nickname, added.photo);
        s->exec();
    });
    return ok ? std::optional<InterpreterRecord>(added) : std::nullopt;
}

std::optional<InterpreterRecord> SqliteCallStore::interpreter(qint64 id) const
{
    std::optional<InterpreterRecord> found;
    m_db.run("read an interpreter", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT id, nickname, photo FROM interpreters WHERE id = ?");
        ServiceDatabase::bindAll(*s, id);
        if (s->executeStep())
            found = InterpreterRecord{s->getColumn(0).getInt64(), ServiceDatabase::text(s->getColumn(1)),
                                      ServiceDatabase::text(s->getColumn(2))};
    });
    return found;
}

QList<InterpreterRecord> SqliteCallStore::interpreters() const
{
    // A plain list cannot tell a failed read from a table without interpreters.
    QList<InterpreterRecord> all;
    m_db.run("read the interpreters", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT id, nickname, photo FROM interpreters ORDER BY id");
        while (s->executeStep())
            all.append({s->getColumn(0).getInt64(), ServiceDatabase::text(s->getColumn(1)), ServiceDatabase::text(s->getColumn(2))});
    });
    return all;
}

// Stores the charge as part of the row but takes nothing from the user's balance, even for a
// record that is already finished; finishCall is what bills.
std::optional<CallRecordRow> SqliteCallStore::addRecord(const CallRecordRow &record)
{
    CallRecordRow added = record;
    const bool ok = m_db.write("add a call record", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("INSERT INTO call_records (record_id, uid, interpreter_id, create_time, duration, charge_cents,"
                               " from_lang, to_lang) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // NULL: the next id.
        ServiceDatabase::bindAll(*s, record.recordId > 0 ? std::optional<qint64>(record.recordId) : std::nullopt,
                                 record.uid, record.interpreterId, record.createTime, record.durationSeconds,
                                 record.chargeCents, record.from, record.to);
        s->exec();
        // Gives the id whether it was chosen here or by SQLite. It has to be read inside the
        // write, as it belongs to this connection's latest insert.
        added.recordId = c.database().getLastInsertRowid();
    });
    return ok ? std::optional<CallRecordRow>(added) : std::nullopt;
}

std::optional<CallRecordRow> SqliteCallStore::record(qint64 recordId) const
{
    std::optional<CallRecordRow> found;
    m_db.run("read a call record", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(std::string("SELECT ") + kRecordColumns + " FROM call_records WHERE record_id = ?");
        ServiceDatabase::bindAll(*s, recordId);
        if (s->executeStep())
            found = readRecord(*s);
    });
    return found;
}

QList<CallRecordRow> SqliteCallStore::records(qint64 uid) const
{
    QList<CallRecordRow> all;
    m_db.run("read call records", [&](ServiceDatabase::Connection &c) {
        // The record id settles the order of calls created in the same second.
        auto s = c.statement(std::string("SELECT ") + kRecordColumns
                                   + " FROM call_records WHERE uid = ? ORDER BY create_time DESC, record_id DESC");
        ServiceDatabase::bindAll(*s, uid);
        while (s->executeStep())
            all.append(readRecord(*s));
    });
    return all;
}

// The length given must be 0 or more. A negative one would leave the call marked as running, so a
// later finish would pass the guard and charge again. uid must be the call's own user, since the
// charge is taken from that balance.
bool SqliteCallStore::finishCall(const CallRecordRow &r)
{
    bool finished = false;
    const bool ok = m_db.write("finish a call", [&](ServiceDatabase::Connection &c) {
        // Only a call not finished yet: two finishers that both read it unfinished bill it once.
        auto s = c.statement("UPDATE call_records SET interpreter_id = ?, duration = ?, charge_cents = ?"
                             " WHERE record_id = ? AND duration < 0");
        ServiceDatabase::bindAll(*s, r.interpreterId, r.durationSeconds, r.chargeCents, r.recordId);
        // No row changed means there is no such call or it is finished already; leaving here keeps
        // the balance untouched.
        if (s->exec() != 1)
            return;
        finished = true;
        // Subtracts in the statement instead of writing back a balance read earlier, so a top-up
        // at the same time is not lost: 1000 less a charge of 300 leaves 700.
        auto pay = c.statement("UPDATE users SET balance_cents = balance_cents - ? WHERE uid = ?");
        ServiceDatabase::bindAll(*pay, r.chargeCents, r.uid);
        pay->exec();
        // unfinished joins progress only to running calls, so this row would have no further use.
        auto progress = c.statement("DELETE FROM call_progress WHERE record_id = ?");
        ServiceDatabase::bindAll(*progress, r.recordId);
        progress->exec();
    });
    // Both are needed: `ok` is false when the write failed, `finished` when there was nothing to
    // finish.
    return ok && finished;
}

// Keeps one row per call and replaces it whole, so connectedMs has to be passed again each time
// aliveMs moves on.
bool SqliteCallStore::noteProgress(qint64 recordId, qint64 connectedMs, qint64 aliveMs)
{
    return m_db.write("note a call's progress", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("INSERT OR REPLACE INTO call_progress (record_id, connected_ms, alive_ms) VALUES (?, ?, ?)");
        ServiceDatabase::bindAll(*s, recordId, connectedMs, aliveMs);
        s->exec();
    });
}

std::optional<QList<CallStore::Unfinished>> SqliteCallStore::unfinished() const
{
    QList<Unfinished> all;
    const bool ok = m_db.run("read the unfinished calls", [&](ServiceDatabase::Connection &c) {
        // Starts from an empty list on each run of the lambda, so running it again could not list
        // a call twice.
        all.clear();
        // The first eight columns stand in the order readRecord expects, with the progress at 8
        // and 9. The LEFT JOIN keeps calls whose link never came up, and COALESCE gives those -1.
        auto s = c.statement("SELECT r.record_id, r.uid, r.interpreter_id, r.create_time, r.duration, r.charge_cents, r.from_lang,"
                             " r.to_lang, COALESCE(p.connected_ms, -1), COALESCE(p.alive_ms, -1) FROM call_records r"
                             " LEFT JOIN call_progress p ON p.record_id = r.record_id WHERE r.duration < 0 ORDER BY r.record_id");
        while (s->executeStep())
            all.append({readRecord(*s), s->getColumn(8).getInt64(), s->getColumn(9).getInt64()});
    });
    return ok ? std::optional<QList<Unfinished>>(all) : std::nullopt;
}

// Counts and reads with the same condition, so the total is the number of calls the filter lets
// through, not just those on this page. An offset past the end gives no entries but still the
// right total.
std::optional<CallStore::Page> SqliteCallStore::finishedPage(qint64 uid, qint64 rows, qint64 offset,
                                                            const Filter &filter) const
{
    Page page;
    // The filter's parts are bound values that turn themselves off: 0 means any interpreter.
    const std::string where = " WHERE r.uid = ? AND r.duration >= 0 AND (? = 0 OR r.interpreter_id = ?)"
                              " AND (? = 0 OR NOT EXISTS (SELECT 1 FROM complaints k WHERE k.record_id = r.record_id))";
    // Bound as a number for the `? = 0 OR` test: 0 makes it true and the complaints are not
    // consulted, 1 makes it false and the call must have none.
    const qint64 without = filter.withoutComplaint ? 1 : 0;
    const bool ok = m_db.run("page call records", [&](ServiceDatabase::Connection &c) {
        auto count = c.statement("SELECT COUNT(*) FROM call_records r" + where);
        // The interpreter id is bound twice because the condition names it in two placeholders.
        // With 0 the first half is true for every call; with 7 only calls of interpreter 7 pass.
        ServiceDatabase::bindAll(*count, uid, filter.interpreterId, filter.interpreterId, without);
        count->executeStep();
        page.total = count->getColumn(0).getInt64();
        // The LEFT JOIN keeps calls whose interpreter is unknown, with empty name and photo.
        // Ordering by record id after the time keeps calls of the same second in a fixed order, so
        // none is repeated or skipped between pages.
        auto s = c.statement("SELECT r.record_id, r.interpreter_id, COALESCE(i.nickname, ''), COALESCE(i.photo, ''),"
                               " r.create_time, r.charge_cents, r.duration FROM call_records r"
                               " LEFT JOIN interpreters i ON i.id = r.interpreter_id" + where +
                               " ORDER BY r.create_time DESC, r.record_id DESC LIMIT ? OFFSET ?");
        // The first four values must match those of the count above. A third page of 20 rows is
        // rows 20, offset 40.
        ServiceDatabase::bindAll(*s, uid, filter.interpreterId, filter.interpreterId, without, rows, offset);
        while (s->executeStep()) {
            Page::Entry e;
            e.record.recordId = s->getColumn(0).getInt64();
            e.record.uid = uid;
            e.record.interpreterId = s->getColumn(1).getInt64();
            e.nickname = ServiceDatabase::text(s->getColumn(2));
            e.photo = ServiceDatabase::text(s->getColumn(3));
            e.record.createTime = s->getColumn(4).getInt64();
            e.record.chargeCents = s->getColumn(5).getInt64();
            e.record.durationSeconds = s->getColumn(6).getInt64();
            page.entries.append(e);
        }
    });
    return ok ? std::optional<Page>(page) : std::nullopt;
}

std::optional<qint64> SqliteFeedbackStore::addFeedback(const FeedbackRecord &f)
{
    qint64 id = 0;
    const bool ok = m_db.run("store feedback", [&](ServiceDatabase::Connection &c) {
        // The picture names go into one column as a JSON array, which keeps their order and lets a
        // name hold any character.
        auto s = c.statement("INSERT INTO feedback (uid, type, note, pictures, created) VALUES (?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, f.uid, qint64(f.type), f.note,
                                 QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(f.pictures)).toJson(QJsonDocument::Compact)),
                                 f.time);
        s->exec();
        id = c.database().getLastInsertRowid();
    });
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QList<FeedbackRecord> SqliteFeedbackStore::feedbacks() const
{
    QList<FeedbackRecord> all;
    m_db.run("read feedback", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT id, uid, type, note, pictures, created FROM feedback ORDER BY id");
        while (s->executeStep()) {
            FeedbackRecord f;
            f.id = s->getColumn(0).getInt64();
            f.uid = s->getColumn(1).getInt64();
            f.type = s->getColumn(2).getInt();
            f.note = ServiceDatabase::text(s->getColumn(3));
            // Turns the JSON array back into names; text that is not an array gives no pictures.
            for (const QJsonValue &name : QJsonDocument::fromJson(s->getColumn(4).getString().c_str()).array())
                f.pictures.append(name.toString());
            f.time = s->getColumn(5).getInt64();
            all.append(f);
        }
    });
    return all;
}

PayStore::OrderAdded SqlitePayStore::addOrder(const PayOrderRecord &o, qint64 maxUnpaid, qint64 unpaidSince)
{
    // Starts as Failed, so only a path that runs to its end can report anything else.
    OrderAdded outcome = OrderAdded::Failed;
    const bool ok = m_db.write("store a pay order", [&](ServiceDatabase::Connection &c) {
        // Counted inside the write, so orders asked for at once cannot pass the bound together.
        auto unpaid = c.statement("SELECT COUNT(*) FROM pay_orders WHERE uid = ? AND paid = 0 AND created >= ?");
        ServiceDatabase::bindAll(*unpaid, o.uid, unpaidSince);
        unpaid->executeStep();
        // With maxUnpaid 3, a user with two unpaid orders gets a third and is then refused. Unpaid
        // orders created before unpaidSince no longer count, so old abandoned ones do not block a
        // user for good.
        if (unpaid->getColumn(0).getInt64() >= maxUnpaid) {
            outcome = OrderAdded::TooManyUnpaid;
            return;
        }
        auto s = c.statement("INSERT INTO pay_orders (order_no, uid, amount_cents, pay_type, paid, created)"
                               " VALUES (?, ?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, o.orderNo, o.uid, o.amountCents, o.payType, qint64(o.paid), o.created);
        s->exec();
        outcome = OrderAdded::Added;
    });
    // The outcome is set before the write is complete, so it counts only if the write itself
    // succeeded.
    return ok ? outcome : OrderAdded::Failed;
}

std::optional<PayOrderRecord> SqlitePayStore::order(const QString &orderNo) const
{
    std::optional<PayOrderRecord> found;
    m_db.run("read a pay order", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT order_no, uid, amount_cents, pay_type, paid, created FROM pay_orders WHERE order_no = ?");
        ServiceDatabase::bindAll(*s, orderNo);
        if (s->executeStep())
            found = PayOrderRecord{ServiceDatabase::text(s->getColumn(0)), s->getColumn(1).getInt64(),
                                   s->getColumn(2).getInt64(), ServiceDatabase::text(s->getColumn(3)),
                                   s->getColumn(4).getInt() != 0, s->getColumn(5).getInt64()};
    });
    return found;
}

// Marks the order, credits its user and records the recharge, in that order. The user and pay type
// come from the order's row, so the caller supplies only the number, the amount and the time.
PayStore::Settled SqlitePayStore::settle(const QString &orderNo, qint64 amountCents, qint64 time)
{
    Settled outcome = Settled::Failed;
    const bool ok = m_db.write("settle a pay order", [&](ServiceDatabase::Connection &c) {
        // One statement marks an unpaid order of that amount paid ("AND paid = 0" also keeps a
        // second settler from paying twice); only when it marks none is the order read to say why.
        auto pay = c.statement("UPDATE pay_orders SET paid = 1 WHERE order_no = ? AND paid = 0 AND amount_cents = ?"
                                 " RETURNING uid, pay_type");
        ServiceDatabase::bindAll(*pay, orderNo, amountCents);
        if (!pay->executeStep()) {
            auto read = c.statement("SELECT paid FROM pay_orders WHERE order_no = ?");
            ServiceDatabase::bindAll(*read, orderNo);
            // Paid is tested before the amount, so a repeat with a different sum is still
            // AlreadyPaid. An unpaid order of 5000 cents settled with 4000 ends as WrongAmount and
            // stays unpaid.
            outcome = !read->executeStep()              ? Settled::NoOrder
                      : read->getColumn(0).getInt() != 0 ? Settled::AlreadyPaid
                                                        : Settled::WrongAmount;
            return;
        }
        const qint64 uid = pay->getColumn(0).getInt64();
        const QString payType = ServiceDatabase::text(pay->getColumn(1));
        // Ends the statement once its row has been used; uid and payType must be copied out above,
        // as the row is gone after this.
        pay->reset();
        auto add = c.statement("UPDATE users SET balance_cents = balance_cents + ? WHERE uid = ?");
        ServiceDatabase::bindAll(*add, amountCents, uid);
        // Without the throw the order would stay paid with nobody credited; it undoes the mark, so
        // the order is unpaid again.
        if (add->exec() != 1)
            throw std::runtime_error("the order's user is gone");
        auto record = c.statement("INSERT INTO recharges (uid, order_no, amount_cents, pay_type, create_time)"
                                    " VALUES (?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*record, uid, orderNo, amountCents, payType, time);
        record->exec();
        outcome = Settled::Now;
    });
    return ok ? outcome : Settled::Failed;
}

bool SqlitePayStore::credit(qint64 uid, qint64 cents)
{
    int changed = 0;
    const bool ok = m_db.write("credit a balance", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("UPDATE users SET balance_cents = balance_cents + ? WHERE uid = ?");
        ServiceDatabase::bindAll(*s, cents, uid);
        changed = s->exec();
    });
    // False for a missing user as well as a failed write. Used as the credit of
    // ComplaintStore::resolve, that false makes the refund be undone.
    return ok && changed == 1;
}

std::optional<RechargeRecord> SqlitePayStore::addRecharge(const RechargeRecord &r)
{
    RechargeRecord added = r;
    const bool ok = m_db.write("store a recharge", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("INSERT INTO recharges (uid, order_no, amount_cents, pay_type, create_time) VALUES (?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, r.uid, r.orderNo, r.amountCents, r.payType, r.createTime);
        s->exec();
        // Replaces whatever record id was given: the insert leaves the id to SQLite.
        added.recordId = c.database().getLastInsertRowid();
    });
    return ok ? std::optional<RechargeRecord>(added) : std::nullopt;
}

std::optional<QList<RechargeRecord>> SqlitePayStore::recharges(qint64 uid, qint64 rows, qint64 offset) const
{
    QList<RechargeRecord> page;
    const bool ok = m_db.run("page recharges", [&](ServiceDatabase::Connection &c) {
        // uid is not selected since the condition fixes it; the rows below take it from the
        // argument.
        auto s = c.statement("SELECT record_id, order_no, amount_cents, pay_type, create_time FROM recharges WHERE uid = ?"
                               " ORDER BY create_time DESC, record_id DESC LIMIT ? OFFSET ?");
        ServiceDatabase::bindAll(*s, uid, rows, offset);
        while (s->executeStep())
            page.append(RechargeRecord{s->getColumn(0).getInt64(), uid, ServiceDatabase::text(s->getColumn(1)),
                                       s->getColumn(2).getInt64(), ServiceDatabase::text(s->getColumn(3)),
                                       s->getColumn(4).getInt64()});
    });
    return ok ? std::optional<QList<RechargeRecord>>(page) : std::nullopt;
}

namespace {

// Reads columns 0 to 8, the order of kComplaintColumns, and ignores any that follow.
ComplaintRecord complaintOf(SQLite::Statement &s)
{
    ComplaintRecord k;
    k.complaintId = s.getColumn(0).getInt64();
    k.uid = s.getColumn(1).getInt64();
    k.recordId = s.getColumn(2).getInt64();
    k.content = ServiceDatabase::text(s.getColumn(3));
    k.state = s.getColumn(4).getInt64();
    k.rate = s.getColumn(5).getInt64();
    k.moneyCents = s.getColumn(6).getInt64();
    k.dealNote = ServiceDatabase::text(s.getColumn(7));
    k.time = s.getColumn(8).getInt64();
    return k;
}

// The prefix means each query using this must name the complaints table k. Another column here
// moves those that complaints reads from 9 on.
constexpr const char *kComplaintColumns =
    "k.complaint_id, k.uid, k.record_id, k.content, k.state, k.rate, k.money_cents, k.deal_note, k.created";

} // namespace

ComplaintStore::Added SqliteComplaintStore::addComplaint(ComplaintRecord &k)
{
    // True when a complaint about the call was there before, not when this one is stored.
    bool filed = false;
    const bool ok = m_db.write("store a complaint", [&](ServiceDatabase::Connection &c) {
        // Looked up in the same write as the insert, so of two complaints about one call the later
        // one gets AlreadyFiled instead of a failed insert.
        auto exists = c.statement("SELECT 1 FROM complaints WHERE record_id = ?");
        ServiceDatabase::bindAll(*exists, k.recordId);
        if (exists->executeStep()) {
            filed = true;
            return;
        }
        auto s = c.statement("INSERT INTO complaints (uid, record_id, content, state, rate, money_cents, deal_note, created)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        ServiceDatabase::bindAll(*s, k.uid, k.recordId, k.content, k.state, k.rate, k.moneyCents, k.dealNote, k.time);
        s->exec();
        // Written into the caller's record; for AlreadyFiled it keeps the id it came with.
        k.complaintId = c.database().getLastInsertRowid();
    });
    // Tested first, because `filed` is also false after a failure and would read as Now.
    if (!ok)
        return Added::Failed;
    return filed ? Added::AlreadyFiled : Added::Now;
}

std::optional<ComplaintRecord> SqliteComplaintStore::complaint(qint64 complaintId) const
{
    std::optional<ComplaintRecord> found;
    const bool ok = m_db.run("read a complaint", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(std::string("SELECT ") + kComplaintColumns + " FROM complaints k WHERE k.complaint_id = ?");
        ServiceDatabase::bindAll(*s, complaintId);
        if (s->executeStep())
            found = complaintOf(*s);
    });
    return ok ? found : std::nullopt;
}

std::optional<ComplaintRecord> SqliteComplaintStore::complaintOfCall(qint64 recordId) const
{
    std::optional<ComplaintRecord> found;
    const bool ok = m_db.run("read a call's complaint", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(std::string("SELECT ") + kComplaintColumns + " FROM complaints k WHERE k.record_id = ?");
        ServiceDatabase::bindAll(*s, recordId);
        if (s->executeStep())
            found = complaintOf(*s);
    });
    return ok ? found : std::nullopt;
}

std::optional<QList<ComplaintStore::Entry>> SqliteComplaintStore::complaints(qint64 uid, qint64 rows, qint64 offset) const
{
    QList<Entry> page;
    const bool ok = m_db.run("page complaints", [&](ServiceDatabase::Connection &c) {
        // The plain JOIN leaves out a complaint whose call record is missing, while the LEFT JOIN
        // keeps one whose interpreter is unknown, with empty name and photo.
        auto s = c.statement(std::string("SELECT ") + kComplaintColumns +
                                   ", r.interpreter_id, r.create_time, r.duration, r.charge_cents,"
                                   " COALESCE(i.nickname, ''), COALESCE(i.photo, '') FROM complaints k"
                                   " JOIN call_records r ON r.record_id = k.record_id"
                                   " LEFT JOIN interpreters i ON i.id = r.interpreter_id"
                                   " WHERE k.uid = ? ORDER BY k.created DESC, k.complaint_id DESC LIMIT ? OFFSET ?");
        ServiceDatabase::bindAll(*s, uid, rows, offset);
        while (s->executeStep()) {
            Entry e;
            e.complaint = complaintOf(*s);
            e.call.recordId = e.complaint.recordId;
            e.call.uid = uid;
            // The call's columns start right after the nine that complaintOf reads.
            e.call.interpreterId = s->getColumn(9).getInt64();
            e.call.createTime = s->getColumn(10).getInt64();
            e.call.durationSeconds = s->getColumn(11).getInt64();
            e.call.chargeCents = s->getColumn(12).getInt64();
            e.nickname = ServiceDatabase::text(s->getColumn(13));
            e.photo = ServiceDatabase::text(s->getColumn(14));
            page.append(e);
        }
    });
    return ok ? std::optional<QList<Entry>>(page) : std::nullopt;
}

// The rate and the money are stored as given and not worked out from each other: half of a 1200
// cent charge has to arrive as rate 50 and moneyCents 600. `credit` runs whenever it is given,
// whatever the state, so it should be passed only with a refund.
ComplaintStore::Resolved SqliteComplaintStore::resolve(qint64 complaintId, qint64 state, qint64 rate, qint64 moneyCents,
                                                       const QString &note, const std::function<bool()> &credit)
{
    // Stands unless an early return changes it; a throw is turned into Failed at the end through
    // `ok`.
    Resolved outcome = Resolved::Now;
    const bool ok = m_db.write("resolve a complaint", [&](ServiceDatabase::Connection &c) {
        auto read = c.statement("SELECT state FROM complaints WHERE complaint_id = ?");
        ServiceDatabase::bindAll(*read, complaintId);
        if (!read->executeStep()) {
            outcome = Resolved::NoComplaint;
            return;
        }
        // Only a refund is final. A complaint in any other state, one already answered included,
        // can be resolved again and has its state, rate, money and note overwritten.
        if (read->getColumn(0).getInt64() == wire::complaint::kRefunded) {
            outcome = Resolved::AlreadyRefunded;
            return;
        }
        auto s = c.statement("UPDATE complaints SET state = ?, rate = ?, money_cents = ?, deal_note = ? WHERE complaint_id = ?");
        ServiceDatabase::bindAll(*s, state, rate, moneyCents, note, complaintId);
        s->exec();
        // A throw rolls the state back with the credit: both or neither.
        if (credit && !credit())
            throw std::runtime_error("the refund could not be credited");
    });
    return ok ? outcome : Resolved::Failed;
}

// The insert is itself the test, with no read before it: of two calls for the same user and part,
// one adds the row and the other is ignored, so only one is told to write the data.
bool SqliteDemoMarkStore::markOnce(qint64 uid, const QString &what)
{
    int added = 0;
    m_db.write("mark demo data", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("INSERT OR IGNORE INTO demo_marks (uid, what) VALUES (?, ?)");
        ServiceDatabase::bindAll(*s, uid, what);
        // 1 for a new mark, 0 when the pair was there already; a failed insert leaves the initial
        // 0.
        added = s->exec();
    });
    return added == 1;
}

} // namespace lumora
