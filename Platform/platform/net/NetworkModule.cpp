/*
 * Stands between callers and a network module loaded at run time, whose entry points are looked up
 * by name. Each lookup is kept in a function-local static, so it happens once, and a failed one
 * stays failed for the process.
 */
#include "HttpTransport.h"
#include "NetworkInformation.h"

#include "../PlatformModules.h"

#include <QObject>
#include <QString>

#include <dlfcn.h>

#include <cstdint>
#include <mutex>

namespace platform {

namespace {

const QString kModule = QStringLiteral("PlatformNetwork");

} // namespace

void keepTlsLibraryThroughExit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The library Qt's TLS back end loads (by this name); loaded here first, and kept.
        void *crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!crypto)
            return;
        using Init = int (*)(std::uint64_t, const void *);
        const auto init = reinterpret_cast<Init>(dlsym(crypto, "OPENSSL_init_crypto"));
        constexpr std::uint64_t kNoAtExit = 0x00080000; // OPENSSL_INIT_NO_ATEXIT
        // OpenSSL registers its exit handler when it is first initialised, so the flag works only
        // if this call comes before any other use.
        if (init)
            init(kNoAtExit, nullptr);
    });
}

std::unique_ptr<HttpTransport> makeHttpTransport()
{
    // Comes before the module is loaded, so that nothing in it can initialise OpenSSL first.
    keepTlsLibraryThroughExit();
    using Make = HttpTransport *(*)();
    static const auto make = reinterpret_cast<Make>(
        moduleFunction(kModule, "lumora_network_http_transport", QStringLiteral("no HTTP request can be sent")));
    return std::unique_ptr<HttpTransport>(make ? make() : nullptr);
}

bool NetworkInformation::follow(QObject *context, Reading reading)
{
    using Follow = bool (*)(QObject *, const std::function<void(int, int)> *);
    static const auto follow = reinterpret_cast<Follow>(
        moduleFunction(kModule, "lumora_network_follow_information", QStringLiteral("the network cannot be followed")));
    if (!follow || !context)
        return false;
    // The readings arrive as plain ints, so the module's numbering has to match the order of both
    // enums.
    const std::function<void(int, int)> changed = [reading = std::move(reading)](int reachability, int medium) {
        if (reading)
            reading(Reachability(reachability), TransportMedium(medium));
    };
    // The pointer is to a local, so the module has to copy the function to report later changes.
    return follow(context, &changed);
}

} // namespace platform
