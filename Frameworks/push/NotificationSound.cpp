/*
 * Plays the notification chime through one player, loaded on first use and kept for later calls.
 * Failures make play() answer false, and the first one is reported.
 */
#include "NotificationSound.h"

#include <platform/AudioPlayer.h>
#include <platform/Bundle.h>
#include <platform/Diagnostics.h>

#include <memory>

namespace push {

namespace {
// Lives for the process: taken down at exit it would outlive the media library's state.
platform::AudioPlayer *g_player = nullptr;
bool g_soundReported = false;

void soundNotAvailable(const QString &why)
{
    if (g_soundReported)
        return;
    g_soundReported = true;
    platform::reportProblem(QStringLiteral("Notification sound not available (%1): notifications show without it").arg(why));
}
} // namespace

bool NotificationSound::play()
{
    QString error;
    if (!g_player) {
        const QString path = platform::Bundle::main().pathForResource(QStringLiteral("voice_messageSend_done"), QStringLiteral("wav"));
        if (path.isEmpty()) {
            soundNotAvailable(QStringLiteral("no sound in the bundle"));
            return false;
        }
        // The player is kept only when loading works; after a failure g_player stays null and the
        // next call tries again.
        g_player = platform::AudioPlayer::withContentsOfFile(path, &error).release();
        if (!g_player) {
            soundNotAvailable(error);
            return false;
        }
    }
    // Stopped and rewound so that a second notification is heard from the start, even in the
    // middle of the chime.
    g_player->stop();
    g_player->setCurrentTime(0);
    if (!g_player->play(&error)) {
        soundNotAvailable(error);
        return false;
    }
    return true;
}

} // namespace push
