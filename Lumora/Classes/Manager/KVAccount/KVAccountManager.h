#pragma once

#include "KVAccount.h"
#include "KVFileManagerHelperDelegate.h"

#include <QJsonValue>
#include <QString>

#include <functional>
#include <mutex>

// Posted on the main thread, no object, after every successful refresh of the account.
inline const QString KVUserProfileDidChangedNotification = QStringLiteral("KVUserProfileDidChangedNotification");

// Posted on the main thread, no object, by the sign-in screen after it stored a new account.
inline const QString KVUserDidLoginSuccessNotification = QStringLiteral("KVUserDidLoginSuccessNotification");

// The fixed guid of the local welcome message in the customer-service conversation.
inline const QString KVAccountWelcomeMessageGuid = QStringLiteral("qwjkidhslbiweqwjkldsopemchdiemck");

// Holds the signed-in account for the whole process: restores it at launch, stores it at
// sign-in, refreshes it from the server and drops it at sign-out. Read from any thread; the
// operations that change it run on the main thread. It also tells the file layout whose folders
// are the current user's: it becomes the file helper's delegate when it is made (at start-up,
// and in any case before an account can be set).
class KVAccountManager : public KVFileManagerHelperDelegate {
public:
    static KVAccountManager &sharedManager();

    // The signed-in account, or none before sign-in and after sign-out.
    static KVAccountPtr currentAccount();
    // The current account's uid; 0 without an account.
    static qint32 currentUid();
    // The seller block of the current account, or none.
    static KVAccountSellerItemPtr currentAccountSeller();

    // Launch: the stored account marked signed in (with its session id from the keychain)
    // becomes the current one; false, and nothing changes, when there is none.
    static bool configLoginAccount();
    // Sign-in (the data of the sign-in reply): the account built from it becomes the current
    // one, signed in now, and is stored whole (row and keychain); the crash reporter learns its
    // uid. Data that is not an account object leaves no account (logged without its values),
    // stores nothing and gives the crash reporter "0".
    static void setupAccountInfo(const QJsonValue &data);
    // Refreshes the current account from the server ("translate.User.User.getUserInfo"). The
    // completion (may be empty) runs on the main thread: true once the reply was applied. A
    // reply applies only while the current account still has the uid the request was sent for
    // and names that uid; then the account keeps its session id, its profile columns are
    // stored (the row keeps its avatar URL), the customer-service contact is installed with a
    // welcome message the first time, and KVUserProfileDidChangedNotification is posted.
    // Without a signed-in account, or before the request is installed: false at once, nothing
    // sent.
    static void reqCurrentUserInfoComplicationBlock(std::function<void(bool)> completion = {});

    // How the refresh reaches the server, installed by the network layer at start-up: it sends
    // "translate.User.User.getUserInfo" and calls back on the main thread with whether the
    // reply succeeded and its data.
    using UserInfoReply = std::function<void(bool succeeded, const QJsonValue &data)>;
    using UserInfoRequest = std::function<void(UserInfoReply reply)>;
    static void setUserInfoRequest(UserInfoRequest request);

    // Sign-out, on the main thread: a current account with a non-zero uid is stored signed out
    // and its session id leaves the keychain; the account's session ends (the parser stop
    // handler; its end closes the account's store), whatever per-user connection is still
    // served is closed (none once a session ended) and the current account is dropped.
    static void exitAccount();

    KVAccountPtr account() const;
    void setAccount(const KVAccountPtr &account);
    void clearAccountInfo() { setAccount(nullptr); }

    // The pushed-message parser registers how it is stopped at sign-out; called by exitAccount,
    // on its thread, before the per-user database closes. The account's session ends there.
    static void setParserStopHandler(std::function<void()> handler);
    // What starts the account's session once an account became the current one (sign-in and
    // the launch's restore), with its uid; main thread. Installed once by the network layer.
    static void setSessionStartHandler(std::function<void(qint32 uid)> handler);

    // The signed-in uid; none without an account with a non-zero uid.
    std::optional<qint32> fileManagerCurrentUserUid() override;

private:
    friend class KVStoreProcessServices; // makes the process's
    KVAccountManager() = default;
    static void startSessionOf(const KVAccountPtr &account);
    mutable std::mutex m_mutex;
    KVAccountPtr m_account;
    std::function<void()> m_parserStop;
    std::function<void(qint32)> m_sessionStart;
    UserInfoRequest m_userInfoRequest;
};
