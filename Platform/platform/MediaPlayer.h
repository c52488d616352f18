#pragma once

#include <platform/PlatformExport.h>

#include "Cancelable.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Plays one video (or sound) file or stream at a time, as the phone's media player does: an
// item (the source) whose status says whether it can be played, a time-control status that says
// whether time really moves, the stream's buffering, the position and seeks, sound that can be
// muted, and the frames for a view (MediaPlayerView). At the end of its item the player stays
// there (nothing is done at the item's end): a caller that loops seeks to 0 and plays again.
//
// made() gives the machine's player (Qt Multimedia, through the media library, which loads with
// the first player), or what a test installed with setFactory.
//
// Threads: main thread only. Every signal is emitted on the main thread, never within the call
// that caused the change (setSource, play, pause, seek answer at once and report later); no
// signal or completion comes once the player is destroyed.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    // Of the item: unknown until it is opened, then ready to play or failed for good.
    enum class ItemStatus { Unknown, ReadyToPlay, Failed };
    // Paused (rate 0); waiting to play (asked to play, waiting for data); playing (time moves).
    enum class TimeControlStatus { Paused, WaitingToPlay, Playing };

    using Factory = std::function<std::unique_ptr<MediaPlayer>()>;
    // The machine's player, or the installed factory's. Null with the reason (also reported)
    // when the media library cannot be loaded.
    static std::unique_ptr<MediaPlayer> make(QString *error = nullptr);
    // Tests put a fake in place of the machine's player; an empty factory restores it.
    static void setFactory(Factory factory);

    ~MediaPlayer() override;

    // Replaces the item: a local file or an http(s) address; an empty URL leaves none. The new
    // item starts in status unknown with its buffer empty; the position goes to 0 and the rate
    // is kept (a playing player plays the new item once it is ready).
    virtual void setSource(const QUrl &url) = 0;
    virtual QUrl source() const = 0;

    virtual ItemStatus itemStatus() const = 0;
    // Why the item failed; empty otherwise.
    virtual QString errorString() const = 0;
    virtual TimeControlStatus timeControlStatus() const = 0;
    // 1 once play() was asked (even while waiting for data), 0 after pause(), a failure or with
    // no item at its end.
    virtual double rate() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;

    // Seconds; duration() is negative until the item is ready.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    // Moves to the time (clamped to the item) with no tolerance. The completion runs once, later:
    // finished true when the player is there, false when a later seek or a new item cut it short.
    virtual void seek(double seconds, std::function<void(bool finished)> completion = {}) = 0;

    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

    // The item's buffer: empty (playback stalls), likely to keep up, full.
    virtual bool isPlaybackBufferEmpty() const = 0;
    virtual bool isPlaybackLikelyToKeepUp() const = 0;
    virtual bool isPlaybackBufferFull() const = 0;

    // The last frame decoded, upright (turned and mirrored as its track asks); null before the
    // first.
    virtual QImage currentFrame() const = 0;

    // Calls the observer with currentTime() every interval of the platform clock while the
    // player lives, until the token is removed. Main thread.
    int addPeriodicTimeObserver(double interval, std::function<void(double seconds)> observer);
    void removeTimeObserver(int token);

signals:
    void itemStatusChanged(platform::MediaPlayer::ItemStatus status);
    void timeControlStatusChanged(platform::MediaPlayer::TimeControlStatus status);
    // One of the three buffer states changed.
    void bufferingChanged();
    // A new item was set (or none).
    void currentItemChanged();
    // The item played to its end; the player stays there, paused.
    void didPlayToEnd();
    void frameChanged();

protected:
    MediaPlayer() = default;

private:
    std::map<int, Cancelable> m_observers;
    int m_nextObserver = 1;
};

} // namespace platform
