#pragma once

#include <platform/Cancelable.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The photo library as the send lines need it: an asset is named by its local identifier. By
// default the photo picker's library prepares it (KVPhotoPickerHelper: the videos encoded again
// at 960x540, the pictures' data read, both on the picker's own threads); a test may install a
// source of its own.
class KVPhotoLibrary {
public:
    // Asked on the main thread; each done block may be called on any thread, once (the send
    // lines move to the main thread themselves).
    struct Source {
        std::function<bool(const QString &localIdentifier)> assetExists;
        // Writes the video at 960x540 as network-optimised MPEG-4 to the target, off the calling
        // thread; done(error): empty when it was written, else why not. The handle cancels it.
        std::function<platform::Cancelable(const QString &localIdentifier, const QString &targetPath,
                                           std::function<void(const QString &error)> done)>
            exportVideo;
        // The picture's data, or none and the reason.
        std::function<void(const QString &localIdentifier,
                           std::function<void(std::optional<QByteArray> data, const QString &error)> done)>
            imageData;
    };
    static Source source();
    static void setSource(Source source); // an empty member keeps the default
    static void resetSource();
    // Waits until no export or picture read of the default source runs (main thread, at
    // sign-out: they write into the signed-in user's folders).
    static void waitForRequests();

    // "HEIC" for HEIF/HEIC data, else "JPEG", "PNG", "GIF" or "" (contentTypeForImageData:).
    static QString contentTypeForImageData(const QByteArray &data);
};
