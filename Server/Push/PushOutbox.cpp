#include "PushOutbox.h"

#include "TransportStore.h"

#include <pthread.h>

#include <algorithm>

namespace lumora {

PushOutbox::PushOutbox(TransportStore &db, Send send, Window window)
    : m_db(db), m_send(std::move(send)), m_window{std::max(1, window.rows), std::max<qint64>(0, window.bytes)},
      m_thread([this] { runLoop(); })
{
}

PushOutbox::~PushOutbox()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void PushOutbox::wake(const PushChannel &channel) { tell({Event::Kind::Wake, channel, 0}); }
void PushOutbox::signedIn(const PushChannel &channel, quint64 conn) { tell({Event::Kind::SignedIn, channel, conn}); }
void PushOutbox::acked(const PushChannel &channel, quint64 conn, quint64 seq) { tell({Event::Kind::Acked, channel, conn, seq}); }
void PushOutbox::signedOut(const PushChannel &channel, quint64 conn) { tell({Event::Kind::SignedOut, channel, conn}); }
void PushOutbox::clear() { tell({Event::Kind::Clear, {}, 0}); }

PushOutbox::Held PushOutbox::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void PushOutbox::tell(Event event)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(event);
    }
    m_wake.notify_one();
}

void PushOutbox::runLoop()
{
    pthread_setname_np(pthread_self(), "lumora.pushes");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        std::deque<Event> batch;
        batch.swap(m_queue);
        lock.unlock();
        for (const Event &event : batch)
            handle(event);
        lock.lock();
    }
}

void PushOutbox::handle(const Event &event)
{
    switch (event.kind) {
    case Event::Kind::Wake: {
        const auto it = m_holders.find(event.channel);
        if (it != m_holders.end())
            sendWaiting(event.channel, it->second);
        return;
    }
    case Event::Kind::SignedIn: {
        Holder &holder = m_holders[event.channel];
        forget(holder);
        holder.conn = event.conn;
        holder.lastSent = 0;
        sendWaiting(event.channel, holder);
        return;
    }
    case Event::Kind::Acked: {
        const auto it = m_holders.find(event.channel);
        if (it == m_holders.end() || it->second.conn != event.conn)
            return;
        Holder &holder = it->second;
        qint64 rows = 0;
        qint64 bytes = 0;
        while (!holder.unacked.empty() && holder.unacked.front().first <= event.seq) {
            ++rows;
            bytes += holder.unacked.front().second;
            holder.unacked.pop_front();
        }
        holder.unackedBytes -= bytes;
        {
            std::lock_guard lock(m_mutex);
            m_held.rows -= rows;
            m_held.bytes -= bytes;
        }
        sendWaiting(event.channel, holder);
        return;
    }
    case Event::Kind::SignedOut: {
        const auto it = m_holders.find(event.channel);
        if (it != m_holders.end() && it->second.conn == event.conn) {
            forget(it->second);
            m_holders.erase(it);
        }
        return;
    }
    case Event::Kind::Clear:
        for (auto &[channel, holder] : m_holders)
            forget(holder);
        m_holders.clear();
        return;
    }
}

void PushOutbox::forget(Holder &holder)
{
    {
        std::lock_guard lock(m_mutex);
        m_held.rows -= qint64(holder.unacked.size());
        m_held.bytes -= holder.unackedBytes;
    }
    holder.unacked.clear();
    holder.unackedBytes = 0;
}

void PushOutbox::sendWaiting(const PushChannel &channel, Holder &holder)
{
    // Numbers are issued in commit order (one writer at a time), so every row above the last
    // one sent is committed after it: none is passed over. Only what fits the window is read
    // (the first push of a read goes whatever its size, so a window may pass its bytes by one).
    for (;;) {
        const int rows = m_window.rows - int(holder.unacked.size());
        const qint64 bytes = m_window.bytes - holder.unackedBytes;
        if (rows <= 0 || (!holder.unacked.empty() && bytes <= 0))
            return;
        const qint64 maxBytes = std::max<qint64>(0, bytes);
        const QList<TransportStore::Push> pushes = channel.isDevice()
            ? m_db.pendingDevicePushes(channel.device, holder.lastSent, rows, maxBytes)
            : m_db.pendingPushes(channel.uid, holder.lastSent, rows, maxBytes);
        if (pushes.isEmpty())
            return;
        for (const auto &push : pushes) {
            const qint64 size = push.text.size();
            holder.unacked.emplace_back(push.seq, size);
            holder.unackedBytes += size;
            {
                std::lock_guard lock(m_mutex);
                m_held.rows += 1;
                m_held.bytes += size;
                m_held.peakRows = std::max(m_held.peakRows, m_held.rows);
                m_held.peakBytes = std::max(m_held.peakBytes, m_held.bytes);
            }
            m_send(channel, holder.conn, push.seq, push.text);
            holder.lastSent = push.seq;
        }
    }
}

} // namespace lumora
