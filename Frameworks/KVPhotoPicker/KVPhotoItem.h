#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

// One picture: its name, the path of a readable picture file, its size in pixels, and (in the
// preview) the picture itself.
class KVPhotoItem {
public:
    QString filename;
    QString filepath;
    QSizeF imageSize;
    QImage previewPhoto;
    // Gallery items: 3 for a video, else a picture; the file's size in bytes; the photo
    // library's identifier (the path of the file standing for the asset).
    qint64 type = 0;
    qint64 filesize = 0;
    QString localIdentifier;
    double videoDuration = 0; // seconds, for a video
};

// A picture the user edited in the preview: where the edited copy was written and its size.
class KVEditPhotoItem {
public:
    QString editName;
    QString editPath;
    qint64 editSize = 0;
    double editWidth = 0;
    double editHeight = 0;
};
