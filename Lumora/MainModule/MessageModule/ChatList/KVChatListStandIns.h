#pragma once

// Names the app shell provides, held here until it is built in; this file goes away then.

#include "KVContactItem.h"

#include <QString>

#include <functional>

namespace platform {
class NavigationController;
}

inline const QString KVMessageCenterDidMessageReadNotification = QStringLiteral("KVMessageCenterDidMessageReadNotification");
inline const QString KVMessageCenterUpdateUnReadCountNoti = QStringLiteral("KVMessageCenterUpdateUnReadCountNoti");
inline const QString KVUserDidLoginSuccessNotification = QStringLiteral("KVUserDidLoginSuccessNotification");

class KVControllerPushHelper {
public:
    // Opens nothing yet.
    static void chatViewCtlWithContactItem(const KVContactItemPtr &contact, platform::NavigationController *navCtl,
                                           bool removeCurrentCtl);
};
