#pragma once

#include <QImage>
#include <QString>

namespace platform {

// The frame of a local video shown at a time (no tolerance either side), turned upright as its
// track says when asked to. The media library (FFmpeg) is loaded on the first call; a null
// picture, with the reason in error, when it cannot be loaded or the file has no frame there.
// Any thread.
QImage videoFrameAtTime(const QString &path, double seconds, bool appliesPreferredTrackTransform,
                        QString *error = nullptr);

} // namespace platform
