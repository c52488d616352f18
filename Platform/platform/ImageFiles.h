#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace platform PLATFORM_EXPORT {

// Pictures read from files or bytes, always upright: a camera stores most photos sideways with
// an orientation tag, and every size and picture handed on here is the one the tag asks to show.
// Any thread.

// The upright size of a picture file without decoding it; invalid when it is not a readable
// picture.
QSize imageFileSize(const QString &path);

// The upright picture of a file. With a non-empty bound (upright pixels), a larger picture is
// decoded just large enough to cover the bound, keeping its aspect (JPEG scales while decoding,
// a fraction of the whole picture's cost and memory); a smaller one is read whole. Null when
// unreadable. `fullSize`, when given, receives the whole picture's upright size.
QImage readImageFile(const QString &path, const QSize &bound = {}, QSize *fullSize = nullptr);

// The same for a picture held in a device (e.g. downloaded bytes in a buffer).
QImage readImage(QIODevice *device, const QSize &bound = {}, QSize *fullSize = nullptr);

// PNG, JPEG and GIF are known by their first bytes and read by their own reader alone: Qt's
// detection would load every picture plugin (and the libraries behind them) to ask each whether
// it can read the data. Anything else, and data its own reader refuses, goes through that
// detection. "png", "jpeg" or "gif" when the bytes start as such a file does; empty otherwise.
QByteArray imageFormatOfData(const QByteArray &head);

} // namespace platform
