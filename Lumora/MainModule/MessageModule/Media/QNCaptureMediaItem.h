#pragma once

#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QUrl>

#include <memory>

class QNCaptureMediaItem;
using QNCaptureMediaItemPtr = std::shared_ptr<QNCaptureMediaItem>;

// What the camera screen hands to its opener: a photo (only in memory) or a short video (an MP4
// file in the user's video folder). Made on any thread, read on the main thread once handed over.
class QNCaptureMediaItem {
public:
    qint64 type = 0;         // 0 photo, 1 video
    QDateTime createDate;    // when the item was made (platform clock)
    QUrl filePath;           // the video's file; empty for a photo
    quint64 fileSize = 0;    // video: the file's bytes; photo: the bytes of the image as a JPEG at quality 0.8
    QSizeF resolution;       // the picture as shown: a video's track turned by its matrix
    double duration = 0;     // video: whole seconds (truncated); photo: 0
    QImage captureImage;     // the photo; null for a video

    // A photo item: the JPEG is only measured, never written.
    static QNCaptureMediaItemPtr photoItem(const QImage &image);
    // A video item from the movie's first video track (read through the media library); null
    // when the file has no readable video track.
    static QNCaptureMediaItemPtr videoItem(const QUrl &fileURL);
    // A movie's duration in whole seconds, as the track's value / timescale in integers; 0 when
    // the file or its timescale is missing.
    static qint64 wholeSecondsOfMovie(const QString &path);
};
