#pragma once

#include "KVMessageItem.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>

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

// A picture, animated picture or video shown in the media browser, or picked to be sent.
class QNAsset {
public:
    QUrl assetURL;
    QString fileName;
    QSizeF originResolution{0, 0}; // pixels; zero by zero when not set
    QImage originImage;
    QString fileSize; // the byte count as text
    qint64 type = QNAssetTypeNone;
    qint64 msgid = 0;
    // Shown until the content is there.
    QImage placeholderImage;
    // The view in the chat the browser opens from; not owned, cleared when it goes.
    QPointer<QObject> fromView;
    // The loaded picture; null until a load found one. Videos keep their file in localFilePath.
    QImage underlyingImage;

    // From a picture, picture-file or short-video message: name, local path, address, size,
    // server id, kind (an address ending in "GIF" is an animated picture), the cell's thumbnail
    // as placeholder and the picture's size from the content.
    static std::shared_ptr<QNAsset> assetWithMessage(const KVMessageItemPtr &message);

    // The stored local path; without one, the last "/"-part of the asset URL inside the
    // current user's video folder (videos) or picture folder (others); none without a URL.
    QString localFilePath() const;
    void setLocalFilePath(const QString &path) { m_localFilePath = path; }

    bool loadingInProgress() const { return m_loadingInProgress; }
    // Loads the content from memory or the local file, one load at a time, and posts
    // QNAssetLoadingDidEndNotification on the main queue when it ends. Main thread.
    void loadUnderlyingAssetAndNotify();

private:
    QString m_localFilePath;
    bool m_loadingInProgress = false;
};
