#pragma once

#include <platform/OnFirstUse.h>

class KVAccountManager;
class KVDatabaseManager;

// The store layer's process services, the account manager (which account is signed in) and the
// database manager, as typed members of one object that whoever makes the process makes, hands
// over (install) before anything asks for them, and keeps to the process's end: the app's
// composition root, a test binary's main, a program of its own. Their sharedManager() names are
// one-line forwards to the one handed over. Each is made on its first ask, once, whichever thread
// asks first, as the function-local statics they replaced: the account manager becomes the file
// layout's delegate as it is made, and neither opens a file before it is used.
class KVStoreProcessServices {
public:
    KVStoreProcessServices();
    ~KVStoreProcessServices();
    KVStoreProcessServices(const KVStoreProcessServices &) = delete;
    KVStoreProcessServices &operator=(const KVStoreProcessServices &) = delete;

    // The one handed over. Asked for before any was, it stops the process with the reason:
    // there is nothing the layer's names could reach. Any thread.
    static KVStoreProcessServices &process();
    // Hands the owner over: its maker, before anything reaches the layer's names, and it lives to
    // the process's end (other objects' ends still reach the store). Returns the one handed over
    // before, so that a test that hands over its own puts it back. Main thread.
    static KVStoreProcessServices *install(KVStoreProcessServices *services);

    // Any thread (what changes the account, the main thread).
    KVAccountManager &accountManager();
    // Any thread.
    KVDatabaseManager &databaseManager();

private:
    platform::OnFirstUse<KVAccountManager> m_accountManager;
    platform::OnFirstUse<KVDatabaseManager> m_databaseManager;
};
