#include "StoreFactory.h"

#include "ServerConfig.h"
#include "ServerDatabase.h"
#include "ServiceDatabase.h"
#include "SqliteServiceStores.h"

namespace lumora {

namespace {

const QString kSqlite = QStringLiteral("sqlite");

// Every store on one SQLite file (the config's "database"). A refused factory holds the same
// layer, never opened, so its stores fail as stores on a file that cannot be opened do.
class SqliteStoreFactory final : public StoreFactory {
public:
    SqliteStoreFactory(QString path, QString refusal) : m_path(std::move(path)), m_refusal(std::move(refusal)) {}

    bool open() override
    {
        if (!m_refusal.isEmpty())
            return false;
        return m_layer.open(m_path);
    }
    bool isOpen() const override { return m_layer.isOpen(); }
    QString error() const override { return m_refusal.isEmpty() ? m_layer.error() : m_refusal; }

    TransportStore &transport() override { return m_transport; }

    ServiceStoreSet makeServiceStores() override
    {
        ServiceStoreSet set;
        set.messages = std::make_unique<SqliteMessageStore>(m_layer);
        set.signIn = std::make_unique<SqliteSignInStore>(m_layer);
        set.users = std::make_unique<SqliteUserStore>(m_layer);
        set.calls = std::make_unique<SqliteCallStore>(m_layer);
        set.feedback = std::make_unique<SqliteFeedbackStore>(m_layer);
        set.pay = std::make_unique<SqlitePayStore>(m_layer);
        set.complaints = std::make_unique<SqliteComplaintStore>(m_layer);
        return set;
    }

    bool write(const char *what, const std::function<bool()> &change) override
    {
        return m_layer.write(what, [&](ServiceDatabase::Connection &) {
            if (!change())
                throw ServiceDatabase::RolledBack{};
        });
    }
    void afterCommit(std::function<void()> then) override { m_layer.afterCommit(std::move(then)); }

    ServiceDatabase &database() override { return m_layer; }

private:
    const QString m_path;
    const QString m_refusal;
    ServiceDatabase m_layer;
    ServerDatabase m_transport{m_layer};
};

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
    return std::make_unique<SqliteStoreFactory>(QString(), reason.isEmpty() ? QStringLiteral("storage refused") : reason);
}

} // namespace lumora
