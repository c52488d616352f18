// The server's storage: its schema upgraded from the files earlier servers wrote and refused
// from later ones, chat pages read from the store, sign-in codes kept across a restart, and an
// acknowledged message kept across a killed process.
#include "ChildProcess.h"
#include "MethodClient.h"
#include <StoredChat.h>

#include <LoginService.h>
#include <LumoraWire.h>
#include <MessageService.h>
#include <ServerMethods.h>
#include <ServerSchema.h>
#include <ServiceDatabase.h>
#include <SmsGateway.h>
#include <SqliteServiceStores.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <ConfigApi.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;

// The tables as the server wrote them before its schema had versions (user_version 0).
const char *const kFirstSchema[] = {
    "CREATE TABLE sessions (uid INTEGER NOT NULL, session_id TEXT NOT NULL, PRIMARY KEY (uid, session_id))",
    "CREATE TABLE pushes (uid INTEGER NOT NULL, seq INTEGER NOT NULL, text BLOB NOT NULL,"
    " acked INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (uid, seq))",
    "CREATE TABLE files (name TEXT PRIMARY KEY, uid INTEGER NOT NULL, size INTEGER NOT NULL,"
    " original_name TEXT NOT NULL, created INTEGER NOT NULL DEFAULT (strftime('%s','now')))",
    "CREATE TABLE users (uid INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE, country TEXT NOT NULL,"
    " nickname TEXT NOT NULL, sex INTEGER NOT NULL DEFAULT 0, photo TEXT NOT NULL DEFAULT '',"
    " balance_cents INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL)",
    "CREATE TABLE interpreters (id INTEGER PRIMARY KEY, nickname TEXT NOT NULL, photo TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE call_records (record_id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL,"
    " interpreter_id INTEGER NOT NULL DEFAULT 0, create_time INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT -1,"
    " charge_cents INTEGER NOT NULL DEFAULT 0, from_lang TEXT NOT NULL, to_lang TEXT NOT NULL)",
    "CREATE INDEX call_records_by_user ON call_records (uid, create_time, record_id)",
    "CREATE TABLE feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER NOT NULL, type INTEGER NOT NULL,"
    " note TEXT NOT NULL, pictures TEXT NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE chat_messages (msgid INTEGER PRIMARY KEY, record_id INTEGER NOT NULL, guid TEXT NOT NULL,"
    " chat_id INTEGER NOT NULL, from_uid INTEGER NOT NULL, to_uid INTEGER NOT NULL, content TEXT NOT NULL,"
    " time INTEGER NOT NULL, version INTEGER NOT NULL, recalled INTEGER NOT NULL, read INTEGER NOT NULL)",
    "CREATE TABLE chat_notices (msgid INTEGER PRIMARY KEY, uid INTEGER NOT NULL, content TEXT NOT NULL,"
    " version INTEGER NOT NULL)",
    "CREATE TABLE demo_marks (uid INTEGER NOT NULL, what TEXT NOT NULL, PRIMARY KEY (uid, what))",
};

constexpr qint64 kVisitor = 77;
constexpr qint64 kService = 10000;

// A file as the first server left it: a visitor's session, three messages of its conversation
// (versions 1 to 3) and a notice (version 4).
void writeFirstFile(const QString &path, const char *extra = nullptr)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const char *sql : kFirstSchema)
        db.exec(sql);
    db.exec("INSERT INTO sessions VALUES (77, 'old-session')");
    for (int i = 1; i <= 3; ++i) {
        SQLite::Statement s(db, "INSERT INTO chat_messages VALUES (?, ?, ?, 1000077, ?, ?, ?, ?, ?, 0, 0)");
        s.bind(1, 100 + i);
        s.bind(2, 500100 + i);
        s.bind(3, "old-" + std::to_string(i));
        s.bind(4, int64_t(i == 2 ? kService : kVisitor));
        s.bind(5, int64_t(i == 2 ? kVisitor : kService));
        s.bind(6, R"({"type":"1","content":"line )" + std::to_string(i) + "\"}");
        s.bind(7, 1700000000 + i);
        s.bind(8, i);
        s.exec();
    }
    db.exec(R"(INSERT INTO chat_notices VALUES (104, 77, '{"tpl_id":"4"}', 4))");
    if (extra)
        db.exec(extra);
}

int versionOf(const QString &path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return lumora::ServerSchema::versionOf(db);
}

bool hasObject(const QString &path, const char *name)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement s(db, "SELECT 1 FROM sqlite_master WHERE name = ?");
    s.bind(1, name);
    return s.executeStep();
}

TEST(ServerSchemaTest, OlderFilesAreUpgradedInOneStepAndLaterOnesRefused)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
        bool opens;
        int versionAfter;
        const char *reason; // in the refusal
    };
    const int later = lumora::ServerSchema::kVersion + 1;
    const Case cases[] = {
        {"a new file", [](const QString &) {}, true, lumora::ServerSchema::kVersion, nullptr},
        {"the first server's file", [](const QString &p) { writeFirstFile(p); }, true, lumora::ServerSchema::kVersion,
         nullptr},
        {"a later server's file",
         [later](const QString &p) { writeFirstFile(p, ("PRAGMA user_version = " + std::to_string(later)).c_str()); },
         false, later, "newer than this server's"},
        // A step that fails leaves every earlier step undone as well: the file stays as it was.
        {"a first file a step cannot upgrade",
         [](const QString &p) { writeFirstFile(p, "CREATE TABLE sms_codes (x)"); }, false, 0,
         "cannot upgrade it to version 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("server.sqlite"));
        c.make(path);
        lumora::ServiceDatabase db;
        EXPECT_EQ(db.open(path), c.opens);
        EXPECT_EQ(db.isOpen(), c.opens);
        EXPECT_EQ(versionOf(path), c.versionAfter);
        if (c.reason) {
            EXPECT_TRUE(db.error().contains(QLatin1String(c.reason))) << qPrintable(db.error());
            EXPECT_TRUE(db.error().contains(path)) << qPrintable(db.error());
            // Nothing can be read or written through a refused file.
            EXPECT_FALSE(db.run("read", [](SQLite::Database &) {}));
            EXPECT_FALSE(hasObject(path, "chat_messages_by_guid"));
            continue;
        }
        for (const char *object : {"chat_messages_by_guid", "chat_messages_from", "chat_messages_to",
                                   "chat_messages_by_chat", "chat_notices_by_user", "sms_codes", "sms_sends"})
            EXPECT_TRUE(hasObject(path, object)) << object;
    }
}

TEST(ServerSchemaTest, TheServerRefusesToStartOnALaterFileAndSaysWhy)
{
    QTemporaryDir dir;
    lumora::ServerConfig config = lumora::ServerConfig::inFolder(dir.path());
    writeFirstFile(config.databasePath,
                   ("PRAGMA user_version = " + std::to_string(lumora::ServerSchema::kVersion + 7)).c_str());
    lumora::LumoraServer server(config);
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.error().contains(QStringLiteral("schema version is %1").arg(lumora::ServerSchema::kVersion + 7)))
        << qPrintable(server.error());
    EXPECT_FALSE(server.isRunning());
}

static QStringList g_dbLines;

// A store file with a page in the middle overwritten (as a disk fault or a torn copy leaves it) is
// refused at start with what the check found, and not one byte of it changes; a 0-byte file
// starts as a new store and the log names it so.
TEST(ServerSchemaTest, TheServerRefusesADamagedFileUnchangedAndNamesAnEmptyOneANewStore)
{
    QTemporaryDir dir;
    lumora::ServerConfig config = lumora::ServerConfig::inFolder(dir.path());
    writeFirstFile(config.databasePath);
    constexpr int kPageBytes = 4096;
    {
        SQLite::Database db(config.databasePath.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA page_size = 4096");
        db.exec("VACUUM");
        db.exec("CREATE TABLE filler (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
        SQLite::Transaction t(db);
        for (int i = 0; i < 3000; ++i) {
            SQLite::Statement s(db, "INSERT INTO filler (text) VALUES (?)");
            s.bind(1, std::string(200, char('a' + i % 26)));
            s.exec();
        }
        t.commit();
    }
    QFile file(config.databasePath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / kPageBytes;
    ASSERT_GT(pages, 100);
    ASSERT_TRUE(file.seek((pages / 2) * kPageBytes));
    ASSERT_EQ(file.write(QByteArray(kPageBytes, char(0xA5))), kPageBytes);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray damaged = file.readAll();
    file.close();

    {
        lumora::LumoraServer server(config);
        EXPECT_FALSE(server.start());
        EXPECT_TRUE(server.error().contains(QStringLiteral("damaged"))) << qPrintable(server.error());
        EXPECT_TRUE(server.error().contains(config.databasePath)) << qPrintable(server.error());
        EXPECT_FALSE(server.isRunning());
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == damaged) << "the refused file was written to";
    file.close();
    EXPECT_FALSE(QFile::exists(config.databasePath + QStringLiteral("-wal")) && QFileInfo(config.databasePath + "-wal").size() > 0);

    // An empty file: a new store, said so in the log.
    ASSERT_TRUE(QFile::remove(config.databasePath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    g_dbLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        if (QLatin1String(context.category) == QLatin1String("lumora.server.db"))
            g_dbLines.append(text);
    });
    {
        lumora::LumoraServer server(config);
        const bool started = server.start();
        qInstallMessageHandler(previous);
        ASSERT_TRUE(started) << qPrintable(server.error());
    }
    EXPECT_EQ(g_dbLines.filter(QStringLiteral("empty file (0 bytes)")).size(), 1) << qPrintable(g_dbLines.join('\n'));
    EXPECT_EQ(g_dbLines.filter(QStringLiteral("new store")).size(), 1) << qPrintable(g_dbLines.join('\n'));
    EXPECT_EQ(versionOf(config.databasePath), lumora::ServerSchema::kVersion);
}

// The first server's messages are served from the upgraded file: pages, resends and the next ids.
TEST(ServerSchemaTest, AnUpgradedFileServesItsMessagesAndGoesOnNumbering)
{
    testsupport::TestServer server([](lumora::ServerConfig &config) { writeFirstFile(config.databasePath); });
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    EXPECT_EQ(versionOf(server->config().databasePath), lumora::ServerSchema::kVersion);
    lumora::ServerMethods methods(server.server());
    MethodClient client;
    client.useSession(kVisitor, QStringLiteral("old-session"));

    const QJsonObject sync = client.call(QLatin1String(method::kMessageSync),
                                         {{QStringLiteral("max_ver"), QStringLiteral("1")},
                                          {QStringLiteral("code"), QStringLiteral("2,5")}});
    ASSERT_EQ(MethodClient::codeOf(sync), 0) << qPrintable(QJsonDocument(sync).toJson());
    const QJsonArray list = MethodClient::dataOf(sync).value(QStringLiteral("list")).toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).toObject().value(QStringLiteral("promsgid")).toString(), QStringLiteral("old-2"));
    EXPECT_EQ(list.at(2).toObject().value(QStringLiteral("code")).toInt(), lumora::wire::push::kNotice);

    const QJsonObject record = client.call(QLatin1String(method::kMessageRecord),
                                           {{QStringLiteral("srcid"), QStringLiteral("1000077")},
                                            {QStringLiteral("code"), QStringLiteral("5")},
                                            {QStringLiteral("msgid"), QStringLiteral("103")},
                                            {QStringLiteral("num"), QStringLiteral("5")}});
    const QJsonArray older = record.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(older.size(), 2);
    EXPECT_EQ(older.at(0).toObject().value(QStringLiteral("msgid")).toInteger(), 101);
    EXPECT_EQ(older.at(1).toObject().value(QStringLiteral("msgid")).toInteger(), 102);

    // A resend of a stored message is answered as the first time; a new one follows the stored ids.
    const auto send = [&](const char *guid) {
        return MethodClient::dataOf(client.call(QLatin1String(method::kSendMessage),
                                                {{QStringLiteral("pro_msg_id"), QLatin1String(guid)},
                                                 {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"x"})")}}));
    };
    EXPECT_EQ(send("old-3").value(QStringLiteral("msgid")).toInteger(), 103);
    EXPECT_EQ(send("new-1").value(QStringLiteral("msgid")).toInteger(), 105);
    const auto stored = methods.messages().messageWithGuid(QStringLiteral("new-1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, 5);
}

// A file holding a message stored twice under its sender's id (an earlier resend check saw only
// the newest row of an id, which could be another sender's) keeps the first of each as it is
// upgraded, and says how many went; the same id of another sender stays. A send of the id
// again is answered with the first, and versions go on above what each user holds.
TEST(ServerSchemaTest, AnUpgradeKeepsTheFirstOfAMessageStoredTwiceUnderItsSendersId)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.sqlite"));
    // 105 and 107 repeat 101 (visitor 77's "old-1"); 106 is visitor 78's own "old-1".
    writeFirstFile(path, "INSERT INTO chat_messages VALUES (105, 500105, 'old-1', 1000077, 77, 10000, '{}', 1700000005, 5, 0, 0);"
                         "INSERT INTO chat_messages VALUES (106, 500106, 'old-1', 1000078, 78, 10000, '{}', 1700000006, 6, 0, 0);"
                         "INSERT INTO chat_messages VALUES (107, 500107, 'old-1', 1000077, 77, 10000, '{}', 1700000007, 7, 0, 0)");
    g_dbLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        if (QLatin1String(context.category) == QLatin1String("lumora.server.db"))
            g_dbLines.append(text);
    });
    lumora::ServiceDatabase db;
    const bool opened = db.open(path);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(opened) << qPrintable(db.error());
    EXPECT_EQ(versionOf(path), lumora::ServerSchema::kVersion);
    EXPECT_EQ(g_dbLines.filter(QStringLiteral("removed 2 chat message(s)")).size(), 1) << qPrintable(g_dbLines.join('\n'));

    QList<qint64> kept;
    for (const auto &m : testsupport::StoredChat(db).messages())
        kept.append(m.msgid);
    EXPECT_EQ(kept, (QList<qint64>{101, 102, 103, 106}));

    lumora::SqliteMessageStore store(db);
    const auto first = store.messageWithGuid(kVisitor, kService, QStringLiteral("old-1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->msgid, 101);
    EXPECT_EQ(first->content.value(QStringLiteral("content")).toString(), QStringLiteral("line 1"));

    lumora::ChatMessageRecord again;
    again.guid = QStringLiteral("old-1");
    again.chatId = 1000077;
    again.fromUid = kVisitor;
    again.toUid = kService;
    again.content = QJsonObject{{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("content"), QStringLiteral("again")}};
    const auto resent = store.addMessage(again);
    ASSERT_TRUE(resent);
    EXPECT_FALSE(resent->stored);
    EXPECT_EQ(resent->message.msgid, 101);
    EXPECT_EQ(resent->message.content.value(QStringLiteral("content")).toString(), QStringLiteral("line 1"));

    // The visitor holds versions up to 4 (its notice), the service up to 6 (visitor 78's
    // message): a new message between them comes above both, a notice of the visitor above that
    // (the resend above stored nothing; what it was issued stays unused).
    lumora::ChatMessageRecord next = again;
    next.guid = QStringLiteral("new-1");
    const auto added = store.addMessage(next);
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->stored);
    EXPECT_GT(added->message.version, 6);
    const auto notice = store.addNotice(lumora::NoticeRecord{0, kVisitor, QJsonObject{{QStringLiteral("tpl_id"), QStringLiteral("4")}}, 0});
    ASSERT_TRUE(notice);
    EXPECT_GT(notice->version, added->message.version);
    EXPECT_EQ(testsupport::StoredChat(db).messages().size(), 5);
}

struct CodeCatchingGateway : lumora::SmsGateway {
    bool sendCode(const QString &phone, const QString &, const QString &code, Kind) override
    {
        std::lock_guard lock(mutex);
        codes.insert(phone, code);
        return true;
    }
    QString codeFor(const QString &phone)
    {
        std::lock_guard lock(mutex);
        return codes.value(phone);
    }
    std::mutex mutex;
    QHash<QString, QString> codes;
};

class SignInAcrossRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted());
        startMethods();
    }
    void startMethods()
    {
        methods = std::make_unique<lumora::ServerMethods>(server.server());
        methods->login().setGateway(gateway);
        server.configureClients();
    }
    // The services go, the server stops and starts again on its file: what was only in memory is gone.
    void restart()
    {
        methods.reset();
        ASSERT_TRUE(server->restart()) << qPrintable(server->error());
        startMethods();
    }
    QJsonObject askCode(const QString &phone)
    {
        return client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), phone},
                                                             {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                             {QStringLiteral("country"), QStringLiteral("CN")}});
    }
    QJsonObject signIn(const QString &phone, const QString &code)
    {
        return client.call(QLatin1String(method::kMobileLogin),
                           {{QStringLiteral("phone"), phone}, {QStringLiteral("verification_code"), code}});
    }
    QString wrongFor(const QString &phone)
    {
        return gateway->codeFor(phone) == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
    }
    qint64 rowsOf(const char *table)
    {
        qint64 n = -1;
        server->database().run("count", [&](SQLite::Database &c) {
            n = c.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
        });
        return n;
    }

    testsupport::ManualClock clock;
    testsupport::TestServer server;
    std::unique_ptr<lumora::ServerMethods> methods;
    std::shared_ptr<CodeCatchingGateway> gateway = std::make_shared<CodeCatchingGateway>();
    MethodClient client;
};

TEST_F(SignInAcrossRestartTest, CodesTheirTriesAndTheSendingWindowOutliveARestart)
{
    const QString tried = QStringLiteral("13900000001");
    const QString waiting = QStringLiteral("13900000002");
    ASSERT_EQ(MethodClient::codeOf(askCode(tried)), 0);
    ASSERT_EQ(MethodClient::codeOf(askCode(waiting)), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MethodClient::msgOf(signIn(tried, wrongFor(tried))), QStringLiteral("验证码错误"));
    }

    restart();
    clock.advance(30);
    // The sending window goes on: a second code within the minute is refused.
    EXPECT_EQ(MethodClient::codeOf(askCode(waiting)), reply::kTooFrequent);
    // A code sent before the restart signs in after it.
    const QJsonObject account = signIn(waiting, gateway->codeFor(waiting));
    EXPECT_EQ(MethodClient::codeOf(account), 0) << qPrintable(QJsonDocument(account).toJson());
    EXPECT_FALSE(MethodClient::dataOf(account).value(QStringLiteral("session_id")).toString().isEmpty());
    // ... and the tries go on counting: the fourth is wrong, the fifth ends the code.
    EXPECT_EQ(MethodClient::msgOf(signIn(tried, wrongFor(tried))), QStringLiteral("验证码错误"));
    EXPECT_EQ(MethodClient::msgOf(signIn(tried, wrongFor(tried))), QStringLiteral("验证码错误次数过多，请重新获取"));
    const QJsonObject dead = signIn(tried, gateway->codeFor(tried));
    EXPECT_EQ(MethodClient::codeOf(dead), reply::kCodeInvalid);
    EXPECT_EQ(MethodClient::msgOf(dead), QStringLiteral("验证码已失效，请重新获取"));

    // Expired codes and sending times past the hour are swept out with a later request.
    EXPECT_EQ(rowsOf("sms_codes"), 2);
    EXPECT_EQ(rowsOf("sms_sends"), 2);
    clock.advance(3601);
    restart();
    ASSERT_EQ(MethodClient::codeOf(askCode(QStringLiteral("13900000003"))), 0);
    EXPECT_EQ(rowsOf("sms_codes"), 1);
    EXPECT_EQ(rowsOf("sms_sends"), 1);
}

// The program itself, killed outright right after it acknowledged a message, holds the message
// when it starts again.
class StoredProgramTest : public ::testing::Test {
protected:
    void TearDown() override { ConfigApi::resetTransportSettings(); }

    void writeConfig(const QByteArray &json)
    {
        QFile config(dir.filePath(QStringLiteral("server.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(json);
    }
    // lumora-server, or another program of the build on the same config (lumora-demo's seed step).
    bool launch(const QStringList &options = {}, const QString &program = QStringLiteral("lumora-server"))
    {
        QFile config(dir.filePath(QStringLiteral("server.json")));
        if (!config.exists())
            writeConfig(R"({"port": 0, "httpPort": 0, "sms": {"fixedCode": "2468"}})");
        if (!process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program, options + QStringList{config.fileName()},
                           QProcessEnvironment::systemEnvironment(), testsupport::ChildProcess::Output::MergeStderr)) {
            ADD_FAILURE() << process.errorString().toStdString();
            return false;
        }
        return true;
    }

    // Starts the program on this folder's config and points the clients at it; false when it did not start.
    bool start()
    {
        if (!launch())
            return false;
        QString output;
        static const QRegularExpression started(QStringLiteral("UDP (\\S+):(\\d+),"));
        QRegularExpressionMatch match;
        testsupport::waitUntil(
            [&] {
                output += QString::fromUtf8(process.readAllOutput());
                match = started.match(output);
                return match.hasMatch() || !process.isRunning();
            },
            60000);
        if (!match.hasMatch()) {
            ADD_FAILURE() << "the program did not start: " << output.toStdString();
            return false;
        }
        QFile key(dir.filePath(QStringLiteral("server.pub")));
        EXPECT_TRUE(key.open(QIODevice::ReadOnly));
        ConfigApi::setServer(match.captured(1), quint16(match.captured(2).toUInt()), QByteArray::fromBase64(key.readAll().trimmed()));
        ConfigApi::setRequestTimeoutMs(5000);
        ConfigApi::setConnectTimeoutMs(5000);
        return true;
    }

    QTemporaryDir dir;
    testsupport::ChildProcess process;
};

TEST_F(StoredProgramTest, AnAcknowledgedMessageOutlivesSigkill)
{
    ASSERT_TRUE(start());
    qint64 uid = 0;
    QString session;
    qint64 msgid = 0;
    {
        MethodClient client;
        ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSmsCode),
                                                   {{QStringLiteral("phone"), QStringLiteral("13911112222")},
                                                    {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                    {QStringLiteral("country"), QStringLiteral("CN")}})),
                  0);
        const QJsonObject account = MethodClient::dataOf(client.call(
            QLatin1String(method::kMobileLogin),
            {{QStringLiteral("phone"), QStringLiteral("13911112222")}, {QStringLiteral("verification_code"), QStringLiteral("2468")}}));
        uid = account.value(QStringLiteral("user_id")).toInteger();
        session = account.value(QStringLiteral("session_id")).toString();
        ASSERT_GT(uid, 0);
        client.useSession(uid, session);
        const QJsonObject sent = client.call(QLatin1String(method::kSendMessage),
                                             {{QStringLiteral("pro_msg_id"), QStringLiteral("kept-through-kill")},
                                              {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"still here"})")}});
        ASSERT_EQ(MethodClient::codeOf(sent), 0);
        msgid = MethodClient::dataOf(sent).value(QStringLiteral("msgid")).toInteger();
        ASSERT_GT(msgid, 0);
        // Straight after the acknowledgement, with no chance to close or checkpoint.
        process.kill();
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_TRUE(process.crashed());
        client.signOut();
    }
    ASSERT_TRUE(start());
    MethodClient client;
    client.useSession(uid, session);
    const QJsonObject record = client.call(QLatin1String(method::kMessageRecord),
                                           {{QStringLiteral("srcid"), QString::number(lumora::MessageService::chatIdForVisitor(uid))},
                                            {QStringLiteral("code"), QStringLiteral("5")},
                                            {QStringLiteral("msgid"), QStringLiteral("0")},
                                            {QStringLiteral("num"), QStringLiteral("20")}});
    ASSERT_EQ(MethodClient::codeOf(record), 0) << qPrintable(QJsonDocument(record).toJson());
    const QJsonArray page = record.value(QStringLiteral("data")).toArray();
    ASSERT_FALSE(page.isEmpty());
    const QJsonObject last = page.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("msgid")).toInteger(), msgid);
    EXPECT_EQ(last.value(QStringLiteral("promsgid")).toString(), QStringLiteral("kept-through-kill"));
    EXPECT_TRUE(last.value(QStringLiteral("content")).toString().contains(QStringLiteral("still here")));
    client.signOut();
}

TEST_F(StoredProgramTest, TheProgramRefusesALaterServersFileAndSaysWhy)
{
    const QString path = dir.filePath(QStringLiteral("server.sqlite"));
    writeFirstFile(path, "PRAGMA user_version = 99");
    ASSERT_TRUE(launch());
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_FALSE(process.crashed());
    EXPECT_EQ(process.exitCode(), 1);
    const QString output = QString::fromUtf8(process.readAllOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("schema version is 99"))) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("schema version is 99")), 1) << output.toStdString();
    EXPECT_EQ(versionOf(path), 99);
}

// A config naming a storage engine the program has not stops the program and the seed step,
// each saying which, before any database file is written.
TEST_F(StoredProgramTest, TheProgramsRefuseAnUnknownStorageEngineAndSayWhich)
{
    writeConfig(R"({"port": 0, "httpPort": 0, "storage": "rocks"})");
    for (const QString &program : {QStringLiteral("lumora-server"), QStringLiteral("lumora-demo")}) {
        SCOPED_TRACE(program.toStdString());
        ASSERT_TRUE(launch(program == QLatin1String("lumora-demo") ? QStringList{QStringLiteral("--seed")} : QStringList{},
                           program));
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_FALSE(process.crashed());
        EXPECT_EQ(process.exitCode(), 1);
        const QString output = QString::fromUtf8(process.readAllOutput());
        EXPECT_TRUE(output.contains(QStringLiteral("unknown storage engine \"rocks\" (known: sqlite)"))) << output.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("server.sqlite"))));
    }
}

// The demo data comes from lumora-demo's seed step, before the server starts; the server finds it
// in its database and holds no demo of its own.
TEST_F(StoredProgramTest, TheSeedStepWritesTheDemoDataOnceForTheServerToFind)
{
    writeConfig(R"({"port": 0, "httpPort": 0, "demo": {"enabled": true, "sessionFile": "s.json"}})");
    // lumora-server has no seed step of its own any more.
    ASSERT_TRUE(launch({QStringLiteral("--seed")}));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("s.json"))));

    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(launch({QStringLiteral("--seed")}, QStringLiteral("lumora-demo")));
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllOutput().toStdString();
    }
    QFile sessionFile(dir.filePath(QStringLiteral("s.json")));
    ASSERT_TRUE(sessionFile.exists());
    ASSERT_TRUE(start());
    ASSERT_TRUE(sessionFile.open(QIODevice::ReadOnly));
    const QJsonObject account = QJsonDocument::fromJson(sessionFile.readAll()).object();
    EXPECT_EQ(account.value(QStringLiteral("nickname")).toString(), QStringLiteral("演示用户"));
    EXPECT_EQ(account.value(QStringLiteral("balance")).toString(), QStringLiteral("25.50"));

    MethodClient client;
    const qint64 uid = account.value(QStringLiteral("user_id")).toInteger();
    client.useSession(uid, account.value(QStringLiteral("session_id")).toString());
    const QJsonObject history = client.call(QLatin1String(method::kMessageRecord),
                                            {{QStringLiteral("srcid"), QString::number(lumora::MessageService::chatIdForVisitor(uid))},
                                             {QStringLiteral("code"), QStringLiteral("5")},
                                             {QStringLiteral("msgid"), QStringLiteral("0")},
                                             {QStringLiteral("num"), QStringLiteral("100")}});
    ASSERT_EQ(MethodClient::codeOf(history), 0);
    // Seeded twice, written once: the seventeen lines, the banner, the service's line and its
    // four files, the service's picture, animated picture and clip with the user's question
    // around them, the user's question about the office and the service's location, and the
    // service's three voices.
    EXPECT_EQ(history.value(QStringLiteral("data")).toArray().size(), 33);
    const QJsonObject calls = MethodClient::dataOf(client.call(QLatin1String(method::kGetCallRecordList),
                                                               {{QStringLiteral("current"), QStringLiteral("1")},
                                                                {QStringLiteral("rowCount"), QStringLiteral("20")}}));
    EXPECT_EQ(calls.value(QStringLiteral("total")).toInteger(), 55);
    client.signOut();
}

} // namespace
