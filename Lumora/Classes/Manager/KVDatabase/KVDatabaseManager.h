#pragma once

#include "KVDBConnection.h"
#include "KVDBTable.h"
#include "KVUserStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class KVAccount;
class KVContactListBranchItem;
class KVContactItem;
class KVMessageItem;
class KVNoticeMessageItem;
class KVMessageReadRecordItem;
class KVChatListItem;
class QNEmoji;

// The way to the app's two databases: "CommonDB" in the documents folder (the saved accounts),
// held here for the process, and "UserDB" in the folder of the signed-in uid (everything of that
// user), held by the current account session's store (KVUserStore), which opens it and closes
// it as the session ends. The per-user accessors reach the current store. Table handles are
// made afresh on every request.
class KVDatabaseManager {
public:
    static KVDatabaseManager &sharedManager();

    static KVDBTable<KVAccount> commonTableOfAccount();
    // Per-user tables: no handle while no account with a non-zero uid is current.
    static KVDBTable<KVContactListBranchItem> userTableOfContactBranch();
    static KVDBTable<KVContactItem> userTableOfContactList();
    static KVDBTable<KVMessageItem> userTableOfMessage();
    static KVDBTable<KVNoticeMessageItem> userTableOfNoticeMessage();
    static KVDBTable<KVMessageReadRecordItem> userTableOfReadRecord();
    static KVDBTable<KVChatListItem> userTableOfChatList();
    static KVDBTable<QNEmoji> userTableOfRecentEmoji();
    // The per-user connection, on which the table helpers run their transactions, or none.
    static std::shared_ptr<KVDBConnection> userDatabaseForTransactionUse();
    // Runs the body as one transaction of the per-user connection (a savepoint inside one
    // already running): kept when it answers true and none of its statements failed, rolled
    // back otherwise. False without a per-user connection.
    static bool runInUserTransaction(const std::function<bool()> &body);
    // Closes and forgets the current store's connection; its next use opens the file again.
    static void closeUserTableDatabase();
    // What the current store does when its file was found damaged at open and an empty one
    // took its place (an account session installs a sync that refills it from the server).
    // Called on the thread that opened it, outside the store's locks.
    static void setUserDatabaseReplacedHandler(std::function<void(qint32 uid)> handler);

    // The per-user store the accessors reach: the current account session's, installed as the
    // session becomes current (any thread may read it). Before any session, a signed-out one
    // made on first use.
    static std::shared_ptr<KVUserStore> currentUserStore();
    static void setCurrentUserStore(std::shared_ptr<KVUserStore> store);

    QString commonDatabasePath() const;
    QString userDatabasePath() const; // makes the uid's folder when missing

    // Open on first use and keep serving the file they were opened on (the per-user one: the
    // current store's).
    std::shared_ptr<KVDBConnection> commonDatabase();
    std::shared_ptr<KVDBConnection> userDatabase();
    void setCommonDatabase(std::shared_ptr<KVDBConnection> database);
    void setUserDatabase(std::shared_ptr<KVDBConnection> database);
    void closeUserDB();

private:
    friend class KVStoreProcessServices; // makes the process's
    KVDatabaseManager() = default;
    QString userDatabasePathForUid(qint32 uid) const;

    // Lock order: m_openMutex, then a connection's own lock, then m_mutex. m_openMutex lets one
    // thread at a time open the common file, so at most one connection to it is ever stored;
    // m_mutex guards the properties only and is never held while a connection's lock is taken.
    std::mutex m_openMutex;
    std::mutex m_mutex;
    std::shared_ptr<KVDBConnection> m_commonDatabase;
    std::shared_ptr<KVUserStore> m_userStore;
};
