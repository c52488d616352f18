/*
 * Forwards frame, duration and sound calls to functions resolved by name from a library loaded at
 * run time. The public calls reach them through loaded(), which fills one shared MediaLibrary on
 * first use. Each call then checks its own pointer, since one symbol can be missing while others
 * are there.
 */
#include "VideoFrames.h"

#include "PlatformModules.h"

#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace platform {

namespace {
using CopyFrame = bool (*)(const QString *, double, bool, QImage *, QString *);
using Duration = double (*)(const QString *);
using PlaySound = bool (*)(const QString *);
using SoundPlaying = bool (*)();

struct MediaLibrary {
    std::once_flag once;
    CopyFrame copyFrame = nullptr;
    Duration duration = nullptr;
    PlaySound playSound = nullptr;
    SoundPlaying soundPlaying = nullptr;
    QString error;
    QLibrary *library = nullptr; // loaded once, kept for the process (its functions stay in use)
};

MediaLibrary &media()
{
    // Never deleted, so it stays valid for calls made while static objects are being destroyed.
    static MediaLibrary *library = new MediaLibrary;
    return *library;
}

void loadMediaLibrary(MediaLibrary &m)
{
    auto *library = m.library = moduleBesidePlatform(QStringLiteral("PlatformMedia"));
    m.copyFrame = reinterpret_cast<CopyFrame>(library->resolve("lumora_media_copyFrame"));
    m.duration = reinterpret_cast<Duration>(library->resolve("lumora_media_duration"));
    m.playSound = reinterpret_cast<PlaySound>(library->resolve("lumora_media_playSound"));
    m.soundPlaying = reinterpret_cast<SoundPlaying>(library->resolve("lumora_media_soundPlaying"));
    // Only the frame and duration functions decide the error; without the sound functions,
    // playback just answers false.
    if (!m.copyFrame || !m.duration)
        m.error = QStringLiteral("the media library could not be loaded: ") + library->errorString();
}

MediaLibrary &loaded()
{
    MediaLibrary &m = media();
    // Threads that arrive during the first load wait here, so none sees half-filled pointers. A
    // load that failed is not tried again.
    std::call_once(m.once, [&m] { loadMediaLibrary(m); });
    return m;
}
} // namespace

QImage videoFrameAtTime(const QString &path, double seconds, bool appliesPreferredTrackTransform, QString *error)
{
    MediaLibrary &m = loaded();
    if (!m.copyFrame) {
        if (error)
            *error = m.error;
        return {};
    }
    QImage image;
    m.copyFrame(&path, seconds, appliesPreferredTrackTransform, &image, error);
    return image;
}

double mediaDurationSeconds(const QString &path, QString *error)
{
    MediaLibrary &m = loaded();
    if (!m.duration) {
        if (error)
            *error = m.error;
        return -1;
    }
    return m.duration(&path);
}

bool playSoundFile(const QString &path)
{
    // Checked first, so that a missing file or a directory does not cause the library to load.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    MediaLibrary &m = loaded();
    return m.playSound && m.playSound(&path);
}

bool soundFilePlaying()
{
    // A process that never loaded the library plays nothing; it is not loaded for this.
    if (!moduleBesidePlatform(QStringLiteral("PlatformMedia"))->isLoaded())
        return false;
    // A loaded library does not mean its functions were resolved here; loaded() does that if no
    // earlier call did.
    MediaLibrary &m = loaded();
    return m.soundPlaying && m.soundPlaying();
}

} // namespace platform
