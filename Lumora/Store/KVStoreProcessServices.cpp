/*
 * Holds the installed owner and routes both sharedManager names through it to managers made on
 * first ask, so install has to run before either name is used.
 */
#include "KVStoreProcessServices.h"

#include "KVAccountManager.h"
#include "KVDatabaseManager.h"
#include "KVFileManagerHelper.h"

#include <platform/HandedOver.h>

namespace {
platform::HandedOver<KVStoreProcessServices> g_installed("KVStoreProcessServices", "a service of the store");
} // namespace

// Defined here, where both manager types are complete; the header only declares them, which is not
// enough to destroy them.
KVStoreProcessServices::KVStoreProcessServices() = default;
KVStoreProcessServices::~KVStoreProcessServices() = default;

KVStoreProcessServices &KVStoreProcessServices::process()
{
    return g_installed.get();
}

KVStoreProcessServices *KVStoreProcessServices::install(KVStoreProcessServices *services)
{
    return g_installed.exchange(services);
}

KVAccountManager &KVStoreProcessServices::accountManager()
{
    return m_accountManager.get([] {
        std::unique_ptr<KVAccountManager> made(new KVAccountManager);
        // Set before the manager is handed out, so no caller gets it ahead of the delegate. The
        // pointer stays good when ownership moves.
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
