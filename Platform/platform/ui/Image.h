#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "Geometry.h"

#include <optional>

namespace platform {

// How a picture is drawn where a tint applies (bar items, system buttons, tab bar items):
// Automatic lets the place decide, Original keeps the picture's own colours, Template uses
// only its shape, filled with the tint.
enum class ImageRenderingMode { Automatic, Original, Template };

QImage imageWithRenderingMode(const QImage &image, ImageRenderingMode mode);
ImageRenderingMode renderingMode(const QImage &image);

// The picture's size in points (pixels divided by its device pixel ratio).
QSizeF imageSize(const QImage &image);

// The picture's shape filled with the colour.
QImage tintedImage(const QImage &image, const QColor &color);

// A picture that stretches only between its caps (points from each edge), as backgrounds of
// cards and bubbles do; picture views draw it so.
QImage resizableImageWithCapInsets(const QImage &image, const EdgeInsets &capInsets);
std::optional<EdgeInsets> capInsets(const QImage &image);

// Pictures read from bytes or a file. PNG, JPEG and GIF are known by their first bytes and
// read by their own reader alone; Qt's detection would load every picture plugin (and the
// libraries behind them) to ask each whether it can read the data. Anything else, and data whose
// own reader fails, goes through that detection as before. Any thread.
QImage decodeImage(const QByteArray &data, bool autoTransform = false);
QImage imageFromFile(const QString &path);

// "png", "jpeg" or "gif" when the bytes start as such a file does; empty otherwise.
QByteArray imageFormatOfData(const QByteArray &head);

} // namespace platform
