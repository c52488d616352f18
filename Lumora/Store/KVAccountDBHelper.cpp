#include "KVAccountDBHelper.h"

#include "KVDatabaseManager.h"

#include <platform/Keychain.h>

namespace {

const QString kSessionService = QStringLiteral("com.corvan.account.sessionId");

KVDBTable<KVAccount> accountTable() { return KVDatabaseManager::commonTableOfAccount(); }

KVAccountPtr withSession(KVAccountPtr account)
{
    if (account) {
        const auto secret = platform::Keychain::shared().secret(kSessionService, QString::number(account->uid));
        account->sessionId = secret ? QString::fromUtf8(*secret) : QString();
    }
    return account;
}

} // namespace

bool KVAccountDBHelper::insertOrReplaceAccount(const KVAccountPtr &account)
{
    if (!account)
        return false;
    if (!accountTable().insertOrReplace(*account))
        return false;
    auto &keychain = platform::Keychain::shared();
    const QString key = QString::number(account->uid);
    if (account->sessionId.isEmpty())
        keychain.remove(kSessionService, key);
    else if (!keychain.setSecret(kSessionService, key, account->sessionId.toUtf8()))
        return false;
    return true;
}

bool KVAccountDBHelper::updateAccountInfo(const KVAccountPtr &account)
{
    return account
        && accountTable().update({QStringLiteral("gender"), QStringLiteral("nickname"), QStringLiteral("phone"),
                           QStringLiteral("avatarUrl"), QStringLiteral("balance"), QStringLiteral("feeDescription")},
                          *account, KVDBCol("uid") == account->uid);
}

bool KVAccountDBHelper::updateAccountProfile(const KVAccountPtr &account)
{
    return account
        && accountTable().update({QStringLiteral("gender"), QStringLiteral("nickname"), QStringLiteral("phone"),
                           QStringLiteral("balance"), QStringLiteral("feeDescription")},
                          *account, KVDBCol("uid") == account->uid);
}

KVAccountPtr KVAccountDBHelper::selectLoginAccount()
{
    return withSession(accountTable().selectOne(KVDBCol("isLogin") == 1, {KVDBOrder::asc("uid")}));
}

KVAccountPtr KVAccountDBHelper::selectLastLoginAccount()
{
    return withSession(accountTable().selectOne({}, {KVDBOrder::desc("loginTime")}));
}

void KVAccountDBHelper::removeSessionId(qint32 uid)
{
    platform::Keychain::shared().remove(kSessionService, QString::number(uid));
}
