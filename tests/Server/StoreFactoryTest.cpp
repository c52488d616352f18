// The stores' factory: the config's engine picks them, an unknown engine is refused with its
// name before anything is written, and a config without the key keeps today's SQLite file.
#include <LumoraServer.h>
#include <ServerConfig.h>
#include <ServerMethods.h>
#include <StoreFactory.h>
#include <UserService.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts from the folder's default config and sets only the engine name, without going through the
// JSON reader, so a test can hand over a name exactly as spelled, including an empty one.
lumora::ServerConfig configWithEngine(const QTemporaryDir &dir, const QString &engine)
{
    lumora::ServerConfig config = lumora::ServerConfig::inFolder(dir.path());
    config.storage = engine;
    return config;
}

// The three names cover an engine that is not known at all, a wrong letter case and a trailing
// space. The last two must fail as well, so the name is matched exactly, with no trimming or case
// folding.
TEST(StoreFactoryTest, AnUnknownEngineIsRefusedWithItsName)
{
    for (const QString &engine : {QStringLiteral("postgres"), QStringLiteral("SQLite"), QStringLiteral("sqlite ")}) {
        SCOPED_TRACE(engine.toStdString());
        // A new folder for each name means a database file found at the end of the pass can only
        // come from that pass. Declared before the server, it is also removed after the server is
        // destroyed.
        QTemporaryDir dir;
        QString why;
        EXPECT_EQ(lumora::StoreFactory::make(configWithEngine(dir, engine), &why), nullptr);
        EXPECT_TRUE(why.contains(QStringLiteral("\"%1\"").arg(engine))) << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("known: sqlite"))) << why.toStdString();

        // The server holding that config does not start, says why, and wrote no database.
        const lumora::ServerConfig config = configWithEngine(dir, engine);
        lumora::LumoraServer server(config);
        // Opening the storage alone and a full start are both tried, and the refusal must survive
        // both: the second call neither falls back to a default engine nor clears the error read
        // below.
        EXPECT_FALSE(server.openStorage());
        EXPECT_FALSE(server.start());
        EXPECT_FALSE(server.isRunning());
        EXPECT_TRUE(server.error().contains(QStringLiteral("unknown storage engine \"%1\"").arg(engine)))
            << server.error().toStdString();
        // Nothing reaches a store that never opened.
        EXPECT_FALSE(server.storage().transport().addSession(5, QStringLiteral("abc")));
        EXPECT_FALSE(server.storage().transport().hasSession(5, QStringLiteral("abc")));
        EXPECT_FALSE(QFile::exists(config.databasePath));
    }
}

TEST(StoreFactoryTest, SqliteAndNoNameKeepEveryStoreInTheDatabaseFile)
{
    for (const QString &engine : {QStringLiteral("sqlite"), QString()}) {
        SCOPED_TRACE(engine.toStdString());
        QTemporaryDir dir;
        const lumora::ServerConfig config = configWithEngine(dir, engine);
        QString why;
        auto stores = lumora::StoreFactory::make(config, &why);
        // A fatal check, because the next lines dereference the pointer. It leaves the whole test,
        // so a failure for "sqlite" also skips the pass with no name.
        ASSERT_NE(stores, nullptr) << why.toStdString();
        ASSERT_TRUE(stores->open()) << stores->error().toStdString();
        EXPECT_TRUE(QFile::exists(config.databasePath));
        EXPECT_TRUE(stores->transport().addSession(7, QStringLiteral("s7")));
        lumora::ServiceStoreSet services = stores->makeServiceStores();
        ASSERT_TRUE(services.messages && services.signIn && services.users && services.calls && services.feedback
                    && services.pay && services.complaints);
        lumora::UserRecord user;
        user.phone = QStringLiteral("13900001111");
        user.country = QStringLiteral("CN");
        const auto added = services.users->addUser(user, 1000, 2000);
        ASSERT_TRUE(added);

        // A rolled-back write keeps neither the services' rows nor the transport's.
        EXPECT_FALSE(stores->write("a change that gives up", [&] {
            services.users->setBalance(added->uid, 500);
            stores->transport().addPush(added->uid, "held back");
            return false;
        }));
        EXPECT_EQ(services.users->user(added->uid)->balanceCents, 0);
        EXPECT_TRUE(stores->transport().pendingPushes(added->uid).isEmpty());

        // A second factory on the same file (the server's next run) finds both.
        auto again = lumora::StoreFactory::make(config, &why);
        // The first factory is still open here, so the session and the user must already be
        // committed to the file, not waiting for a close.
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(again->open());
        EXPECT_TRUE(again->transport().hasSession(7, QStringLiteral("s7")));
        EXPECT_TRUE(again->makeServiceStores().users->userWithPhone(QStringLiteral("13900001111")));
    }
}

TEST(StoreFactoryTest, TheConfigFileNamesTheEngineAndDefaultsToSqlite)
{
    QTemporaryDir dir;
    // Each call overwrites the same server.json, and Truncate keeps a longer earlier text from
    // leaving a tail behind. The checks are EXPECT because gtest's ASSERT cannot be used in a
    // function that returns a value; after a failed parse the caller gets a default config.
    auto configFrom = [&](const QByteArray &json) {
        const QString path = dir.filePath(QStringLiteral("server.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        QString error;
        auto config = lumora::ServerConfig::fromFile(path, &error);
        EXPECT_TRUE(config) << error.toStdString();
        return config.value_or(lumora::ServerConfig{});
    };
    EXPECT_EQ(configFrom(R"({"database": "kept.sqlite"})").storage, QStringLiteral("sqlite"));
    EXPECT_EQ(configFrom(R"({"storage": "sqlite"})").storage, QStringLiteral("sqlite"));

    // A value that is no name is refused with the file, not taken as the default.
    for (const QByteArray &json : {QByteArray(R"({"storage": 5})"), QByteArray(R"({"storage": null})"),
                                   QByteArray(R"({"storage": ["sqlite"]})")}) {
        SCOPED_TRACE(json.toStdString());
        const QString path = dir.filePath(QStringLiteral("odd.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        QString error;
        EXPECT_FALSE(lumora::ServerConfig::fromFile(path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("\"storage\" is not the name of a storage engine"))) << error.toStdString();
    }

    // Reading the file succeeds here: "rocks" is a valid string, so the reader keeps it, and the
    // refusal comes only when the server starts.
    const lumora::ServerConfig refused = configFrom(R"({"storage": "rocks", "database": "never.sqlite"})");
    EXPECT_EQ(refused.storage, QStringLiteral("rocks"));
    lumora::LumoraServer server(refused);
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.error().contains(QStringLiteral("\"rocks\""))) << server.error().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never.sqlite"))));
}

// The methods take their stores from the server's factory: what a service writes is in the
// server's database.
TEST(StoreFactoryTest, TheMethodsStoreOnTheServersLayer)
{
    QTemporaryDir dir;
    lumora::LumoraServer server(lumora::ServerConfig::inFolder(dir.path()));
    lumora::ServerMethods methods(server);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(methods.start());
    lumora::UserRecord user;
    user.phone = QStringLiteral("13900002222");
    user.country = QStringLiteral("CN");
    // The user is written through a newly made set of stores and read back through the methods'
    // own service, so the lookup succeeds only if both reach the same database.
    const auto added = server.storage().makeServiceStores().users->addUser(user, 1000, 2000);
    ASSERT_TRUE(added);
    const auto seen = methods.users().user(added->uid);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->phone, QStringLiteral("13900002222"));
}

} // namespace
