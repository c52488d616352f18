#pragma once

#include "ServerDatabase.h"
#include "ServiceDatabase.h"
#include "StoreFactory.h"

namespace lumora {

// The stores on one SQLite file (the config's "database"), all on one storage layer. A refused
// factory holds the same layer, never opened, so its stores fail as stores on a file that cannot
// be opened do. Safe from any thread once made.
class SqliteStoreFactory final : public StoreFactory {
public:
    // An empty refusal: a factory that opens `path`; otherwise one that never opens, saying that.
    SqliteStoreFactory(QString path, QString refusal);

    bool open() override;
    bool isOpen() const override;
    QString error() const override;
    TransportStore &transport() override { return m_transport; }
    ServiceStoreSet makeServiceStores() override;
    bool write(const char *what, const std::function<bool()> &change) override;
    void afterCommit(std::function<void()> then) override;
    bool writesWith(const MessageStore &store) const override;

    // The SQLite layer under the stores, for what speaks SQL of its own (tests reading and
    // scripting the tables); the services and the demo never see it.
    ServiceDatabase &database() { return m_layer; }

private:
    const QString m_path;
    const QString m_refusal;
    ServiceDatabase m_layer;
    ServerDatabase m_transport{m_layer};
};

} // namespace lumora
