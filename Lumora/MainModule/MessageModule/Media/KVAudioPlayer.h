#pragma once

#include "KVAudioItem.h"

#include <platform/AudioPlayer.h>
#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The one player of voice messages (over platform::AudioPlayer, decoded whole, so a file that
// cannot be played fails at once). It plays one item or a list in turn, reporting each item's
// start, end, stop or failure through the item's callbackHandle; between two items it plays the
// "done" sound and waits 0.2 s. Sound goes through the earpiece (play-and-record) when
// "KVUserDefaultsOfAudioPlayState" is true, else the speaker (playback); in speaker mode the
// phone held to the ear moves it to the earpiece, and taken away back, with a tip on the top
// screen. An interruption (a phone call) stops it.
//
// What a request sets (the session's category, proximity monitoring, the idle timer for one
// item) a stop undoes, even when no item could be played. The 0.2 s continuation belongs to its
// run: a new request or a stop cancels it.
//
// Threads: main thread only; callbacks run on the main thread.
class KVAudioPlayer : public QObject {
    Q_OBJECT
public:
    enum Status : qint64 {
        Started = KVAudioItemStatusStarted,
        PlayedToEnd = KVAudioItemStatusFinished,
        Stopped = KVAudioItemStatusStopped,
        Failed = KVAudioItemStatusFailed,
    };
    using Callback = KVAudioItemCallback;
    // The user's play mode: true plays through the earpiece.
    static const QString kPlayStateKey;
    static constexpr double kPauseBetweenItems = 0.2;
    static constexpr double kTipSeconds = 2.0;

    // The process's (the composition root's, made on first use).
    static KVAudioPlayer &sharedPlayer();
    KVAudioPlayer();

    // Sets the callback on the item (every item of the list) and plays it (them, in order),
    // ending what played before: its item reports (NO, 2).
    static void playAudioWithAudio(const KVAudioItemPtr &audio, Callback callbackHandle);
    static void playAudiosWithList(const QList<KVAudioItemPtr> &list, Callback callbackHandle);
    // Stops what plays (its item reports (YES, 2)) and empties the queue.
    static void stopAudio();
    static void setupProximityMonitoringEnable(bool enable);
    // The guid of the item playing now; null when none (also between two items).
    static QString audioPlayerCurrentID();
    // Marks a voice as playing without a queue or an end (tests of the chat's rows); an empty
    // guid marks none.
    static void setAudioPlayerCurrentID(const QString &guid);

    void playAudio(const KVAudioItemPtr &audio);
    void playAudiosWithList(const QList<KVAudioItemPtr> &list);
    void stopAudioNow();

    platform::AudioPlayer *player() const { return m_player.get(); }
    KVAudioItemPtr currentAudio() const { return m_currentAudio; }
    QList<KVAudioItemPtr> dataList() const { return m_dataList; }
    // Times the "done" sound was played (it goes out through the media library's own output).
    int doneSoundPlays() const { return m_doneSounds; }

private:
    void startPlayAudio();
    void endCurrentForNewRequest();
    void configAudioSessionCategoryWithPlaying(bool playing);
    void configProximityMonitoringEnable(bool enable);
    void deviceProximityStateDidChange();
    void audioPlayerDidFinishPlaying();
    void audioPlayerBeginInterruption();
    void dropPlayer();
    void undoRequest();

    std::unique_ptr<platform::AudioPlayer> m_player;
    KVAudioItemPtr m_currentAudio;
    QList<KVAudioItemPtr> m_dataList;
    QString m_doneSoundPath;
    int m_doneSounds = 0;
    // What the present request set, for the stop to undo.
    bool m_sessionSet = false;
    bool m_idleTimerSet = false;
    bool m_proximityOn = false;
    platform::ObserverToken m_proximityToken = 0;
    platform::Cancelable m_next; // the 0.2 s continuation of the present run
};
