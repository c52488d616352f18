#include "KVLogProcessServices.h"

#include "KVLoggerManager.h"

#include <QtGlobal>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<KVLogProcessServices *> g_installed{nullptr};
} // namespace

KVLogProcessServices::KVLogProcessServices() = default;
KVLogProcessServices::~KVLogProcessServices() = default;

KVLogProcessServices &KVLogProcessServices::process()
{
    KVLogProcessServices *const services = g_installed.load(std::memory_order_acquire);
    if (!services)
        qFatal("KVLogProcessServices: the logger is asked for before its owner was handed over "
               "(KVLogProcessServices::install: the composition root, a test binary's main or the program's own)");
    return *services;
}

KVLogProcessServices *KVLogProcessServices::install(KVLogProcessServices *services)
{
    return g_installed.exchange(services, std::memory_order_acq_rel);
}

KVLoggerManager &KVLogProcessServices::logger()
{
    return m_logger.get([] {
        auto made = std::make_unique<KVLoggerManager>(KVLoggerManager::defaultLogsDirectory());
        // Write out what is queued before the process tears down what formatting relies on.
        std::atexit([] { KVLoggerManager::sharedManager().flush(); });
        return made;
    });
}

// The layer's name forwards to the owner handed over.
KVLoggerManager &KVLoggerManager::sharedManager() { return KVLogProcessServices::process().logger(); }
