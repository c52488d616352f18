#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The photo library as the send lines need it, until the media screens bring their own: an
// asset is named by its local identifier. By default the identifier is the path of a file
// standing for the asset; the media code (or a test) installs its own source.
class KVPhotoLibrary {
public:
    // Asked on the main thread; each done block may be called on any thread, once (the send
    // lines move to the main thread themselves).
    struct Source {
        std::function<bool(const QString &localIdentifier)> assetExists;
        // Writes the video at 960x540 as network-optimised MPEG-4 to the target; (completed).
        std::function<void(const QString &localIdentifier, const QString &targetPath, std::function<void(bool)> done)> exportVideo;
        // The picture's data, or none when it cannot be had.
        std::function<void(const QString &localIdentifier, std::function<void(std::optional<QByteArray>)> done)> imageData;
    };
    static Source source();
    static void setSource(Source source); // an empty member keeps the default
    static void resetSource();

    // "HEIC" for HEIF/HEIC data, else "JPEG", "PNG", "GIF" or "" (contentTypeForImageData:).
    static QString contentTypeForImageData(const QByteArray &data);
};
