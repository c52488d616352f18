/*
 * Sends a profile change and, once accepted, applies it to the account that was signed in at
 * sending time.
 */
#include "KVUserInfoUpdate.h"

#include "KVAccountDBHelper.h"
#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVLog.h"

#include <LumoraWire.h>

void KVUserInfoUpdate::send(KVUdpNetwork &requests, const QJsonObject &paramer, Apply apply, Completion completion)
{
    // The uid is read now and not in the reply, since another account may be current by then.
    const qint32 uid = KVAccountManager::currentUid();
    KVBoundedRequest::reqWithInterface(
        requests, QString::fromLatin1(lumora::wire::method::kSetUserInfo), paramer,
        [uid, apply = std::move(apply), completion = std::move(completion)](quint64 status, qint32, const QString &msg,
                                                                           const QJsonValue &) {
            const bool succeeded = status == 0;
            // The change function runs only when the first two tests pass.
            const bool applied = succeeded && uid > 0 && applyToAccount(uid, apply);
            if (succeeded && !applied)
                KVLogWarn(QStringLiteral("profile change for uid %1 accepted after that account left; not applied").arg(uid));
            if (completion)
                completion(succeeded, applied, msg);
        });
}

bool KVUserInfoUpdate::applyToAccount(qint32 uid, const Apply &apply)
{
    const KVAccountPtr current = KVAccountManager::currentAccount();
    if (!current || current->uid != uid || uid <= 0)
        return false;
    // A copy is edited, so holders of the old account pointer keep consistent values.
    auto changed = std::make_shared<KVAccount>(*current);
    apply(*changed);
    KVAccountManager::sharedManager().setAccount(changed);
    // A failed database write is only logged; the result stays true because the account in memory
    // has changed.
    if (!KVAccountDBHelper::updateAccountProfile(changed))
        KVLogError(QStringLiteral("profile change of uid %1 kept in memory; its row was not written").arg(uid));
    return true;
}
