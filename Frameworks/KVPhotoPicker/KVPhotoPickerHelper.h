#pragma once

#include "KVPhotoItem.h"

#include <platform/Cancelable.h>

#include <QList>
#include <QSizeF>
#include <optional>

#include <QByteArray>
#include <QString>

#include <functional>

// One asset of the photo library stand-in: a file of the library folder, named by its path.
struct KVPhotoAsset {
    enum class MediaType { Image, Video };
    QString localIdentifier; // the file's path
    MediaType mediaType = MediaType::Image;
    qint64 creationMs = 0;   // the file's birth time (else its last change), ms since 1970
    qint64 modifiedMs = 0;   // the file's last change, ms since 1970
    qint64 filesize = 0;
    QSizeF pixelSize;
};

// Names and storage of the pictures the app captures itself, and the photo library stand-in:
// a folder of the app home (Documents/PhotoLibrary) whose picture and video files are the
// library's assets. Any thread unless said otherwise.
class KVPhotoPickerHelper {
public:
    static QString photoLibraryFolder();
    // The library's assets of the type, newest first.
    static QList<KVPhotoAsset> fetchAssets(KVPhotoAsset::MediaType mediaType);
    static QList<KVPhotoAsset> fetchAllAssets();
    // The picture of an asset fitted into the size (aspect fit), delivered on the main queue;
    // a null picture when it cannot be read. Main thread; cancelling drops the delivery.
    static platform::Cancelable requestImage(const QString &localIdentifier, const QSizeF &size,
                                             std::function<void(const QImage &)> done);
    // Copies the pictures and videos among the files into the library (under their own names,
    // numbered when a name is taken) and answers the copies' paths; the files stay as they are.
    static QStringList importIntoLibrary(const QStringList &paths);
    // Saving to the saved-photos album (the library folder), and a copy for the desktop user in
    // the desktop's pictures folder (platform::Paths::desktopPictures, its "Lumora" folder), under
    // the same name or a numbered one when it is taken; when either cannot be written nothing is
    // kept. Allowed as the photo-library permission says (platform::MediaAuthorization,
    // MediaType::Photos; the user is asked when it is not determined). The completion comes on
    // the main queue with the new asset's identifier (the album's file), or an empty one and the
    // reason.
    using AlbumCompletion = std::function<void(const QString &assetIdentifier, const QString &error)>;
    // Encoded picture bytes, kept as they are (an animated picture stays animated); bytes that
    // are no picture are refused.
    static void writeImageDataToSavedPhotosAlbum(const QByteArray &data, AlbumCompletion completion);
    // A finished video file, copied; a missing or unreadable file, or one that is not an MP4 or
    // QuickTime movie, is refused.
    static void writeVideoAtPathToSavedPhotosAlbum(const QString &path, AlbumCompletion completion);

    // The item of a picture asset (name, path, size in pixels, bytes); none when unreadable.
    static std::optional<KVPhotoItem> photoModelWithAsset(const QString &localIdentifier);

    // Preparing library assets for sending, on the picker's own queue (its threads), never on
    // the caller's. The preset of the library videos sent in chats.
    static QString exportPreset960x540() { return QStringLiteral("960x540"); }
    // Encodes a library video again as the preset says ("<width>x<height>"), as MPEG-4 optimised
    // for the network, into the target (a file there is removed first). done(error) on the
    // queue's thread, once: empty when the file is written, else the reason (the partial file
    // removed); cancelling stops the export between two packets and done tells so. Any thread.
    static platform::Cancelable exportVideoAsset(const QString &localIdentifier, const QString &presetName,
                                                 const QString &targetPath, std::function<void(const QString &error)> done);
    // The picture data of an asset as the library holds it; done(data, error) on the queue's
    // thread, once: none and the reason when it cannot be read. Any thread.
    static void getImageDataWithModel(const KVPhotoItem &model,
                                      std::function<void(std::optional<QByteArray> data, const QString &error)> done);
    // Waits until no export or data request of the queue is running or waiting. Not on the
    // queue's threads (a done block must not wait for itself).
    static void waitForAssetRequests();

    // A new name for a file: twelve hexadecimal digits that differ at every call, then "." and
    // the last "."-component of the name given (the whole name when it has no dot: "test"
    // gives "<digits>.test").
    static QString createHashName(const QString &name);
    // Writes the data under the name (its last path component only) in the current user's
    // picture folder, owner-only; answers the full path, or an empty text when the name is
    // refused ("", ".", "..") or the write failed.
    static QString saveImageData(const QByteArray &data, const QString &name);

    // The current user's picture folder, installed by the app (it knows who is signed in);
    // without one, Documents/KVPhotoPicker of the app home.
    static void setUserFolderProvider(std::function<QString()> provider);
    static QString userFolder();
};
