#pragma once

#include "ServiceStores.h"
#include "TransportStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumora {

struct ServerConfig;

// The services' stores, made together on one storage layer.
struct ServiceStoreSet {
    std::unique_ptr<MessageStore> messages;
    std::unique_ptr<SignInStore> signIn;
    std::unique_ptr<UserStore> users;
    std::unique_ptr<CallStore> calls;
    std::unique_ptr<FeedbackStore> feedback;
    std::unique_ptr<PayStore> pay;
    std::unique_ptr<ComplaintStore> complaints;
    std::unique_ptr<DemoMarkStore> demoMarks;
};

// Every store of the server on one storage layer, of the engine the config names ("storage";
// "sqlite", the one there is, on the config's "database" file). LumoraServer holds one and
// ServerMethods (and the demo's seed step) take the services' stores from it, so nothing above
// says which engine it is: nothing of the engine's own layer is handed out here (the SQLite
// one's is SqliteStoreFactory's, for tests). Safe from any thread once made.
//
//   QString why;
//   auto stores = StoreFactory::make(config, &why); // none for an engine there is none of
//   if (!stores || !stores->open()) ...
class StoreFactory {
public:
    // The engines a config may name.
    static QStringList engines();
    // The factory of the config's engine, not opened yet; none, with the reason in *error, when
    // the config names an engine there is none of.
    static std::unique_ptr<StoreFactory> make(const ServerConfig &config, QString *error);
    // A factory that never opens: its open() answers false with `reason` in error(), and its
    // stores answer false or none. What a server holds when its config was refused.
    static std::unique_ptr<StoreFactory> refused(const QString &reason);

    virtual ~StoreFactory() = default;

    // Opens (and upgrades) the storage once; later calls answer how that went.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual QString error() const = 0;

    // The transport's store, owned here.
    virtual TransportStore &transport() = 0;
    // A new set of the services' stores on this layer, which must outlive them.
    virtual ServiceStoreSet makeServiceStores() = 0;

    // Runs the change as one write transaction of the layer: what the stores write inside it
    // (on that thread) is committed with it or not at all; the change answers false to roll
    // back. Answers false when nothing was kept.
    virtual bool write(const char *what, const std::function<bool()> &change) = 0;
    // Runs `then` once the write running on this thread commits (at once outside a write);
    // dropped when it rolls back.
    virtual void afterCommit(std::function<void()> then) = 0;
    // Whether the store's writes on a thread inside write() join its transaction: a store made
    // by this factory does; one of its own (a chat service's in memory) does not.
    virtual bool writesWith(const MessageStore &store) const = 0;
};

} // namespace lumora
