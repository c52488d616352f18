#include "KVVoiceRecorder.h"

#include <platform/VideoFrames.h>

#include <cmath>

qint32 KVVoiceRecorder::audioDurationWithFilepath(const QString &filepath)
{
    if (filepath.isEmpty())
        return 1;
    // Read through the media library, loaded on first use.
    const double seconds = platform::mediaDurationSeconds(filepath);
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return 1;
    if (seconds >= 2147483647.0)
        return 2147483647;
    const qint64 rounded = std::llround(seconds);
    return rounded < 2 ? 1 : static_cast<qint32>(rounded);
}
