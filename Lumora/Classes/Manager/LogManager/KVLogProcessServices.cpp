#include "KVLogProcessServices.h"

#include "KVLoggerManager.h"

#include <platform/HandedOver.h>

#include <cstdlib>

namespace {
platform::HandedOver<KVLogProcessServices> g_installed("KVLogProcessServices", "the logger");
} // namespace

KVLogProcessServices::KVLogProcessServices() = default;
KVLogProcessServices::~KVLogProcessServices() = default;

KVLogProcessServices &KVLogProcessServices::process()
{
    return g_installed.get();
}

KVLogProcessServices *KVLogProcessServices::install(KVLogProcessServices *services)
{
    return g_installed.exchange(services);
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
