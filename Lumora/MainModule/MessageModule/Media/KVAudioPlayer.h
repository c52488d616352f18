#pragma once

#include <QString>

// The voice player as the chat needs it until the voice screens bring playback: which voice
// plays now (by guid) and stopping it. Main thread.
class KVAudioPlayer {
public:
    // Stops the voice that plays and empties the queue.
    static void stopAudio();
    // The guid of the voice that plays now; empty when none plays.
    static QString audioPlayerCurrentID();
    // The player marks the voice it starts; tests stand in for it.
    static void setAudioPlayerCurrentID(const QString &guid);
};
