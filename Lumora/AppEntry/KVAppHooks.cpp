#include "KVAppHooks.h"

#include "KVControllerPushHelper.h"
#include "KVWebViewController.h"
#include "QNMessageOfTextCell.h"

#include "KVAccountSession.h"
#include "KVChatCache.h"
#include "KVFileManagerHelper.h"
#include "KVImageCache.h"
#include "KVLocalizedHelper.h"
#include "KVPhotoPickerHelper.h"
#include "KVWebImageDownloader.h"
#include "KVWebImageManager.h"
#include "QNAssetNetworkLoaders.h"
#include "QNFaceList.h"
#include "QNShareSheetView.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/RefreshControl.h>

void KVInstallAppHooks(const KVScreenLinks &links)
{
    // The texts of the lower layers come from the process's string tables, which live as long.
    KVLocalizedHelper &strings = links.strings;
    QNFaceList::installAsLabelFaceProvider();
    platform::RefreshControl::setTextProvider(
        [&strings](const QString &key) { return strings.localizedStringForKey(key); });
    KVWebImageManager::installStoreHooks();
    installQNAssetNetworkLoaders();
    platform::MenuController::setTextProvider(
        [&strings](const QString &key) { return strings.localizedStringForKey(key); });
    QNShareSheetView::setTextProvider(
        [&strings](const QString &key) { return strings.localizedStringForKey(key); });
    QNMessageOfTextCell::setWebLinkOpener([links](const QUrl &url) { KVOpenWebLinkOfChat(links, url); });
    // Pictures the screens store (camera photos) go to the signed-in user's picture folder.
    KVPhotoPickerHelper::setUserFolderProvider([] { return KVFileManagerHelper::imageDirectoryPathOfCurrentUser(); });
    // What the screens keep of an account goes with its session.
    KVAccountSession::setDidEndHandler([](qint32) { KVForgetEndedAccount(); });
}

void KVForgetEndedAccount()
{
    KVChatCache &chat = KVChatCache::shared();
    chat.msgContentCache().removeAllObjects();
    chat.applyContentCache().removeAllObjects();
    chat.msgImageCache().removeAllObjects();
    chat.chatUserCache().removeAllObjects();
    chat.msgSizeCache().removeAllObjects();
    KVImageCache::sharedImageCache().clearMemory();
    // Cookies picture servers gave while it was signed in do not go with the next account's.
    KVWebImageDownloader::sharedDownloader().clearCookies();
}

void KVOpenWebLinkOfChat(const KVScreenLinks &links, const QUrl &url)
{
    platform::ViewController *shown = KVControllerPushHelper::getCurrentDisplayCtl();
    platform::NavigationController *nav = shown ? shown->navigationController() : nullptr;
    if (!nav || !url.isValid())
        return;
    auto *web = new KVWebViewController(links);
    web->setUrl(url.toString());
    nav->pushViewController(web, true);
}
