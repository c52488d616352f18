/*
 * Shows a GIF message by trying the message's own file, then a copy in the user's picture folder,
 * then a download. Local files are read and played at once through playFile. A download first
 * shows a still picture, then playDownloaded polls the disk cache until the bytes can be animated
 * or the attempts run out. The pending poll is a single cancellable timer, dropped on rebinding,
 * reuse and destruction so that it cannot animate a view that has moved on to another message.
 */
#include "QNMessageOfGifImageCell.h"

#include "KVChatCache.h"
#include "KVFileManagerHelper.h"
#include "KVImageCache.h"
#include "KVImageViewWebCache.h"
#include "QNMessageCellSupport.h"
#include "QNMessageUtility.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/Label.h>

#include <QFile>
#include <QPointer>

namespace {
// A fresh download reaches the disk cache just after its picture is shown.
constexpr double kBytesWait = 0.05;
// The first attempt has no wait, so 20 attempts span 19 waits, about 0.95 seconds plus the reading
// time.
constexpr int kBytesAttempts = 20;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

QNMessageOfGifImageCell::QNMessageOfGifImageCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNMessageOfPictureBaseCell(style, reuseIdentifier, parent)
{
    m_msgImageView = new platform::AnimatedImageView;
    m_msgImageView->setBackgroundColor(Qt::transparent);
    setPictureView(m_msgImageView);
}

QNMessageOfGifImageCell::~QNMessageOfGifImageCell() { m_waitForBytes.cancel(); }

double QNMessageOfGifImageCell::pictureWidth() const
{
    // The first entry of the computed size is the width; a list without one gives 0. An unbound
    // cell uses 100.
    return message() ? QNMessageUtility::calculateCellImageSizeWithSizeContent(message()->content).value(0).toFloat() : 100;
}

void QNMessageOfGifImageCell::prepareForReuse()
{
    QNMessageOfPictureBaseCell::prepareForReuse();
    m_waitForBytes.cancel();
    m_msgImageView->setAnimatedImage(nullptr);
}

QUrl QNMessageOfGifImageCell::downloadURL(const KVMessageItemPtr &message)
{
    if (!message)
        return {};
    // The limit itself counts as large: 1048576 bytes takes the cached variant's address, 1048575
    // the full file's.
    if (message->filesize >= kLargeFileBytes)
        return message->sdCacheURL();
    return QUrl(message->fileurl);
}

// Shows the still, if given, and then the animation, if the bytes decode. The thumbnail is the
// still, or the animation's poster frame when there is no still. The result is false only when
// there was neither, which tells the caller that nothing could be shown.
bool QNMessageOfGifImageCell::playFile(const QString &path, const QImage &still)
{
    const auto animated = platform::AnimatedImage::animatedImageWithGIFData(readFile(path));
    if (!still.isNull())
        m_msgImageView->setImage(still);
    keepThumbnail(still.isNull() && animated ? animated->posterImage() : still);
    if (animated)
        m_msgImageView->setAnimatedImage(animated);
    return animated || !still.isNull();
}

void QNMessageOfGifImageCell::loadImageViewContent()
{
    const KVMessageItemPtr item = message();
    if (!item)
        return;
    // A poll left from the previous binding would otherwise set its animation over this message's
    // picture.
    m_waitForBytes.cancel();
    m_msgImageView->setAnimatedImage(nullptr);
    const QString path = item->filepath();
    if (!path.isEmpty() && KVFileManagerHelper::existsItemAtPath(path)) {
        kv_cancelCurrentImageLoad(m_msgImageView);
        playFile(path, KVChatCache::shared().imageCacheWithMessage(item));
        return;
    }
    makeLoadIndicator()->startAnimating();
    loadIndicatorView()->show();
    // The user's picture folder, by the file's plain name (the helper refuses other names).
    const QString kept = KVFileManagerHelper::imageDirectoryPathOfCurrentUserWithFilename(item->filename);
    if (!kept.isEmpty() && KVFileManagerHelper::existsItemAtPath(kept)) {
        kv_cancelCurrentImageLoad(m_msgImageView);
        loadIndicatorView()->stopAnimating();
        if (!playFile(kept, QImage()))
            makeLoadFailLabel()->show();
        return;
    }
    const QUrl url = downloadURL(item);
    QPointer<QNMessageOfGifImageCell> weak(this);
    // The load indicator has to exist before this call, because an address that is not a web
    // address runs the completion immediately. The weak pointer covers the other case, a download
    // that ends after the cell is destroyed.
    qnmessagecell::loadWebImage(
        m_msgImageView, url, QImage(),
        [weak, url](const QImage &image) {
            if (!weak)
                return;
            weak->loadIndicatorView()->stopAnimating();
            if (image.isNull()) {
                weak->makeLoadFailLabel()->show();
                return;
            }
            weak->keepThumbnail(image);
            weak->playDownloaded(url, kBytesAttempts);
        },
        KVWebImageOption::RetryFailed | KVWebImageOption::LowPriority);
}

// Each call reads the cache file once and, if it yields no animation, schedules the next try with
// one attempt fewer. The call with attempts at 1 is the last.
void QNMessageOfGifImageCell::playDownloaded(const QUrl &url, int attempts)
{
    const QString cached = KVImageCache::sharedImageCache().cachePathForKey(KVImageCache::cacheKeyForURL(url));
    if (const auto animated = platform::AnimatedImage::animatedImageWithGIFData(readFile(cached))) {
        m_msgImageView->setAnimatedImage(animated);
        return;
    }
    if (attempts <= 1)
        return; // the still picture stays
    QPointer<QNMessageOfGifImageCell> weak(this);
    // Keeping the timer in the member is what allows the next binding, reuse or the destructor to
    // cancel it.
    m_waitForBytes = platform::mainQueue().after(kBytesWait, [weak, url, attempts] {
        if (weak)
            weak->playDownloaded(url, attempts - 1);
    });
}
