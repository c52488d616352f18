#include "AssetImageGenerator.h"

#include <QImage>
#include <QString>

// The entry the platform's loader resolves when the first video frame is asked for; programs
// that never ask never load this library or its decoders.
extern "C" Q_DECL_EXPORT bool lumora_media_copyFrame(const QString *path, double seconds, bool appliesTransform,
                                                     QImage *image, QString *error)
{
    if (!path || !image)
        return false;
    platform::AssetImageGenerator generator(*path);
    generator.setAppliesPreferredTrackTransform(appliesTransform);
    generator.setRequestedTimeToleranceBefore(0);
    generator.setRequestedTimeToleranceAfter(0);
    *image = generator.copyImageAtTime(seconds, nullptr, error);
    return !image->isNull();
}
