#pragma once

#include "KVAccount.h"
#include "KVFileManagerHelperDelegate.h"

#include <functional>
#include <mutex>

// Holds the signed-in account for the whole process. Read from any thread. It also tells the
// file layout whose folders are the current user's: it becomes the file helper's delegate when
// it is made (at start-up, and in any case before an account can be set).
class KVAccountManager : public KVFileManagerHelperDelegate {
public:
    static KVAccountManager &sharedManager();

    // The signed-in account, or none before sign-in and after sign-out.
    static KVAccountPtr currentAccount();
    // The current account's uid; 0 without an account.
    static qint32 currentUid();
    // The seller block of the current account, or none.
    static KVAccountSellerItemPtr currentAccountSeller();

    // Sign-out, on the main thread: a current account with a non-zero uid is stored signed out
    // and its session id leaves the keychain; the parser is stopped, the per-user database is
    // closed and the current account is dropped.
    static void exitAccount();

    KVAccountPtr account() const;
    void setAccount(const KVAccountPtr &account);

    // The pushed-message parser registers how it is stopped at sign-out; called by exitAccount,
    // on its thread, before the per-user database closes.
    static void setParserStopHandler(std::function<void()> handler);

    // The signed-in uid; none without an account with a non-zero uid.
    std::optional<qint32> fileManagerCurrentUserUid() override;

private:
    KVAccountManager() = default;
    mutable std::mutex m_mutex;
    KVAccountPtr m_account;
    std::function<void()> m_parserStop;
};
