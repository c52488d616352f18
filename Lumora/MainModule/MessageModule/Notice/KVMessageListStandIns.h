#pragma once

// Names the app shell provides, held here until it is built in; this file goes away then.

#include <QHash>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace platform {
class ViewController;
}

inline const QString KVMessageCenterDidMessageReadNotification = QStringLiteral("KVMessageCenterDidMessageReadNotification");

using KVRouteCompletion = std::function<void(bool, platform::ViewController *)>;

class KVControllerPushHelper {
public:
    // Only screens registered by name; anything else answers (NO, none).
    static void getTargetControllerWithPushInfo(const QJsonValue &route, const KVRouteCompletion &completion);
    using ScreenFactory = std::function<platform::ViewController *()>;
    static void registerRouteScreen(const QString &page, ScreenFactory factory);
    static void unregisterRouteScreen(const QString &page);
};
