#pragma once

#include <platform/OnFirstUse.h>

class KVLoggerManager;

// The log layer's process service, the logger, as a typed member of one object that whoever
// makes the process makes, hands over (install) before anything asks for it, and keeps to the
// process's end: the app's composition root, a test binary's main, a program of its own.
// KVLoggerManager::sharedManager() is a one-line forward to the one handed over. The logger is
// made on its first ask, once, whichever thread asks first: its files and writing thread start
// then, not with the owner.
class KVLogProcessServices {
public:
    KVLogProcessServices();
    ~KVLogProcessServices();
    KVLogProcessServices(const KVLogProcessServices &) = delete;
    KVLogProcessServices &operator=(const KVLogProcessServices &) = delete;

    // The one handed over. Asked for before any was, it stops the process with the reason:
    // there is nothing the layer's names could reach. Any thread.
    static KVLogProcessServices &process();
    // Hands the owner over: its maker, before anything reaches the layer's names, and it lives to
    // the process's end (lines may still be logged as the process exits). Returns the one handed
    // over before, so that a test that hands over its own puts it back. Main thread.
    static KVLogProcessServices *install(KVLogProcessServices *services);

    // Any thread.
    KVLoggerManager &logger();

private:
    platform::OnFirstUse<KVLoggerManager> m_logger;
};
