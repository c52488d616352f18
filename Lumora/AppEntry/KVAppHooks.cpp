#include "KVAppHooks.h"

#include "KVLocalizedHelper.h"
#include "KVWebImageManager.h"
#include "QNFaceList.h"

#include <platform/ui/MenuController.h>
#include <platform/ui/RefreshControl.h>

void KVInstallAppHooks()
{
    QNFaceList::installAsLabelFaceProvider();
    platform::RefreshControl::setTextProvider(
        [](const QString &key) { return KVLocalizedHelper::shared().localizedStringForKey(key); });
    KVWebImageManager::installStoreHooks();
    platform::MenuController::setTextProvider(
        [](const QString &key) { return KVLocalizedHelper::shared().localizedStringForKey(key); });
}
