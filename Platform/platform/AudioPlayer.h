#pragma once

#include <platform/PlatformExport.h>

#include "AudioIO.h"
#include "NotificationCenter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Plays one sound file or sound held in memory, as the phone's audio player does. The sound is
// decoded whole when the player is made (through the media library), so a file that cannot be
// played fails there and then, not halfway. It plays through a sink of the audio backend
// (makeAudioSink) on the session's output route, and moves to the new route's device when the
// route changes while it plays. Times come from samples: the position is the frames handed to
// the sink, over the rate.
//
// Threads: main thread only, callbacks included; none runs after the player is destroyed.
class AudioPlayer {
public:
    // Null with the reason when the file or bytes hold no sound that can be decoded, or the media
    // library cannot be loaded.
    static std::unique_ptr<AudioPlayer> withContentsOfFile(const QString &path, QString *error = nullptr);
    static std::unique_ptr<AudioPlayer> withData(const QByteArray &bytes, QString *error = nullptr);
    // Sound already decoded (tests, tones).
    AudioPlayer(const AudioFormat &format, QByteArray pcm);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer &) = delete;
    AudioPlayer &operator=(const AudioPlayer &) = delete;

    AudioFormat format() const { return m_format; }
    double duration() const;

    // Starts, or resumes from the position; at the end it starts over. False with the reason when
    // no sink can play (the reason is also reported to didFinishPlaying's caller as a failure).
    bool play(QString *error = nullptr);
    // Keeps the position.
    void pause();
    // Stops and keeps the position (as the phone's player does); play() goes on from there.
    void stop();
    bool isPlaying() const { return m_playing; }

    // Times the sound starts over after its end before the player stops: 0 plays it once, n
    // plays it n + 1 times, a negative number until stopped. The position wraps to 0 within the
    // same run, so didFinishPlaying comes once, after the last time.
    int numberOfLoops() const { return m_loops; }
    void setNumberOfLoops(int loops) { m_loops = loops; }
    // Gain on the samples handed over, 0 to 1 (clamped).
    double volume() const { return m_volume; }
    void setVolume(double volume);
    // The sound is decoded when the player is made; there is nothing left to prepare.
    bool prepareToPlay() const { return !m_pcm.isEmpty(); }

    double currentTime() const;
    // Clamped to [0, duration]; keeps playing when playing.
    void setCurrentTime(double seconds);

    // At the end of the sound (true) or when the device failed (false, with the reason).
    std::function<void(bool successfully, const QString &error)> didFinishPlaying;

private:
    bool startSink(QString *error);
    void stopSink();
    qint64 pull(char *data, qint64 maxBytes);
    void sinkFinished(const QString &error);

    AudioFormat m_format;
    QByteArray m_pcm;
    qint64 m_frame = 0; // next frame to hand over
    int m_loops = 0;
    int m_loopsLeft = 0; // of the present run
    double m_volume = 1.0;
    bool m_playing = false;
    std::unique_ptr<AudioSink> m_sink;
    QObject m_observerOwner; // the route observation ends with the player
};

} // namespace platform
