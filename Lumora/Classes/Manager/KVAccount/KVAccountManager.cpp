#include "KVAccountManager.h"

#include "KVAccountDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVFileManagerHelper.h"

KVAccountManager &KVAccountManager::sharedManager()
{
    static KVAccountManager *manager = [] {
        auto *m = new KVAccountManager;
        KVFileManagerHelper::shared().setDelegate(m);
        return m;
    }();
    return *manager;
}

std::optional<qint32> KVAccountManager::fileManagerCurrentUserUid()
{
    const qint32 uid = currentUid();
    return uid != 0 ? std::optional<qint32>(uid) : std::nullopt;
}

KVAccountPtr KVAccountManager::currentAccount() { return sharedManager().account(); }

qint32 KVAccountManager::currentUid()
{
    const KVAccountPtr account = currentAccount();
    return account ? account->uid : 0;
}

KVAccountSellerItemPtr KVAccountManager::currentAccountSeller()
{
    const KVAccountPtr account = currentAccount();
    return account ? account->sellerInfo : nullptr;
}

KVAccountPtr KVAccountManager::account() const
{
    std::lock_guard lock(m_mutex);
    return m_account;
}

void KVAccountManager::setAccount(const KVAccountPtr &account)
{
    std::lock_guard lock(m_mutex);
    m_account = account;
}

void KVAccountManager::setParserStopHandler(std::function<void()> handler)
{
    auto &manager = sharedManager();
    std::lock_guard lock(manager.m_mutex);
    manager.m_parserStop = std::move(handler);
}

void KVAccountManager::exitAccount()
{
    auto &manager = sharedManager();
    const KVAccountPtr account = manager.account();
    if (account && account->uid != 0) {
        account->isLogin = 0;
        KVAccountDBHelper::insertOrReplaceAccount(account);
        KVAccountDBHelper::removeSessionId(account->uid);
    }
    std::function<void()> stop;
    {
        std::lock_guard lock(manager.m_mutex);
        stop = manager.m_parserStop;
    }
    if (stop)
        stop();
    KVDatabaseManager::closeUserTableDatabase();
    manager.setAccount(nullptr);
}
