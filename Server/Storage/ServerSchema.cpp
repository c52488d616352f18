#include "ServerSchema.h"

#include <QLoggingCategory>

#include <SQLiteCpp/Statement.h>

#include <functional>

namespace lumora::ServerSchema {

namespace {

Q_LOGGING_CATEGORY(lcSchema, "lumora.server.db")

struct Step {
    int version;
    const char *what;
    std::function<void(SQLite::Database &)> apply;
};

// Step 1 is the schema of the files written before versions were kept, so it creates only what
// is missing; every later step runs on a file known to be at the version before it.
const Step kSteps[] = {
    {1, "the first tables",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE IF NOT EXISTS sessions (uid INTEGER NOT NULL, session_id TEXT NOT NULL,"
                " PRIMARY KEY (uid, session_id))");
         c.exec("CREATE TABLE IF NOT EXISTS pushes (uid INTEGER NOT NULL, seq INTEGER NOT NULL, text BLOB NOT NULL,"
                " acked INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (uid, seq))");
         c.exec("CREATE TABLE IF NOT EXISTS files (name TEXT PRIMARY KEY, uid INTEGER NOT NULL, size INTEGER NOT NULL,"
                " original_name TEXT NOT NULL, created INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
         c.exec("CREATE TABLE IF NOT EXISTS users (uid INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE,"
                " country TEXT NOT NULL, nickname TEXT NOT NULL, sex INTEGER NOT NULL DEFAULT 0,"
                " photo TEXT NOT NULL DEFAULT '', balance_cents INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL)");
         c.exec("CREATE TABLE IF NOT EXISTS interpreters (id INTEGER PRIMARY KEY, nickname TEXT NOT NULL,"
                " photo TEXT NOT NULL DEFAULT '')");
         c.exec("CREATE TABLE IF NOT EXISTS call_records (record_id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,"
                " interpreter_id INTEGER NOT NULL DEFAULT 0, create_time INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT -1,"
                " charge_cents INTEGER NOT NULL DEFAULT 0, from_lang TEXT NOT NULL, to_lang TEXT NOT NULL)");
         c.exec("CREATE INDEX IF NOT EXISTS call_records_by_user ON call_records (uid, create_time, record_id)");
         c.exec("CREATE TABLE IF NOT EXISTS feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,"
                " type INTEGER NOT NULL, note TEXT NOT NULL, pictures TEXT NOT NULL, created INTEGER NOT NULL)");
         c.exec("CREATE TABLE IF NOT EXISTS chat_messages (msgid INTEGER PRIMARY KEY, record_id INTEGER NOT NULL,"
                " guid TEXT NOT NULL, chat_id INTEGER NOT NULL, from_uid INTEGER NOT NULL, to_uid INTEGER NOT NULL,"
                " content TEXT NOT NULL, time INTEGER NOT NULL, version INTEGER NOT NULL, recalled INTEGER NOT NULL,"
                " read INTEGER NOT NULL)");
         c.exec("CREATE TABLE IF NOT EXISTS chat_notices (msgid INTEGER PRIMARY KEY, uid INTEGER NOT NULL,"
                " content TEXT NOT NULL, version INTEGER NOT NULL)");
         c.exec("CREATE TABLE IF NOT EXISTS demo_marks (uid INTEGER NOT NULL, what TEXT NOT NULL, PRIMARY KEY (uid, what))");
     }},
    // Sync pages, history pages, resends and the next version are read by index, not by scan.
    {2, "the chat indexes",
     [](SQLite::Database &c) {
         c.exec("CREATE INDEX chat_messages_by_guid ON chat_messages (guid)");
         c.exec("CREATE INDEX chat_messages_from ON chat_messages (from_uid, version)");
         c.exec("CREATE INDEX chat_messages_to ON chat_messages (to_uid, version)");
         c.exec("CREATE INDEX chat_messages_by_chat ON chat_messages (chat_id, msgid)");
         c.exec("CREATE INDEX chat_messages_by_version ON chat_messages (version)");
         c.exec("CREATE INDEX chat_notices_by_user ON chat_notices (uid, version)");
         c.exec("CREATE INDEX chat_notices_by_version ON chat_notices (version)");
     }},
    // Sign-in codes, their tries and the numbers' sending windows outlive a restart.
    {3, "the sign-in codes",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE sms_codes (phone TEXT PRIMARY KEY, code TEXT NOT NULL, country TEXT NOT NULL,"
                " expires_ms INTEGER NOT NULL, wrong_tries INTEGER NOT NULL DEFAULT 0, spent INTEGER NOT NULL DEFAULT 0)");
         c.exec("CREATE TABLE sms_sends (phone TEXT NOT NULL, sent_ms INTEGER NOT NULL)");
         c.exec("CREATE INDEX sms_sends_by_phone ON sms_sends (phone, sent_ms)");
         c.exec("CREATE INDEX sms_sends_by_time ON sms_sends (sent_ms)");
         c.exec("CREATE INDEX sms_codes_by_expiry ON sms_codes (expires_ms)");
     }},
    // Top-up orders and the recharges they settled; an order is credited once (its number is
    // unique among the recharges).
    {4, "the payment orders",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE pay_orders (order_no TEXT PRIMARY KEY, uid INTEGER NOT NULL, amount_cents INTEGER NOT NULL,"
                " pay_type TEXT NOT NULL, paid INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL)");
         c.exec("CREATE TABLE recharges (record_id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,"
                " order_no TEXT NOT NULL UNIQUE, amount_cents INTEGER NOT NULL, pay_type TEXT NOT NULL,"
                " create_time INTEGER NOT NULL)");
         c.exec("CREATE INDEX recharges_by_user ON recharges (uid, create_time, record_id)");
     }},
    // Complaints about calls: one per call (the record id is unique).
    {5, "the complaints",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE complaints (complaint_id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,"
                " record_id INTEGER NOT NULL UNIQUE, content TEXT NOT NULL, state INTEGER NOT NULL DEFAULT 0,"
                " rate INTEGER NOT NULL DEFAULT 0, money_cents INTEGER NOT NULL DEFAULT 0, deal_note TEXT NOT NULL DEFAULT '',"
                " created INTEGER NOT NULL)");
         c.exec("CREATE INDEX complaints_by_user ON complaints (uid, created, complaint_id)");
     }},
    // A user's unpaid orders are counted as each new one is made (they are bounded).
    {6, "the unpaid orders by user",
     [](SQLite::Database &c) { c.exec("CREATE INDEX pay_orders_unpaid_by_user ON pay_orders (uid, paid, created)"); }},
    // Message ids, versions, user and interpreter ids and each user's push numbers are issued by the database, in the
    // write that stores them: counted on from what the file holds, never from a server's memory.
    // Messages and notices share one id space; versions order everything a user syncs.
    {7, "the issued ids",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
         // The last id issued: the first message of a new file is 100.
         c.exec("INSERT INTO counters (name, value) SELECT 'msgid', MAX(99, COALESCE((SELECT MAX(msgid) FROM chat_messages), 0),"
                " COALESCE((SELECT MAX(msgid) FROM chat_notices), 0))");
         c.exec("INSERT INTO counters (name, value) SELECT 'version', MAX(COALESCE((SELECT MAX(version) FROM chat_messages), 0),"
                " COALESCE((SELECT MAX(version) FROM chat_notices), 0))");
         c.exec("INSERT INTO counters (name, value) SELECT 'uid', COALESCE(MAX(uid), 0) FROM users");
         c.exec("INSERT INTO counters (name, value) SELECT 'interpreter', COALESCE(MAX(id), 0) FROM interpreters");
         c.exec("CREATE TABLE push_counters (uid INTEGER PRIMARY KEY, seq INTEGER NOT NULL)");
         c.exec("INSERT INTO push_counters (uid, seq) SELECT uid, MAX(seq) FROM pushes GROUP BY uid");
     }},
    // What a running call's room recorded (when its media link came up, when it was last known
    // to be up), so a call the server was stopped in the middle of is billed at the next start;
    // the calls not finished are found by index.
    {8, "the running calls' progress",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE call_progress (record_id INTEGER PRIMARY KEY, connected_ms INTEGER NOT NULL,"
                " alive_ms INTEGER NOT NULL)");
         c.exec("CREATE INDEX call_records_unfinished ON call_records (record_id) WHERE duration < 0");
     }},
    // A message is stored once per sender's id (to one receiver: the service writes to each
    // visitor under ids of its own), by the index itself, so two sends of one message at once
    // cannot both store it. A file may hold such twins from before (the resend check saw only
    // the newest row of a guid): the first stored of each (its lowest id) is kept, the later
    // ones go. Versions are issued per user (`version_counters`: each user's last version; a
    // message takes the next above both its members'), counted on from what each user holds.
    {9, "one message per sender's id and versions per user",
     [](SQLite::Database &c) {
         const int twins = c.exec("DELETE FROM chat_messages WHERE EXISTS (SELECT 1 FROM chat_messages AS first"
                                  " WHERE first.guid = chat_messages.guid AND first.from_uid = chat_messages.from_uid"
                                  " AND first.to_uid = chat_messages.to_uid AND first.msgid < chat_messages.msgid)");
         if (twins > 0)
             qCWarning(lcSchema).noquote() << "removed" << twins
                                           << "chat message(s) stored again under their sender's id; the first of each is kept";
         c.exec("DROP INDEX chat_messages_by_guid");
         c.exec("CREATE UNIQUE INDEX chat_messages_by_guid ON chat_messages (guid, from_uid, to_uid)");
         c.exec("CREATE TABLE version_counters (uid INTEGER PRIMARY KEY, version INTEGER NOT NULL)");
         c.exec("INSERT INTO version_counters (uid, version) SELECT uid, MAX(version) FROM ("
                "SELECT from_uid AS uid, version FROM chat_messages UNION ALL SELECT to_uid, version FROM chat_messages"
                " UNION ALL SELECT uid, version FROM chat_notices) GROUP BY uid");
         c.exec("DELETE FROM counters WHERE name = 'version'");
     }},
    // The devices' notifications are rows of the outbox (its device channel, by the device's
    // token, with the user each is for) until the device acknowledges them, so a restart loses
    // none. Their numbers come from
    // one counter; a device's push engine takes only numbers above the last it took, and the
    // servers before this step numbered from the clock (milliseconds times 1000 at their start),
    // so the counter starts from the clock too, a second ahead.
    {10, "the devices' notifications",
     [](SQLite::Database &c) {
         c.exec("CREATE TABLE device_pushes (token BLOB NOT NULL, seq INTEGER NOT NULL, uid INTEGER NOT NULL,"
                " payload BLOB NOT NULL, PRIMARY KEY (token, seq))");
         c.exec("INSERT INTO counters (name, value) VALUES ('device_push', (CAST(strftime('%s', 'now') AS INTEGER) + 1) * 1000000)");
     }},
};

static_assert(std::size(kSteps) == kVersion, "one step per version");

} // namespace

int versionOf(SQLite::Database &db)
{
    SQLite::Statement s(db, "PRAGMA user_version");
    return s.executeStep() ? s.getColumn(0).getInt() : 0;
}

bool upgrade(SQLite::Database &db, QString *error)
{
    try {
        // IMMEDIATE: a second server starting on the same file waits here rather than running
        // the same steps at once.
        db.exec("BEGIN IMMEDIATE");
        const int from = versionOf(db);
        if (from > kVersion) {
            db.exec("ROLLBACK");
            *error = QStringLiteral("its schema version is %1, newer than this server's %2: a later lumora-server wrote "
                                    "it; refusing to open it rather than misread or damage its data")
                         .arg(from)
                         .arg(kVersion);
            return false;
        }
        if (from == kVersion) {
            db.exec("COMMIT");
            return true;
        }
        for (const Step &step : kSteps) {
            if (step.version <= from)
                continue;
            try {
                step.apply(db);
            } catch (const std::exception &e) {
                db.exec("ROLLBACK");
                *error = QStringLiteral("cannot upgrade it to version %1 (%2): %3")
                             .arg(step.version)
                             .arg(QString::fromLatin1(step.what), QString::fromUtf8(e.what()));
                return false;
            }
        }
        db.exec("PRAGMA user_version = " + std::to_string(kVersion));
        db.exec("COMMIT");
        if (from > 0)
            qCInfo(lcSchema).noquote() << "database upgraded from schema version" << from << "to" << kVersion;
        return true;
    } catch (const std::exception &e) {
        *error = QStringLiteral("cannot read or set its schema version: %1").arg(QString::fromUtf8(e.what()));
        try {
            db.exec("ROLLBACK");
        } catch (const std::exception &) {
        }
        return false;
    }
}

} // namespace lumora::ServerSchema
