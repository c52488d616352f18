#pragma once

#include "KVDBConnection.h"
#include "KVDBTable.h"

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

// The one owner of the app's two database connections: "CommonDB" in the documents folder
// (the saved accounts) and "UserDB" in the folder of the signed-in uid (everything of that
// user). Table handles are made afresh on every request.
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
    // Closes and forgets the per-user connection (sign-out).
    static void closeUserTableDatabase();
    // What is done when the per-user database of uid was found damaged at open and an empty
    // one took its place (the message pipeline installs a sync that refills it from the
    // server). Called on the thread that opened it, outside the manager's lock.
    static void setUserDatabaseReplacedHandler(std::function<void(qint32 uid)> handler);

    QString commonDatabasePath() const;
    QString userDatabasePath() const; // makes the uid's folder when missing

    // Open on first use and keep serving the file they were opened on.
    std::shared_ptr<KVDBConnection> commonDatabase();
    std::shared_ptr<KVDBConnection> userDatabase();
    void setCommonDatabase(std::shared_ptr<KVDBConnection> database);
    void setUserDatabase(std::shared_ptr<KVDBConnection> database);
    void closeUserDB();

private:
    KVDatabaseManager() = default;
    QString userDatabasePathForUid(qint32 uid) const;
    // Opens the uid's file and makes its tables; m_openMutex is held, m_mutex is not.
    std::shared_ptr<KVDBConnection> openUserDatabase(qint32 uid);

    // Lock order: m_openMutex, then a connection's own lock, then m_mutex. m_openMutex lets one
    // thread at a time open a file, so at most one connection per file is ever stored; m_mutex
    // guards the two properties only and is never held while a connection's lock is taken.
    std::mutex m_openMutex;
    std::mutex m_mutex;
    std::shared_ptr<KVDBConnection> m_commonDatabase;
    std::shared_ptr<KVDBConnection> m_userDatabase;
    std::mutex m_handlerMutex;
    std::function<void(qint32)> m_userDatabaseReplacedHandler;
};
