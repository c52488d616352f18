#include "KVStoreProcessServices.h"

#include "KVAccountManager.h"
#include "KVDatabaseManager.h"
#include "KVFileManagerHelper.h"

#include <QtGlobal>

#include <atomic>

namespace {
std::atomic<KVStoreProcessServices *> g_installed{nullptr};
} // namespace

KVStoreProcessServices::KVStoreProcessServices() = default;
KVStoreProcessServices::~KVStoreProcessServices() = default;

KVStoreProcessServices &KVStoreProcessServices::process()
{
    KVStoreProcessServices *const services = g_installed.load(std::memory_order_acquire);
    if (!services)
        qFatal("KVStoreProcessServices: a service of the store is asked for before its owner was handed over "
               "(KVStoreProcessServices::install: the composition root, a test binary's main or the program's own)");
    return *services;
}

KVStoreProcessServices *KVStoreProcessServices::install(KVStoreProcessServices *services)
{
    return g_installed.exchange(services, std::memory_order_acq_rel);
}

KVAccountManager &KVStoreProcessServices::accountManager()
{
    return m_accountManager.get([] {
        std::unique_ptr<KVAccountManager> made(new KVAccountManager);
        KVFileManagerHelper::shared().setDelegate(made.get());
        return made;
    });
}

KVDatabaseManager &KVStoreProcessServices::databaseManager()
{
    return m_databaseManager.get([] { return std::unique_ptr<KVDatabaseManager>(new KVDatabaseManager); });
}

// The layer's names forward to the owner handed over.
KVAccountManager &KVAccountManager::sharedManager() { return KVStoreProcessServices::process().accountManager(); }
KVDatabaseManager &KVDatabaseManager::sharedManager() { return KVStoreProcessServices::process().databaseManager(); }
