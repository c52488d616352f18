#pragma once

#include <platform/PlatformExport.h>

#include <functional>

class QObject;

namespace platform PLATFORM_EXPORT {

// The system's reading of the network, through the platform's network module (Qt Network's
// network information), loaded when it is first followed.
class NetworkInformation {
public:
    enum class Reachability { Unknown, Disconnected, Local, Site, Online };
    enum class TransportMedium { Unknown, Ethernet, Cellular, WiFi, Bluetooth };
    using Reading = std::function<void(Reachability, TransportMedium)>;

    // Loads the module and the system's reachability backend, then calls reading with the current
    // reading and again at each change, on context's thread while context lives. False (and no
    // reading ever) when there is no backend or the module cannot be loaded. Call on the thread
    // that follows: the main thread.
    static bool follow(QObject *context, Reading reading);
};

} // namespace platform
