#pragma once

#include <QSize>
#include <QString>

#include <atomic>

namespace platform {

// Encodes a movie again into a new MPEG-4 file whose picture fits a preset's box: H.264 (Main)
// at no more than the box (landscape box for a wide stored picture, the box turned for a tall
// one; never enlarged), AAC sound, the video track's display matrix kept, the index first when
// optimised for the network. Stops when `cancelled` turns true. False with the reason (the
// partial destination removed); a file already at the destination is refused. Any thread; the
// work runs on the calling thread.
bool exportMovieInBox(const QString &source, const QString &destination, const QSize &box,
                           bool optimizeForNetworkUse, const std::atomic<bool> *cancelled, QString *error);

// The frame size written for a stored picture of that size under the box (even sides).
QSize exportedFrameSize(const QSize &stored, const QSize &box);

} // namespace platform
