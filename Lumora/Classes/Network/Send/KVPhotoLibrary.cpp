/*
 * Keeps one process-wide set of functions for checking, exporting and reading photo library
 * assets, by default backed by files on disk and the photo picker's helper. A caller gets a copy
 * made under the mutex, so replacing the source does not disturb work already begun with the old
 * one. The image format check stands apart and goes by the leading bytes.
 */
#include "KVPhotoLibrary.h"

#include "KVPhotoPickerHelper.h"

#include <QFileInfo>

#include <mutex>

namespace {

KVPhotoLibrary::Source defaults()
{
    KVPhotoLibrary::Source s;
    // The default identifier is a file path; a folder or an empty text is no asset.
    s.assetExists = [](const QString &id) { return !id.isEmpty() && QFileInfo(id).isFile(); };
    s.exportVideo = [](const QString &id, const QString &target, std::function<void(const QString &)> done) {
        return KVPhotoPickerHelper::exportVideoAsset(id, KVPhotoPickerHelper::exportPreset960x540(), target, std::move(done));
    };
    s.imageData = [](const QString &id, std::function<void(std::optional<QByteArray>, const QString &)> done) {
        KVPhotoItem model;
        model.localIdentifier = id;
        KVPhotoPickerHelper::getImageDataWithModel(model, std::move(done));
    };
    return s;
}

std::mutex g_libraryMutex;
KVPhotoLibrary::Source g_source = defaults();

} // namespace

KVPhotoLibrary::Source KVPhotoLibrary::source()
{
    std::lock_guard lock(g_libraryMutex);
    return g_source;
}

void KVPhotoLibrary::setSource(Source source)
{
    const Source d = defaults();
    std::lock_guard lock(g_libraryMutex);
    // A missing function takes the default, not the one installed before.
    g_source.assetExists = source.assetExists ? source.assetExists : d.assetExists;
    g_source.exportVideo = source.exportVideo ? source.exportVideo : d.exportVideo;
    g_source.imageData = source.imageData ? source.imageData : d.imageData;
}

void KVPhotoLibrary::resetSource()
{
    std::lock_guard lock(g_libraryMutex);
    g_source = defaults();
}

void KVPhotoLibrary::waitForRequests() { KVPhotoPickerHelper::waitForAssetRequests(); }

QString KVPhotoLibrary::contentTypeForImageData(const QByteArray &data)
{
    // HEIF starts with a box: its size in bytes 0 to 3, "ftyp" in 4 to 7, the brand in 8 to 11.
    if (data.size() >= 12 && data.mid(4, 4) == "ftyp") {
        const QByteArray brand = data.mid(8, 4);
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "mif1" || brand == "msf1")
            return QStringLiteral("HEIC");
    }
    if (data.startsWith("\xFF\xD8"))
        return QStringLiteral("JPEG");
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("PNG");
    if (data.startsWith("GIF8"))
        return QStringLiteral("GIF");
    return QString();
}
