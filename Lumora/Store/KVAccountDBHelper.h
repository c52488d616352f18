#pragma once

#include "KVAccount.h"

// Reads and writes of AccountTable in the common database. The session id never reaches the
// table: it is kept in the keychain under the account's uid.
class KVAccountDBHelper {
public:
    // Replaces the account's row whole; its session id goes to the keychain.
    static bool insertOrReplaceAccount(const KVAccountPtr &account);
    // gender, nickname, phone, avatarUrl, balance and feeDescription of the uid's row.
    static bool updateAccountInfo(const KVAccountPtr &account);
    // gender, nickname, phone, balance and feeDescription of the uid's row: the refresh from the
    // server, which leaves the avatar URL stored at sign-in.
    static bool updateAccountProfile(const KVAccountPtr &account);
    // The first signed-in row (lowest uid), with its session id from the keychain; or none.
    static KVAccountPtr selectLoginAccount();
    // The row signed in last, signed out or not; or none.
    static KVAccountPtr selectLastLoginAccount();

    // The keychain item of a uid's session id.
    static void removeSessionId(qint32 uid);
};
