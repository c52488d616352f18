/*
 * Builds the two kinds of capture result as freshly filled items. A photo is encoded to memory
 * just to learn its size, while a video is described from its track info and its file; a movie
 * without valid track info gives null instead of an item.
 */
#include "QNCaptureMediaItem.h"

#include "QNVideoPreviewView.h"

#include <platform/Clock.h>
#include <platform/MovieWriter.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

QNCaptureMediaItemPtr QNCaptureMediaItem::photoItem(const QImage &image)
{
    auto item = std::make_shared<QNCaptureMediaItem>();
    item->type = 0;
    item->createDate = platform::Clock::currentDateTime();
    QByteArray jpeg;
    {
        // The inner scope ends the writer and the buffer before the bytes in jpeg are measured.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        writer.write(image);
    }
    item->fileSize = quint64(jpeg.size());
    item->resolution = QSizeF(image.size());
    item->duration = 0;
    item->captureImage = image;
    return item;
}

QNCaptureMediaItemPtr QNCaptureMediaItem::videoItem(const QUrl &fileURL)
{
    const QString path = fileURL.toLocalFile();
    const platform::MovieTrackInfo info = platform::movieTrackInfo(path);
    if (!info.valid)
        return nullptr;
    auto item = std::make_shared<QNCaptureMediaItem>();
    item->type = 1;
    item->createDate = platform::Clock::currentDateTime();
    item->filePath = fileURL;
    item->fileSize = quint64(QFileInfo(path).size());
    // Width and height swap for a quarter turn only (mirrored or not), as the preview shows it.
    item->resolution = QNVideoPreviewView::shownSizeOfTrack(QSizeF(info.naturalSize), info.preferredTransform);
    // The division is done in integers before the cast, so the fraction is lost: 7900 / 600 gives
    // 13.0. A timescale of 0 or less gives 0, whereas invalid track info has already returned
    // null.
    item->duration = info.timescale > 0 ? double(info.durationValue / info.timescale) : 0;
    return item;
}

qint64 QNCaptureMediaItem::wholeSecondsOfMovie(const QString &path)
{
    const platform::MovieTrackInfo info = platform::movieTrackInfo(path);
    if (!info.valid || info.timescale <= 0)
        return 0;
    return info.durationValue / info.timescale;
}
