#pragma once

#include <platform/MediaPlayer.h>

#include <QList>
#include <QPointer>
#include <QStringList>

namespace testsupport {

// A media player the test drives: the item opens, fails, stalls and buffers when the test says;
// time moves with the platform clock while it plays (the manual clock in tests), the end of the
// item comes when the clock reaches it. Like the machine's player it reports later, never within
// the call (drainEvents delivers it). Every call from the code under test is kept in calls().
// Main thread.
class FakeMediaPlayer final : public platform::MediaPlayer {
    Q_OBJECT
public:
    FakeMediaPlayer() = default;
    ~FakeMediaPlayer() override;

    // Makes MediaPlayer::make give fakes for the life of the object; made() lists them in order.
    class Install {
    public:
        Install();
        ~Install();
        Install(const Install &) = delete;
        Install &operator=(const Install &) = delete;
        QList<QPointer<FakeMediaPlayer>> made() const;
        FakeMediaPlayer *last() const;
    };

    // What the test does to the item.
    void finishLoading(double duration);  // ready to play, buffer likely to keep up and full
    void failItem(const QString &reason);
    void setBuffering(bool empty, bool likelyToKeepUp, bool full);
    void setFrame(const QImage &frame);

    // What the code under test asked: "source <url>", "play", "pause", "seek <s>", "muted <0|1>".
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    void setSource(const QUrl &url) override;
    QUrl source() const override { return m_source; }
    ItemStatus itemStatus() const override { return m_status; }
    QString errorString() const override { return m_error; }
    TimeControlStatus timeControlStatus() const override { return m_timeControl; }
    double rate() const override { return m_wantsToPlay ? 1.0 : 0.0; }
    void play() override;
    void pause() override;
    double currentTime() const override;
    double duration() const override { return m_status == ItemStatus::ReadyToPlay ? m_duration : -1; }
    void seek(double seconds, std::function<void(bool finished)> completion) override;
    bool isMuted() const override { return m_muted; }
    void setMuted(bool muted) override;
    bool isPlaybackBufferEmpty() const override { return m_bufferEmpty; }
    bool isPlaybackLikelyToKeepUp() const override { return m_likely; }
    bool isPlaybackBufferFull() const override { return m_full; }
    QImage currentFrame() const override { return m_frame; }

private:
    void later(std::function<void()> task);
    void settle(); // time control and the end, after any change
    void holdPosition();
    void reachEnd();

    QStringList m_calls;
    QUrl m_source;
    ItemStatus m_status = ItemStatus::Unknown;
    QString m_error;
    TimeControlStatus m_timeControl = TimeControlStatus::Paused;
    bool m_wantsToPlay = false;
    double m_duration = 0;
    bool m_muted = false;
    bool m_bufferEmpty = true;
    bool m_likely = false;
    bool m_full = false;
    QImage m_frame;
    // Position: m_position at m_sinceMs of the clock, moving while playing.
    double m_position = 0;
    qint64 m_sinceMs = 0;
    platform::Cancelable m_end;
    std::function<void(bool)> m_seekCompletion;
    quint64 m_seekGeneration = 0;
};

} // namespace testsupport
