#pragma once

#include <platform/OnFirstUse.h>

class KVAppSettings;
class KVBatchRequestAgent;
class KVChainRequestAgent;
class KVIMClientManager;
class KVImageCache;
class KVNetworkAgent;
class KVNetworkConfig;
class KVNetworkReachabilityManager;
class KVNetworkReachabilityMonitor;
class KVUdpConfig;
class KVUdpNetwork;
class KVWebImageDownloader;
class KVWebImageManager;

// The network layer's process services as typed members of one object that whoever makes the
// process makes, hands over (install) before anything asks for them, and keeps to the process's
// end: the app's composition root, a test binary's main, a program of its own
// (LumoraDownloadProcess). Their shared names (KVUdpNetwork::shared(),
// KVNetworkAgent::sharedAgent(), ...) are one-line forwards to the one handed over.
//
// Each is made on its first ask, once, whichever thread asks first, as the function-local
// statics they replaced: the settings are read, the HTTP agent clears what a killed run left
// behind, the picture cache removes its old files, the channels make their framework clients
// and the reachability monitor (a QObject of the thread that asks first) is made only then,
// never with the owner. Those the process's teardown waits for (the HTTP session, the pictures'
// decoding) are waited for as before.
class KVNetworkProcessServices {
public:
    KVNetworkProcessServices();
    ~KVNetworkProcessServices();
    KVNetworkProcessServices(const KVNetworkProcessServices &) = delete;
    KVNetworkProcessServices &operator=(const KVNetworkProcessServices &) = delete;

    // The one handed over. Asked for before any was, it stops the process with the reason:
    // there is nothing the layer's names could reach. Any thread.
    static KVNetworkProcessServices &process();
    // Hands the owner over: its maker, before anything reaches the layer's names, and it lives to
    // the process's end (the channels' threads and the teardown's waits still reach them).
    // Returns the one handed over before, so that a test that hands over its own puts it back.
    // Main thread.
    static KVNetworkProcessServices *install(KVNetworkProcessServices *services);

    // Any thread.
    KVAppSettings &settings();
    // Any thread.
    KVUdpConfig &udpConfig();
    // Main thread.
    KVBatchRequestAgent &batchAgent();
    // Main thread.
    KVChainRequestAgent &chainAgent();
    // Any thread.
    KVNetworkAgent &networkAgent();
    // Any thread (set at launch).
    KVNetworkConfig &networkConfig();
    // Main thread.
    KVNetworkReachabilityMonitor &reachabilityMonitor();
    // Main thread.
    KVNetworkReachabilityManager &reachability();
    // Any thread.
    KVIMClientManager &channel();
    // Any thread.
    KVUdpNetwork &requests();
    // Any thread.
    KVImageCache &imageCache();
    // Any thread.
    KVWebImageDownloader &imageDownloader();
    // Main thread.
    KVWebImageManager &webImages();

private:
    platform::OnFirstUse<KVAppSettings> m_settings;
    platform::OnFirstUse<KVUdpConfig> m_udpConfig;
    platform::OnFirstUse<KVBatchRequestAgent> m_batchAgent;
    platform::OnFirstUse<KVChainRequestAgent> m_chainAgent;
    platform::OnFirstUse<KVNetworkAgent> m_networkAgent;
    platform::OnFirstUse<KVNetworkConfig> m_networkConfig;
    platform::OnFirstUse<KVNetworkReachabilityMonitor> m_reachabilityMonitor;
    platform::OnFirstUse<KVNetworkReachabilityManager> m_reachability;
    platform::OnFirstUse<KVIMClientManager> m_channel;
    platform::OnFirstUse<KVUdpNetwork> m_requests;
    platform::OnFirstUse<KVImageCache> m_imageCache;
    platform::OnFirstUse<KVWebImageDownloader> m_imageDownloader;
    platform::OnFirstUse<KVWebImageManager> m_webImages;
};
