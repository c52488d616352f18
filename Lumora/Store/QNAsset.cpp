#include "QNAsset.h"

#include "KVFileManagerHelper.h"
#include "QNMessageUtility.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/ImageFiles.h>
#include <platform/NotificationCenter.h>
#include <platform/VideoFrames.h>
#include <platform/ui/ImageView.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcAsset, "lumora.asset")

// Lives while its asset does; the answers of loads reach the asset only through it, on the
// main thread, so an asset that is gone drops them.
struct QNAsset::Guard {
    QNAsset *asset = nullptr;
};

namespace {

QNAssetLoaders &installedAssetLoaders()
{
    static QNAssetLoaders loaders;
    return loaders;
}

// Local pictures are read and decoded off the main thread.
platform::ConcurrentQueue &assetReadQueue()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.lumora.asset.read"), 2);
    return *queue;
}

// Pictures are drawn many times (every frame of a zoom, every repaint under the ring): they
// are handed to the main thread in a format painting takes as it is, converted once here.
QImage drawableAssetImage(QImage image)
{
    if (image.isNull())
        return image;
    const QImage::Format wanted = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != wanted)
        image.convertTo(wanted);
    return image;
}

bool isRegularFile(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool endsInGif(const QUrl &url) { return url.toString().toUpper().endsWith(QLatin1String("GIF")); }

void postEnd(quintptr address)
{
    platform::NotificationCenter::defaultCenter().post(QNAssetLoadingDidEndNotification, QVariant::fromValue(address));
}

} // namespace

void QNAsset::setLoaders(QNAssetLoaders loaders) { installedAssetLoaders() = std::move(loaders); }

const QNAssetLoaders &QNAsset::loaders() { return installedAssetLoaders(); }

QNAsset::QNAsset() : m_guard(std::make_shared<Guard>(Guard{this})) {}

QNAsset::~QNAsset()
{
    cancelAnyLoading();
    // A picture download runs on: its picture lands in the shared cache for the next look,
    // while the answer, with nothing left to take it, is dropped.
    m_guard->asset = nullptr;
}

// ---- Construction --------------------------------------------------------------------------

std::shared_ptr<QNAsset> QNAsset::assetWithImage(const QImage &image)
{
    auto asset = std::make_shared<QNAsset>();
    asset->originImage = image;
    asset->type = QNAssetTypePicture;
    return asset;
}

std::shared_ptr<QNAsset> QNAsset::assetWithURL(const QUrl &url)
{
    auto asset = std::make_shared<QNAsset>();
    asset->assetURL = url;
    asset->type = endsInGif(url) ? QNAssetTypeAnimatedPicture : QNAssetTypePicture;
    return asset;
}

std::shared_ptr<QNAsset> QNAsset::assetWithVideoURL(const QUrl &url)
{
    auto asset = std::make_shared<QNAsset>();
    asset->assetURL = url;
    asset->type = QNAssetTypeVideo;
    return asset;
}

std::shared_ptr<QNAsset> QNAsset::assetWithPHAsset(const QString &localIdentifier, const QSizeF &targetSize)
{
    auto asset = std::make_shared<QNAsset>();
    asset->photoAsset = localIdentifier;
    asset->assetTargetSize = targetSize;
    const QString suffix = QFileInfo(localIdentifier).suffix().toLower();
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
    static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("bmp")};
    if (videos.contains(suffix))
        asset->type = QNAssetTypeVideo;
    else if (suffix == QLatin1String("gif"))
        asset->type = QNAssetTypeAnimatedPicture;
    else if (pictures.contains(suffix))
        asset->type = QNAssetTypePicture;
    return asset;
}

std::shared_ptr<QNAsset> QNAsset::assetWithMessage(const KVMessageItemPtr &message)
{
    auto asset = std::make_shared<QNAsset>();
    if (!message)
        return asset;
    asset->fileName = message->filename;
    asset->setLocalFilePath(message->filepath());
    // Only a web address is taken from a message: another scheme ("assets-library", "file")
    // would reach into places a message must not name.
    const QUrl url(message->fileurl);
    if (isWebURL(url))
        asset->assetURL = url;
    asset->fileSize = QString::number(message->filesize);
    asset->msgid = message->msgid;
    switch (message->msgType) {
    case KVMessageTypePicture:
    case KVMessageTypeFile:
        asset->type = endsInGif(asset->assetURL) ? QNAssetTypeAnimatedPicture : QNAssetTypePicture;
        break;
    case KVMessageTypeShortVideo:
        asset->type = QNAssetTypeVideo;
        break;
    default:
        asset->type = QNAssetTypeNone;
        break;
    }
    if (const auto thumbnail = message->thumbnailForCell.lock())
        asset->placeholderImage = *thumbnail;
    if (!message->content.isEmpty()) {
        const QStringList size = QNMessageUtility::imageJsonDataParserSize(message->content);
        if (size.size() == 2)
            asset->originResolution = QSizeF(size.first().toFloat(), size.last().toFloat());
    }
    return asset;
}

// ---- Computed values -----------------------------------------------------------------------

QString QNAsset::localFilePath() const
{
    if (!m_localFilePath.isEmpty())
        return m_localFilePath;
    if (assetURL.isEmpty())
        return {};
    // The name comes from outside: the decoded path's last component, without the query, and
    // only a name that stays inside the folder.
    const QString path = assetURL.path(QUrl::FullyDecoded);
    const QString name = KVFileManagerHelper::safeFileName(path.section(QLatin1Char('/'), -1));
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString folder = type == QNAssetTypeVideo ? KVFileManagerHelper::videoDirectoryPathOfCurrentUser()
                                                    : KVFileManagerHelper::imageDirectoryPathOfCurrentUser();
    return folder + QLatin1Char('/') + name;
}

bool QNAsset::hasOriginResolution() const
{
    const double w = originResolution.width();
    const double h = originResolution.height();
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

qint64 QNAsset::resolutionType() const
{
    if (!hasOriginResolution())
        return 0;
    const double w = originResolution.width();
    const double h = originResolution.height();
    const double screenHeight = platform::Device::current().screen().size.height();
    if ((h / w > 2.5 && h > screenHeight) || (w / h > 2.5 && w > screenHeight))
        return 1;
    if (w * h > 1000000)
        return 2;
    return 0;
}

QImage QNAsset::displayPlaceholderImage() const
{
    if (!placeholderImage.isNull())
        return placeholderImage;
    if (type != QNAssetTypeVideo)
        return platform::Bundle::main().imageNamed(QStringLiteral("图片占位符"));
    if (!m_videoPlaceholder.isNull())
        return m_videoPlaceholder;
    QImage found;
    if (!fileName.isEmpty())
        found = QNMessageUtility::readLocalImageCacheWithFilename(QString(fileName).replace(QLatin1String(".mp4"),
                                                                                            QLatin1String(".PNG")));
    const QString local = localFilePath();
    if (found.isNull() && isRegularFile(local))
        found = platform::videoFrameAtTime(local, 0.1, true);
    m_videoPlaceholder = found;
    return found;
}

void QNAsset::findPosterImage(std::function<void(const QImage &)> found)
{
    if (type != QNAssetTypeVideo || !placeholderImage.isNull() || !m_videoPlaceholder.isNull() || !loaders().cachedImage)
        return;
    const QUrl poster = posterURL();
    if (poster.isEmpty())
        return;
    std::shared_ptr<Guard> guard = m_guard;
    loaders().cachedImage(poster, [guard, found = std::move(found)](const QImage &image) {
        QNAsset *asset = guard->asset;
        if (!asset || image.isNull())
            return;
        if (asset->m_videoPlaceholder.isNull())
            asset->m_videoPlaceholder = image;
        if (found)
            found(image);
    });
}

QUrl QNAsset::posterURL() const
{
    if (!assetURL.toString().contains(QLatin1String("http")))
        return {};
    const QStringList size = QNMessageUtility::calculateCellVideoSizeWithContent(QNMessageUtility::imageJsonDataSizeWithWight(
        qint32(originResolution.width()), qint32(originResolution.height())));
    return QUrl(QStringLiteral("%1_%2x%3.jpg").arg(assetURL.toString(), size.value(0), size.value(1)));
}

void QNAsset::setFromView(QObject *view)
{
    fromView = view;
    if (auto *picture = qobject_cast<platform::ImageView *>(view))
        placeholderImage = picture->image();
}

QString QNAsset::thumbnailURLString(const QString &url)
{
    return url + QStringLiteral("_960x960.") + url.section(QLatin1Char('.'), -1);
}

void QNAsset::getVideoURL(const std::function<void(const QUrl &)> &handler) const
{
    if (type != QNAssetTypeVideo || !handler)
        return;
    const QString local = localFilePath();
    if (isRegularFile(local)) {
        handler(QUrl::fromLocalFile(local));
        return;
    }
    if (!photoAsset.isEmpty() && isRegularFile(photoAsset)) {
        handler(QUrl::fromLocalFile(photoAsset));
        return;
    }
    handler(assetURL.isEmpty() ? QUrl() : assetURL);
}

// ---- Loading -------------------------------------------------------------------------------

void QNAsset::beginLoad()
{
    m_loadingInProgress = true;
    m_loadEnded = false;
    m_photoLibraryRead = false;
    ++m_generation;
}

void QNAsset::stopLoad()
{
    ++m_generation;
    m_loadEnded = true;
    m_loadingInProgress = false;
    m_photoLibraryRead = false;
}

void QNAsset::loadUnderlyingAssetAndNotify()
{
    if (m_loadingInProgress)
        return;
    beginLoad();
    if (hasUnderlyingAsset()) {
        assetLoadingComplete(m_generation);
        return;
    }
    performLoadUnderlyingAssetAndNotify();
}

void QNAsset::performLoadUnderlyingAssetAndNotify()
{
    if (!m_loadingInProgress)
        beginLoad();
    const quint64 generation = m_generation;
    const QString local = localFilePath();
    if (type == QNAssetTypeVideo) {
        if (!underlyingVideoURL.isEmpty()) {
            assetLoadingComplete(generation);
        } else if (isRegularFile(local)) {
            loadLocalVideo(local, generation);
        } else if (!photoAsset.isEmpty()) {
            loadLocalVideo(photoAsset, generation);
        } else {
            loadFromURL(generation);
        }
        return;
    }
    if (!originImage.isNull()) {
        underlyingImage = originImage;
        if (!hasOriginResolution())
            originResolution = originImage.size();
        assetLoadingComplete(generation);
    } else if (isRegularFile(local)) {
        loadLocalPicture(local, generation);
    } else if (!photoAsset.isEmpty()) {
        // The photo library's request: cancelAnyLoading stops it.
        m_photoLibraryRead = true;
        loadLocalPicture(photoAsset, generation);
    } else {
        loadFromURL(generation);
    }
}

void QNAsset::loadFromURL(quint64 generation)
{
    if (assetURL.isEmpty()) {
        assetLoadingComplete(generation);
        return;
    }
    if (assetURL.isLocalFile()) {
        const QString path = assetURL.toLocalFile();
        if (type == QNAssetTypeVideo)
            loadLocalVideo(path, generation);
        else
            loadLocalPicture(path, generation);
        return;
    }
    if (!isWebURL(assetURL)) {
        // "assets-library" and every other scheme: nothing here can read it.
        qCInfo(lcAsset).noquote() << "no source for the address's scheme" << assetURL.scheme();
        assetLoadingComplete(generation);
        return;
    }
    if (type == QNAssetTypeVideo)
        downloadVideo(assetURL, generation);
    else
        loadWebPicture(generation);
}

void QNAsset::loadLocalVideo(const QString &path, quint64 generation)
{
    // The player checks the file itself; a file that is not there is no content.
    underlyingVideoURL = isRegularFile(path) ? QUrl::fromLocalFile(path) : QUrl();
    assetLoadingComplete(generation);
}

void QNAsset::loadLocalPicture(const QString &path, quint64 generation)
{
    std::shared_ptr<Guard> guard = m_guard;
    // The screen's pixels: a picture well beyond them is first decoded just large enough to
    // fill the screen (JPEG scales while decoding, a fraction of the whole decode).
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    const QSize bound = (screen.size * screen.scale).toSize();
    const bool wantsPreview = previewImage.isNull();
    assetReadQueue().async([guard, path, generation, bound, wantsPreview] {
        const QSize whole = platform::imageFileSize(path);
        // The preview fits the screen, as the page first shows the picture.
        const QSize fitted = whole.scaled(bound, Qt::KeepAspectRatio);
        if (wantsPreview && whole.isValid() && qint64(whole.width()) * whole.height() > 2 * qint64(fitted.width()) * fitted.height()) {
            QImage preview = drawableAssetImage(platform::readImageFile(path, fitted));
            platform::mainQueue().async([guard, generation, preview] {
                QNAsset *asset = guard->asset;
                if (!asset || !asset->current(generation) || preview.isNull() || !asset->underlyingImage.isNull())
                    return;
                asset->previewImage = preview;
                platform::NotificationCenter::defaultCenter().post(QNAssetPreviewDidLoadNotification,
                                                                   QVariant::fromValue(quintptr(asset)));
            });
        }
        QByteArray bytes;
        QImage image;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            image = KVFileManagerHelper::readFileAtPathAsImage(path);
        }
        platform::mainQueue().async([guard, generation, image, bytes] {
            QNAsset *asset = guard->asset;
            if (!asset || !asset->current(generation))
                return;
            if (!image.isNull())
                asset->takePicture(image, bytes, true);
            asset->assetLoadingComplete(generation);
        });
    });
}

void QNAsset::takePicture(const QImage &image, const QByteArray &data, bool original)
{
    underlyingImage = image;
    imageData = data;
    if (original)
        originImage = image;
    if (!hasOriginResolution())
        originResolution = image.size();
}

void QNAsset::loadWebPicture(quint64 generation)
{
    const QString full = assetURL.toString(QUrl::FullyEncoded);
    std::shared_ptr<Guard> guard = m_guard;
    queryCache(full, true, generation, [guard, generation, full] {
        QNAsset *asset = guard->asset;
        if (!asset || !asset->current(generation))
            return;
        // A picture of known, moderate size and every animated picture come whole; a large
        // one, or one of unknown size, starts with the thumbnail.
        const bool direct = (asset->resolutionType() != 2 && asset->hasOriginResolution()) ||
                            asset->type == QNAssetTypeAnimatedPicture;
        if (direct) {
            asset->downloadPicture(asset->assetURL, true, generation);
            return;
        }
        const QString thumbnail = thumbnailURLString(full);
        asset->queryCache(thumbnail, false, generation, [guard, generation, thumbnail] {
            QNAsset *a = guard->asset;
            if (a && a->current(generation))
                a->downloadPicture(QUrl(thumbnail), false, generation);
        });
    });
}

void QNAsset::queryCache(const QString &key, bool original, quint64 generation, std::function<void()> onMiss)
{
    const QNAssetLoaders &installed = loaders();
    if (!installed.queryImageCache) {
        onMiss();
        return;
    }
    // The first of the answer and the deadline decides; the other is dropped.
    auto decided = std::make_shared<bool>(false);
    std::shared_ptr<Guard> guard = m_guard;
    platform::Cancelable deadline = platform::mainQueue().after(kCacheDecisionSeconds, [decided, onMiss, key] {
        if (*decided)
            return;
        *decided = true;
        qCInfo(lcAsset).noquote() << "the picture cache did not answer in time; going on without it";
        onMiss();
    });
    installed.queryImageCache(key, [decided, deadline, guard, generation, original, onMiss](const QImage &image,
                                                                                           const QByteArray &data) {
        if (*decided) {
            // After the deadline: the load went on without it, but a hit still fills the asset.
            if (QNAsset *asset = guard->asset)
                asset->takeLateCacheAnswer(image, data, original, generation);
            return;
        }
        *decided = true;
        deadline.cancel();
        QNAsset *asset = guard->asset;
        if (!asset || !asset->current(generation))
            return;
        if (image.isNull()) {
            onMiss();
            return;
        }
        asset->takePicture(image, data, original);
        asset->assetLoadingComplete(generation);
    });
}

void QNAsset::takeLateCacheAnswer(const QImage &image, const QByteArray &data, bool original, quint64 generation)
{
    // Only for the load it was asked for (not one cancelled, released or started since), and
    // only when it brings something: content where there is none, or the full-size picture
    // where only the thumbnail is.
    if (image.isNull() || generation != m_generation)
        return;
    if (hasUnderlyingAsset() && !(original && originImage.isNull()))
        return;
    takePicture(image, data, original);
    if (!m_loadEnded) {
        // It ends the load; the download started meanwhile is no longer waited for.
        assetLoadingComplete(generation);
        return;
    }
    // The load had ended without it: the pages read the asset again on the end notification.
    const auto address = quintptr(this);
    platform::mainQueue().async([address] { postEnd(address); });
}

void QNAsset::downloadPicture(const QUrl &url, bool original, quint64 generation)
{
    m_loadingInProgress = true;
    const QNAssetLoaders &installed = loaders();
    if (!installed.downloadImage) {
        assetLoadingComplete(generation);
        return;
    }
    std::shared_ptr<Guard> guard = m_guard;
    // Never cancelled: a picture download started runs to its end and lands in the cache.
    installed.downloadImage(
        url,
        [guard, generation](double fraction) {
            QNAsset *asset = guard->asset;
            if (asset && asset->current(generation))
                asset->postProgress(fraction);
        },
        [guard, generation, original](const QImage &image, const QByteArray &data, const QString &error) {
            QNAsset *asset = guard->asset;
            if (!asset || !asset->current(generation))
                return;
            if (image.isNull())
                qCInfo(lcAsset).noquote() << "picture download failed:" << error;
            else
                asset->takePicture(image, data, original);
            asset->assetLoadingComplete(generation);
        });
}

void QNAsset::downloadVideo(const QUrl &url, quint64 generation)
{
    const QString target = localFilePath();
    const QNAssetLoaders &installed = loaders();
    if (target.isEmpty() || !installed.downloadFile) {
        // No usable name, no download.
        underlyingVideoURL = QUrl();
        assetLoadingComplete(generation);
        return;
    }
    std::shared_ptr<Guard> guard = m_guard;
    m_videoDownloadTask = installed.downloadFile(
        url, target,
        [guard, generation](double fraction) {
            QNAsset *asset = guard->asset;
            if (asset && asset->current(generation))
                asset->postProgress(fraction);
        },
        [guard, generation, target](bool success, const QString &error) {
            QNAsset *asset = guard->asset;
            if (!asset || !asset->current(generation))
                return;
            if (!success)
                qCInfo(lcAsset).noquote() << "video download failed:" << error;
            asset->underlyingVideoURL = success && isRegularFile(target) ? QUrl::fromLocalFile(target) : QUrl();
            asset->assetLoadingComplete(generation);
        });
}

void QNAsset::performDownloadUnderlyingOriginImageAndNotifyIfNeed()
{
    if (type != QNAssetTypePicture || !originImage.isNull() || m_loadingInProgress || !isWebURL(assetURL))
        return;
    beginLoad();
    downloadPicture(assetURL, true, m_generation);
}

void QNAsset::postProgress(double fraction) const
{
    const QVariantMap info{{kAssetLoadedProgressKey, fraction}, {kLoadingAssetKey, QVariant::fromValue(quintptr(this))}};
    platform::NotificationCenter::defaultCenter().post(QNAssetLoadingPregressNotification, info);
}

void QNAsset::assetLoadingComplete(quint64 generation)
{
    if (!current(generation))
        return;
    m_loadEnded = true;
    m_loadingInProgress = false;
    m_photoLibraryRead = false;
    m_videoDownloadTask = nullptr;
    const auto address = quintptr(this);
    // On the next turn, so that the caller has finished with the asset first.
    platform::mainQueue().async([address] { postEnd(address); });
}

void QNAsset::cancelAnyLoading()
{
    bool stopped = false;
    if (auto cancel = std::move(m_videoDownloadTask)) {
        m_videoDownloadTask = nullptr;
        cancel();
        stopped = true;
    }
    if (m_photoLibraryRead)
        stopped = true;
    // What was stopped ends its load without a notification. A picture download, a cache
    // query or a file being read runs on: its answer fills the asset and ends the load.
    if (stopped)
        stopLoad();
}

void QNAsset::unloadUnderlyingAsset()
{
    // Nothing in flight is stopped: a load that answers later fills the asset again and ends
    // with its notification.
    m_loadingInProgress = false;
    underlyingImage = QImage();
    underlyingVideoURL = QUrl();
}

void QNAsset::releaseContent()
{
    if (auto cancel = std::move(m_videoDownloadTask))
        cancel();
    m_videoDownloadTask = nullptr;
    // A picture download runs on to the shared cache, where the page finds it when it comes
    // back; its answer, like whatever else is still on its way, belongs to a load that no
    // longer is.
    stopLoad();
    underlyingVideoURL = QUrl();
    // A picture given in memory cannot be read again: it stays.
    if (!originImage.isNull() && assetURL.isEmpty() && localFilePath().isEmpty() && photoAsset.isEmpty()) {
        underlyingImage = originImage;
        return;
    }
    underlyingImage = QImage();
    originImage = QImage();
    imageData.clear();
    compressedImage = QImage();
    previewImage = QImage();
}
