/*
 * Gives callers typed table handles on two connections: the common one, kept by the manager, and
 * the per-user one, reached through the current KVUserStore. A per-user request goes from the
 * table accessor through userTable() and userDatabase() to the store's connection(), which opens
 * the file when needed. commonDatabase() opens its own file and makes its table there. Each store
 * reached is fetched under m_mutex, but the work on it happens after that lock is released.
 */
#include "KVDatabaseManager.h"

#include "KVAccount.h"
#include "KVAccountManager.h"
#include "KVChatListItem.h"
#include "KVContactItem.h"
#include "KVContactListBranchItem.h"
#include "KVLog.h"
#include "KVMessageItem.h"
#include "KVMessageReadRecordItem.h"
#include "KVNoticeMessageItem.h"
#include "KVFileManagerHelper.h"
#include "QNEmoji.h"

namespace {

// The connection is asked for on each call, so a handle follows a change of store or account only
// if it is requested again.
template <class T>
KVDBTable<T> userTable(const char *name)
{
    auto db = KVDatabaseManager::sharedManager().userDatabase();
    if (!db)
        return {};
    return KVDBTable<T>(db, QString::fromLatin1(name));
}

template <class T>
bool create(KVDBConnection &db, const char *name)
{
    return db.createTable(QString::fromLatin1(name), T::dbBinding().schema());
}

} // namespace

KVDBTable<KVAccount> KVDatabaseManager::commonTableOfAccount()
{
    return KVDBTable<KVAccount>(sharedManager().commonDatabase(), QStringLiteral("AccountTable"));
}

KVDBTable<KVContactListBranchItem> KVDatabaseManager::userTableOfContactBranch()
{
    // The tables are made in KVUserStore::open(), not here, so each name in these accessors must
    // match the one used there.
    return userTable<KVContactListBranchItem>("ContactBranchTable");
}

KVDBTable<KVContactItem> KVDatabaseManager::userTableOfContactList()
{
    return userTable<KVContactItem>("ContactListTable");
}

KVDBTable<KVMessageItem> KVDatabaseManager::userTableOfMessage() { return userTable<KVMessageItem>("MessageTable"); }

KVDBTable<KVNoticeMessageItem> KVDatabaseManager::userTableOfNoticeMessage()
{
    return userTable<KVNoticeMessageItem>("NoticeTable");
}

KVDBTable<KVMessageReadRecordItem> KVDatabaseManager::userTableOfReadRecord()
{
    return userTable<KVMessageReadRecordItem>("ReadRecordTable");
}

KVDBTable<KVChatListItem> KVDatabaseManager::userTableOfChatList() { return userTable<KVChatListItem>("ChatListTable"); }

KVDBTable<QNEmoji> KVDatabaseManager::userTableOfRecentEmoji() { return userTable<QNEmoji>("RecentEmojiTable"); }

std::shared_ptr<KVDBConnection> KVDatabaseManager::userDatabaseForTransactionUse()
{
    return sharedManager().userDatabase();
}

bool KVDatabaseManager::runInUserTransaction(const std::function<bool()> &body)
{
    // The local pointer keeps the connection object alive while the body runs, even if the store
    // drops it meanwhile.
    const auto db = sharedManager().userDatabase();
    return db && db->runTransaction(body);
}

void KVDatabaseManager::closeUserTableDatabase() { sharedManager().closeUserDB(); }

QString KVDatabaseManager::commonDatabasePath() const
{
    return KVFileManagerHelper::pathForDocumentsDirectory() + QStringLiteral("/CommonDB");
}

QString KVDatabaseManager::userDatabasePathForUid(qint32 uid) const
{
    // KVUserStore::open() builds the same path on its own; change both together.
    return KVFileManagerHelper::documentsDirectoryWithUid(uid) + QStringLiteral("/UserDB");
}

QString KVDatabaseManager::userDatabasePath() const
{
    return userDatabasePathForUid(KVAccountManager::currentUid());
}

std::shared_ptr<KVDBConnection> KVDatabaseManager::commonDatabase()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_commonDatabase)
            return m_commonDatabase;
    }
    // Opened under m_openMutex only: opening takes the new connection's own lock, and a
    // thread inside a transaction may ask for a connection (taking m_mutex) at any time.
    std::lock_guard opening(m_openMutex);
    {
        // A thread that waited for m_openMutex finds the connection stored by the one before it
        // and must not open a second.
        std::lock_guard lock(m_mutex);
        if (m_commonDatabase)
            return m_commonDatabase;
    }
    auto db = KVDBConnection::open(commonDatabasePath());
    // A failure is only logged: the connection is still stored, so later calls return it without
    // trying the table again.
    if (!create<KVAccount>(*db, "AccountTable"))
        KVLogError(QStringLiteral("KVAccount table ubs fail"));
    // Declared after db, so m_mutex is released before a dropped connection is destroyed.
    std::lock_guard lock(m_mutex);
    // One set meanwhile (setCommonDatabase) is kept; ours is dropped.
    if (!m_commonDatabase)
        m_commonDatabase = std::move(db);
    return m_commonDatabase;
}

std::shared_ptr<KVUserStore> KVDatabaseManager::currentUserStore()
{
    KVDatabaseManager &manager = sharedManager();
    std::lock_guard lock(manager.m_mutex);
    // Also reached after a null store was set. A store with uid 0 that follows nobody opens the
    // current account's file: with account 42 current it opens that of 42, with 0 it opens none.
    if (!manager.m_userStore)
        manager.m_userStore = std::make_shared<KVUserStore>(0);
    return manager.m_userStore;
}

void KVDatabaseManager::setCurrentUserStore(std::shared_ptr<KVUserStore> store)
{
    KVDatabaseManager &manager = sharedManager();
    std::lock_guard lock(manager.m_mutex);
    manager.m_userStore = std::move(store);
}

std::shared_ptr<KVDBConnection> KVDatabaseManager::userDatabase() { return currentUserStore()->connection(); }

void KVDatabaseManager::setUserDatabaseReplacedHandler(std::function<void(qint32 uid)> handler)
{
    // The handler belongs to the store current at this moment; one installed later does not
    // inherit it.
    currentUserStore()->setReplacedHandler(std::move(handler));
}

void KVDatabaseManager::setCommonDatabase(std::shared_ptr<KVDBConnection> database)
{
    std::lock_guard lock(m_mutex);
    // Setting null makes the next commonDatabase() open the file again.
    m_commonDatabase = std::move(database);
}

void KVDatabaseManager::setUserDatabase(std::shared_ptr<KVDBConnection> database)
{
    currentUserStore()->setConnection(std::move(database));
}

void KVDatabaseManager::closeUserDB() { currentUserStore()->close(); }
