/*
 * Turns the config's engine name into an unopened factory, and builds the refused kind from the
 * same SqliteStoreFactory class, told apart by a non-empty refusal text.
 */
#include "StoreFactory.h"

#include "ServerConfig.h"
#include "SqliteStoreFactory.h"

namespace lumora {

namespace {

const QString kSqlite = QStringLiteral("sqlite");

} // namespace

QStringList StoreFactory::engines() { return {kSqlite}; }

std::unique_ptr<StoreFactory> StoreFactory::make(const ServerConfig &config, QString *error)
{
    // No engine named: the one there has always been.
    const QString engine = config.storage.isEmpty() ? kSqlite : config.storage;
    if (engine == kSqlite)
        return std::make_unique<SqliteStoreFactory>(config.databasePath, QString());
    if (error)
        *error = QStringLiteral("unknown storage engine \"%1\" (known: %2)").arg(engine, engines().join(QStringLiteral(", ")));
    return nullptr;
}

std::unique_ptr<StoreFactory> StoreFactory::refused(const QString &reason)
{
    // An empty refusal would make a factory that opens its path, so a blank reason is replaced by
    // a stock text.
    return std::make_unique<SqliteStoreFactory>(QString(), reason.isEmpty() ? QStringLiteral("storage refused") : reason);
}

} // namespace lumora
