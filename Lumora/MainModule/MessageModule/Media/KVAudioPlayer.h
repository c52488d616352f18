#pragma once

#include "KVAudioItem.h"

#include <QList>
#include <QString>

#include <functional>

// Plays voice messages, one at a time, one list at a time. Main thread only; callbacks run on
// the main thread.
//
// Stand-in until sound output is built: a voice "plays" for its duration on the platform
// clock (one second when the duration is unknown) and makes no sound. A voice whose file is
// missing fails to play (status 3) and the list goes on with the next one.
class KVAudioPlayer {
public:
    enum Status : qint64 { Started = 0, PlayedToEnd = 1, Stopped = 2, Failed = 3 };
    // (nothing left in the queue, status, the item).
    using Callback = std::function<void(bool finish, qint64 status, const KVAudioItemPtr &audio)>;

    // Stops what plays (its callback reports Stopped) and plays the voice, or the list in order.
    static void playAudioWithAudio(const KVAudioItemPtr &audio, Callback callbackHandle);
    static void playAudiosWithList(const QList<KVAudioItemPtr> &list, Callback callbackHandle);
    // Stops the voice that plays and empties the queue; its callback reports Stopped.
    static void stopAudio();
    // The guid of the voice that plays now; null when none plays.
    static QString audioPlayerCurrentID();
    // Marks a voice as playing without a queue or an end (tests stand in for playback); an
    // empty guid marks none.
    static void setAudioPlayerCurrentID(const QString &guid);
};
