/*
 * Checks the server from the outside in: its config and key files, the HTTP file route, the
 * database, and the upload path with its names, daily bounds and disk reserve. The earlier tests
 * build one part at a time on a temporary folder, while the upload tests start a whole test server
 * and send real files through FileClient. Who uploads is set through static ConfigApi calls, so
 * the upload helpers set the uid and session cookie before each transfer and clear them
 * afterwards. Transfers finish in a callback, and the tests poll a code that starts at 99 until
 * the callback replaces it. Log lines and callback results cross from server or client code under
 * a mutex or in an atomic.
 */
#include "HostileSupport.h"

#include "MethodClient.h"

#include <ConfigApi.h>
#include <FileClient.h>
#include <LumoraServer.h>
#include <LumoraWire.h>
#include <ServerMethods.h>
#include <ServerDatabase.h>
#include <ServerHttp.h>
#include <ServiceDatabase.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

using lumora::LumoraServer;
using lumora::ServerConfig;
using testsupport::waitUntil;

namespace {

// One full config is read back field by field, then the same path is overwritten with one bad
// config after another, each of which has to be refused with an error text.
TEST(ServerConfigTest, ConfigFileAndItsDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"host": "127.0.0.1", "port": 7300, "httpPort": 7380, "database": "data/db.sqlite",
                   "secretKeyFile": "/tmp/abs.key", "maxUploadBytes": 2048, "requestLogSize": 50,
                   "udp": {"maxUnprovenPerAddress": 4, "handshakeDeadlineMs": 2500, "signInDeadlineMs": 45000, "maxPeersPerAddress": 9,
                           "maxAssemblyBytes": 33554432, "maxAssemblyBytesBeforeSignIn": 1048576,
                           "maxSignedInPerAccount": 3},
                   "http": {"maxConnections": 40, "maxBodyBytes": 1000000, "firstByteTimeoutMs": 3000,
                            "minHeaderTimeoutMs": 700, "busyConnectionsPerAddress": 2},
                   "rooms": {"port": 7301, "advertisedHost": "10.0.0.5", "maxRooms": 12, "memberTimeoutMs": 4000}})");
    file.close();
    QString error;
    const auto config = ServerConfig::fromFile(path, &error);
    ASSERT_TRUE(config) << qPrintable(error);
    EXPECT_EQ(config->port, 7300);
    EXPECT_EQ(config->httpPort, 7380);
    // A relative path is resolved against the folder of the config file, not the working
    // directory, so "data/db.sqlite" lands under dir. The absolute secretKeyFile is kept as
    // written.
    EXPECT_EQ(config->databasePath, dir.filePath(QStringLiteral("data/db.sqlite")));
    EXPECT_EQ(config->secretKeyFile, QStringLiteral("/tmp/abs.key"));
    // The JSON names neither publicKeyFile nor filesFolder, and their default names are placed in
    // the config file's folder too.
    EXPECT_EQ(config->publicKeyFile, dir.filePath(QStringLiteral("server.pub")));
    EXPECT_EQ(config->filesFolder, dir.filePath(QStringLiteral("files")));
    EXPECT_EQ(config->maxUploadBytes, 2048);
    EXPECT_EQ(config->requestLogSize, 50);
    EXPECT_EQ(config->udp.maxUnprovenPerAddress, 4);
    EXPECT_EQ(config->udp.handshakeDeadlineMs, 2500);
    EXPECT_EQ(config->udp.signInDeadlineMs, 45000);
    // A key left out of a section keeps the default of its limits struct. Comparing with a freshly
    // built struct and not a literal lets the default change without touching this test;
    // headerTimeoutMs and the rooms' handshakeDeadlineMs are checked the same way.
    EXPECT_EQ(config->udp.maxPeers, imclient::ServerLimits{}.maxPeers);
    EXPECT_EQ(config->udp.maxPeersPerAddress, 9);
    // 33554432 in the JSON is 32 * 1024 * 1024, and 1048576 is 1024 * 1024.
    EXPECT_EQ(config->udp.maxAssemblyBytes, 32u * 1024 * 1024);
    EXPECT_EQ(config->udp.maxAssemblyBytesBeforeSignIn, 1024u * 1024);
    // This limit is written in the "udp" section of the JSON but is stored on the config itself,
    // not in config->udp.
    EXPECT_EQ(config->maxSignedInPerAccount, 3);
    EXPECT_EQ(config->http.maxConnections, 40);
    EXPECT_EQ(config->http.maxBodyBytes, 1000000);
    EXPECT_EQ(config->http.headerTimeoutMs, lumora::ServerHttpLimits{}.headerTimeoutMs);
    EXPECT_EQ(config->http.firstByteTimeoutMs, 3000);
    EXPECT_EQ(config->http.minHeaderTimeoutMs, 700);
    EXPECT_EQ(config->http.busyConnectionsPerAddress, 2);
    EXPECT_EQ(config->rooms.port, 7301);
    EXPECT_EQ(config->rooms.advertisedHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(config->rooms.limits.maxRooms, 12);
    EXPECT_EQ(config->rooms.limits.memberTimeoutMs, 4000);
    EXPECT_EQ(config->rooms.limits.handshakeDeadlineMs, conference::RoomLimits{}.handshakeDeadlineMs);

    // Each text breaks one rule: a top level that is not an object, a port above 65535, text that
    // is not JSON, a limit of zero, a string or a fraction where a whole number belongs, a number
    // too large for its field, and a negative deadline. A bad value fails the whole load; it does
    // not fall back to the default.
    for (const QByteArray &bad : {QByteArray("[1]"), QByteArray("{\"port\": 70000}"), QByteArray("not json"),
                                  QByteArray(R"({"udp": {"maxPeers": 0}})"), QByteArray(R"({"http": {"maxBodyBytes": "big"}})"),
                                  QByteArray(R"({"http": {"idleTimeoutSeconds": 1.5}})"),
                                  QByteArray(R"({"rooms": {"port": 70000}})"), QByteArray(R"({"rooms": {"maxRooms": 0}})"),
                                  QByteArray(R"({"udp": {"maxPacketBytes": 1e12}})"),
                                  QByteArray(R"({"udp": {"maxSignedInPerAccount": 0}})"),
                                  QByteArray(R"({"udp": {"signInDeadlineMs": -1}})")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        EXPECT_FALSE(ServerConfig::fromFile(path, &error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(ServerConfig::fromFile(dir.filePath(QStringLiteral("absent.json")), &error));
}

// The first call has to create the key pair, the second has to find it again, and a public key
// file that disagrees with the secret key has to stop both the loader and the server.
TEST(ServerConfigTest, KeyPairIsCreatedOnceOwnerOnlyAndCheckedAfter)
{
    QTemporaryDir dir;
    const ServerConfig config = ServerConfig::inFolder(dir.path());
    QString error;
    const auto first = lumora::loadOrCreateKeys(config, &error);
    ASSERT_TRUE(first) << qPrintable(error);
    EXPECT_EQ(first->publicKey.size(), 32);
    // The mask keeps just the group and other read bits, so 0 means nobody but the owner can read
    // the secret key.
    EXPECT_EQ(QFileInfo(config.secretKeyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const auto second = lumora::loadOrCreateKeys(config, &error);
    ASSERT_TRUE(second);
    // An equal public key shows that the second call read the stored pair and did not make a new
    // one.
    EXPECT_EQ(second->publicKey, first->publicKey);
    QFile pub(config.publicKeyFile);
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    // The public key file holds base64 text, and trimmed() tolerates a line end after it.
    EXPECT_EQ(QByteArray::fromBase64(pub.readAll().trimmed()), first->publicKey);
    pub.close();

    // A public key file that does not belong to the secret key is refused, and so is a server
    // started with it.
    ASSERT_TRUE(pub.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 32 bytes is the right length for a public key and the base64 is well formed, so what gets
    // refused here is the mismatch with the secret key, not the format.
    pub.write(QByteArray(32, 'x').toBase64());
    pub.close();
    EXPECT_FALSE(lumora::loadOrCreateKeys(config, &error));
    // Building the server with these files does not report anything yet; the keys are found wrong
    // in start(), which returns false and leaves the reason in error().
    LumoraServer server(config);
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.error().isEmpty());
}

TEST(ServerHttpTest, OnlyServerMadeNamesAndByteRanges)
{
    // A served name is 32 lowercase hex digits with an optional extension. Uppercase digits, a
    // slash in the extension, dots alone and the empty name all fail.
    EXPECT_TRUE(lumora::ServerHttp::isFileName(QStringLiteral("0123456789abcdef0123456789abcdef.jpg")));
    EXPECT_TRUE(lumora::ServerHttp::isFileName(QStringLiteral("0123456789abcdef0123456789abcdef")));
    for (const char *bad : {"..", "../server.key", "server.key", "0123456789abcdef0123456789abcdef.j/pg",
                            "0123456789ABCDEF0123456789abcdef.jpg", ""})
        EXPECT_FALSE(lumora::ServerHttp::isFileName(QString::fromLatin1(bad))) << bad;

    QTemporaryDir dir;
    lumora::ServerHttp http;
    // Port 0 lets the system choose a free port, which is why the base address below is built from
    // http.port().
    ASSERT_TRUE(http.start(QStringLiteral("127.0.0.1"), 0, dir.path()));
    const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.txt");
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    // The key file really exists in the served folder, so its 404 below comes from the name rule
    // and not from a missing file. The other 404 case is the reverse: a well-formed name with no
    // file behind it.
    QFile secret(dir.filePath(QStringLiteral("server.key")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    // An empty range sends no Range field, and an empty contentRange means the answer must not
    // carry that header. The body is compared for single answers below 400; multipart answers are
    // checked against a text of their own.
    struct Case {
        QString path;
        QByteArray range;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    const QString base = QStringLiteral("http://127.0.0.1:%1/files/").arg(http.port());
    const QList<Case> cases = {
        {name, {}, 200, "0123456789", {}},
        {name, "bytes=2-4", 206, "234", "bytes 2-4/10"},
        {name, "bytes=7-", 206, "789", "bytes 7-9/10"},
        {name, "bytes=-3", 206, "789", "bytes 7-9/10"},
        {name, "bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {name, "bytes=10-", 416, {}, "bytes */10"},
        {name, "bytes=4-2", 416, {}, "bytes */10"},
        {name, "bytes=-0", 416, {}, "bytes */10"},
        {name, "bytes=5-99999999999999999999", 206, "56789", "bytes 5-9/10"},
        {name, "bytes=0-3,2-5", 206, "012345", "bytes 0-5/10"},       // overlapping: merged
        {name, "bytes=6-7,0-1,2-3", 206, "0123", {}},                  // several: multipart (below)
        {name, "bytes=0-1,20-30", 206, "01", "bytes 0-1/10"},         // the part past the end dropped
        {name, "bytes=20-30,40-", 416, {}, "bytes */10"},
        {name, " bytes = 1-2 , , ", 206, "12", "bytes 1-2/10"},       // spaces and empty elements
        {name, "bytes=0-0,2-2,4-4,6-6,8-8,1-1,3-3,5-5,7-7,9-9,0-0,1-1,2-2,3-3,4-4,5-5,6-6", 200, "0123456789", {}},
        {name, "bytes=1-x", 200, "0123456789", {}},
        {name, "lines=1-2", 200, "0123456789", {}},
        {QStringLiteral("server.key"), {}, 404, {}, {}},
        {QStringLiteral("fedcba9876543210fedcba9876543210"), {}, 404, {}, {}},
    };
    QNetworkAccessManager manager;
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.path + QLatin1Char(' ') + QString::fromLatin1(c.range)));
        QNetworkRequest request{QUrl(base + c.path)};
        if (!c.range.isEmpty())
            request.setRawHeader("Range", c.range);
        QNetworkReply *reply = manager.get(request);
        ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        const QByteArray type = reply->rawHeader("Content-Type");
        // Reached by "bytes=6-7,0-1,2-3". The ranges are sorted, and 0-1 and 2-3 touch, so they
        // join into 0-3 and two parts remain: 0-3 and 6-7. The server picks the boundary, so it is
        // read from the Content-Type before the expected body can be built.
        if (type.startsWith("multipart/byteranges; boundary=")) {
            // Each part in ascending order, with its own range, then the closing boundary.
            const QByteArray boundary = "--" + type.mid(type.indexOf('=') + 1);
            const QByteArray body = reply->readAll();
            EXPECT_EQ(body, "\r\n" + boundary + "\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-3/10\r\n\r\n0123"
                                + "\r\n" + boundary + "\r\nContent-Type: text/plain\r\nContent-Range: bytes 6-7/10\r\n\r\n67"
                                + "\r\n" + boundary + "--\r\n");
        } else if (c.status < 400) {
            EXPECT_EQ(reply->readAll(), c.body);
        }
        // In a multipart answer the ranges stand inside the parts, so the outer header has to be
        // missing, as its empty entry in the table says.
        EXPECT_EQ(reply->rawHeader("Content-Range"), c.contentRange);
        reply->deleteLater();
    }
    // A Range field sent twice cannot be told apart: the whole file.
    const hostile::TcpClient::Answer twice =
        hostile::get(http.port(), "/files/" + name.toLatin1(), "Range: bytes=0-1\r\nRange: bytes=4-5\r\n");
    EXPECT_EQ(twice.status, 200);
    EXPECT_EQ(twice.body, "0123456789");
    http.stop();
}

namespace {

// The file sent through the upload channel as that user; its address, none when refused.
std::optional<QString> uploadAs(testsupport::TestServer &server, qint64 uid, const QString &path)
{
    // FileClient::uploadFile takes no account, so uid and session are set here first and cleared
    // once the transfer has ended; otherwise later calls in the same process would still run as
    // this user.
    ConfigApi::setUid(quint64(uid));
    ConfigApi::setCookie(QStringLiteral("session_id=") + server->createSession(uid));
    // 99 stands for "not finished yet", so it must not be a code the upload can end with.
    std::atomic<quint64> code{99};
    QString url;
    std::mutex mutex;
    // The address is written before the code, both under the lock. Once the wait sees a code other
    // than 99, taking the lock again below guarantees that url is complete before it is read.
    FileClient::uploadFile(path, nullptr, [&](quint64 c, const QString &u) {
        std::lock_guard lock(mutex);
        url = u;
        code = c;
    }, QString());
    const bool ended = waitUntil([&] { return code != 99; });
    ConfigApi::setUid(0);
    ConfigApi::setCookie(QString());
    std::lock_guard lock(mutex);
    // A timeout and any code but 0 both come back as nullopt, so callers need a single check.
    return ended && code == 0 ? std::optional<QString>(url) : std::nullopt;
}

} // namespace

TEST(ServerFilesTest, ReceivedFilesAreOwnerOnlyAndOnlyMediaShowInline)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    const QString files = server->config().filesFolder;
    // Qt reports the owner's rights twice, as Owner and as the current User, so the User bits are
    // removed first. The rest is compared exactly: an extra group or other bit fails, and so does
    // a missing owner bit. Folders need the execute bit to be entered, files must not have it.
    const auto ownerOnly = [](const QString &path, bool folder) {
        const auto mode = QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        return folder ? mode == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
                      : mode == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    EXPECT_TRUE(ownerOnly(files, true));
    // The .partial folder has to exist with these rights as soon as the server has started, before
    // anything is uploaded.
    EXPECT_TRUE(ownerOnly(files + QStringLiteral("/.partial"), true));

    // A page arrives through the upload channel; it is stored owner-only.
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    {
        // The inner block closes the file, which writes out its buffer before the upload reads it.
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><script>alert(1)</script></html>");
    }
    const auto url = uploadAs(server, 5, page);
    ASSERT_TRUE(url);
    // The address path is "/files/" plus the stored name, and mid(7) drops those seven characters.
    const QString stored = QUrl(*url).path().mid(7);
    EXPECT_TRUE(ownerOnly(files + QLatin1Char('/') + stored, false));

    // Written straight into the folder to get known names. Their content is a single "x", so the
    // type served has to come from the extension and not from the bytes.
    for (const char *media : {"0123456789abcdef0123456789abcdef.jpg", "0123456789abcdef0123456789abcdef.aac",
                              "0123456789abcdef0123456789abcdef.mp4", "0123456789abcdef0123456789abcdef.svg"}) {
        QFile f(files + QLatin1Char('/') + QLatin1String(media));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    struct Case {
        QString name;
        QByteArray type;
        bool attachment;
    };
    const QList<Case> cases = {
        {stored, "text/html", true},
        {QStringLiteral("0123456789abcdef0123456789abcdef.svg"), "image/svg+xml", true}, // a picture that may carry script
        {QStringLiteral("0123456789abcdef0123456789abcdef.jpg"), "image/jpeg", false},
        {QStringLiteral("0123456789abcdef0123456789abcdef.aac"), "audio/aac", false},
        {QStringLiteral("0123456789abcdef0123456789abcdef.mp4"), "video/mp4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        const hostile::TcpClient::Answer a = hostile::get(server->httpPort(), "/files/" + c.name.toLatin1());
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.headers.value("content-type"), c.type);
        EXPECT_EQ(a.headers.value("x-content-type-options"), "nosniff");
        // value() gives an empty array for a header that was not sent, so the inline cases check
        // that Content-Disposition is absent.
        EXPECT_EQ(a.headers.value("content-disposition"), c.attachment ? QByteArray("attachment") : QByteArray());
    }
}

TEST(ServerDatabaseTest, SessionsAndPushesOutliveTheConnection)
{
    QTemporaryDir dir;
    // The db folder does not exist yet; open() has to create it.
    const QString path = dir.filePath(QStringLiteral("db/server.sqlite"));
    // A session id with a quote and SQL in it has to be stored and found as plain data. Were it
    // pasted into a statement, the lookups after reopening would fail.
    const QString odd = QStringLiteral("x'); DROP TABLE sessions; --");
    {
        // This connection closes at the end of the block, so what is checked afterwards was read
        // back from the file.
        lumora::ServerDatabase db;
        ASSERT_TRUE(db.open(path));
        EXPECT_TRUE(db.addSession(9, odd));
        // Pushes are numbered per account: 9 gets 1 and 2, while 10 starts at 1 again.
        EXPECT_EQ(db.addPush(9, "a"), 1u);
        EXPECT_EQ(db.addPush(9, "b"), 2u);
        EXPECT_EQ(db.addPush(10, "other"), 1u);
        // Acknowledging 1 settles the pushes of account 9 up to that number, which leaves "b" with
        // number 2 as the one still pending after reopening.
        db.ackPushes(9, 1);
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    lumora::ServerDatabase db;
    ASSERT_TRUE(db.open(path));
    EXPECT_TRUE(db.hasSession(9, odd));
    // Uid and id have to match together: the right uid with another id fails, and so does the
    // right id with another uid.
    EXPECT_FALSE(db.hasSession(9, QStringLiteral("x")));
    EXPECT_FALSE(db.hasSession(0, odd));
    const auto pending = db.pendingPushes(9);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().seq, 2u);
    EXPECT_EQ(pending.first().text, QByteArray("b"));
    EXPECT_EQ(db.addPush(9, "c"), 3u);
    // Once everything is delivered the numbering still goes on.
    db.ackPushes(9, 3);
    EXPECT_TRUE(db.pendingPushes(9).isEmpty());
    // No push of account 9 is pending any more, yet the next number is 4 and not 1. The counter
    // therefore cannot be worked out from the pending rows.
    EXPECT_EQ(db.addPush(9, "d"), 4u);
    EXPECT_TRUE(db.removeSession(9, odd));
    EXPECT_FALSE(db.hasSession(9, odd));
}

} // namespace

// What is kept of an upload's name is shown, never a path: its last component, no control
// characters, line breaks or format characters but the joiners, at most 255 units and never half
// a character.
TEST(ServerFilesTest, AnUploadsNameIsKeptShortAndOnOneLine)
{
    // This character lies beyond the first plane and takes two UTF-16 units, which is what the
    // length cases below turn on.
    const QString face = QString::fromUtf8("😀");
    struct Case {
        const char *name;
        QString sent;
        QString kept;
    };
    // The bound counts UTF-16 units. 254 x plus the face make 256; a cut at 255 would split the
    // pair, so the whole face goes and 254 remain. With 253 x the face ends exactly at 255 and
    // stays, and just the "y" is lost. A lone surrogate is dropped wherever it stands. Both slash
    // and backslash end a path component, whatever system the server runs on.
    const QList<Case> cases = {
        {"plain", QStringLiteral("照片.jpg"), QStringLiteral("照片.jpg")},
        {"line breaks and a NUL", QStringLiteral("a\r\nb\u0000c\t.txt"), QStringLiteral("abc.txt")},
        {"separators", QStringLiteral("a\u2028b\u2029c.txt"), QStringLiteral("abc.txt")},
        {"a path", QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {"a Windows path", QStringLiteral("C:\\Users\\a\\b.doc"), QStringLiteral("b.doc")},
        {"4,000 units", QString(4000, QLatin1Char('x')), QString(255, QLatin1Char('x'))},
        {"a pair at the bound", QString(254, QLatin1Char('x')) + face, QString(254, QLatin1Char('x'))},
        {"a pair within it", QString(253, QLatin1Char('x')) + face + QStringLiteral("y"), QString(253, QLatin1Char('x')) + face},
        {"half a pair", QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"), QStringLiteral("ab")},
        // A right-to-left override makes "photo\u202Egnp.exe" read as "photoexe.png".
        {"direction overrides and isolates", QStringLiteral("photo\u202Egnp.exe\u2066x\u2069\u200E.txt"),
         QStringLiteral("photognp.exex.txt")},
        {"invisible marks", QStringLiteral("a\u200Bb\uFEFFc\u2060d\u00ADe.txt"), QStringLiteral("abcde.txt")},
        {"a format character beyond the first plane", QStringLiteral("a") + QString::fromUcs4(U"\U000E0041") + QStringLiteral("b"),
         QStringLiteral("ab")},
        {"the joiners stay", QString::fromUtf8("👩\u200D💻 a\u200Cb.txt"), QString::fromUtf8("👩\u200D💻 a\u200Cb.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lumora::LumoraServer::keptUploadName(c.sent), c.kept);
    }

    // Through the upload channel: a file whose name holds a line break.
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    QTemporaryDir dir;
    // Unix file systems allow line breaks in a file name, so the client can send this one as it
    // is.
    const QString path = dir.filePath(QStringLiteral("note\r\nX-Injected: 1.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text");
    }
    const auto url = uploadAs(server, 5, path);
    ASSERT_TRUE(url);
    QString kept;
    server->database().run("read an upload's name", [&](lumora::ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT original_name FROM files WHERE name = ?");
        lumora::ServiceDatabase::bindAll(*s, QUrl(*url).path().mid(7));
        // With no matching row kept stays empty, and the comparison below fails.
        if (s->executeStep())
            kept = lumora::ServiceDatabase::text(s->getColumn(0));
    });
    EXPECT_EQ(kept, QStringLiteral("noteX-Injected: 1.txt"));
}

// One account sending files at the per-upload limit, or many small ones, meets its day's bound
// in files and in bytes; other accounts do not, and the next day it may again.
TEST(ServerFilesTest, AnAccountsUploadsAreBoundedPerDayInFilesAndBytes)
{
    // sizes and answers run in parallel. In the bytes case 6000 fits, another 6000 would make
    // 12000 and is refused without being counted, 4000 then fills the 10000 exactly, and a single
    // byte more is refused. In the files case the fourth upload is refused although 400 bytes are
    // far below the byte bound.
    struct Case {
        const char *limit;
        int files;
        qint64 bytes;
        QList<qint64> sizes;    // uploaded in turn
        QList<quint64> answers; // the finish code of each
    } cases[] = {
        {"files", 3, 1 << 20, {100, 100, 100, 100, 100}, {0, 0, 0, FileClient::SizeRefused, FileClient::SizeRefused}},
        {"bytes", 100, 10000, {6000, 6000, 4000, 1}, {0, FileClient::SizeRefused, 0, FileClient::SizeRefused}},
    };
    QTemporaryDir dir;
    // The size is part of the name, so files of different sizes do not collide. The file is closed
    // when the lambda returns, before the upload opens it.
    auto makeFile = [&](qint64 size) {
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'u'));
        return path;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        // Declared before the server, so it is in place when the server starts and goes away after
        // it. Each case has its own clock and server, so no count carries over.
        testsupport::ManualClock clock;
        testsupport::TestServer server([&c](ServerConfig &config) {
            config.uploads.filesPerAccountPerDay = c.files;
            config.uploads.bytesPerAccountPerDay = c.bytes;
        });
        ASSERT_TRUE(server.isStarted());
        server.configureClients();
        FileClient client;
        auto upload = [&](qint64 uid, qint64 size) {
            ConfigApi::setUid(quint64(uid));
            ConfigApi::setCookie(QStringLiteral("session_id=") + server->createSession(uid));
            // The callback holds its own share of the code, so a finish that arrives after the
            // wait has given up still writes to live memory.
            auto code = std::make_shared<std::atomic<quint64>>(99);
            client.upload(makeFile(size), nullptr, [code](quint64 finished, const QString &) { *code = finished; }, QString());
            EXPECT_TRUE(waitUntil([&] { return *code != 99; }));
            ConfigApi::setUid(0);
            ConfigApi::setCookie(QString());
            return quint64(*code);
        };
        for (qsizetype i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(upload(41, c.sizes[i]), c.answers[i]) << i;
        EXPECT_EQ(upload(42, c.sizes.first()), quint64(0)) << "another account";
        // One second short of 24 hours the account is still refused; the next second completes the
        // day. The two checks together pin the edge exactly.
        clock.advance(24 * 60 * 60 - 1);
        EXPECT_EQ(upload(41, c.sizes.first()), quint64(FileClient::SizeRefused));
        clock.advance(1);
        EXPECT_EQ(upload(41, c.sizes.first()), quint64(0)) << "the next day";
    }
}

namespace {

// Uploads through the upload channel as one account or another, each its own session; answers
// the finish code.
struct Uploader {
    explicit Uploader(testsupport::TestServer &server) : server(server) {}
    // Files are made once per size and used again, so many uploads of one size need a single
    // source file.
    QString file(qint64 size)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'u'));
        }
        return path;
    }
    quint64 upload(qint64 uid, qint64 size)
    {
        // The session is created at an account's first upload and kept, so further uploads add no
        // new sessions to the server.
        if (!sessions.contains(uid))
            sessions.insert(uid, server->createSession(uid));
        ConfigApi::setUid(quint64(uid));
        ConfigApi::setCookie(QStringLiteral("session_id=") + sessions.value(uid));
        auto code = std::make_shared<std::atomic<quint64>>(99);
        client.upload(file(size), nullptr, [code](quint64 finished, const QString &) { *code = finished; }, QString());
        EXPECT_TRUE(waitUntil([&] { return *code != 99; }));
        ConfigApi::setUid(0);
        ConfigApi::setCookie(QString());
        return quint64(*code);
    }
    // A reference, so the server has to outlive the uploader. Members are destroyed in reverse
    // order: the client goes before the folder that holds its source files.
    testsupport::TestServer &server;
    QTemporaryDir dir;
    QHash<qint64, QString> sessions;
    FileClient client;
};

// The bytes under a folder, its subfolders included.
qint64 bytesUnder(const QString &folder)
{
    qint64 total = 0;
    // Hidden is needed for the walk to enter dot folders such as .partial; without it their bytes
    // would be missing from the total.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

// A small disk shared by the store and the files, filled by the uploads of many accounts (none of
// them near its own day's bound): uploads stop where the store's reserve begins, refused with
// their own code and a log line, and a message, a top-up and a sign-in still go through.
TEST(ServerFilesTest, UploadsOfManyAccountsLeaveTheStoreItsReserve)
{
    constexpr qint64 kUpload = 64 * 1024;
    constexpr qint64 kReserve = 256 * 1024;
    // The disk: what the server's folder holds (database, keys, files) out of a capacity set once
    // it has started, 1 MB above what it held then.
    // What the server logs; declared before it, so it outlives the server's last line.
    QStringList logged;
    std::mutex loggedMutex;
    // Starts at the largest value so that space cannot run out while the server starts. The
    // config's function holds its own share of the number, and the test lowers it later.
    auto capacity = std::make_shared<std::atomic<qint64>>(std::numeric_limits<qint64>::max());
    testsupport::TestServer server([capacity](ServerConfig &config) {
        config.uploads.reserveBytes = kReserve;
        // Takes the place of asking the real disk. It measures the parent of the folder it is
        // given, so the database and the keys use up the same space as the uploaded files.
        config.uploads.freeBytes = [capacity](const QString &folder) {
            return capacity->load() - bytesUnder(QFileInfo(folder).absolutePath());
        };
        config.smsFixedCode = QStringLiteral("1234");
    });
    ASSERT_TRUE(server.isStarted());
    server.configureClients();
    // The sink may be called from another thread while the test runs, so the list is touched under
    // the lock on both sides.
    server->setLogSink([&](const QString &line) {
        std::lock_guard lock(loggedMutex);
        logged.append(line);
    });
    lumora::ServerMethods methods(server.server());
    const QString folder = QFileInfo(server->config().filesFolder).absolutePath();
    // Set after the start, so what the server wrote while starting does not eat into the 1 MB.
    capacity->store(bytesUnder(folder) + 1024 * 1024);

    Uploader uploader(server);
    int stored = 0;
    int noRoom = 0;
    // 12 accounts, two uploads each, in turn.
    for (int round = 0; round < 2; ++round) {
        for (qint64 uid = 101; uid <= 112; ++uid) {
            const quint64 code = uploader.upload(uid, kUpload);
            // Success and NoRoom are the two answers allowed. A daily bound answers SizeRefused,
            // which would land in the failure branch and show that the wrong limit was met.
            if (code == FileClient::Success)
                ++stored;
            else if (code == FileClient::NoRoom)
                ++noRoom;
            else
                ADD_FAILURE() << "upload answered " << code;
        }
    }
    RecordProperty("stored", stored);
    // 1 MB less the reserve holds 12 uploads of 64 KB, less what the store wrote meanwhile.
    EXPECT_GE(stored, 8);
    // 1,048,576 less 262,144 leaves 786,432 bytes, exactly 12 times 65,536. The lower bound of 8
    // allows the database to take up to 256 KB of that. With 24 attempts at least 12 are refused,
    // so both outcomes are certain to be exercised.
    EXPECT_LE(stored, 12);
    EXPECT_EQ(stored + noRoom, 24);
    // Measured again from the folder itself: after all the uploads, the space still free must be
    // no less than the reserve.
    EXPECT_GE(capacity->load() - bytesUnder(folder), kReserve);
    {
        std::lock_guard lock(loggedMutex);
        EXPECT_GE(logged.filter(QStringLiteral("kept for the store")).size(), 1) << qPrintable(logged.join(QLatin1Char('\n')));
    }

    // The store goes on: a sign-in (code and login), a message, a top-up order.
    namespace method = lumora::wire::method;
    MethodClient client;
    // ASSERT and not EXPECT, because the login needs this code to have been issued. The code used
    // there, 1234, is the smsFixedCode set in the config above.
    ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), QStringLiteral("13900000001")},
                                                                                 {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                                                 {QStringLiteral("country"), QStringLiteral("CN")}})),
              0);
    const QJsonObject login = client.call(QLatin1String(method::kMobileLogin), {{QStringLiteral("phone"), QStringLiteral("13900000001")},
                                                                                {QStringLiteral("verification_code"), QStringLiteral("1234")}});
    ASSERT_EQ(MethodClient::codeOf(login), 0) << qPrintable(MethodClient::msgOf(login));
    const QJsonObject account = MethodClient::dataOf(login);
    // The message and the order are sent as the account that has just signed in, so its user id
    // and session id are taken from the login answer.
    client.useSession(account.value(QStringLiteral("user_id")).toInteger(), account.value(QStringLiteral("session_id")).toString());
    const QJsonObject sent = client.call(QLatin1String(method::kSendMessage),
                                         {{QStringLiteral("content"), QStringLiteral(R"({"type":"0","content":"hello"})")},
                                          {QStringLiteral("pro_msg_id"), QStringLiteral("g1")}});
    EXPECT_EQ(MethodClient::codeOf(sent), 0) << qPrintable(MethodClient::msgOf(sent));
    const QJsonObject order = client.call(QLatin1String(method::kCreateAppPayOrder),
                                          {{QStringLiteral("amount"), QStringLiteral("10")}, {QStringLiteral("pay_type"), QStringLiteral("2")}});
    EXPECT_EQ(MethodClient::codeOf(order), 0) << qPrintable(MethodClient::msgOf(order));
    // A code of 0 is not enough; the order also has to come back with its text filled in.
    EXPECT_FALSE(MethodClient::dataOf(order).value(QStringLiteral("orderStr")).toString().isEmpty());
    // And the room an upload would take is still refused.
    EXPECT_EQ(uploader.upload(101, kUpload), quint64(FileClient::NoRoom));
}

// Only what is stored counts against an account's day: an upload that failed as it was kept
// leaves the day's one file to the next, and is logged with its reason.
TEST(ServerFilesTest, AFailedUploadDoesNotCountAgainstTheDay)
{
    // Declared before the server because the log sink refers to both; they are destroyed after it
    // and stay valid for its last line.
    QStringList logged;
    std::mutex loggedMutex;
    testsupport::TestServer server([](ServerConfig &config) { config.uploads.filesPerAccountPerDay = 1; });
    ASSERT_TRUE(server.isStarted());
    server.configureClients();
    server->setLogSink([&](const QString &line) {
        std::lock_guard lock(loggedMutex);
        logged.append(line);
    });
    Uploader uploader(server);
    // The failure set here stays in force until it is cleared with nullopt, so it has to be
    // removed before the upload that should succeed.
    server->setUploadFailure(quint32(FileClient::ServerFailed));
    EXPECT_EQ(uploader.upload(41, 100), quint64(FileClient::ServerFailed));
    server->setUploadFailure(std::nullopt);
    EXPECT_EQ(uploader.upload(41, 100), quint64(0)) << "the failed upload took the day's file";
    // The limit of one is really in force: this upload is refused. Without this step the success
    // before it could also mean that nothing was being counted.
    EXPECT_EQ(uploader.upload(41, 100), quint64(FileClient::SizeRefused));
    std::lock_guard lock(loggedMutex);
    // Exactly one line: neither the stored upload nor the one refused for the day may be logged as
    // failed.
    EXPECT_EQ(logged.filter(QStringLiteral("upload of uid 41 (100 bytes) failed")).size(), 1) << qPrintable(logged.join(QLatin1Char('\n')));
}
