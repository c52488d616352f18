#pragma once

#include "KVChatLinks.h"
#include "QNAsset.h"
#include "QNAssetsDataSource.h"
#include "QNNavigationControllerDelegate.h"

#include <platform/AudioSession.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Label.h>
#include <platform/ui/PageViewController.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QNPreviewController;

// The full-screen, black, paged browser over a conversation's pictures, animated pictures and
// videos: one page per asset (made by the preview factory, fresh each time the pager asks), the
// two assets on each side of the page shown loaded ahead, assets more than two pages away
// unloaded after each turn, the status bar hidden and the navigation bar
// too (the navigation controller's per-screen flag hides it while the browser is on top and gives
// it back to the screen below),
// and the zoom from the chat's picture into the page (and back) when pushed and popped.
//
// The audio session follows the page shown: on a video page the voice player stops and the
// session plays back; on any other page, and when the browser goes, the category in force
// before the first video page returns. Pages merely prepared beside the one shown change
// nothing, so a video keeps its session while the pager readies its neighbours.
//
// With the full-size setting on, a loaded neighbour fetches its full-size picture once per
// browser: a failed fetch is not asked again.
//
// Main thread: every operation, the pager's callbacks and the load notifications.
class QNBrowserContainerController : public platform::ViewController,
                                     public QNNavigationController,
                                     private platform::PageViewControllerDataSource,
                                     private platform::PageViewControllerDelegate {
    Q_OBJECT
public:
    explicit QNBrowserContainerController(const KVChatLinks &links, const QList<std::shared_ptr<QNAsset>> &assets = {},
                                          quint64 initialIndex = 0, bool muted = false);
    ~QNBrowserContainerController() override;

    // The assets in display order, as the data source holds them now.
    QList<std::shared_ptr<QNAsset>> assets() const;
    const QNAssetsDataSource &assetsDataSource() const { return m_dataSource; }
    quint64 initialIndex() const { return m_initialIndex; }
    quint64 currentIndex() const { return m_currentIndex; }
    quint64 lastPendingIndex() const { return m_lastPendingIndex; }
    bool isMuted() const { return m_muted; }
    // Read at creation from QNuserDefaultsKeyOfReviewPicAutoLoadOriginState (off when absent).
    bool autoLoadOriginPic() const { return m_autoLoadOriginPic; }
    bool transitionInProgress() const { return m_transitionInProgress; }

    // Context handed to every page; setting one also sets it on the pages the pager holds (the
    // page shown and the neighbours it has made already).
    qint64 fromType() const { return m_fromType; }
    void setFromType(qint64 type);
    qint64 chatType() const { return m_chatType; }
    void setChatType(qint64 chatType);
    qint64 chatId() const { return m_chatId; }
    void setChatId(qint64 chatId);
    QObject *operateDelegate() const { return m_operateDelegate; }
    void setOperateDelegate(QObject *delegate);

    platform::PageViewController *pageViewController() const { return m_pager; }
    // The page shown (the pager's), none before the view loads or with no asset.
    QNPreviewController *currentPreviewCtl() const;

    // Shows the page alone (taking it over), sliding forward when animated; refused while a
    // page change animates. The completion clears the flag only when the change finished.
    void setCurrentlyDisplayedViewController(QNPreviewController *page, bool animated);
    // Drops the asset shown: the one before it (or the new first) shows; with none left the
    // browser is popped (or dismissed when not in a navigation stack).
    void deleteCurrentPage();
    // The page shown saves its asset to the photo album.
    void saveToAlbumHandleDispatch();
    // Room for loading further assets when the browser reaches its first page; nothing yet.
    void loadMoreAssetsIfNeed() {}
    // Asks the assets at index - 1, + 1, - 2, + 2 (those in range, not loaded) to load.
    void preloadAssetsByIndex(qint64 index);
    // A new page for the asset (none for none) with the browser's context; a video page takes
    // the browser's muted flag.
    QNPreviewController *previewControllerForAsset(const std::shared_ptr<QNAsset> &asset);

    // True the first time it is asked for an asset: the one automatic full-size fetch it may
    // make in this browser (the browser's own for neighbours, the picture page's for itself).
    bool claimAutomaticOriginFetch(const QNAsset *asset);

    // How far from the page shown an asset keeps its loaded content.
    static constexpr quint64 kKeptPages = 2;

    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotate() const override;
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    // The zoom between the chat's picture and the page shown for a push or pop; for any other
    // operation the transition factory's answer.
    std::shared_ptr<platform::AnimatedTransitioning>
    animationTransitionOperation(platform::NavigationOperation operation, platform::ViewController *from,
                                 platform::ViewController *to) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    const KVChatLinks m_links;
    // Pager data source and delegate.
    platform::ViewController *viewControllerBefore(platform::PageViewController *, platform::ViewController *page) override;
    platform::ViewController *viewControllerAfter(platform::PageViewController *, platform::ViewController *page) override;
    void willTransitionToViewControllers(platform::PageViewController *,
                                         const QList<platform::ViewController *> &pending) override;
    void didFinishAnimating(platform::PageViewController *, bool finished,
                            const QList<platform::ViewController *> &previous, bool completed) override;

    void setupPageViewController();
    void copyContext(QNPreviewController *page) const;
    platform::ViewController *neighbourOf(platform::ViewController *page, qint64 step);
    void handleQNAssetLoadingDidEndNotification(quintptr address);
    // After the page shown changed: the audio session, distant assets unloaded.
    void shownPageChanged();
    void configAudioSessionIfNeed();
    void resetAudioSessionIfNeed();
    void unloadDistantAssets();

    QNAssetsDataSource m_dataSource;
    QPointer<platform::PageViewController> m_pager;
    quint64 m_initialIndex = 0;
    quint64 m_currentIndex = 0;
    quint64 m_lastPendingIndex = 0;
    // The category before the first video page; none until then.
    std::optional<platform::AudioSession::Category> m_preAudioCategory;
    bool m_muted = false;
    bool m_autoLoadOriginPic = false;
    bool m_transitionInProgress = false;
    qint64 m_fromType = 0;
    qint64 m_chatType = 0;
    qint64 m_chatId = 0;
    QPointer<QObject> m_operateDelegate;
    // Assets (by address) whose full-size picture this browser already fetched of itself.
    QSet<quintptr> m_originFetched;
};
