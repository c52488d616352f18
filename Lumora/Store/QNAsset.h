#pragma once

#include "KVMessageItem.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

enum QNAssetType : qint64 {
    QNAssetTypeNone = 0,
    QNAssetTypePicture = 1,
    QNAssetTypeAnimatedPicture = 2,
    QNAssetTypeVideo = 3,
};

// Posted on the main thread once per finished load, success or failure; the object is the
// asset's address (quintptr), which observers compare with the asset they show.
inline const QString QNAssetLoadingDidEndNotification = QStringLiteral("QNAssetLoadingDidEndNotification");
// Posted on the main thread while a download runs; the object is a QVariantMap with
// kAssetLoadedProgressKey (double, 0 to 1) and kLoadingAssetKey (the asset's address, quintptr).
inline const QString QNAssetLoadingPregressNotification = QStringLiteral("QNAssetLoadingPregressNotification");
inline const QString kAssetLoadedProgressKey = QStringLiteral("kAssetLoadedProgressKey");
inline const QString kLoadingAssetKey = QStringLiteral("kLoadingAssetKey");
// Posted on the main thread when a local picture larger than the screen has a screen-sized
// preview (previewImage) ready, before its whole picture is; the object is the asset's address.
inline const QString QNAssetPreviewDidLoadNotification = QStringLiteral("QNAssetPreviewDidLoadNotification");

// What the asset asks of the layers above the store (picture cache, picture downloads, file
// downloads), installed once at start-up (QNAssetNetworkLoaders). Without them, web content
// cannot load: such a load ends with nothing. Each call is made on the main thread; every
// answer is delivered on the main thread.
struct QNAssetLoaders {
    // Cancels a download; nothing after it is delivered.
    using Cancel = std::function<void()>;
    using Progress = std::function<void(double fraction)>;
    // The shared picture cache under a key (memory, then disk), looked up off the main thread:
    // the picture and its bytes, or a null picture.
    std::function<void(const QString &key, std::function<void(const QImage &image, const QByteArray &data)> answer)>
        queryImageCache;
    // The picture the shared cache holds for an address (memory, then the small file on disk),
    // looked up off the main thread: the picture, or a null one. What a chat cell showed is there.
    std::function<void(const QUrl &url, std::function<void(const QImage &image)> answer)> cachedImage;
    // Downloads a picture (failed addresses retried) and keeps it in the shared cache, memory and
    // disk, under the address's text: the picture and its bytes, or a null picture and the reason.
    std::function<Cancel(const QUrl &url, Progress progress,
                         std::function<void(const QImage &image, const QByteArray &data, const QString &error)> done)>
        downloadImage;
    // Downloads a file into a path (written elsewhere and moved into place on success).
    std::function<Cancel(const QUrl &url, const QString &savePath, Progress progress,
                         std::function<void(bool success, const QString &error)> done)>
        downloadFile;
};

// A picture, animated picture or video shown in the media browser, or picked to be sent: where
// its content can come from (memory, a local file, the photo library, the web), its load, and
// the pictures shown meanwhile. Owned through shared_ptr (compared by identity).
//
// Thread: the main thread owns every field, compressedImage included; loads compute off the
// main thread and hand their results back to it. Each load has a generation: its first answer
// ends it, with one QNAssetLoadingDidEndNotification; answers of a load superseded by a newer
// one, or of a stopped one, are dropped. A cache answer after the deadline still fills the
// asset when it brings something (see takeLateCacheAnswer).
class QNAsset {
public:
    QNAsset();
    ~QNAsset();
    QNAsset(const QNAsset &) = delete;
    QNAsset &operator=(const QNAsset &) = delete;

    QUrl assetURL;
    QString fileName;
    QSizeF originResolution{0, 0}; // pixels; zero by zero when not set
    // The full-size picture once loaded; null while only a thumbnail is.
    QImage originImage;
    QString fileSize; // the byte count as text
    qint64 type = QNAssetTypeNone;
    qint64 msgid = 0;
    // Shown until the content is there (placeholderImage() answers the computed one).
    QImage placeholderImage;
    // The view in the chat the browser opens from (setFromView); not owned, cleared when it goes.
    QPointer<QObject> fromView;
    // The loaded picture (pictures and animated pictures); null until a load found one.
    QImage underlyingImage;
    // The loaded video: the file URL it plays from; empty until loaded.
    QUrl underlyingVideoURL;
    // The encoded bytes of the loaded picture as received (an animated picture plays from them;
    // saving keeps them).
    QByteArray imageData;
    // A smaller copy for display, made and kept by the zooming page.
    QImage compressedImage;
    // A screen-sized copy of a large local picture, decoded first so that the page can show the
    // picture while the whole one is still being decoded; null otherwise.
    QImage previewImage;
    // A photo-library asset (its identifier) and the size given with it.
    QString photoAsset;
    QSizeF assetTargetSize;

    static std::shared_ptr<QNAsset> assetWithImage(const QImage &image);
    // An address ending in "GIF" (any case) is an animated picture, else a picture.
    static std::shared_ptr<QNAsset> assetWithURL(const QUrl &url);
    static std::shared_ptr<QNAsset> assetWithVideoURL(const QUrl &url);
    // A photo-library asset: a video, an animated picture (.gif) or a picture by its file.
    static std::shared_ptr<QNAsset> assetWithPHAsset(const QString &localIdentifier, const QSizeF &targetSize);
    // From a picture, picture-file or short-video message: name, local path, address (http and
    // https only), size, server id, kind (an address ending in "GIF" is an animated picture), the
    // cell's thumbnail as placeholder and the picture's size from the content.
    static std::shared_ptr<QNAsset> assetWithMessage(const KVMessageItemPtr &message);

    // The stored local path; without one, the safe name after the last "/" of the address's
    // decoded path inside the current user's video folder (videos) or picture folder (others);
    // none without an address or a usable name.
    QString localFilePath() const;
    void setLocalFilePath(const QString &path) { m_localFilePath = path; m_hasLocalFilePath = true; }

    // 1 a long picture, 2 a large one (over a million pixels), else 0; from originResolution and
    // the screen's height. A side that is not above 0 or not finite counts as no size.
    qint64 resolutionType() const;
    bool hasOriginResolution() const;

    // Keeps the view weakly; a picture view's picture becomes the placeholder too (set the
    // placeholder after this for another one).
    void setFromView(QObject *view);

    // The stored placeholder; for a video without one, first found (and stored): the local
    // picture cached under the file's name, the local file's first frame, the poster found by
    // findPosterImage; for others the app's picture placeholder.
    QImage displayPlaceholderImage() const;
    // For a video without a placeholder: the poster the chat's video cell cached for the address
    // (posterURL), read from the picture cache off the main thread and kept as the placeholder;
    // `found` runs on the main thread with it, unless the cache has none or the asset is gone.
    // Main thread.
    void findPosterImage(std::function<void(const QImage &poster)> found);
    // The address of the poster the chat's video cell shows for a web video:
    // "<address>_<w>x<h>.jpg" with the cell's size for originResolution; empty when there is no
    // web address.
    QUrl posterURL() const;

    bool loadingInProgress() const { return m_loadingInProgress; }
    bool hasUnderlyingAsset() const { return !underlyingImage.isNull() || !underlyingVideoURL.isEmpty(); }
    // One load at a time: a loaded asset only ends (notification on the next turn); otherwise
    // the best source is chosen (memory, local file, photo library, the address). Main thread.
    void loadUnderlyingAssetAndNotify();
    void performLoadUnderlyingAssetAndNotify();
    // The full-size picture of a picture whose loaded content is a thumbnail; only when no load
    // runs and the asset has an address.
    void performDownloadUnderlyingOriginImageAndNotifyIfNeed();
    // Clears loadingInProgress and drops the loaded content (underlyingImage,
    // underlyingVideoURL); the rest stays (originImage brings the picture back at once). Nothing
    // in flight is stopped: a load that answers later fills the asset and ends as usual.
    void unloadUnderlyingAsset();
    // Stops a video download or a photo-library read in flight (its answer is dropped, no end
    // notification) and then clears loadingInProgress. A picture download, a cache query or a
    // local file being read runs on to its end and ends the load.
    void cancelAnyLoading();
    // For a browser page far from the one shown: stops a video download and drops the answer
    // of everything else in flight without a notification (a picture download runs on into the
    // shared cache), and drops everything loaded that can be read again (a picture given in
    // memory stays), so that far pages hold no decoded pictures.
    void releaseContent();
    // The address a video plays from: its local file when there, else the web address. The
    // handler runs at once; not for other kinds.
    void getVideoURL(const std::function<void(const QUrl &)> &handler) const;

    // How long the web picture path waits for the cache before it decides.
    static constexpr double kCacheDecisionSeconds = 5.0;
    // The thumbnail address of a picture address: "<address>_960x960.<extension>".
    static QString thumbnailURLString(const QString &url);

    static void setLoaders(QNAssetLoaders loaders);
    static const QNAssetLoaders &loaders();

private:
    struct Guard;
    void beginLoad();
    void assetLoadingComplete(quint64 generation);
    void postProgress(double fraction) const;
    void loadLocalPicture(const QString &path, quint64 generation);
    void loadLocalVideo(const QString &path, quint64 generation);
    void loadFromURL(quint64 generation);
    void loadWebPicture(quint64 generation);
    void queryCache(const QString &key, bool original, quint64 generation, std::function<void()> onMiss);
    void takeLateCacheAnswer(const QImage &image, const QByteArray &data, bool original, quint64 generation);
    void stopLoad();
    void downloadPicture(const QUrl &url, bool original, quint64 generation);
    void downloadVideo(const QUrl &url, quint64 generation);
    void takePicture(const QImage &image, const QByteArray &data, bool original);
    // The latest load, not ended yet (loadingInProgress may have been cleared by an unload).
    bool current(quint64 generation) const { return generation == m_generation && !m_loadEnded; }

    std::shared_ptr<Guard> m_guard;
    QString m_localFilePath;
    bool m_hasLocalFilePath = false;
    bool m_loadingInProgress = false;
    bool m_loadEnded = true;
    // A photo-library picture is being read for the current load.
    bool m_photoLibraryRead = false;
    quint64 m_generation = 0;
    QNAssetLoaders::Cancel m_videoDownloadTask;
    mutable QImage m_videoPlaceholder;
};
