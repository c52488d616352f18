#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

// How a picture is placed in a rectangle, as a view's content mode.
enum class KVViewContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Sizes and rectangles are in points: a QImage's size in points is its pixel size divided by
// its device pixel ratio (its scale). "None" is a null QImage.

// An image of the size (default 1 x 1 point) filled with the colour, at the main screen's scale,
// not opaque; none when the colour is invalid or the width or height is 0 or less.
QImage kv_imageWithColor(const QColor &color);
QImage kv_imageWithColor(const QColor &color, const QSizeF &size);

// The image redrawn stretched into the size, at the image's scale, not opaque; none when the
// width or height is 0 or less.
QImage kv_imageByResizeToSize(const QImage &image, const QSizeF &size);
// The same, placed by the content mode into (0, 0, size) without clipping.
QImage kv_imageByResizeToSize(const QImage &image, const QSizeF &size, KVViewContentMode contentMode);

// Where the content mode places a picture of imageSize in rect (rect normalised first).
QRectF kv_rectFitWithContentMode(const QRectF &rect, const QSizeF &imageSize, KVViewContentMode contentMode);

// Draws the image placed by the content mode into the painter's device; nothing when there is no
// active painter or the placed rectangle has no area. With clipping, nothing outside rect is
// touched.
void kv_drawInRect(const QImage &image, QPainter *context, const QRectF &rect, KVViewContentMode contentMode,
                   bool clipsToBounds);

// The part of the image inside the rectangle (points, taken at the image's scale and limited to
// the bitmap), at the same scale; none when nothing is left.
QImage kv_imageByCropToRect(const QImage &image, const QRectF &rect);

// An 8-bit grey copy of the image's size in points (whole numbers), scale 1, transparent parts
// black; none when that size is empty.
QImage kv_changeGrayImage(const QImage &image);
