#pragma once

#include <platform/PlatformExport.h>

#include <QImage>
#include <QString>

namespace platform PLATFORM_EXPORT {

// What is read from local media files goes through the media library (FFmpeg), which is
// loaded on the first call of either function: programs that never read a media file map none
// of FFmpeg's libraries. Any thread.

// The frame of a local video shown at a time (no tolerance either side), turned upright as its
// track says when asked to. A null picture, with the reason in error, when the library cannot
// be loaded or the file has no frame there.
QImage videoFrameAtTime(const QString &path, double seconds, bool appliesPreferredTrackTransform,
                        QString *error = nullptr);

// A local media file's duration in seconds: the container's, else its longest audio stream's.
// Negative when unknown (no such file, not a media file, no duration), with the reason in error
// when the library cannot be loaded.
double mediaDurationSeconds(const QString &path, QString *error = nullptr);

// Plays a short local sound file (a WAV) once, through the same library, whose audio output
// then loads. False when the library cannot be loaded or there is no file. Main thread.
bool playSoundFile(const QString &path);

// Whether a sound playSoundFile started is still playing. For a program that ends its sound
// server before it exits (the test main), which waits for the sounds first: a player still
// feeding a stream of a gone server makes this Qt leave its sound library locked. Loads nothing
// when no sound was played. Main thread.
bool soundFilePlaying();

} // namespace platform
