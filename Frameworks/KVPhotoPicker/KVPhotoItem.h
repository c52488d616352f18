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
};
