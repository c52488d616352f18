/*
 * Plays one medium through QMediaPlayer and translates Qt's reports into the item status,
 * buffering flags and time control of the MediaPlayer interface. What the caller wants is kept
 * apart from what Qt does: play and pause set `m_wantsToPlay`, and updateTimeControl compares it
 * with Qt's state. Qt's signals arrive queued, so the source may have been replaced by the time
 * one is handled. One seek is in flight at a time, and completions pass through a queue that keeps
 * their order.
 */
#include "QtMediaPlayer.h"

#include "QtAudioDevices.h"

#include <platform/AudioIO.h>

#include <QAudioOutput>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform {

QtMediaPlayer::QtMediaPlayer()
{
    // The test main's private sound server (or the machine's) must be in place before the
    // first audio output is made.
    prepareAudioDevices();
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(sessionOutputDevice(), this);
    m_player->setAudioOutput(m_audio);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    // Queued: what Qt reports within a call (setSource, play) reaches the caller later, as the
    // interface promises.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::mediaStatusChanged, Qt::QueuedConnection);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &QtMediaPlayer::errorOccurred, Qt::QueuedConnection);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &QtMediaPlayer::updateTimeControl, Qt::QueuedConnection);
    connect(m_player, &QMediaPlayer::bufferProgressChanged, this, &QtMediaPlayer::updateBuffering, Qt::QueuedConnection);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this] {
        if (m_seekCompletion && m_seekTarget >= 0 && m_player->position() == m_seekTarget)
            finishSeek(true);
    }, Qt::QueuedConnection);
    // The decoder's thread hands frames over; the copy to a picture happens here.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &QtMediaPlayer::takeFrame, Qt::QueuedConnection);
}

QtMediaPlayer::~QtMediaPlayer()
{
    // No completion runs once the player is gone.
    m_seekCompletion = nullptr;
    m_seekReports.clear();
    // The Qt objects are children, deleted by the QObject base after this class's members are
    // gone, so their signals are cut first.
    disconnect(m_player, nullptr, this, nullptr);
    disconnect(m_sink, nullptr, this, nullptr);
    m_player->stop();
}

void QtMediaPlayer::setSource(const QUrl &url)
{
    finishSeek(false);
    m_source = url;
    m_error.clear();
    m_atEnd = false;
    m_frame = QImage();
    m_bufferEmpty = true;
    m_likelyToKeepUp = false;
    m_bufferFull = false;
    // True for a failed item too, so its return to Unknown is reported.
    const bool wasReady = m_status != ItemStatus::Unknown;
    m_status = ItemStatus::Unknown;
    m_player->setSource(url);
    // A wish to play carries over to the new item; an empty source drops it.
    if (url.isEmpty())
        m_wantsToPlay = false;
    else if (m_wantsToPlay)
        m_player->play();
    QMetaObject::invokeMethod(this, [this, wasReady] {
        emit currentItemChanged();
        if (wasReady)
            emit itemStatusChanged(ItemStatus::Unknown);
        emit bufferingChanged();
        updateTimeControl();
    }, Qt::QueuedConnection);
}

void QtMediaPlayer::play()
{
    // A failed item cannot be played again until setSource puts its status back to Unknown.
    if (m_source.isEmpty() || m_status == ItemStatus::Failed)
        return;
    m_wantsToPlay = true;
    m_atEnd = false;
    m_player->play();
    QMetaObject::invokeMethod(this, &QtMediaPlayer::updateTimeControl, Qt::QueuedConnection);
}

void QtMediaPlayer::pause()
{
    m_wantsToPlay = false;
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    QMetaObject::invokeMethod(this, &QtMediaPlayer::updateTimeControl, Qt::QueuedConnection);
}

double QtMediaPlayer::currentTime() const
{
    if (m_source.isEmpty())
        return 0;
    // Qt goes back to the start at the end; the phone's player stays at the end.
    if (m_atEnd && m_seekTarget < 0)
        return qMax(0.0, duration());
    return m_player->position() / 1000.0;
}

double QtMediaPlayer::duration() const
{
    // -1 stands for a duration not yet known; currentTime turns it into 0.
    if (m_status != ItemStatus::ReadyToPlay)
        return -1;
    return m_player->duration() / 1000.0;
}

void QtMediaPlayer::seek(double seconds, std::function<void(bool finished)> completion)
{
    finishSeek(false);
    // Rounds to the nearest millisecond and clamps: 1.2346 s becomes 1235, a negative time 0, and
    // 12 s in a 10 s medium 10000. While the duration is unknown there is no upper limit.
    qint64 target = qMax<qint64>(0, qint64(seconds * 1000.0 + 0.5));
    if (m_player->duration() > 0)
        target = qMin(target, m_player->duration());
    m_seekCompletion = std::move(completion);
    m_seekTarget = target;
    // Cutting off a seek that has a completion raises the number too: with seek A at 1, the call
    // for B takes it to 2 and then 3, so A's queued check finds no match.
    const quint64 generation = ++m_seekGeneration;
    m_atEnd = false;
    m_player->setPosition(target);
    // Qt tells no end of a seek: once the position reads the target (positionChanged) or, at the
    // latest, once the event loop has taken what the seek queued, it is done.
    QMetaObject::invokeMethod(this, [this, generation] {
        if (generation == m_seekGeneration)
            finishSeek(true);
    }, Qt::QueuedConnection);
}

void QtMediaPlayer::finishSeek(bool finished)
{
    m_seekTarget = -1;
    if (!m_seekCompletion)
        return;
    ++m_seekGeneration;
    auto completion = std::move(m_seekCompletion);
    m_seekCompletion = nullptr;
    // In the order the seeks were made: one cut short by a call (a later seek, a new item) is
    // reported after that call, and before the later seek's end.
    m_seekReports.push_back([completion = std::move(completion), finished] { completion(finished); });
    // A finished seek is ended from the event loop, so its report can run at once; a cut-off seek
    // is ended inside the caller's own call and must wait.
    if (finished)
        deliverSeekReports();
    else
        QMetaObject::invokeMethod(this, &QtMediaPlayer::deliverSeekReports, Qt::QueuedConnection);
}

void QtMediaPlayer::deliverSeekReports()
{
    while (!m_seekReports.empty()) {
        auto report = std::move(m_seekReports.front());
        // Removed before it runs, because a completion may seek again and add to the queue.
        m_seekReports.pop_front();
        report();
    }
}

bool QtMediaPlayer::isMuted() const { return m_audio->isMuted(); }

void QtMediaPlayer::setMuted(bool muted) { m_audio->setMuted(muted); }

void QtMediaPlayer::setItemStatus(ItemStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit itemStatusChanged(status);
}

void QtMediaPlayer::mediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    // A report about a medium that has since been replaced.
    if (m_player->source() != m_source)
        return;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        setItemStatus(ItemStatus::ReadyToPlay);
        break;
    // The state is settled before didPlayToEnd, so a listener that seeks or plays from it is not
    // overridden; the return avoids a second update afterwards.
    case QMediaPlayer::EndOfMedia:
        setItemStatus(ItemStatus::ReadyToPlay);
        m_atEnd = true;
        m_wantsToPlay = false;
        updateBuffering();
        updateTimeControl();
        emit didPlayToEnd();
        return;
    case QMediaPlayer::InvalidMedia:
        if (m_error.isEmpty())
            m_error = m_player->errorString().isEmpty() ? QStringLiteral("the medium cannot be played")
                                                        : m_player->errorString();
        m_wantsToPlay = false;
        setItemStatus(ItemStatus::Failed);
        break;
    // Loading, stalled and absent media leave the item status alone but may still change buffering
    // and time control.
    default:
        break;
    }
    updateBuffering();
    updateTimeControl();
}

void QtMediaPlayer::errorOccurred(QMediaPlayer::Error error, const QString &text)
{
    if (error == QMediaPlayer::NoError || m_source.isEmpty())
        return;
    // Set before the status change, so a listener told of the failure can read the text.
    m_error = text.isEmpty() ? QStringLiteral("the medium cannot be played") : text;
    m_wantsToPlay = false;
    m_player->stop();
    setItemStatus(ItemStatus::Failed);
    updateBuffering();
    updateTimeControl();
}

void QtMediaPlayer::updateBuffering()
{
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    const bool local = m_source.isLocalFile();
    bool empty = true, likely = false, full = false;
    if (m_status == ItemStatus::ReadyToPlay) {
        // A remote medium in BufferingMedia at progress 0.4 gives not empty, likely to keep up and
        // not full. A stalled local file is empty yet still full, as `local` alone decides that.
        empty = status == QMediaPlayer::StalledMedia || status == QMediaPlayer::LoadingMedia;
        likely = !empty;
        full = local || status == QMediaPlayer::EndOfMedia || m_player->bufferProgress() >= 1.0f;
    }
    if (empty == m_bufferEmpty && likely == m_likelyToKeepUp && full == m_bufferFull)
        return;
    m_bufferEmpty = empty;
    m_likelyToKeepUp = likely;
    m_bufferFull = full;
    emit bufferingChanged();
}

void QtMediaPlayer::updateTimeControl()
{
    TimeControlStatus next = TimeControlStatus::Paused;
    if (m_wantsToPlay) {
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        // Asked to play while Qt is still loading, the player is waiting; it becomes Playing once
        // the item is ready, Qt is in PlayingState and the medium is loaded or buffered. A stall
        // turns it back to waiting.
        const bool flowing = m_status == ItemStatus::ReadyToPlay && m_player->playbackState() == QMediaPlayer::PlayingState
            && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
                || status == QMediaPlayer::BufferedMedia);
        next = flowing ? TimeControlStatus::Playing : TimeControlStatus::WaitingToPlay;
    }
    if (next == m_timeControl)
        return;
    m_timeControl = next;
    emit timeControlStatusChanged(next);
}

void QtMediaPlayer::takeFrame(const QVideoFrame &frame)
{
    // Frames without a picture are ignored, so the last good one stays in `m_frame` until a new
    // source is set.
    if (!frame.isValid())
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    m_frame = std::move(image);
    emit frameChanged();
}

} // namespace platform
