#pragma once

#include <QImage>

// How a stored bitmap is to be turned to show upright (the camera's orientation tag): Up needs
// nothing; Down is turned half round; Left a quarter turn anticlockwise; Right a quarter turn
// clockwise; the Mirrored forms are also flipped left to right (EXIF orientations 1, 3, 8, 6, 2,
// 4, 5 and 7).
enum class KVImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

// An upright copy of the bitmap shown with that orientation, at scale 1, of the picture's
// displayed size in points. An Up image is answered as it is (the same shared image).
QImage kv_fixOrientation(const QImage &image, KVImageOrientation orientation);
