/*
 * Keeps a pager, an ordered asset list and two indexes in step while full-screen pages are turned,
 * replaced or deleted. A turn by the user first records a pending index and makes it current when
 * the pager reports the turn completed; changes made by code set both indexes at once. After a
 * change, shownPageChanged settles the audio session and releases content far from the current
 * index. Loading spreads outward: when the shown asset has its content, through a notification or
 * on arrival, its neighbours are asked to load, and their own notifications may then start
 * full-size fetches.
 */
#include "QNBrowserContainerController.h"

#include "KVAudioPlayer.h"
#include "KVControllerPushHelper.h"
#include "QNControllerTransitionAnimator.h"
#include "QNImagePreviewController.h"
#include "QNPreviewController.h"
#include "QNPreviewControllerFactory.h"
#include "QNTranslationScaleTransitionAnimator.h"
#include "QNVideoPreviewController.h"

#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

using namespace platform;

QNBrowserContainerController::QNBrowserContainerController(const KVChatLinks &links,
                                                           const QList<std::shared_ptr<QNAsset>> &assets,
                                                           quint64 initialIndex, bool muted)
    : m_links(links), m_dataSource(assets), m_initialIndex(initialIndex), m_currentIndex(initialIndex),
      m_lastPendingIndex(initialIndex), m_muted(muted)
{
    m_autoLoadOriginPic = m_links.defaults.boolForKey(QNuserDefaultsKeyOfReviewPicAutoLoadOriginState);
    setHidesBottomBarWhenPushed(true);
    // The full-screen back swipe would fight the pager's own horizontal drag.
    setPrefersNavigationBarHidden(true);
    setInteractivePopDisabled(true);
    // The screen it opens from asks this browser for the zoom through the shared delegate.
    if (ViewController *shown = KVControllerPushHelper::getCurrentDisplayCtl())
        if (NavigationController *nav = shown->navigationController())
            nav->setDelegate(QNNavigationControllerDelegate::defaultDelegate());
}

QNBrowserContainerController::~QNBrowserContainerController()
{
    // The observer was registered with this object as its token, so this one call takes it out of
    // the shared notification center, which lives on after the browser.
    m_links.center.removeObservers(this);
    // The pager calls back through plain pointers to this object; clearing them keeps it from
    // calling into a browser that is being destroyed. The pager is null when the view never
    // loaded.
    if (m_pager) {
        m_pager->setDataSource(nullptr);
        m_pager->setDelegate(nullptr);
    }
    resetAudioSessionIfNeed();
}

QList<std::shared_ptr<QNAsset>> QNBrowserContainerController::assets() const
{
    QList<std::shared_ptr<QNAsset>> out;
    for (const auto &asset : m_dataSource)
        out << asset;
    return out;
}

// The pages the pager holds: the one shown and the neighbours it has made already, which a
// turn shows next with the context they were made with.
template <typename Apply>
static void forEachHeldPage(platform::PageViewController *pager, const Apply &apply)
{
    // Before the view loads there is no pager. The setters have stored their value by then, and
    // copyContext hands it to the pages made later.
    if (!pager)
        return;
    // The shown pages and the two prepared neighbours are visited alike. A missing neighbour needs
    // no test of its own, as qobject_cast returns null for a null pointer.
    QList<ViewController *> held = pager->viewControllers();
    held << pager->pageBefore() << pager->pageAfter();
    for (ViewController *page : held)
        if (auto *preview = qobject_cast<QNPreviewController *>(page))
            apply(preview);
}

void QNBrowserContainerController::setFromType(qint64 type)
{
    m_fromType = type;
    forEachHeldPage(m_pager, [type](QNPreviewController *page) { page->setFromType(type); });
}

void QNBrowserContainerController::setChatType(qint64 chatType)
{
    m_chatType = chatType;
    forEachHeldPage(m_pager, [chatType](QNPreviewController *page) { page->setChatType(chatType); });
}

void QNBrowserContainerController::setChatId(qint64 chatId)
{
    m_chatId = chatId;
    forEachHeldPage(m_pager, [chatId](QNPreviewController *page) { page->setChatId(qint32(chatId)); });
}

void QNBrowserContainerController::setOperateDelegate(QObject *delegate)
{
    m_operateDelegate = delegate;
    forEachHeldPage(m_pager, [delegate](QNPreviewController *page) { page->setOperateDelegate(delegate); });
}

QNPreviewController *QNBrowserContainerController::currentPreviewCtl() const
{
    if (!m_pager)
        return nullptr;
    // The pager is asked each time instead of a page pointer being kept here, so the answer
    // follows its turns without further bookkeeping.
    const QList<ViewController *> pages = m_pager->viewControllers();
    return pages.isEmpty() ? nullptr : qobject_cast<QNPreviewController *>(pages.first());
}

void QNBrowserContainerController::copyContext(QNPreviewController *page) const
{
    page->setFromType(m_fromType);
    page->setChatType(m_chatType);
    page->setChatId(qint32(m_chatId));
    page->setOperateDelegate(m_operateDelegate);
    // The page needs a mutable browser, for instance to claim its automatic full-size fetch, while
    // this method changes nothing itself and stays const.
    page->setBrowserContainerCtl(const_cast<QNBrowserContainerController *>(this));
}

QNPreviewController *QNBrowserContainerController::previewControllerForAsset(const std::shared_ptr<QNAsset> &asset)
{
    // A null asset is the normal result of an index outside the list, so null passes through here
    // and tells the pager that there is no page.
    if (!asset)
        return nullptr;
    QNPreviewController *page = QNPreviewControllerFactory::previewControllerWithAsset(m_links, asset);
    // Every page lies on the browser's black, whatever its own view's colour.
    if (auto *pageView = qobject_cast<View *>(page->view()))
        pageView->setBackgroundColor(Qt::black);
    if (auto *video = qobject_cast<QNVideoPreviewController *>(page))
        video->setMuted(m_muted);
    copyContext(page);
    return page;
}

void QNBrowserContainerController::viewDidLoad()
{
    auto *root = qobject_cast<View *>(view());
    if (root)
        root->setBackgroundColor(Qt::black);
    QPointer<QNBrowserContainerController> self(this);
    // Registered before the pager is set up, so a load that ends while the first page is being
    // made is heard too.
    m_links.center.addObserver(
        QNAssetLoadingDidEndNotification,
        [self](const Notification &n) {
            if (self)
                self->handleQNAssetLoadingDidEndNotification(n.object.value<quintptr>());
        },
        this);
    setupPageViewController();
    // Setting the first page does not run this by itself, so a browser opened directly on a video
    // gets its audio session from this call.
    shownPageChanged();
}

void QNBrowserContainerController::setupPageViewController()
{
    auto *pager = new PageViewController(8);
    m_pager = pager;
    pager->setDataSource(this);
    pager->setDelegate(this);
    addChildViewController(pager);
    pager->view()->setParent(view());
    pager->view()->show();
    // Transparent, so that the black of the root view shows through wherever no page covers the
    // pager.
    if (auto *surface = qobject_cast<View *>(pager->view()))
        surface->setBackgroundColor(Qt::transparent);
    // An initial index beyond the list, or an empty list, yields no page and leaves the pager
    // empty.
    if (QNPreviewController *first = previewControllerForAsset(m_dataSource.assetAtIndex(m_currentIndex)))
        pager->setViewControllers({first}, PageViewController::NavigationDirection::Forward, false);
}

void QNBrowserContainerController::viewDidLayoutSubviews()
{
    // The pager is inset by the safe area while the root view keeps the full bounds, so the strips
    // around the pages stay black.
    const QRectF bounds(QPointF(0, 0), view()->size());
    const EdgeInsets insets = safeAreaInsets();
    if (m_pager)
        m_pager->view()->setGeometry(insets.inset(bounds).toRect());
}

void QNBrowserContainerController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Pushed on a stack the opening screen did not reach: the zoom still comes from here.
    if (NavigationController *nav = navigationController(); nav && !nav->delegate())
        nav->setDelegate(QNNavigationControllerDelegate::defaultDelegate());
}

void QNBrowserContainerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    loadMoreAssetsIfNeed();
}

bool QNBrowserContainerController::shouldAutorotate() const
{
    // The shown page decides about rotation, so the answer can change with every turn; the base
    // class answers only when there is no page.
    if (QNPreviewController *page = currentPreviewCtl())
        return page->shouldAutorotate();
    return ViewController::shouldAutorotate();
}

InterfaceOrientationMask QNBrowserContainerController::supportedInterfaceOrientations() const
{
    if (QNPreviewController *page = currentPreviewCtl())
        return page->supportedInterfaceOrientations();
    return ViewController::supportedInterfaceOrientations();
}

void QNBrowserContainerController::setCurrentlyDisplayedViewController(QNPreviewController *page, bool animated)
{
    if (!page)
        return;
    // The page was handed over by the caller, so a refused one is deleted here or it would leak.
    // Deletion is deferred to the event loop, which lets code still using the page return first.
    if (m_transitionInProgress || !m_pager) {
        page->deleteLater();
        return;
    }
    // Raised before the work runs, which may be later on the main queue, so a second call made in
    // between is already refused.
    m_transitionInProgress = true;
    QPointer<QNBrowserContainerController> self(this);
    // The work may be queued, and browser or page may be gone when it runs; the guarded pointers
    // turn null then.
    QPointer<QNPreviewController> shown(page);
    auto run = [self, shown, animated] {
        if (!self || !shown || !self->m_pager)
            return;
        // Both indexes move before the animation starts. A page whose asset is not in the list is
        // still shown, but leaves the indexes where they were.
        if (const auto asset = shown->asset()) {
            const quint64 index = self->m_dataSource.indexOfAsset(asset.get());
            if (index != QNAssetsDataSource::kNotFound)
                self->m_currentIndex = self->m_lastPendingIndex = index;
        }
        self->m_pager->setViewControllers({shown.data()}, PageViewController::NavigationDirection::Forward, animated,
                                          [self](bool finished) {
                                              if (!self)
                                                  return;
                                              self->m_transitionInProgress = !finished;
                                              if (finished)
                                                  self->shownPageChanged();
                                          });
    };
    if (isMainThread())
        run();
    else
        mainQueue().async(run);
}

void QNBrowserContainerController::deleteCurrentPage()
{
    // With three assets and index 2 shown, the last is removed and index 1 shows. With index 0
    // shown, the index stays 0 and now names the former second asset. The test against 0 keeps the
    // unsigned index from wrapping round.
    if (m_dataSource.deleteAssetAtIndex(m_currentIndex)) {
        m_currentIndex = m_currentIndex > 0 ? m_currentIndex - 1 : 0;
        m_lastPendingIndex = m_currentIndex;
        if (m_pager)
            if (QNPreviewController *page = previewControllerForAsset(m_dataSource.assetAtIndex(m_currentIndex)))
                m_pager->setViewControllers({page}, PageViewController::NavigationDirection::Forward, false);
        shownPageChanged();
        return;
    }
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

void QNBrowserContainerController::saveToAlbumHandleDispatch()
{
    if (QNPreviewController *page = currentPreviewCtl())
        page->saveToAlbumHandle();
}

void QNBrowserContainerController::configAudioSessionIfNeed()
{
    AudioSession &session = AudioSession::sharedInstance();
    // When playback was already in force, nothing is set or activated here, and the reset finds
    // the categories equal and leaves the session alone as well.
    if (session.category() == AudioSession::Category::Playback)
        return;
    // Errors leave the session as it was; the video still plays.
    session.setCategory(AudioSession::Category::Playback);
    session.setActive(true);
}

void QNBrowserContainerController::resetAudioSessionIfNeed()
{
    AudioSession &session = AudioSession::sharedInstance();
    // Without a recorded category no video page was shown, so there is nothing to give back. The
    // test for equality makes repeated calls harmless, as on each turn between pictures and again
    // in the destructor.
    if (!m_preAudioCategory || *m_preAudioCategory == session.category())
        return;
    session.setCategory(*m_preAudioCategory);
    session.setActive(false, true);
}

void QNBrowserContainerController::shownPageChanged()
{
    QNPreviewController *page = currentPreviewCtl();
    if (qobject_cast<QNVideoPreviewController *>(page)) {
        // Recorded once, and before the session is switched. Reading it again on a turn from one
        // video to the next would store the browser's own playback category as the one to restore.
        if (!m_preAudioCategory) {
            m_preAudioCategory = AudioSession::sharedInstance().category();
            KVAudioPlayer::stopAudio();
        }
        configAudioSessionIfNeed();
    } else if (page) {
        resetAudioSessionIfNeed();
    }
    // Runs for every kind of page, and relies on m_currentIndex having been updated before this
    // method is called.
    unloadDistantAssets();
}

void QNBrowserContainerController::unloadDistantAssets()
{
    const quint64 count = m_dataSource.numberOfAssets();
    for (quint64 i = 0; i < count; ++i) {
        // The smaller index is subtracted from the larger because the type is unsigned. With index
        // 5 shown out of 10 assets, 3 to 7 are kept and 0 to 2, 8 and 9 are released.
        const quint64 distance = i > m_currentIndex ? i - m_currentIndex : m_currentIndex - i;
        if (distance <= kKeptPages)
            continue;
        const std::shared_ptr<QNAsset> asset = m_dataSource.assetAtIndex(i);
        // An asset with a load still running counts as well, so one passed quickly does not keep
        // its work going. Assets with nothing to release are skipped.
        if (asset->hasUnderlyingAsset() || asset->loadingInProgress() || !asset->compressedImage.isNull())
            asset->releaseContent();
    }
}

void QNBrowserContainerController::preloadAssetsByIndex(qint64 index)
{
    const qint64 count = qint64(m_dataSource.numberOfAssets());
    if (index < 0 || index > count)
        return;
    // Nearest first: from index 4 of 10 the order is 3, 5, 2, 6. From index 0 the negative
    // candidates drop out, leaving 1 and 2. The arithmetic is signed so that those candidates can
    // be recognised.
    for (qint64 k = 1; k <= qint64(kKeptPages); ++k) {
        for (qint64 i : {index - k, index + k}) {
            if (i < 0 || i >= count)
                continue;
            const std::shared_ptr<QNAsset> asset = m_dataSource.assetAtIndex(quint64(i));
            if (!asset->hasUnderlyingAsset())
                asset->loadUnderlyingAssetAndNotify();
        }
    }
}

void QNBrowserContainerController::handleQNAssetLoadingDidEndNotification(quintptr address)
{
    // The address is only compared with those in the list and never followed, so a notification
    // about an asset this browser does not hold ends here.
    const quint64 index = m_dataSource.indexOfAsset(reinterpret_cast<const QNAsset *>(address));
    if (index == QNAssetsDataSource::kNotFound)
        return;
    // Neighbours wait until the shown asset has ended its own load, so they do not compete with
    // it.
    if (index == m_currentIndex) {
        preloadAssetsByIndex(qint64(index));
        return;
    }
    if (!m_autoLoadOriginPic)
        return;
    const std::shared_ptr<QNAsset> asset = m_dataSource.assetAtIndex(index);
    // Only a picture showing its thumbnail, with no load running, would fetch.
    if (asset->type != QNAssetTypePicture || !asset->originImage.isNull() || asset->loadingInProgress()
        || asset->assetURL.isEmpty())
        return;
    // The claim comes last because it uses up the asset's single chance; an asset turned down by
    // the tests above can still qualify later.
    if (claimAutomaticOriginFetch(asset.get()))
        asset->performDownloadUnderlyingOriginImageAndNotifyIfNeed();
}

bool QNBrowserContainerController::claimAutomaticOriginFetch(const QNAsset *asset)
{
    if (!asset || m_originFetched.contains(quintptr(asset)))
        return false;
    // The address serves purely as a key, so the set does not keep the asset alive.
    m_originFetched.insert(quintptr(asset));
    return true;
}

ViewController *QNBrowserContainerController::neighbourOf(ViewController *page, qint64 step)
{
    auto *preview = qobject_cast<QNPreviewController *>(page);
    const std::shared_ptr<QNAsset> asset = preview ? preview->asset() : nullptr;
    const quint64 index = asset ? m_dataSource.indexOfAsset(asset.get()) : QNAssetsDataSource::kNotFound;
    // Only the step before index 0 needs a test. The step after the last asset gives an index
    // equal to the count, for which the data source returns none, and so no page is made.
    if (index == QNAssetsDataSource::kNotFound || (step < 0 && index == 0))
        return nullptr;
    return previewControllerForAsset(m_dataSource.assetAtIndex(quint64(qint64(index) + step)));
}

ViewController *QNBrowserContainerController::viewControllerBefore(PageViewController *, ViewController *page)
{
    return neighbourOf(page, -1);
}

ViewController *QNBrowserContainerController::viewControllerAfter(PageViewController *, ViewController *page)
{
    return neighbourOf(page, +1);
}

void QNBrowserContainerController::willTransitionToViewControllers(PageViewController *,
                                                                   const QList<ViewController *> &pending)
{
    // Blocks setCurrentlyDisplayedViewController during a turn by the user. The target is only
    // noted as pending, since the drag may still be abandoned.
    m_transitionInProgress = true;
    auto *page = qobject_cast<QNPreviewController *>(pending.value(0));
    const std::shared_ptr<QNAsset> asset = page ? page->asset() : nullptr;
    const quint64 index = asset ? m_dataSource.indexOfAsset(asset.get()) : QNAssetsDataSource::kNotFound;
    if (index != QNAssetsDataSource::kNotFound)
        m_lastPendingIndex = index;
}

void QNBrowserContainerController::didFinishAnimating(PageViewController *, bool finished,
                                                      const QList<ViewController *> &, bool completed)
{
    if (!finished)
        return;
    m_transitionInProgress = false;
    if (completed) {
        // Must be compared before the assignment below, after which both indexes are equal. A move
        // from 3 to 2 counts as backward and asks for more assets.
        if (m_currentIndex > m_lastPendingIndex)
            loadMoreAssetsIfNeed();
        m_currentIndex = m_lastPendingIndex;
        shownPageChanged();
    } else {
        // The turn was abandoned, so the pending index falls back to the page still shown.
        m_lastPendingIndex = m_currentIndex;
    }
    // If the asset had loaded before the turn ended, no further notification would start its
    // neighbours, so they are asked here. If it is still loading, the notification handler does
    // it.
    const std::shared_ptr<QNAsset> shown = m_dataSource.assetAtIndex(m_currentIndex);
    if (shown && shown->hasUnderlyingAsset())
        preloadAssetsByIndex(qint64(m_currentIndex));
}

std::shared_ptr<AnimatedTransitioning>
QNBrowserContainerController::animationTransitionOperation(NavigationOperation operation, ViewController *from,
                                                           ViewController *to)
{
    if (operation != NavigationOperation::Push && operation != NavigationOperation::Pop)
        return QNControllerTransitionAnimator::animatorWithTransitionOperation(qint64(operation), from, to);
    auto animator = std::make_shared<QNTranslationScaleTransitionAnimator>(from, to,
                                                                          operation == NavigationOperation::Push);
    QNPreviewController *page = currentPreviewCtl();
    const std::shared_ptr<QNAsset> asset = page ? page->asset() : nullptr;
    // The chat's picture is the starting view for push and pop alike; the flag given to the
    // constructor tells the animator the direction. Without a page, an asset or a source widget
    // the views are passed as null.
    animator->setStartingView(asset ? qobject_cast<QWidget *>(asset->fromView.data()) : nullptr);
    animator->setEndingView(page ? page->assetPreviewView() : nullptr);
    return animator;
}
