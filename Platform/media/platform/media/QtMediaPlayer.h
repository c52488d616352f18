#pragma once

#include <platform/MediaPlayer.h>

#include <QImage>
#include <QMediaPlayer>

#include <deque>
#include <functional>

class QAudioOutput;
class QVideoFrame;
class QVideoSink;

namespace platform {

// The machine's media player: Qt Multimedia's QMediaPlayer (GStreamer on Debian), its sound on
// the session's output device and its frames through a QVideoSink. Qt's states are read as the
// phone player's (MediaPlayer): a loaded or buffered medium is ready to play, an invalid one or
// an error has failed; play() asked while the medium loads or stalls is waiting to play.
// Threads: main thread, as MediaPlayer; the sink's frames may come from the decoder's thread and
// are taken over on the main thread.
class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    QtMediaPlayer();
    ~QtMediaPlayer() override;

    void setSource(const QUrl &url) override;
    QUrl source() const override { return m_source; }
    ItemStatus itemStatus() const override { return m_status; }
    QString errorString() const override { return m_error; }
    TimeControlStatus timeControlStatus() const override { return m_timeControl; }
    double rate() const override { return m_wantsToPlay ? 1.0 : 0.0; }
    void play() override;
    void pause() override;
    double currentTime() const override;
    double duration() const override;
    void seek(double seconds, std::function<void(bool finished)> completion) override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    bool isPlaybackBufferEmpty() const override { return m_bufferEmpty; }
    bool isPlaybackLikelyToKeepUp() const override { return m_likelyToKeepUp; }
    bool isPlaybackBufferFull() const override { return m_bufferFull; }
    QImage currentFrame() const override { return m_frame; }

private:
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void errorOccurred(QMediaPlayer::Error error, const QString &text);
    void takeFrame(const QVideoFrame &frame);
    void setItemStatus(ItemStatus status);
    void updateTimeControl();
    void updateBuffering();
    void finishSeek(bool finished);
    void deliverSeekReports();

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
    QUrl m_source;
    ItemStatus m_status = ItemStatus::Unknown;
    QString m_error;
    TimeControlStatus m_timeControl = TimeControlStatus::Paused;
    bool m_wantsToPlay = false;
    bool m_atEnd = false;
    bool m_bufferEmpty = true;
    bool m_likelyToKeepUp = false;
    bool m_bufferFull = false;
    QImage m_frame;
    // The seek in flight: its completion, and the position it goes to (ms).
    std::function<void(bool)> m_seekCompletion;
    qint64 m_seekTarget = -1;
    // Each seek and each item has a number, so a late answer for an older one does nothing.
    quint64 m_seekGeneration = 0;
    std::deque<std::function<void()>> m_seekReports;
};

} // namespace platform
