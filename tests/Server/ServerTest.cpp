#include <LumoraServer.h>
#include <ServerDatabase.h>
#include <ServerHttp.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

using lumora::LumoraServer;
using lumora::ServerConfig;
using testsupport::waitUntil;

namespace {

TEST(ServerConfigTest, ConfigFileAndItsDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"host": "127.0.0.1", "port": 7300, "httpPort": 7380, "database": "data/db.sqlite",
                   "secretKeyFile": "/tmp/abs.key", "maxUploadBytes": 2048})");
    file.close();
    QString error;
    const auto config = ServerConfig::fromFile(path, &error);
    ASSERT_TRUE(config) << qPrintable(error);
    EXPECT_EQ(config->port, 7300);
    EXPECT_EQ(config->httpPort, 7380);
    EXPECT_EQ(config->databasePath, dir.filePath(QStringLiteral("data/db.sqlite")));
    EXPECT_EQ(config->secretKeyFile, QStringLiteral("/tmp/abs.key"));
    EXPECT_EQ(config->publicKeyFile, dir.filePath(QStringLiteral("server.pub")));
    EXPECT_EQ(config->filesFolder, dir.filePath(QStringLiteral("files")));
    EXPECT_EQ(config->maxUploadBytes, 2048);

    for (const QByteArray &bad : {QByteArray("[1]"), QByteArray("{\"port\": 70000}"), QByteArray("not json")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        EXPECT_FALSE(ServerConfig::fromFile(path, &error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(ServerConfig::fromFile(dir.filePath(QStringLiteral("absent.json")), &error));
}

TEST(ServerConfigTest, KeyPairIsCreatedOnceOwnerOnlyAndCheckedAfter)
{
    QTemporaryDir dir;
    const ServerConfig config = ServerConfig::inFolder(dir.path());
    QString error;
    const auto first = lumora::loadOrCreateKeys(config, &error);
    ASSERT_TRUE(first) << qPrintable(error);
    EXPECT_EQ(first->publicKey.size(), 32);
    EXPECT_EQ(QFileInfo(config.secretKeyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const auto second = lumora::loadOrCreateKeys(config, &error);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->publicKey, first->publicKey);
    QFile pub(config.publicKeyFile);
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray::fromBase64(pub.readAll().trimmed()), first->publicKey);
    pub.close();

    // A public key file that does not belong to the secret key is refused, and so is a server
    // started with it.
    ASSERT_TRUE(pub.open(QIODevice::WriteOnly | QIODevice::Truncate));
    pub.write(QByteArray(32, 'x').toBase64());
    pub.close();
    EXPECT_FALSE(lumora::loadOrCreateKeys(config, &error));
    LumoraServer server(config);
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.error().isEmpty());
}

TEST(ServerHttpTest, OnlyServerMadeNamesAndByteRanges)
{
    EXPECT_TRUE(lumora::ServerHttp::isFileName(QStringLiteral("0123456789abcdef0123456789abcdef.jpg")));
    EXPECT_TRUE(lumora::ServerHttp::isFileName(QStringLiteral("0123456789abcdef0123456789abcdef")));
    for (const char *bad : {"..", "../server.key", "server.key", "0123456789abcdef0123456789abcdef.j/pg",
                            "0123456789ABCDEF0123456789abcdef.jpg", ""})
        EXPECT_FALSE(lumora::ServerHttp::isFileName(QString::fromLatin1(bad))) << bad;

    QTemporaryDir dir;
    lumora::ServerHttp http;
    ASSERT_TRUE(http.start(QStringLiteral("127.0.0.1"), 0, dir.path()));
    const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.txt");
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    QFile secret(dir.filePath(QStringLiteral("server.key")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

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
        if (c.status < 400) {
            EXPECT_EQ(reply->readAll(), c.body);
        }
        EXPECT_EQ(reply->rawHeader("Content-Range"), c.contentRange);
        reply->deleteLater();
    }
    http.stop();
}

TEST(ServerDatabaseTest, SessionsAndPushesOutliveTheConnection)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db/server.sqlite"));
    const QString odd = QStringLiteral("x'); DROP TABLE sessions; --");
    {
        lumora::ServerDatabase db;
        ASSERT_TRUE(db.open(path));
        EXPECT_TRUE(db.addSession(9, odd));
        EXPECT_EQ(db.addPush(9, "a"), 1u);
        EXPECT_EQ(db.addPush(9, "b"), 2u);
        EXPECT_EQ(db.addPush(10, "other"), 1u);
        db.ackPushes(9, 1);
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    lumora::ServerDatabase db;
    ASSERT_TRUE(db.open(path));
    EXPECT_TRUE(db.hasSession(9, odd));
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
    EXPECT_EQ(db.addPush(9, "d"), 4u);
    EXPECT_TRUE(db.removeSession(9, odd));
    EXPECT_FALSE(db.hasSession(9, odd));
}

} // namespace
