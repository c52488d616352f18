#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

enum QNAssetType : qint64 {
    QNAssetTypePicture = 0,
    QNAssetTypeVideo = 3,
};

// A picture, animated picture or video shown in the media browser.
class QNAsset {
public:
    QUrl assetURL;
    QString fileName;
    QSizeF originResolution{0, 0}; // pixels; zero by zero when not set
    QImage originImage;
    QString fileSize; // the byte count as text
    qint64 type = QNAssetTypePicture;

    // The stored local path; without one, the last "/"-part of the asset URL inside the
    // current user's video folder (videos) or picture folder (others); none without a URL.
    QString localFilePath() const;
    void setLocalFilePath(const QString &path) { m_localFilePath = path; }

private:
    QString m_localFilePath;
};
