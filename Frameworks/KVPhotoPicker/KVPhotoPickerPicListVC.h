#pragma once

#include "KVPhotoItem.h"
#include "KVPhotoPickerConfig.h"
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerManager.h"

#include <platform/Cancelable.h>
#include <platform/ui/CollectionView.h>
#include <platform/ui/ViewController.h>

#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>

class KVPhotoPickerPicListVC;
class KVPhotoPickerPicListCell;

namespace platform {
class Button;
class View;
} // namespace platform

// Hears what the picture list picked. Main thread.
class KVPhotoPickerPicListVCDelegate {
public:
    virtual ~KVPhotoPickerPicListVCDelegate() = default;
    // The picked items in the order picked, each with its name, a readable path and its size;
    // the list has closed itself.
    virtual void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> & /*photos*/) {}
    // The same, for a list configured with isSendWithoutOperation, with the original flag.
    virtual void photoPickerFinishSelectPhotosWithoutOperation(const QList<KVPhotoItem> & /*photos*/,
                                                               bool /*isOriginal*/)
    {
    }
    // A picture edited in the preview, to send.
    virtual void photoPickerFinishEditPhoto(const KVEditPhotoItem & /*item*/) {}
    // The user closed the list without picking.
    virtual void photoPickerDidCancel(KVPhotoPickerPicListVC *) {}
};

// The picture list: a grid of the photo library's assets, newest first (pictures for type 0,
// videos for type 1, both for type 2). The tick of a tile picks it within the config's limits
// and shows its number in the order picked; a refused pick says why in a passing message. A tap
// on a tile opens the preview there; the bottom bar has the preview of the picked items, the
// original toggle (types other than 0) and the send button with the count. Sending closes the
// list (dismissing what presented it) and reports the picked items in order; the cancel button
// closes it and reports the cancel. Thumbnails and video lengths are made off the main thread
// and cached (KVPhotoPickerThumbnails), and so is the library's listing. Main thread.
class KVPhotoPickerPicListVC : public platform::ViewController,
                               public platform::CollectionViewDataSource,
                               public platform::CollectionViewDelegate {
    Q_OBJECT
public:
    explicit KVPhotoPickerPicListVC(QObject *parent = nullptr);
    ~KVPhotoPickerPicListVC() override;

    KVPhotoPickerConfig config() const { return m_config; }
    // Read when the view loads.
    void setConfig(const KVPhotoPickerConfig &config);
    KVPhotoPickerPicListVCDelegate *delegate() const { return m_delegate; }
    // Not owned; the owner clears it before it goes.
    void setDelegate(KVPhotoPickerPicListVCDelegate *delegate) { m_delegate = delegate; }

    std::shared_ptr<KVPhotoPickerManager> manager() const { return m_manager; }
    // The assets shown, in grid order, once listed (off the main thread, after the view loads).
    QList<KVPhotoAsset> assets() const { return m_assets; }
    bool isLoaded() const { return m_loaded; }
    // The item that the asset at the index becomes when picked or previewed.
    KVPhotoItem itemAtIndex(qint64 index);

    platform::CollectionView *collectionView() const { return m_collectionView; }
    // The tile of an asset when it is on screen (the grid scrolls to it first).
    KVPhotoPickerPicListCell *cellForAsset(const QString &localIdentifier);
    platform::Button *sendButton() const { return m_sendButton; }
    platform::Button *previewButton() const { return m_previewButton; }
    platform::Button *originalButton() const { return m_originalButton; }
    platform::View *emptyView() const { return m_emptyView; }

    // Picks or unpicks the asset at the index (the tick's tap).
    void toggleSelectionAtIndex(qint64 index);
    void send();
    void cancel();
    // "导入": pictures chosen in the platform's file-open panel are copied into the library,
    // which the grid then lists again.
    void importFiles();

    // A short text over the view that fades after a moment and lets touches through.
    static void showPassingMessage(QWidget *view, const QString &text);
    // "0:05", "12:34", "1:02:03".
    static QString durationText(double seconds);

    // CollectionViewDataSource / CollectionViewDelegate
    qint64 numberOfItemsInSection(platform::CollectionView *collectionView, qint64 section) override;
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *collectionView,
                                                         const platform::IndexPath &indexPath) override;
    void didSelectItemAtIndexPath(platform::CollectionView *collectionView, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void reloadAssets();
    void showAssets(QList<KVPhotoAsset> assets);
    void configCell(KVPhotoPickerPicListCell *cell, qint64 index);
    void refreshSelectionState();
    void openPreview(const QList<KVPhotoItem> &models, qint64 index);
    void finish(const QList<KVPhotoItem> &items);
    void closeList();

    KVPhotoPickerConfig m_config;
    std::shared_ptr<KVPhotoPickerManager> m_manager;
    KVPhotoPickerPicListVCDelegate *m_delegate = nullptr;
    QList<KVPhotoAsset> m_assets;
    QHash<QString, platform::Cancelable> m_requests;
    bool m_finished = false;
    bool m_loaded = false;
    QPointer<platform::CollectionView> m_collectionView;
    QPointer<platform::View> m_bottomBar;
    QPointer<platform::Button> m_previewButton;
    QPointer<platform::Button> m_originalButton;
    QPointer<platform::Button> m_sendButton;
    QPointer<platform::View> m_emptyView;
};
