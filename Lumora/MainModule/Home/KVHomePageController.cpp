#include "KVHomePageController.h"

#include "KVLocalizedHelper.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/BarItems.h>

void KVHomePageController::viewDidLoad()
{
    retitle();
    platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(KVLocalizedChangedNotification), [this](const platform::Notification &) { retitle(); }, this);
}

void KVHomePageController::retitle()
{
    navigationItem()->setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("tab_index_home")));
}
