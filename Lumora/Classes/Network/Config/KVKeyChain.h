#pragma once

#include <QString>

// The device identifier: a UUID kept in the keychain (service: the bundle identifier,
// account "user"), handed out in lower case.
class KVKeyChain {
public:
    static QString gen_uuid();
};
