/*
 * Sends stored pushes to connections through a limited window, with the database reads on a thread
 * of their own. pull() queues a read, runLoop() performs it and hands the rows to m_deliver,
 * take() sends them and pulls again, and acked() frees room and pulls. The mutex covers the queue,
 * the stop flag and the held totals but not a PushSends, so calls on the same one must not
 * overlap.
 */
#include "PushOutbox.h"

#include "TransportStore.h"

#include <pthread.h>

#include <algorithm>

namespace lumora {

// At least one row is allowed, as a window of none would never read. The thread starts in this
// list, so the members it uses must be declared before it.
PushOutbox::PushOutbox(TransportStore &db, Deliver deliver, Window window)
    : m_db(db), m_deliver(std::move(deliver)), m_window{std::max(1, window.rows), std::max<qint64>(0, window.bytes)},
      m_thread([this] { runLoop(); })
{
}

// A batch already taken is still read and delivered before the join returns, so what m_deliver
// uses must live until then; reads still queued are dropped.
PushOutbox::~PushOutbox()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

PushOutbox::Held PushOutbox::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void PushOutbox::holding(qint64 rows, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_held.rows += rows;
    m_held.bytes += bytes;
    m_held.peakRows = std::max(m_held.peakRows, m_held.rows);
    m_held.peakBytes = std::max(m_held.peakBytes, m_held.bytes);
}

// One read at a time per PushSends; a call during it only sets `again`, which take() honours. With
// a window of 10 rows and 7 unacknowledged, 3 are asked for.
void PushOutbox::pull(const PushChannel &channel, quint64 conn, PushSends &sends)
{
    if (sends.reading) {
        sends.again = true;
        return;
    }
    // Only what fits the window is read (the first push of a read goes whatever its size, so a
    // window may pass its bytes by one).
    const int rows = m_window.rows - int(sends.unacked.size());
    const qint64 bytes = m_window.bytes - sends.unackedBytes;
    if (rows <= 0 || (!sends.unacked.empty() && bytes <= 0))
        return;
    sends.reading = true;
    sends.again = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({channel, conn, sends.generation, sends.lastSent, rows, std::max<qint64>(0, bytes)});
    }
    m_wake.notify_one();
}

bool PushOutbox::take(const PushChannel &channel, quint64 conn, PushSends &sends, quint64 generation,
                      const QList<std::pair<quint64, QByteArray>> &rows,
                      const std::function<void(quint64 seq, const QByteArray &text)> &send)
{
    // A read queued before reset() leaves `reading` alone, as that flag may now belong to a newer
    // read.
    if (generation != sends.generation)
        return false;
    sends.reading = false;
    // Numbers are issued in commit order (one writer at a time), so every row above the last
    // one sent is committed after it: none is passed over.
    for (const auto &[seq, text] : rows) {
        if (seq <= sends.lastSent)
            continue;
        const qint64 size = text.size();
        sends.unacked.emplace_back(seq, size);
        sends.unackedBytes += size;
        holding(1, size);
        send(seq, text);
        sends.lastSent = seq;
    }
    // Rows found may mean more are waiting; an empty read ends the cycle unless a pull came
    // meanwhile.
    if (!rows.isEmpty() || sends.again)
        pull(channel, conn, sends);
    return true;
}

void PushOutbox::acked(const PushChannel &channel, quint64 conn, PushSends &sends, quint64 seq)
{
    qint64 rows = 0;
    qint64 bytes = 0;
    // An acknowledgement covers all numbers up to it: with 4, 5 and 6 out, 5 clears 4 and 5.
    while (!sends.unacked.empty() && sends.unacked.front().first <= seq) {
        ++rows;
        bytes += sends.unacked.front().second;
        sends.unacked.pop_front();
    }
    sends.unackedBytes -= bytes;
    holding(-rows, -bytes);
    pull(channel, conn, sends);
}

void PushOutbox::reset(PushSends &sends)
{
    holding(-qint64(sends.unacked.size()), -sends.unackedBytes);
    const quint64 generation = sends.generation + 1;
    sends = PushSends();
    sends.generation = generation;
}

void PushOutbox::runLoop()
{
    pthread_setname_np(pthread_self(), "lumora.pushes");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        std::deque<Read> batch;
        // Taking the whole queue lets the lock go during database reads, so pull() need not wait
        // for them.
        batch.swap(m_queue);
        lock.unlock();
        for (const Read &read : batch) {
            const QList<TransportStore::Push> pushes = read.channel.isDevice()
                ? m_db.pendingDevicePushes(read.channel.device, read.afterSeq, read.rows, read.bytes)
                : m_db.pendingPushes(read.channel.uid, read.afterSeq, read.rows, read.bytes);
            QList<std::pair<quint64, QByteArray>> rows;
            rows.reserve(pushes.size());
            for (const auto &push : pushes)
                rows.append({push.seq, push.text});
            m_deliver(read.channel, read.conn, read.generation, std::move(rows));
        }
        lock.lock();
    }
}

} // namespace lumora
