#include "KVAppHooks.h"

#include "KVControllerPushHelper.h"
#include "KVWebViewController.h"
#include "QNMessageOfTextCell.h"

#include "KVLocalizedHelper.h"
#include "KVWebImageManager.h"
#include "QNFaceList.h"

#include <platform/ui/MenuController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/RefreshControl.h>

void KVInstallAppHooks()
{
    QNFaceList::installAsLabelFaceProvider();
    platform::RefreshControl::setTextProvider(
        [](const QString &key) { return KVLocalizedHelper::shared().localizedStringForKey(key); });
    KVWebImageManager::installStoreHooks();
    platform::MenuController::setTextProvider(
        [](const QString &key) { return KVLocalizedHelper::shared().localizedStringForKey(key); });
    QNMessageOfTextCell::setWebLinkOpener(KVOpenWebLinkOfChat);
}

void KVOpenWebLinkOfChat(const QUrl &url)
{
    platform::ViewController *shown = KVControllerPushHelper::getCurrentDisplayCtl();
    platform::NavigationController *nav = shown ? shown->navigationController() : nullptr;
    if (!nav || !url.isValid())
        return;
    auto *web = new KVWebViewController;
    web->setUrl(url.toString());
    nav->pushViewController(web, true);
}
