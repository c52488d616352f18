/*
 * Shows the library as a grid and turns taps into a selection held by a shared manager. The
 * listing arrives through a callback, is filtered by the configured type and becomes the grid's
 * data; tiles then draw from the thumbnail cache or ask for an entry and fill in later. Picks go
 * through toggleSelectionAtIndex to the manager, after which refreshSelectionState brings the
 * visible tiles and the bottom bar in line with it. The preview works on the same manager, so its
 * changes show up when the list reappears. Sending and cancelling share one flag, so the list
 * reports one of them, once.
 */
#include "KVPhotoPickerPicListVC.h"
#include "KVPhotoPickerLocalized.h"

#include "KVPhotoPickerPicListCell.h"
#include "KVPhotoPickerPreviewVC.h"
#include "KVPhotoPickerThumbnails.h"

#include <platform/Bundle.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QFileInfo>

using namespace platform;

namespace {
// Used both to register the tile factory and to dequeue, so the two must stay equal.
const QString kCellIdentifier = QStringLiteral("KVPhotoPickerPicListCell");
constexpr int kColumns = 4;
constexpr double kSpacing = 2;
constexpr double kBottomBarHeight = 50;
constexpr double kMessageSeconds = 1.5;
constexpr int kImportMaxFiles = 100;
const QColor kSendColor(0x1a, 0xad, 0x19);
const QColor kSendDisabledColor(0x9e, 0xd9, 0x9d);

} // namespace

KVPhotoPickerPicListVC::KVPhotoPickerPicListVC(QObject *parent)
    : ViewController(parent), m_manager(std::make_shared<KVPhotoPickerManager>())
{
    setHidesBottomBarWhenPushed(true);
}

KVPhotoPickerPicListVC::~KVPhotoPickerPicListVC()
{
    // Thumbnail requests still running are of no use once the list goes.
    for (const Cancelable &request : std::as_const(m_requests))
        request.cancel();
    // The grid was given this object as a plain pointer, so it is detached if it outlives the
    // list. The guarded pointer is null when the grid went first.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

void KVPhotoPickerPicListVC::setConfig(const KVPhotoPickerConfig &config)
{
    m_config = config;
    // A new manager starts with nothing picked and the original flag off. Whoever holds the
    // earlier one through manager() keeps the old selection and limits, so configure the list
    // before handing it out.
    m_manager = std::make_shared<KVPhotoPickerManager>(config);
}

QString KVPhotoPickerPicListVC::durationText(double seconds)
{
    // Rounds to the nearest second and treats a negative length as 0. For example 59.5 becomes 60
    // and shows as "1:00"; 3723 splits into 1 hour, 2 minutes and 3 seconds and shows as
    // "1:02:03".
    const qint64 whole = qint64(qMax(0.0, seconds) + 0.5);
    const qint64 h = whole / 3600, m = (whole % 3600) / 60, s = whole % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

void KVPhotoPickerPicListVC::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(kvPhotoPickerLocalized(m_config.type == 1 ? QStringLiteral("所有视频") : QStringLiteral("所有照片")));
    // The callbacks below may run after the list has been destroyed; the guarded pointer is null
    // by then and they do nothing.
    QPointer<KVPhotoPickerPicListVC> self(this);
    auto *cancelItem = new BarButtonItem(kvPhotoPickerLocalized(QStringLiteral("取消")), [self](BarButtonItem *) {
        if (self)
            self->cancel();
    });
    // Its own colour: the presenting app may tint bar items for bars of another colour.
    cancelItem->setTintColor(QColor(0x33, 0x33, 0x33));
    navigationItem()->setRightBarButtonItem(cancelItem);
    // Pictures from elsewhere on the machine join the library first.
    auto *importItem = new BarButtonItem(kvPhotoPickerLocalized(QStringLiteral("导入")), [self](BarButtonItem *) {
        if (self)
            self->importFiles();
    });
    importItem->setTintColor(QColor(0x33, 0x33, 0x33));
    navigationItem()->setLeftBarButtonItem(importItem);

    m_collectionView = new CollectionView(view());
    m_collectionView->setMinimumInteritemSpacing(kSpacing);
    m_collectionView->setMinimumLineSpacing(kSpacing);
    m_collectionView->setSectionInset(EdgeInsets{kSpacing, 0, kSpacing, 0});
    // The factory must make this cell class, because cellForItemAtIndexPath casts the dequeued
    // tile without a check.
    m_collectionView->registerClass([] { return new KVPhotoPickerPicListCell(kCellIdentifier); }, kCellIdentifier);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);

    m_emptyView = new View(view());
    auto *empty = new Label(kvPhotoPickerLocalized(QStringLiteral("相册里还没有照片")), m_emptyView);
    // viewDidLayoutSubviews finds the label by this name to place it.
    empty->setObjectName(QStringLiteral("emptyLabel"));
    empty->setFont(systemFont(15));
    empty->setTextColor(QColor(0x99, 0x99, 0x99));
    empty->setTextAlignment(TextAlignment::Center);

    m_bottomBar = new View(view());
    m_bottomBar->setBackgroundColor(QColor(0xf7, 0xf7, 0xf7));
    m_previewButton = new Button(Button::Type::Custom, m_bottomBar);
    m_previewButton->setTitle(kvPhotoPickerLocalized(QStringLiteral("预览")));
    m_previewButton->setTitleColor(QColor(0x33, 0x33, 0x33));
    m_previewButton->setTitleColor(QColor(0xbb, 0xbb, 0xbb), ControlState::Disabled);
    m_previewButton->titleLabel()->setFont(systemFont(15));
    m_previewButton->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    m_previewButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        // The selection is read at the moment of the tap, and the preview gets its own copy of the
        // list, so unpicking there does not take pages out of it.
        if (self && !self->m_manager->selectedList().isEmpty())
            self->openPreview(self->m_manager->selectedList(), 0);
    });
    m_originalButton = new Button(Button::Type::Custom, m_bottomBar);
    m_originalButton->setTitle(kvPhotoPickerLocalized(QStringLiteral("原图")));
    m_originalButton->setTitle(QStringLiteral("● ") + kvPhotoPickerLocalized(QStringLiteral("原图")), ControlState::Selected);
    m_originalButton->setTitle(QStringLiteral("○ ") + kvPhotoPickerLocalized(QStringLiteral("原图")), ControlState::Normal);
    m_originalButton->setTitleColor(QColor(0x33, 0x33, 0x33));
    m_originalButton->titleLabel()->setFont(systemFont(15));
    m_originalButton->setVisible(m_config.type != 0);
    m_originalButton->addAction(ControlEvent::TouchUpInside, [self](Control *c) {
        if (!self)
            return;
        // The flag lives in the manager, which the preview shares; the button only mirrors it.
        self->m_manager->setOriginal(!self->m_manager->isOriginal());
        c->setSelected(self->m_manager->isOriginal());
    });
    m_sendButton = new Button(Button::Type::Custom, m_bottomBar);
    m_sendButton->titleLabel()->setFont(systemFont(15));
    m_sendButton->setCornerRadius(4);
    m_sendButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->send();
    });
    // Comes last because the answer touches the grid, the empty view and the bottom bar, which
    // must all exist by then.
    reloadAssets();
}

void KVPhotoPickerPicListVC::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The preview may have changed the selection or the original flag.
    refreshSelectionState();
}

void KVPhotoPickerPicListVC::viewDidLayoutSubviews()
{
    const EdgeInsets safe = safeAreaInsets();
    const double w = view()->width(), h = view()->height();
    // The bar's controls sit above the bottom safe area while its background runs on through it to
    // the view's edge.
    const double barTop = h - safe.bottom - kBottomBarHeight;
    m_bottomBar->setFrame(QRectF(0, barTop, w, kBottomBarHeight + safe.bottom));
    // As wide as its title needs (a longer word in another language), short of the middle button.
    const double previewWidth =
        qBound(56.0, m_previewButton->sizeThatFits(QSizeF(w, 34)).width() + 12, qMax(56.0, (w - 80) / 2 - 12));
    // With a view 375 wide the width is capped at (375 - 80) / 2 - 12 = 135.5, so the button ends
    // at 141.5, before the middle one starts at 147.5. The inner qMax keeps the upper bound from
    // falling below 56 in a narrow view, as qBound needs its bounds in order.
    m_previewButton->setFrame(QRectF(6, 8, previewWidth, 34));
    m_originalButton->setFrame(QRectF((w - 80) / 2, 8, 80, 34));
    m_sendButton->setFrame(QRectF(w - 12 - 80, 8, 80, 34));
    m_collectionView->setFrame(QRectF(0, safe.top, w, qMax(0.0, barTop - safe.top)));
    // Rounded down so that four tiles and three gaps fit in a row: for 375 it is (375 - 6) / 4 =
    // 92.25, so 92, and the row takes 374. Rounding up could push the fourth tile to the next row.
    const double side = std::floor((w - kSpacing * (kColumns - 1)) / kColumns);
    m_collectionView->setItemSize(QSizeF(side, side));
    m_emptyView->setFrame(QRectF(0, safe.top, w, qMax(0.0, barTop - safe.top)));
    if (auto *empty = m_emptyView->findChild<Label *>(QStringLiteral("emptyLabel")))
        empty->setFrame(QRectF(0, 80, w, 24));
}

void KVPhotoPickerPicListVC::reloadAssets()
{
    // Hidden until the answer is in, so that a library still being listed is not shown as empty.
    m_emptyView->hide();
    QPointer<KVPhotoPickerPicListVC> self(this);
    KVPhotoPickerThumbnails::shared().listAssets([self](const QList<KVPhotoAsset> &assets) {
        if (self)
            self->showAssets(assets);
    });
}

void KVPhotoPickerPicListVC::showAssets(QList<KVPhotoAsset> assets)
{
    // Type 0 keeps pictures and type 1 keeps videos; for other values the listing stays whole.
    if (m_config.type == 0)
        assets.removeIf([](const KVPhotoAsset &a) { return a.mediaType != KVPhotoAsset::MediaType::Image; });
    else if (m_config.type == 1)
        assets.removeIf([](const KVPhotoAsset &a) { return a.mediaType != KVPhotoAsset::MediaType::Video; });
    // Set before reloadData, since the grid asks this object for its count and tiles from
    // m_assets. The selection is kept by identifier, not by index, so it survives a new listing
    // after an import.
    m_assets = assets;
    m_loaded = true;
    m_emptyView->setVisible(m_assets.isEmpty());
    m_collectionView->reloadData();
    refreshSelectionState();
}

KVPhotoItem KVPhotoPickerPicListVC::itemAtIndex(qint64 index)
{
    KVPhotoItem item;
    // An index out of range gives a default item, so callers that need a real one must check the
    // index first, as toggleSelectionAtIndex does.
    if (index < 0 || index >= m_assets.size())
        return item;
    const KVPhotoAsset &asset = m_assets.at(index);
    // The identifier is used as a file path here: the name and the absolute path are both taken
    // from it.
    const QFileInfo info(asset.localIdentifier);
    item.filename = info.fileName();
    item.filepath = info.absoluteFilePath();
    item.filesize = asset.filesize;
    item.localIdentifier = asset.localIdentifier;
    item.imageSize = asset.pixelSize;
    if (asset.mediaType == KVPhotoAsset::MediaType::Video) {
        item.type = 3;
        // On a cache miss the entry is made in this call, and the main thread waits for it. That
        // is acceptable for one video but not for a whole library, which is why
        // didSelectItemAtIndexPath avoids it for the other tiles.
        auto entry = KVPhotoPickerThumbnails::shared().cached(asset);
        // Picked before its tile was drawn: its length is needed now.
        const KVPhotoPickerThumbnails::Entry made = entry ? *entry : KVPhotoPickerThumbnails::make(asset);
        item.videoDuration = made.duration;
        item.imageSize = made.pixelSize;
    }
    return item;
}

qint64 KVPhotoPickerPicListVC::numberOfItemsInSection(CollectionView *, qint64) { return m_assets.size(); }

CollectionViewCell *KVPhotoPickerPicListVC::cellForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVPhotoPickerPicListCell *>(
        collectionView->dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
    configCell(cell, indexPath.row);
    return cell;
}

void KVPhotoPickerPicListVC::configCell(KVPhotoPickerPicListCell *cell, qint64 index)
{
    // An index out of range gives an empty asset instead of failing.
    const KVPhotoAsset asset = m_assets.value(index);
    const QString identifier = asset.localIdentifier;
    cell->setLocalIdentifier(identifier);
    QPointer<KVPhotoPickerPicListVC> self(this);
    // The asset is looked up by the tile's identifier at the time of the tap. An index captured
    // here could point at another asset after the library is listed again.
    cell->onTickTapped = [self](KVPhotoPickerPicListCell *tapped) {
        if (!self)
            return;
        for (qsizetype i = 0; i < self->m_assets.size(); ++i)
            if (self->m_assets.at(i).localIdentifier == tapped->localIdentifier())
                self->toggleSelectionAtIndex(i);
    };
    const bool video = asset.mediaType == KVPhotoAsset::MediaType::Video;
    const qint64 number = m_manager->selectedNumber(identifier);
    cell->setSelectedNumber(number, m_config.badgeNumColor);
    // Only unpicked tiles are veiled. With the selection full, the picked ones stay clear, since
    // they can still be unpicked.
    cell->setDimmed(number == 0 && (video ? m_manager->isVideoFull() : m_manager->isFull()));
    // Used for cached and for late entries alike, so both draw the same. A negative duration, the
    // mark of a video that could not be read, shows no length.
    auto show = [video](KVPhotoPickerPicListCell *c, const KVPhotoPickerThumbnails::Entry &entry) {
        c->setThumbnail(entry.thumbnail);
        c->setDurationText(video && entry.duration >= 0 ? durationText(entry.duration) : QString());
    };
    if (auto entry = KVPhotoPickerThumbnails::shared().cached(asset)) {
        show(cell, *entry);
        return;
    }
    // Clears what the tile showed before, so that it stays blank until its own entry arrives.
    cell->setThumbnail({});
    cell->setDurationText({});
    // Requests are kept by asset, one for each; an earlier one for this asset is cancelled before
    // its place in the table is taken.
    m_requests.value(identifier).cancel();
    QPointer<KVPhotoPickerPicListCell> target(cell);
    m_requests.insert(identifier, KVPhotoPickerThumbnails::shared().request(asset, [self, target, identifier, show](const auto &entry) {
        if (self)
            self->m_requests.remove(identifier);
        // The tile may show another asset by now.
        if (target && target->localIdentifier() == identifier)
            show(target, entry);
    }));
}

void KVPhotoPickerPicListVC::refreshSelectionState()
{
    // The grid does not exist before the view loads, and the guarded pointer is null again once it
    // is gone.
    if (!m_collectionView)
        return;
    // Tiles off screen need no update here: configCell reads the manager when they come into view.
    for (CollectionViewCell *visible : m_collectionView->visibleCells()) {
        auto *cell = qobject_cast<KVPhotoPickerPicListCell *>(visible);
        if (!cell)
            continue;
        // A tile does not record its kind, so it is looked up by identifier; videos have a limit
        // of their own and may be dimmed while pictures are not.
        const bool video = std::any_of(m_assets.begin(), m_assets.end(), [&](const KVPhotoAsset &a) {
            return a.localIdentifier == cell->localIdentifier() && a.mediaType == KVPhotoAsset::MediaType::Video;
        });
        const qint64 number = m_manager->selectedNumber(cell->localIdentifier());
        cell->setSelectedNumber(number, m_config.badgeNumColor);
        cell->setDimmed(number == 0 && (video ? m_manager->isVideoFull() : m_manager->isFull()));
    }
    const qint64 count = m_manager->selectedList().size();
    const QString title = m_config.btnTitle.isEmpty() ? kvPhotoPickerLocalized(QStringLiteral("发送")) : m_config.btnTitle;
    // With three picked and no title configured, this reads "发送(3)"; with none picked the count is
    // left out.
    m_sendButton->setTitle(count > 0 ? QStringLiteral("%1(%2)").arg(title).arg(count) : title);
    m_sendButton->setEnabled(count > 0);
    m_sendButton->setTitleColor(count > 0 ? m_config.badgeNumColor : m_config.badgeNumDisableColor);
    // A colour that the configuration leaves invalid falls back to the list's own green.
    const QColor normal = m_config.btnNormalColor.isValid() ? m_config.btnNormalColor : kSendColor;
    const QColor disabled = m_config.btnDisableColor.isValid() ? m_config.btnDisableColor : kSendDisabledColor;
    m_sendButton->setBackgroundColor(count > 0 ? normal : disabled);
    m_previewButton->setEnabled(count > 0);
    m_originalButton->setSelected(m_manager->isOriginal());
}

KVPhotoPickerPicListCell *KVPhotoPickerPicListVC::cellForAsset(const QString &localIdentifier)
{
    for (qsizetype i = 0; i < m_assets.size(); ++i) {
        if (m_assets.at(i).localIdentifier != localIdentifier)
            continue;
        const IndexPath ip{0, i};
        const QRectF frame = m_collectionView->frameForItemAtIndexPath(ip);
        const double visibleTop = m_collectionView->contentOffset().y();
        // A tile only partly in view counts as off screen and is scrolled to.
        if (frame.top() < visibleTop || frame.bottom() > visibleTop + m_collectionView->height()) {
            const double maxOffset = qMax(0.0, m_collectionView->contentSize().height() - m_collectionView->height());
            // Puts the tile's row just under the top edge, but not past the end of the content.
            // With content 1000 high in a grid of 600 the offset stops at 400, so a row at 900 is
            // shown lower down instead.
            m_collectionView->setContentOffset(QPointF(0, qBound(0.0, frame.top() - kSpacing, maxOffset)));
        }
        // Lays out the tiles for the new offset at once; otherwise the one asked for next might
        // not exist yet.
        m_collectionView->layoutCells();
        return qobject_cast<KVPhotoPickerPicListCell *>(m_collectionView->cellForItemAtIndexPath(ip));
    }
    return nullptr;
}

void KVPhotoPickerPicListVC::toggleSelectionAtIndex(qint64 index)
{
    if (index < 0 || index >= m_assets.size())
        return;
    // Built in full, with a video's length, because trySelect tests that length against the
    // limits.
    const KVPhotoItem item = itemAtIndex(index);
    // Asked first because trySelect also answers Selected for an item picked already, so its
    // answer could not tell a second tap from a first.
    if (m_manager->isSelected(item)) {
        m_manager->removeSelected(item);
    } else {
        const auto result = m_manager->trySelect(item);
        if (result != KVPhotoPickerManager::SelectResult::Selected)
            showPassingMessage(view(), m_manager->messageFor(result));
    }
    // One change can affect many tiles: unpicking the first of three turns 2 and 3 into 1 and 2,
    // and may lift the veil from the rest.
    refreshSelectionState();
}

void KVPhotoPickerPicListVC::didSelectItemAtIndexPath(CollectionView *, const IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_assets.size())
        return;
    // One model for each asset, in grid order, so that the tapped row is also the index in the
    // preview. Leaving one out would open the wrong page.
    QList<KVPhotoItem> models;
    models.reserve(m_assets.size());
    for (qsizetype i = 0; i < m_assets.size(); ++i) {
        // Videos of other tiles keep what their tile has read; their lengths are read if picked.
        if (m_assets.at(i).mediaType == KVPhotoAsset::MediaType::Video && i != indexPath.row &&
            !KVPhotoPickerThumbnails::shared().cached(m_assets.at(i))) {
            KVPhotoItem lazy;
            lazy.type = 3;
            // Marks a length not read yet. trySelect refuses a negative length as VideoUnreadable,
            // so such an item cannot be picked until the real length is filled in.
            lazy.videoDuration = -1;
            lazy.localIdentifier = m_assets.at(i).localIdentifier;
            lazy.filepath = QFileInfo(lazy.localIdentifier).absoluteFilePath();
            lazy.filename = QFileInfo(lazy.localIdentifier).fileName();
            lazy.filesize = m_assets.at(i).filesize;
            models.append(lazy);
            continue;
        }
        models.append(itemAtIndex(i));
    }
    openPreview(models, indexPath.row);
}

void KVPhotoPickerPicListVC::openPreview(const QList<KVPhotoItem> &models, qint64 index)
{
    auto *preview = new KVPhotoPickerPreviewVC;
    preview->setModelArray(models);
    // Shared, not copied: what is picked in the preview is picked here too, and viewWillAppear
    // shows it on the way back.
    preview->setManager(m_manager);
    preview->setCurrentModelIndex(index);
    preview->setSendButtonTitle(m_config.btnTitle);
    QPointer<KVPhotoPickerPicListVC> self(this);
    preview->sendBlock = [self](const QList<KVPhotoItem> &items) {
        if (self)
            self->finish(items);
    };
    preview->editSendBlock = [self](const KVEditPhotoItem &edited) {
        if (!self)
            return;
        // Taken before closing, so that the edited picture still reaches this delegate if closing
        // the list changes m_delegate.
        KVPhotoPickerPicListVCDelegate *delegate = self->m_delegate;
        self->closeList();
        if (delegate)
            delegate->photoPickerFinishEditPhoto(edited);
    };
    // Without a navigation controller to push onto, the preview is presented inside one of its
    // own.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(preview, true);
    else
        presentViewController(new NavigationController(preview), true);
}

void KVPhotoPickerPicListVC::importFiles()
{
    QPointer<KVPhotoPickerPicListVC> self(this);
    FileOpenPanel::openPictures(view(), kImportMaxFiles, [self](const QStringList &paths) {
        // No paths means that nothing was chosen, and the library is left alone.
        if (!self || paths.isEmpty())
            return;
        KVPhotoPickerThumbnails::shared().importFiles(paths, [self](const QStringList &imported) {
            // The list may go while the files are being copied, so it is tested again here. The
            // library is listed again only if at least one file got in.
            if (self && !imported.isEmpty())
                self->reloadAssets();
        });
    });
}

void KVPhotoPickerPicListVC::send()
{
    const QList<KVPhotoItem> items = m_manager->selectedList();
    if (!items.isEmpty())
        finish(items);
}

void KVPhotoPickerPicListVC::finish(const QList<KVPhotoItem> &items)
{
    if (m_finished || items.isEmpty())
        return;
    // Set before closing, so that a second tap on send or cancel while the list is being dismissed
    // reports nothing more.
    m_finished = true;
    KVPhotoPickerPicListVCDelegate *delegate = m_delegate;
    const bool original = m_manager->isOriginal();
    closeList();
    if (!delegate)
        return;
    // Of the two reports only the first carries the original flag; the delegate hears one or the
    // other, never both.
    if (m_config.isSendWithoutOperation)
        delegate->photoPickerFinishSelectPhotosWithoutOperation(items, original);
    else
        delegate->photoPickerFinishSelectPhotos(items);
}

void KVPhotoPickerPicListVC::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    KVPhotoPickerPicListVCDelegate *delegate = m_delegate;
    closeList();
    if (delegate)
        delegate->photoPickerDidCancel(this);
}

void KVPhotoPickerPicListVC::closeList()
{
    // What presented the list (its navigation controller, or the list itself) takes it away.
    ViewController *presented = this;
    // Climbs to the outermost parent, since that is the controller that was presented. Asking the
    // list itself could miss the presenter when it sits inside a navigation controller.
    while (presented->parentViewController())
        presented = presented->parentViewController();
    // If nothing presented it, there is nothing to dismiss, and the callers still report to the
    // delegate.
    if (ViewController *presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

void KVPhotoPickerPicListVC::showPassingMessage(QWidget *view, const QString &text)
{
    // Takes away an earlier message at once, so that several refused picks in a row do not pile up
    // texts.
    ProgressHUD::hideHUDForView(view, false);
    ProgressHUD *hud = ProgressHUD::showHUDAddedTo(view, true);
    hud->setMode(ProgressHUD::Mode::Text);
    hud->label()->setText(text);
    hud->setUserInteractionEnabled(false);
    hud->hideAnimated(true, kMessageSeconds);
}
