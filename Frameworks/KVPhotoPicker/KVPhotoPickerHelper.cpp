/*
 * Treats a folder as a photo library: its files are listed as assets, newest first, read back as
 * pictures or raw bytes, exported as videos, and added by import or by saving. An asset's
 * identifier is its file's path, so a listed identifier can go straight to the reading and
 * exporting calls. Saving runs through the permission request, then the library write, then a
 * second copy in the desktop's pictures folder. Exports and byte requests share one background
 * queue, while pictures decode on the caller's thread. The signed-in user's own pictures go to a
 * separate folder, whose provider is shared state behind a mutex.
 */
#include "KVPhotoPickerHelper.h"

#include <platform/Clock.h>
#include <platform/ImageFiles.h>
#include <platform/Paths.h>

#include <platform/MediaAuthorization.h>
#include <platform/MovieWriter.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QDateTime>

#include <platform/DispatchQueue.h>

#include <atomic>
#include <mutex>

namespace {
// Guards g_provider alone; g_sequence is atomic and needs no lock.
std::mutex g_mutex;
std::function<QString()> g_provider;
std::atomic<quint64> g_sequence{0};

// The first of "<stem>.<suffix>", "<stem>_2.<suffix>", "<stem>_3.<suffix>"... not taken in the folder.
QString freeName(const QDir &dir, const QString &stem, const QString &suffix)
{
    // The dot belongs to the suffix part, so a name without a suffix gets no trailing dot: "a"
    // becomes "a_2", not "a_2.".
    const QString dot = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString name = stem + dot;
    // Counting starts at 2 because the plain name stands for the first: with IMG_5.png and
    // IMG_5_2.png in the folder, the answer is IMG_5_3.png. The name is only found free, not
    // reserved, so the caller's write has to cope with it being taken meanwhile.
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(dot);
    return name;
}
} // namespace

QString KVPhotoPickerHelper::createHashName(const QString &name)
{
    // The time and a sequence make every name new, also two within one millisecond.
    const QByteArray seed = QStringLiteral("%1|%2|%3")
                                .arg(name)
                                .arg(platform::Clock::nowMs())
                                .arg(g_sequence.fetch_add(1))
                                .toUtf8();
    // Twelve hexadecimal digits are the first 48 bits of the SHA-1 hash, which serves here to
    // spread the seed over a short name, not to protect anything.
    const QString digits = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(12));
    // The last "."-component: the extension, or the whole name when it has no dot.
    return digits + QLatin1Char('.') + name.section(QLatin1Char('.'), -1);
}

void KVPhotoPickerHelper::setUserFolderProvider(std::function<QString()> provider)
{
    std::lock_guard lock(g_mutex);
    g_provider = std::move(provider);
}

QString KVPhotoPickerHelper::userFolder()
{
    // The provider is copied under the lock and called after it is released. The mutex is not
    // recursive, so a provider that itself came back to this class's folder functions would
    // otherwise block on it.
    std::function<QString()> provider;
    {
        std::lock_guard lock(g_mutex);
        provider = g_provider;
    }
    // A provider that answers an empty text is treated like a missing one, so the default folder
    // also serves while the app has no user folder to name.
    const QString folder = provider ? provider() : QString();
    return folder.isEmpty() ? platform::Paths::documents() + QStringLiteral("/KVPhotoPicker") : folder;
}

QString KVPhotoPickerHelper::saveImageData(const QByteArray &data, const QString &name)
{
    // Drops any folder part, so the file cannot land outside the user's folder: "../x/a.jpg" is
    // stored as "a.jpg". A name ending in "/" leaves nothing and is refused below.
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return {};
    const QString folder = userFolder();
    if (!platform::Paths::ensureFolder(folder))
        return {};
    const QString path = QDir(folder).filePath(file);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves an earlier file of that name as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return {};
    // Comes after the commit, since that is when the new file stands at this path.
    platform::Paths::restrictFile(path);
    return path;
}

// MARK: - Photo library stand-in

QString KVPhotoPickerHelper::photoLibraryFolder() { return platform::Paths::documents() + QStringLiteral("/PhotoLibrary"); }

namespace {
// Takes the suffix without its dot, in any case. Listing and importing rely on this test alone to
// tell videos from pictures, so a file's content is not looked at for videos there.
bool isVideoSuffix(const QString &suffix)
{
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
    return videos.contains(suffix.toLower());
}
} // namespace

QList<KVPhotoAsset> KVPhotoPickerHelper::fetchAllAssets()
{
    QList<KVPhotoAsset> assets;
    const QDir dir(photoLibraryFolder());
    // Unsorted, because the list is sorted by creation time below. A folder that does not exist
    // gives no entries and so an empty list.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &info : files) {
        KVPhotoAsset asset;
        asset.localIdentifier = info.absoluteFilePath();
        asset.filesize = info.size();
        // Not every file system records a birth time; the last change then takes its place.
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.lastModified();
        asset.creationMs = created.toMSecsSinceEpoch();
        asset.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        if (isVideoSuffix(info.suffix())) {
            asset.mediaType = KVPhotoAsset::MediaType::Video;
        } else {
            // Whatever lacks a video suffix must have a readable picture size, or it is left out
            // of the library. Videos skip this step, so their pixelSize stays unset.
            const QSize size = platform::imageFileSize(info.absoluteFilePath());
            if (!size.isValid())
                continue;
            asset.pixelSize = QSizeF(size);
        }
        assets.append(asset);
    }
    // Later creation comes first; equal times fall back to the path, so the order does not change
    // from one call to the next although the folder is read unsorted.
    std::stable_sort(assets.begin(), assets.end(), [](const KVPhotoAsset &a, const KVPhotoAsset &b) {
        return a.creationMs != b.creationMs ? a.creationMs > b.creationMs : a.localIdentifier < b.localIdentifier;
    });
    return assets;
}

QStringList KVPhotoPickerHelper::importIntoLibrary(const QStringList &paths)
{
    QStringList imported;
    const QString folder = photoLibraryFolder();
    if (!platform::Paths::ensureFolder(folder))
        return imported;
    const QDir dir(folder);
    for (const QString &path : paths) {
        const QFileInfo from(path);
        // Files that are neither are skipped without a report, so the answer can be shorter than
        // the input. The free name is looked up anew for each file: two inputs called a.jpg from
        // different folders become a.jpg and a_2.jpg.
        if (!from.isFile() || (!isVideoSuffix(from.suffix()) && !platform::imageFileSize(path).isValid()))
            continue;
        // Only the name's last component, inside the library.
        const QString to = dir.filePath(freeName(dir, from.completeBaseName(), from.suffix()));
        // QFile::copy does not overwrite; if the name was taken since the lookup, the copy fails
        // and this file is left out of the answer.
        if (QFile::copy(path, to))
            imported.append(QFileInfo(to).absoluteFilePath());
    }
    return imported;
}

QList<KVPhotoAsset> KVPhotoPickerHelper::fetchAssets(KVPhotoAsset::MediaType mediaType)
{
    QList<KVPhotoAsset> assets = fetchAllAssets();
    // Removing from the sorted list keeps the newest-first order.
    assets.removeIf([mediaType](const KVPhotoAsset &a) { return a.mediaType != mediaType; });
    return assets;
}

platform::Cancelable KVPhotoPickerHelper::requestImage(const QString &localIdentifier, const QSizeF &size,
                                                       std::function<void(const QImage &)> done)
{
    // The flag is shared between the token handed back and the one in the queued block, which is
    // how a cancel reaches a delivery already waiting. The picture is decoded before this function
    // returns, so cancelling saves no decoding.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    platform::Cancelable token(flag);
    // Decoded just large enough, then fitted.
    QImage image = platform::readImageFile(localIdentifier, size.isValid() ? size.toSize() : QSize());
    // Keeps the proportions: a 4:3 picture asked for at 200 by 200 comes out 200 by 150. An
    // invalid size means no fitting at all.
    if (!image.isNull() && size.isValid())
        image = image.scaled(size.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    platform::mainQueue().async([token, image, done = std::move(done)] {
        if (!token.isCancelled() && done)
            done(image);
    });
    return token;
}

std::optional<KVPhotoItem> KVPhotoPickerHelper::photoModelWithAsset(const QString &localIdentifier)
{
    // Reading the size doubles as the test that this is a picture. The item's type keeps its
    // default 0, a picture, and previewPhoto stays null, as no pixels are loaded here.
    const QSize size = platform::imageFileSize(localIdentifier);
    if (!size.isValid())
        return std::nullopt;
    const QFileInfo info(localIdentifier);
    KVPhotoItem item;
    item.filename = info.fileName();
    item.filepath = info.absoluteFilePath();
    item.imageSize = QSizeF(size);
    item.filesize = info.size();
    item.localIdentifier = localIdentifier;
    return item;
}

// MARK: - Preparing assets for sending

namespace {
platform::ConcurrentQueue &assetRequestQueue()
{
    // Allocated once and not deleted, so no destructor runs at process exit while a request may
    // still be working on its threads.
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("KVPhotoPicker.assetRequests"), 2);
    return *queue;
}
} // namespace

platform::Cancelable KVPhotoPickerHelper::exportVideoAsset(const QString &localIdentifier, const QString &presetName,
                                                           const QString &targetPath,
                                                           std::function<void(const QString &error)> done)
{
    platform::Cancelable cancel(std::make_shared<std::atomic<bool>>(false));
    assetRequestQueue().async([localIdentifier, presetName, targetPath, cancel, done = std::move(done)] {
        QString error;
        // The steps form one chain: the first that fails sets the reason and the rest do not run.
        // An earlier target file is removed before the export begins, so it is gone even if the
        // export then fails.
        if (localIdentifier.isEmpty() || !QFileInfo(localIdentifier).isFile())
            error = QStringLiteral("the library has no video %1").arg(localIdentifier);
        else if (QFileInfo::exists(targetPath) && !QFile::remove(targetPath))
            error = QStringLiteral("cannot replace %1").arg(targetPath);
        else if (!platform::exportMovieWithPreset(localIdentifier, targetPath, presetName, true, cancel, &error) && error.isEmpty())
            error = QStringLiteral("the export of %1 failed").arg(localIdentifier);
        // Reached on every outcome, cancelling included, since the token is only passed to the
        // export and not tested here.
        if (done)
            done(error);
    });
    return cancel;
}

void KVPhotoPickerHelper::getImageDataWithModel(const KVPhotoItem &model,
                                                std::function<void(std::optional<QByteArray>, const QString &)> done)
{
    // The library identifier wins over the file path when the item has both.
    const QString path = model.localIdentifier.isEmpty() ? model.filepath : model.localIdentifier;
    assetRequestQueue().async([path, done = std::move(done)] {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            if (done)
                done(std::nullopt, QStringLiteral("cannot read the picture %1: %2").arg(path, file.errorString()));
            return;
        }
        // An empty file gives an empty byte array without an error, which differs from the missing
        // value of a file that cannot be opened.
        const QByteArray data = file.readAll();
        if (done)
            done(data, QString());
    });
}

void KVPhotoPickerHelper::waitForAssetRequests() { assetRequestQueue().waitForDone(); }

// MARK: - Saving to the album

namespace {
// A free name in the library folder for the stem and suffix.
QString freeLibraryPath(const QString &stem, const QString &suffix)
{
    const QDir dir(KVPhotoPickerHelper::photoLibraryFolder());
    return dir.filePath(freeName(dir, stem, suffix));
}

// A copy of a file saved to the album in the desktop's pictures folder (its Lumora folder), where
// a desktop user looks for it: under the album copy's name, numbered when that is taken, never
// over a file. Answers the copy's path, or an empty one and the reason.
QString copyToDesktopPictures(const QString &saved, QString &error)
{
    const QString pictures = platform::Paths::desktopPictures();
    if (pictures.isEmpty()) {
        error = QStringLiteral("the desktop has no pictures folder");
        return {};
    }
    const QDir dir(pictures + QStringLiteral("/Lumora"));
    if (!QDir().mkpath(dir.path())) {
        error = QStringLiteral("cannot make the folder %1").arg(dir.path());
        return {};
    }
    const QFileInfo from(saved);
    // A name found free may be taken by another program before the copy: the next one is tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Looked up again on each attempt, so a file that another program has just made is seen
        // and the number moves on.
        const QString to = dir.filePath(freeName(dir, from.completeBaseName(), from.suffix()));
        QFile source(saved);
        if (source.copy(to))
            return to;
        // Tells the two causes of a failed copy apart: a target that now exists means the name was
        // taken, so another is tried; no target means the copy itself failed, and trying again
        // would not help.
        if (!QFileInfo::exists(to)) {
            error = QStringLiteral("cannot copy the picture into %1: %2").arg(dir.path(), source.errorString());
            return {};
        }
    }
    error = QStringLiteral("no free name in %1").arg(dir.path());
    return {};
}

// Two saves within one millisecond get the same stem; the numbering of freeName then keeps them
// apart.
QString albumStem() { return QStringLiteral("IMG_%1").arg(platform::Clock::nowMs()); }

// Runs the write once the photo-library permission allows it; answers the refusal otherwise.
void withAlbumAccess(std::function<QString(QString &error)> write, KVPhotoPickerHelper::AlbumCompletion completion)
{
    // Nothing is checked or written before the answer arrives, so the write block must own its
    // data; both callers capture by value for that reason.
    platform::MediaAuthorization::requestAccessForMediaType(
        platform::MediaType::Photos, [write = std::move(write), completion = std::move(completion)](bool granted) {
            QString error;
            QString identifier;
            if (!granted)
                error = QStringLiteral("the photo library permission is refused");
            else if (platform::Paths::ensureFolder(KVPhotoPickerHelper::photoLibraryFolder())) {
                // The write's contract: the new file's path on success, or an empty text with the
                // reason in error.
                identifier = write(error);
                // Saved for the user as well, or not saved at all: the album's copy goes again.
                if (!identifier.isEmpty() && copyToDesktopPictures(identifier, error).isEmpty()) {
                    QFile::remove(identifier);
                    identifier.clear();
                }
            } else
                error = QStringLiteral("the photo library folder cannot be made");
            // The completion gets either an identifier or a reason, not both.
            if (completion)
                completion(identifier, identifier.isEmpty() ? error : QString());
        });
}

bool isMovieFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Both MP4 and QuickTime files carry a box type at offset 4: "ftyp" first, or an older
    // movie's "moov", "mdat", "wide" or "free".
    const QByteArray head = file.read(12);
    // A box starts with a 4-byte size followed by its 4-byte type, so fewer than 8 bytes cannot
    // hold one. With bytes 00 00 00 18 66 74 79 70, the type read below is "ftyp".
    if (head.size() < 8)
        return false;
    const QByteArray type = head.mid(4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "wide" || type == "free";
}
} // namespace

void KVPhotoPickerHelper::writeImageDataToSavedPhotosAlbum(const QByteArray &data, AlbumCompletion completion)
{
    withAlbumAccess(
        [data](QString &error) -> QString {
            QBuffer buffer;
            // The data has to be set before the buffer is opened, as QBuffer ignores setData while
            // open.
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // The format is detected from the bytes and becomes the file's suffix, so PNG data is
            // saved as ".png" whatever name it had before.
            const QByteArray format = reader.format();
            if (format.isEmpty() || !reader.size().isValid()) {
                error = QStringLiteral("the data is no picture");
                return {};
            }
            const QString path = freeLibraryPath(albumStem(), QString::fromLatin1(format).toLower());
            // The bytes are written as received, not encoded again, which keeps animation and
            // metadata.
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
                error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
                return {};
            }
            return QFileInfo(path).absoluteFilePath();
        },
        std::move(completion));
}

void KVPhotoPickerHelper::writeVideoAtPathToSavedPhotosAlbum(const QString &path, AlbumCompletion completion)
{
    withAlbumAccess(
        [path](QString &error) -> QString {
            const QFileInfo from(path);
            // Judged by content, not by name: a text file renamed to .mp4 is refused, while a
            // movie with an unusual suffix is accepted.
            if (!from.isFile() || !isMovieFile(path)) {
                error = QStringLiteral("%1 is no readable movie").arg(path);
                return {};
            }
            // The library recognises videos by suffix, so the copy must carry a known one to be
            // listed: "clip.MOV" is saved as ".mov", and a movie named "clip.bin" as ".mp4".
            const QString suffix = isVideoSuffix(from.suffix()) ? from.suffix().toLower() : QStringLiteral("mp4");
            const QString to = freeLibraryPath(albumStem(), suffix);
            if (!QFile::copy(path, to)) {
                error = QStringLiteral("cannot copy %1 into the library").arg(path);
                return {};
            }
            return QFileInfo(to).absoluteFilePath();
        },
        std::move(completion));
}
