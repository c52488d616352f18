/*
 * Owns the network layer's shared services and defines the static accessors through which other
 * code reaches them. A call such as KVUdpNetwork::shared() goes to process(), which yields the
 * installed owner, then to that owner's getter, whose OnFirstUse member makes the object if it is
 * not there yet. Services that need others ask for them through the same getters, so what they
 * depend on is made on the way. An owner must be installed before any accessor is called.
 */
#include "KVNetworkProcessServices.h"

#include "KVAppSettings.h"
#include "KVBatchRequestAgent.h"
#include "KVChainRequestAgent.h"
#include "KVIMClientManager.h"
#include "KVImageCache.h"
#include "KVNetworkAgent.h"
#include "KVNetworkConfig.h"
#include "KVNetworkReachabilityManager.h"
#include "KVNetworkReachabilityMonitor.h"
#include "KVUdpConfig.h"
#include "KVUdpNetwork.h"
#include "KVWebImageDownloader.h"
#include "KVWebImageManager.h"

#include <platform/NotificationCenter.h>
#include <platform/HandedOver.h>

namespace {
platform::HandedOver<KVNetworkProcessServices> g_installed("KVNetworkProcessServices", "a service of the network layer");
} // namespace

// Constructor and destructor are defined here because the header just forward-declares the
// services, while destroying the members needs their complete types.
KVNetworkProcessServices::KVNetworkProcessServices() = default;
KVNetworkProcessServices::~KVNetworkProcessServices() = default;

KVNetworkProcessServices &KVNetworkProcessServices::process()
{
    return g_installed.get();
}

// Swaps the pointer and gives back the previous one without deleting either; ownership stays with
// the callers.
KVNetworkProcessServices *KVNetworkProcessServices::install(KVNetworkProcessServices *services)
{
    return g_installed.exchange(services);
}

KVAppSettings &KVNetworkProcessServices::settings()
{
    // The new expression stands inside this class's own member, so it can reach a constructor open
    // to friends alone; std::make_unique would call it from outside and could not.
    return m_settings.get([] { return std::unique_ptr<KVAppSettings>(new KVAppSettings); });
}
KVUdpConfig &KVNetworkProcessServices::udpConfig()
{
    return m_udpConfig.get([] { return std::unique_ptr<KVUdpConfig>(new KVUdpConfig); });
}
KVBatchRequestAgent &KVNetworkProcessServices::batchAgent()
{
    return m_batchAgent.get([] { return std::unique_ptr<KVBatchRequestAgent>(new KVBatchRequestAgent); });
}
KVChainRequestAgent &KVNetworkProcessServices::chainAgent()
{
    return m_chainAgent.get([] { return std::unique_ptr<KVChainRequestAgent>(new KVChainRequestAgent); });
}
KVNetworkAgent &KVNetworkProcessServices::networkAgent()
{
    return m_networkAgent.get([] { return KVNetworkAgent::makeProcessAgent(); });
}
KVNetworkConfig &KVNetworkProcessServices::networkConfig()
{
    return m_networkConfig.get([] { return std::unique_ptr<KVNetworkConfig>(new KVNetworkConfig); });
}
KVNetworkReachabilityMonitor &KVNetworkProcessServices::reachabilityMonitor()
{
    return m_reachabilityMonitor.get([] { return std::make_unique<KVNetworkReachabilityMonitor>(); });
}
KVNetworkReachabilityManager &KVNetworkProcessServices::reachability()
{
    // Asking for the monitor inside the factory makes it first. It is also declared before the
    // manager in the header, so it is destroyed after it; keep that order, as the manager is given
    // its address.
    return m_reachability.get(
        [this] { return std::make_unique<KVNetworkReachabilityManager>(&reachabilityMonitor()); });
}
KVIMClientManager &KVNetworkProcessServices::channel()
{
    return m_channel.get([] {
        // The channel is tied to the default notification centre, whichever owner is installed.
        return std::unique_ptr<KVIMClientManager>(new KVIMClientManager(platform::NotificationCenter::defaultCenter()));
    });
}
KVUdpNetwork &KVNetworkProcessServices::requests()
{
    return m_requests.get([] { return std::unique_ptr<KVUdpNetwork>(new KVUdpNetwork); });
}
KVImageCache &KVNetworkProcessServices::imageCache()
{
    return m_imageCache.get([] { return KVImageCache::makeProcessCache(); });
}
KVWebImageDownloader &KVNetworkProcessServices::imageDownloader()
{
    return m_imageDownloader.get([] { return std::make_unique<KVWebImageDownloader>(); });
}
KVWebImageManager &KVNetworkProcessServices::webImages()
{
    // The cache and the downloader are made here if nobody asked for them before. C++ does not fix
    // the order in which these two arguments are evaluated, so neither service may count on the
    // other being there first. Both are declared ahead of m_webImages and so outlive it.
    return m_webImages.get([this] { return std::make_unique<KVWebImageManager>(imageCache(), imageDownloader()); });
}

// The layer's names forward to the owner handed over.
KVAppSettings &KVAppSettings::shared() { return KVNetworkProcessServices::process().settings(); }
// Each forward looks the owner up again on every call. A reference kept across an install
// therefore still points into the previous owner, and must not be used once that owner is
// destroyed.
KVUdpConfig &KVUdpConfig::shared() { return KVNetworkProcessServices::process().udpConfig(); }
KVBatchRequestAgent &KVBatchRequestAgent::sharedAgent() { return KVNetworkProcessServices::process().batchAgent(); }
KVChainRequestAgent &KVChainRequestAgent::sharedAgent() { return KVNetworkProcessServices::process().chainAgent(); }
KVNetworkAgent &KVNetworkAgent::sharedAgent() { return KVNetworkProcessServices::process().networkAgent(); }
KVNetworkConfig &KVNetworkConfig::sharedConfig() { return KVNetworkProcessServices::process().networkConfig(); }
KVNetworkReachabilityMonitor &KVNetworkReachabilityMonitor::sharedMonitor()
{
    return KVNetworkProcessServices::process().reachabilityMonitor();
}
KVNetworkReachabilityManager &KVNetworkReachabilityManager::sharedNetManager()
{
    return KVNetworkProcessServices::process().reachability();
}
KVIMClientManager &KVIMClientManager::shared() { return KVNetworkProcessServices::process().channel(); }
KVUdpNetwork &KVUdpNetwork::shared() { return KVNetworkProcessServices::process().requests(); }
KVImageCache &KVImageCache::sharedImageCache() { return KVNetworkProcessServices::process().imageCache(); }
KVWebImageDownloader &KVWebImageDownloader::sharedDownloader()
{
    return KVNetworkProcessServices::process().imageDownloader();
}
KVWebImageManager &KVWebImageManager::sharedManager() { return KVNetworkProcessServices::process().webImages(); }
