#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace testsupport {

// Writes a short video (H.264 in an MP4 file) of the given frames, with a display
// matrix that asks players to turn it clockwise by the rotation (0, 90, 180, 270). Frame i is
// shown from i / fps seconds. Answers false with the reason on a failure.
bool writeTestVideo(const QString &path, const QSize &size, int frameCount, int fps, double clockwiseRotation,
                    const std::function<QImage(int index)> &frame, QString *error = nullptr);

// A frame that tells its index and orientation apart: a background whose hue follows the index
// and a red block in the top-left quarter.
QImage testVideoFrame(const QSize &size, int index);

// What FFmpeg reads of a file's first video stream, as "<container>|<codec>|<profile>|<w>x<h>"
// (an MP4 of H.264: "mov,mp4,m4a,3gp,3g2,mj2|h264|Constrained Baseline|240x240"); empty when
// the file cannot be read or has no video.
QString probeTestVideo(const QString &path);

} // namespace testsupport
