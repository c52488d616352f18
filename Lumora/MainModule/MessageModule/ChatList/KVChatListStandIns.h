#pragma once

// Names the app shell and the widget kit provide, held here until both are built in; this file
// goes away then.

#include "KVContactItem.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace platform {
class NavigationController;
}

inline const QString KVMessageCenterDidMessageReadNotification = QStringLiteral("KVMessageCenterDidMessageReadNotification");
inline const QString KVMessageCenterUpdateUnReadCountNoti = QStringLiteral("KVMessageCenterUpdateUnReadCountNoti");
inline const QString KVUserDidLoginSuccessNotification = QStringLiteral("KVUserDidLoginSuccessNotification");

void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const QString &title, std::function<void()> tapHandle);
void yf_removePlaceholderView(QWidget *host);
QWidget *yf_placeholderContainer(const QWidget *host);

class KVControllerPushHelper {
public:
    // Opens nothing yet.
    static void chatViewCtlWithContactItem(const KVContactItemPtr &contact, platform::NavigationController *navCtl,
                                           bool removeCurrentCtl);
};
