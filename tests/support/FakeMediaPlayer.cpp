/*
 * Simulates a media player whose loading, buffering and failure are dictated by the test. Calls
 * change the fields at once, while signals and seek completions follow in tasks on the main queue.
 * Those tasks end in settle() where playback may be affected; it derives the time control status
 * from the wish to play, the item status and the buffer, and arms the timer for the end. The
 * position is computed from the platform clock, so holdPosition() has to fix it before the state
 * it depends on changes.
 */
#include "FakeMediaPlayer.h"

#include <platform/Clock.h>
#include <platform/DispatchQueue.h>

namespace testsupport {

namespace {
// One list for the whole process, cleared by each Install as it comes and goes, so two must not
// overlap. The players belong to whoever asked the factory; the pointers here turn null when they
// are deleted.
QList<QPointer<FakeMediaPlayer>> &fakePlayersMade()
{
    static QList<QPointer<FakeMediaPlayer>> made;
    return made;
}
} // namespace

FakeMediaPlayer::Install::Install()
{
    fakePlayersMade().clear();
    platform::MediaPlayer::setFactory([] {
        auto player = std::make_unique<FakeMediaPlayer>();
        fakePlayersMade().append(player.get());
        return std::unique_ptr<platform::MediaPlayer>(std::move(player));
    });
}

FakeMediaPlayer::Install::~Install()
{
    platform::MediaPlayer::setFactory({});
    fakePlayersMade().clear();
}

QList<QPointer<FakeMediaPlayer>> FakeMediaPlayer::Install::made() const { return fakePlayersMade(); }

// Null when no player was made, and also when the latest one has been deleted.
FakeMediaPlayer *FakeMediaPlayer::Install::last() const
{
    return fakePlayersMade().isEmpty() ? nullptr : fakePlayersMade().last().data();
}

FakeMediaPlayer::~FakeMediaPlayer()
{
    m_end.cancel();
    m_seekCompletion = nullptr;
}

// Tasks capture a bare `this`, so the guard drops those still queued when the player is deleted.
// They read the fields as they are when run, not when queued.
void FakeMediaPlayer::later(std::function<void()> task)
{
    QPointer<FakeMediaPlayer> self(this);
    platform::mainQueue().async([self, task = std::move(task)] {
        if (self)
            task();
    });
}

double FakeMediaPlayer::currentTime() const
{
    if (m_timeControl != TimeControlStatus::Playing)
        return m_position;
    // Started from 2.0 s and 1500 ms ago, this gives 3.5, capped at the duration.
    return qMin(m_duration, m_position + (platform::Clock::nowMs() - m_sinceMs) / 1000.0);
}

void FakeMediaPlayer::holdPosition()
{
    // Must come before m_sinceMs moves, or the time played since then is lost.
    m_position = currentTime();
    m_sinceMs = platform::Clock::nowMs();
}

// The wish to play survives a change of source, so a playing player waits and goes on once
// finishLoading() is called.
void FakeMediaPlayer::setSource(const QUrl &url)
{
    m_calls << QStringLiteral("source ") + url.toString();
    holdPosition();
    m_source = url;
    m_status = ItemStatus::Unknown;
    m_error.clear();
    m_position = 0;
    m_frame = QImage();
    m_bufferEmpty = true;
    m_likely = m_full = false;
    if (m_seekCompletion) {
        auto completion = std::move(m_seekCompletion);
        // A moved-from std::function has no specified content; the explicit null keeps the pending
        // seek task from calling it.
        m_seekCompletion = nullptr;
        later([completion] { completion(false); });
    }
    later([this] {
        emit currentItemChanged();
        emit itemStatusChanged(m_status);
        emit bufferingChanged();
        settle();
    });
}

void FakeMediaPlayer::play()
{
    m_calls << QStringLiteral("play");
    if (m_source.isEmpty() || m_status == ItemStatus::Failed)
        return;
    holdPosition();
    m_wantsToPlay = true;
    later([this] { settle(); });
}

void FakeMediaPlayer::pause()
{
    m_calls << QStringLiteral("pause");
    holdPosition();
    m_wantsToPlay = false;
    later([this] { settle(); });
}

void FakeMediaPlayer::seek(double seconds, std::function<void(bool finished)> completion)
{
    m_calls << QStringLiteral("seek %1").arg(seconds);
    if (m_seekCompletion) {
        auto earlier = std::move(m_seekCompletion);
        later([earlier] { earlier(false); });
    }
    // Until the item is ready the upper bound is 0. With a duration of 10, a seek to 12 lands on
    // 10 when ready and on 0 before.
    m_position = qBound(0.0, seconds, m_status == ItemStatus::ReadyToPlay ? m_duration : 0.0);
    m_sinceMs = platform::Clock::nowMs();
    m_seekCompletion = std::move(completion);
    // Of two seeks in a row, the first task finds a newer generation and leaves the completion to
    // the second; the first caller has already been promised false.
    const quint64 generation = ++m_seekGeneration;
    later([this, generation] {
        if (generation == m_seekGeneration && m_seekCompletion) {
            auto done = std::move(m_seekCompletion);
            m_seekCompletion = nullptr;
            done(true);
        }
        settle();
    });
}

void FakeMediaPlayer::setMuted(bool muted)
{
    m_calls << QStringLiteral("muted %1").arg(muted ? 1 : 0);
    m_muted = muted;
}

void FakeMediaPlayer::finishLoading(double duration)
{
    m_duration = duration;
    m_status = ItemStatus::ReadyToPlay;
    m_bufferEmpty = false;
    // These two flags are for show: settle() looks at m_bufferEmpty alone.
    m_likely = m_full = true;
    later([this] {
        emit itemStatusChanged(m_status);
        emit bufferingChanged();
        settle();
    });
}

void FakeMediaPlayer::failItem(const QString &reason)
{
    holdPosition();
    m_error = reason;
    m_status = ItemStatus::Failed;
    m_wantsToPlay = false;
    later([this] {
        emit itemStatusChanged(m_status);
        settle();
    });
}

void FakeMediaPlayer::setBuffering(bool empty, bool likelyToKeepUp, bool full)
{
    holdPosition();
    m_bufferEmpty = empty;
    m_likely = likelyToKeepUp;
    m_full = full;
    later([this] {
        emit bufferingChanged();
        settle();
    });
}

void FakeMediaPlayer::setFrame(const QImage &frame)
{
    m_frame = frame;
    later([this] { emit frameChanged(); });
}

void FakeMediaPlayer::settle()
{
    TimeControlStatus next = TimeControlStatus::Paused;
    if (m_wantsToPlay)
        next = m_status == ItemStatus::ReadyToPlay && !m_bufferEmpty ? TimeControlStatus::Playing
                                                                    : TimeControlStatus::WaitingToPlay;
    if (next != m_timeControl) {
        // Fixes the position under the old status and restarts the clock; otherwise 3 s spent
        // waiting would count as played.
        holdPosition();
        m_timeControl = next;
        emit timeControlStatusChanged(next);
    }
    // Armed afresh each time, since a seek or pause makes the old timer wrong: at 4 s of 10 it
    // fires in 6. Playing at the very end finishes immediately.
    m_end.cancel();
    if (m_timeControl == TimeControlStatus::Playing) {
        const double left = m_duration - currentTime();
        if (left <= 0)
            reachEnd();
        else
            m_end = platform::mainQueue().after(left, [self = QPointer<FakeMediaPlayer>(this)] {
                if (self)
                    self->reachEnd();
            });
    }
}

// Sets the exact end position and the paused state before any signal, so a slot that seeks back
// and plays again starts from settled fields.
void FakeMediaPlayer::reachEnd()
{
    m_end.cancel();
    m_position = m_duration;
    m_sinceMs = platform::Clock::nowMs();
    m_wantsToPlay = false;
    m_timeControl = TimeControlStatus::Paused;
    emit timeControlStatusChanged(m_timeControl);
    emit didPlayToEnd();
}

} // namespace testsupport
