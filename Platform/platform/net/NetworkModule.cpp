#include "HttpTransport.h"
#include "NetworkInformation.h"

#include "../PlatformModules.h"

#include <QObject>
#include <QString>

namespace platform {

namespace {

const QString kModule = QStringLiteral("PlatformNetwork");

} // namespace

std::unique_ptr<HttpTransport> makeHttpTransport()
{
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
    const std::function<void(int, int)> changed = [reading = std::move(reading)](int reachability, int medium) {
        if (reading)
            reading(Reachability(reachability), TransportMedium(medium));
    };
    return follow(context, &changed);
}

} // namespace platform
